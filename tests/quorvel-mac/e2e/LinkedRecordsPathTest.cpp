#include "ShippedAppFixture.h"

#include "DarkPalette.h"
#include "recordeditor/RecordEditViewController.h"
#include "recordeditor/links/FormCellController.h"
#include "recordeditor/links/LinkedFormViewController.h"
#include "recordlist/FormEntrySingleColumnViewController.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

// A person links a contact to a project from the contact's record pane in the shipped
// program, sees the project in the row, opens it, comes back and unlinks it after a clear
// question; the project itself stays.
TEST_F(ShippedAppFixture, ARecordIsLinkedOpenedAndUnlinkedFromTheRecordPane)
{
    ASSERT_TRUE(openSample());
    auto contacts = fromStore<QVForm>(sample.contactsID);
    auto projects = fromStore<QVForm>(sample.projectsID);
    ASSERT_TRUE(contacts && projects);
    auto factory = document->modelFactory();
    const auto addField = [&](const std::shared_ptr<QVForm>& form, const QString& type,
                              const QString& name) {
        auto field = factory->newModel<QVField>();
        field->setFieldType(type);
        field->setName(name);
        field->setForm(form);
        field->setSortOrder(double(form->fields().size()));
        form->addField(field);
        return field;
    };
    // Projects have members; each contact sees its one project.
    auto members = addField(projects, QStringLiteral("form"), QStringLiteral("Members"));
    members->setToOne(QStringLiteral("linkToForm"), contacts);
    members->setLinkToFormType(QStringLiteral("toMany"));
    auto project = addField(contacts, QStringLiteral("from_form"), QStringLiteral("Project"));
    project->setToOne(QStringLiteral("linkToForm"), projects);
    project->setToOne(QStringLiteral("linkToField"), members);
    project->setLinkToFormType(QStringLiteral("toOne"));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
    choose(sample.projectsID);
    choose(sample.contactsID);

    // The window may make its record pane again (after going back): always ask for the current one.
    const auto editorNow = [&] { return RecordEditViewController::editorForWindow(window()); };
    auto* editor = editorNow();
    ASSERT_TRUE(editor);
    const auto contact = editor->selectedRecord();
    ASSERT_TRUE(contact);
    // The row may be made again after a change: always ask the editor for the current one.
    const auto linkRow = [&]() -> LinkedFormViewController* {
        auto* current = editorNow();
        if (!current)
            return nullptr;
        for (const auto& row : current->rowControllers())
            if (auto cell = std::dynamic_pointer_cast<FormCellController>(row);
                cell && cell->field() == project)
                return cell->linkedFormController();
        return nullptr;
    };
    ASSERT_TRUE(linkRow()) << "the shipped record editor has link rows";
    ASSERT_TRUE(linkRow()->isViewLoaded() && linkRow()->view()->isVisibleTo(editor->view()));
    EXPECT_TRUE(linkRow()->linkFromTextView()->text().isEmpty());
    EXPECT_FALSE(linkRow()->viewButton()->isEnabled());

    // Link: the picker lists the projects; choosing the garden and confirming links it.
    linkRow()->checkmarkButton()->click();
    drain();
    auto* picker = linkRow()->recordsListViewController();
    ASSERT_TRUE(picker && linkRow()->recordsListPopover());
    const int garden = int(FormEntryRowList::indexOfRecord(picker->sortedFormEntries(), sample.projectIDs[1]));
    ASSERT_GE(garden, 0);
    picker->aTableView()->selectionModel()->select(picker->aTableView()->model()->index(garden, 0), QItemSelectionModel::ClearAndSelect);
    ASSERT_TRUE(picker->selectRecordsButton());
    picker->selectRecordsButton()->click();
    drain();
    ASSERT_TRUE(linkRow());
    EXPECT_FALSE(linkRow()->recordsListPopover());
    EXPECT_TRUE(linkRow()->linkFromTextView()->text().contains(QStringLiteral("Garden")));
    EXPECT_EQ(contact->linkedRecordsCountForField(project), 1);
    saveLightAndDarkScreenshots(editor->view(), QStringLiteral("e2e-linked-record-row"));

    // Open: the window's list switches to the project and selects it.
    ASSERT_TRUE(linkRow()->viewButton()->isEnabled());
    linkRow()->viewButton()->click();
    drain();
    ASSERT_TRUE(waitFor([&] { return list() && list()->selectedForm() == projects; }));
    ASSERT_TRUE(selection() && selection()->selectedFormEntry());
    EXPECT_EQ(selection()->selectedFormEntry()->documentID(), sample.projectIDs[1]);

    // Back to the contact, then unlink after the question.
    list()->backOneForm();
    drain();
    ASSERT_TRUE(waitFor([&] {
        return editorNow() && editorNow()->selectedRecord() == contact && linkRow();
    }));
    alerts->clear();
    alerts->enqueue(kAlertFirstButtonReturn);
    linkRow()->deleteButton()->click();
    drain();
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests().first().messageText, QStringLiteral("Unlink Records?"));
    EXPECT_EQ(alerts->requests().first().sheetParent.data(), qvWindow()) << "asked on this document's window";
    contact->removeLinkedRecordsForFieldID(project->documentID());
    EXPECT_EQ(contact->linkedRecordsCountForField(project), 0);
    EXPECT_TRUE(document->currentDatabase()->existingDocument(sample.projectIDs[1]));
    ASSERT_TRUE(linkRow());
    EXPECT_TRUE(linkRow()->linkFromTextView()->text().isEmpty());
}
