/*
 * Holds the state that the form designer tests share and the order in which it is built and taken
 * down. The document comes first, because make() gets new models from its factory, and the form,
 * fields, records and tabs are all built on it. The tab helpers return plain pointers, while the
 * fixture's vectors own the tabs until TearDown destroys them ahead of the document. An observer
 * on the notification center counts the document's field updates for tests that check how often a
 * change is announced.
 */
#pragma once

#include "../app/AppFixture.h"
#include "DarkPalette.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "formdesigner/inspector/FieldListModel.h"
#include "formdesigner/inspector/FieldPropertiesTabViewController.h"
#include "formdesigner/inspector/FormPropertiesTabViewController.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVModelNotifications.h"
#include "model/QVSearch.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/model/ModelFactory.h"
#include "foundation/NotificationCenter.h"

// The inspector's controls the tests drive (its header only declares them).
#include "formdesigner/inspector/TableFieldSelectorViewController.h"
#include "formdesigner/inspector/panes/FieldPropertiesPane.h"
#include "widgets/CWColorWell.h"
#include "widgets/QVDraggingTableView.h"
#include "widgets/QVPopover.h"
#include "widgets/QVSplitView.h"
#include "widgets/QVStarRating.h"
#include "widgets/QVTokenField.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

// An open document (store only, no window) with a form "Fruit", and helpers to make fields,
// records and inspectors over it.
class FormDesignerFixture : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        const QUrl url = QUrl::fromLocalFile(docsPath(QStringLiteral("Orchard.quorvel")));
        document = QVDatabaseDocument::initWithFileURL(url);
        QVError error;
        // The callback has to run before saveToURL returns: it writes to a local variable that is
        // checked on the next line.
        document->saveToURL(url, [&](const QVError& e) { error = e; });
        // A fatal failure in SetUp makes gtest skip the test body, so tests can take the document
        // and the form for granted.
        ASSERT_FALSE(error.isSet()) << error.description().toStdString();
        form = make<QVForm>();
        form->setName(QStringLiteral("Fruit"));
        ASSERT_TRUE(form->save());
        // Given this document as the sender, so updates posted for another one are not counted.
        // The callback captures the fixture, which is why TearDown has to remove it.
        token = center.addObserver(nullptr, QVFieldUpdatedNotification, document.get(),
                                   [this](const qv::Notification&) { ++fieldUpdates; });
    }

    void TearDown() override
    {
        // Goes first, so that nothing posted while the tabs and the document are taken down
        // reaches the counter.
        center.removeObserver(token);
        // The deleter is static and would otherwise carry over from one test into the next.
        FieldPropertiesTabViewController::setFieldDeleterForTesting({});
        // The tabs were given the document and must be gone before it closes. Pointers returned by
        // fieldsTab(), subFieldsTab() and formTab() are invalid from here on.
        inspectors.clear();
        formTabs.clear();
        if (document)
            document->close();
        document.reset();
        // Handles events still queued by the closing while the base fixture's surroundings are in
        // place.
        drainEvents();
        AppFixture::TearDown();
    }

    // Returns a new model that is not yet saved. The check cannot be a fatal one, as ASSERT needs
    // a function returning void, so after a failure the caller gets a null pointer.
    template <class T>
    std::shared_ptr<T> make()
    {
        QVError error;
        auto model = document->modelFactory()->newModel<T>(&error);
        EXPECT_TRUE(model) << error.description().toStdString();
        return model;
    }

    std::shared_ptr<QVField> field(const QString& name, const QString& type = QStringLiteral("text"))
    {
        auto made = make<QVField>();
        made->setFieldType(type);
        made->setName(name);
        made->setForm(form);
        // Taken before addField, so the first field gets 0 and the second 1. This makes the order
        // of creation the row order in the Fields tab.
        made->setSortOrder(double(form->fields().size()));
        form->addField(made);
        // Saved at once; a test that changes the field afterwards has to save it again.
        EXPECT_TRUE(made->save());
        return made;
    }

    // The keys of `values` are field document IDs. The form's document ID as the type marks a
    // top-level record.
    std::shared_ptr<QVFormEntry> record(const QVariantMap& values)
    {
        auto made = make<QVFormEntry>();
        made->setType(form->documentID());
        made->setForm(form);
        made->setValues(values);
        EXPECT_TRUE(made->save());
        return made;
    }

    std::shared_ptr<QVSelection> selectionFor(const std::shared_ptr<QVForm>& f)
    {
        auto selection = std::make_shared<QVSelection>();
        selection->setSelectedForm(f);
        selection->setOriginalSelectedForm(f);
        return selection;
    }

    // A top-level Fields tab over the form, its view loaded.
    FieldPropertiesTabViewController* fieldsTab()
    {
        auto inspector = std::make_unique<FieldPropertiesTabViewController>();
        inspector->setSelection(selectionFor(form));
        inspector->setDatabaseDocument(document);
        // The first call of view() comes after the selection and the document are set, so the
        // controls are built with both at hand.
        inspector->view()->resize(320, 560);
        // The vector may move its unique_ptrs when it grows, but the tabs stay where they are, so
        // pointers returned earlier remain valid.
        inspectors.push_back(std::move(inspector));
        return inspectors.back().get();
    }

    // A nested inspector over the sub-fields of `table`.
    FieldPropertiesTabViewController* subFieldsTab(const std::shared_ptr<QVField>& table)
    {
        auto inspector = std::make_unique<FieldPropertiesTabViewController>();
        inspector->setDatabaseDocument(document);
        inspector->setTableField(table);
        // The selection still names the parent form; the table field set before it is what makes
        // this tab show sub-fields.
        inspector->setSelection(selectionFor(form));
        inspector->view()->resize(320, 560);
        inspectors.push_back(std::move(inspector));
        return inspectors.back().get();
    }

    // Takes the selection from the caller, so that a saved search can be put into it before the
    // tab is built.
    FormPropertiesTabViewController* formTab(const std::shared_ptr<QVSelection>& selection)
    {
        auto tab = std::make_unique<FormPropertiesTabViewController>();
        tab->setSelection(selection);
        tab->setDatabaseDocument(document);
        tab->view()->resize(340, 560);
        formTabs.push_back(std::move(tab));
        return formTabs.back().get();
    }

    static QStringList names(const QList<std::shared_ptr<QVField>>& fields)
    {
        QStringList list;
        for (const auto& f : fields)
            list << f->name();
        return list;
    }

    // The form's fields as a fresh read from the store gives them.
    QStringList storedOrder()
    {
        form->clearFields();
        return names(form->fields());
    }

    qvtest::PinnedLocale pinned;
    std::shared_ptr<QVDatabaseDocument> document;
    std::shared_ptr<QVForm> form;
    std::vector<std::unique_ptr<FieldPropertiesTabViewController>> inspectors;
    std::vector<std::unique_ptr<FormPropertiesTabViewController>> formTabs;
    // The default center is shared by the whole process, so an observer left on it would outlive
    // the fixture.
    qv::NotificationCenter& center = qv::NotificationCenter::defaultCenter();
    qv::ObserverToken token;
    // Runs on from SetUp and is not reset, so tests compare it with the total so far.
    int fieldUpdates = 0;
};
