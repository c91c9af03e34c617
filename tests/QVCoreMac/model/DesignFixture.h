/*
 * Builds a web of design models in memory, connects them by references, saves them in one go and
 * then drops the cached lists, so that the closing assertions read them back from the store.
 * Objects are made before whatever refers to them, because formulas embed document IDs and
 * references take the object itself. The models stay available to derived tests as members, and
 * storedTypes gives such tests a tally of what the database holds. A failed assertion in SetUp
 * keeps the test body from running.
 */
#pragma once

#include "ModelFixture.h"

#include "docstore/Query.h"

#include "model/QVCategory.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "model/QVPickList.h"
#include "model/QVScript.h"
#include "model/QVSearch.h"

// A form with every kind of design reference, saved and then found again from the store as
// after opening the document: "Books" in category "Library", with a title, a price, a
// calculation over the price, a table ("Items": "Qty", and "Cost" computed from it, sorted by
// Qty), a link to "Authors" joined on the title and with a pick list on the title, a layout
// showing the title with a button running a script, and a folder of saved searches whose
// child is sorted by price.
class DesignFixture : public ModelFixture
{
protected:
    void SetUp() override
    {
        // newModel, addField and db come from the base fixture, so its setup has to come before
        // anything below.
        ModelFixture::SetUp();
        category = newModel<QVCategory>();
        category->setName(QStringLiteral("Library"));
        books = newModel<QVForm>();
        books->setName(QStringLiteral("Books"));
        books->setFormCategory(category);
        books->setValueForKey(QStringLiteral("showOnWatch"), true);
        books->setValueForKey(QStringLiteral("shouldSync"), false);
        // None of the fields made here is given this ID, so the setting refers to no field of the
        // form.
        books->setValueForKey(QStringLiteral("arrangeByDateField"), QStringLiteral("fld-none"));
        books->setListViewFieldsCount(3);
        authors = newModel<QVForm>();
        authors->setName(QStringLiteral("Authors"));
        authorName = addField(authors, QStringLiteral("text"), QStringLiteral("Name"));

        title = addField(books, QStringLiteral("text"), QStringLiteral("Title"));
        title->setSortOrder(0);
        price = addField(books, QStringLiteral("number"), QStringLiteral("Price"));
        price->setSortOrder(1);
        total = addField(books, QStringLiteral("calc"), QStringLiteral("Total"));
        total->setSortOrder(2);
        // Both %1 marks are replaced by the same ID: once as an operand, [ID]*2, and once inside a
        // quoted string, "[ID]". Only the first is a reference to the field; the second is plain
        // text that looks like one.
        total->setValueForKey(QStringLiteral("formula"),
                              QStringLiteral("[%1]*2 & \"[%1]\"").arg(price->documentID()));
        items = addField(books, QStringLiteral("table"), QStringLiteral("Items"));
        items->setSortOrder(3);
        qty = newModel<QVField>();
        qty->setFieldType(QStringLiteral("number"));
        qty->setName(QStringLiteral("Qty"));
        // A column is tied to its table from both sides: it points to the table through
        // tableField, and the table lists it at a position.
        qty->setToOne(QStringLiteral("tableField"), items);
        items->insertObjectInTableFieldsAtIndex(qty, 0);
        cost = newModel<QVField>();
        cost->setFieldType(QStringLiteral("calc"));
        cost->setName(QStringLiteral("Cost"));
        cost->setValueForKey(QStringLiteral("formula"),
                             QStringLiteral("[%1]*3").arg(qty->documentID()));
        cost->setToOne(QStringLiteral("tableField"), items);
        items->insertObjectInTableFieldsAtIndex(cost, 1);
        items->setToOne(QStringLiteral("sortField1"), qty);
        link = addField(books, QStringLiteral("form"), QStringLiteral("Author"));
        link->setSortOrder(4);
        link->setToOne(QStringLiteral("linkToForm"), authors);
        link->setToOne(QStringLiteral("joinFromField"), title);
        link->setToOne(QStringLiteral("joinToField"), authorName);
        picks = newModel<QVPickList>();
        picks->setName(QStringLiteral("Genres"));
        // Only the second entry has a colour, so the list covers values with and without that key.
        picks->setValues(
            {QVariantMap{{QStringLiteral("value"), QStringLiteral("Poetry")}},
             QVariantMap{{QStringLiteral("value"), QStringLiteral("Crime")},
                         {QStringLiteral("valueColour"), QStringLiteral("0xFFFF0000")}}});
        title->setToOne(QStringLiteral("pickList"), picks);
        books->setToOne(QStringLiteral("sortField1"), title);
        // Price serves as group field and calculation field at once, so two references of the form
        // lead to the same document.
        books->setToOne(QStringLiteral("groupField"), price);
        books->setToOne(QStringLiteral("calcField"), price);

        script = books->addNewScriptWithTitle(QStringLiteral("Hello"), QStringLiteral("1"));
        ASSERT_TRUE(script);
        layout = newModel<QVFormLayout>();
        layout->setName(QStringLiteral("Card"));
        layout->setForm(books);
        titleItem = newModel<QVLayoutItem>();
        titleItem->setLayout(layout);
        titleItem->setField(title);
        ASSERT_TRUE(layout->insertObject(titleItem, 0));
        button = newModel<QVLayoutItem>();
        button->setLayout(layout);
        button->setButtonScript(script);
        button->setValueForKey(QStringLiteral("sortOrder"), 1);
        ASSERT_TRUE(layout->insertObject(button, 1));

        folder = newModel<QVSearch>();
        folder->setName(QStringLiteral("Folder"));
        folder->setIsFolder(true);
        books->addNewSearch(folder);
        child = newModel<QVSearch>();
        child->setName(QStringLiteral("Child"));
        // The child is connected by its own references only and is not added to a list, so the
        // folder shows it once its searches are read again.
        child->setForm(books);
        child->setParentSearch(folder);
        child->setValueForKey(QStringLiteral("sortField1"),
                              QVariant::fromValue(docstore::ModelPtr(price)));

        QVError error;
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db, &error))
            << error.description().toStdString();
        // Lists filled while building would hide a reference that was not saved. Dropping them
        // makes the checks below depend on the store.
        books->clearFields();
        books->setFormSearches(std::nullopt);
        books->setLayouts(std::nullopt);
        books->setFormScripts(std::nullopt);
        folder->setFormSearches(std::nullopt);
        // Title, Price, Total, Items and Author. Qty and Cost belong to the table and do not count
        // as fields of the form.
        ASSERT_EQ(books->fields().size(), 5);
        ASSERT_EQ(books->layouts().size(), 1);
        // Just the folder: the child also refers to this form, but having a parent search it is
        // listed under that one.
        ASSERT_EQ(books->formSearches().size(), 1);
        ASSERT_EQ(folder->formSearches().size(), 1);
        ASSERT_EQ(books->formScripts().size(), 1);
        // Shared pointers compare by address, so the category must list the very object held in
        // books, not a second copy of the same document.
        ASSERT_TRUE(category->forms().contains(books));
    }

    // The documents of the database by "type" (records excepted).
    QMap<QString, int> storedTypes(const std::shared_ptr<docstore::Database>& database)
    {
        QMap<QString, int> types;
        // A row whose document no longer exists is skipped. The tally uses the type property as it
        // stands, so documents without one are counted under an empty key.
        for (const auto& row : database->allDocuments())
            if (const auto document = database->existingDocument(row.documentID))
                ++types[document->userProperties().value(QStringLiteral("type")).toString()];
        return types;
    }

    // These references keep the models alive after SetUp has emptied the lists that also held
    // them.
    std::shared_ptr<QVCategory> category;
    std::shared_ptr<QVForm> books, authors;
    std::shared_ptr<QVField> authorName, title, price, total, items, qty, cost, link;
    std::shared_ptr<QVPickList> picks;
    std::shared_ptr<QVScript> script;
    std::shared_ptr<QVFormLayout> layout;
    std::shared_ptr<QVLayoutItem> titleItem, button;
    std::shared_ptr<QVSearch> folder, child;
};
