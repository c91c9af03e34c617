/*
 * Gives record editor tests an open document, editors over its records and short ways to read and
 * drive their rows. `editorFor` makes a shown editor and keeps it in `editors`, so that `TearDown`
 * can close it while the document is still open. `typeInto` edits a row's value field, and
 * `storedValues` then reads the outcome from the database and not from the record object.
 */
#pragma once

#include "../recordlist/RecordListFixture.h"

#include "DarkPalette.h"
#include "recordeditor/QVBaseCellController.h"
#include "recordeditor/RecordEditViewController.h"
#include "recordeditor/RecordEditorLogic.h"
#include "widgets/QVCheckboxButton.h"
#include "widgets/QVButton.h"
#include "widgets/QVPopupButton.h"
#include "widgets/QVStarRating.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTableView>

// The row controller of `row`, if it is a `Row`.
template <class Row>
std::shared_ptr<Row> rowAt(RecordEditViewController& editor, int row)
{
    // `value` gives null for a row out of range, so a missing row and a row of another type both
    // come back as null.
    return std::dynamic_pointer_cast<Row>(editor.rowControllers().value(row));
}

// An open document with the fixture's form, and record editors over its records.
class RecordEditorFixture : public RecordListFixture
{
protected:
    void SetUp() override
    {
        RecordListFixture::SetUp();
        RecordEditViewController::registerRecordEditor();
        // Registered as defaults and not set, so a test can still override either one with
        // `setBool`.
        settings()->registerDefaults({{QStringLiteral("show-edit-button"), false},
                                      {QStringLiteral("show-empty-fields"), true}});
    }

    void TearDown() override
    {
        for (auto& e : editors)
            if (e->isViewLoaded())
                e->view()->close();
        // Editors go, and their pending events run, before the base fixture takes the document
        // down.
        editors.clear();
        drainEvents();
        RecordListFixture::TearDown();
    }

    std::shared_ptr<QVUserDefaults> settings() { return document->documentDefaults(); }

    std::shared_ptr<QVSelection> selectionOf(const std::shared_ptr<QVFormEntry>& r)
    {
        auto selection = selectionFor(form);
        selection->setSelectedFormEntry(r);
        return selection;
    }

    // An editor showing `r`, laid out at `size`.
    std::shared_ptr<RecordEditViewController> editorFor(const std::shared_ptr<QVFormEntry>& r,
                                                        QSize size = {520, 420})
    {
        auto editor = std::make_shared<RecordEditViewController>(&windowObject);
        editor->setDatabaseDocument(document);
        editor->view()->resize(size);
        editor->view()->show();
        // The view has its size and is shown first, so the cells for the rows in view exist once
        // the events are drained.
        editor->recordSelected(selectionOf(r));
        drainEvents();
        editors.append(editor);
        return editor;
    }

    // Labels of the rows, in order ("" for a row without a label cell).
    static QStringList rowNames(RecordEditViewController& editor)
    {
        QStringList names;
        for (const auto& row : editor.rowControllers())
            names.append(row->field() ? row->field()->name() : QString());
        return names;
    }

    static QVTableCellView* valueCell(RecordEditViewController& editor, int row)
    {
        return qobject_cast<QVTableCellView*>(editor.cellWidget(row, 1));
    }

    static QLineEdit* valueField(RecordEditViewController& editor, int row)
    {
        auto* cell = valueCell(editor, row);
        return cell ? cell->textField.data() : nullptr;
    }

    // Types `text` into row `row`'s field and ends the edit.
    static void typeInto(RecordEditViewController& editor, int row, const QString& text)
    {
        QLineEdit* field = valueField(editor, row);
        ASSERT_TRUE(field);
        field->setFocus();
        field->selectAll();
        field->insert(text);
        // `QLineEdit::insert` does not emit `textEdited`, which is kept for the user's typing, so
        // both signals are sent by hand.
        emit field->textEdited(field->text());
        emit field->editingFinished();
    }

    QVariantMap storedValues(const std::shared_ptr<QVFormEntry>& r)
    {
        // The values are keyed by each field's document ID.
        return document->currentDatabase()->document(r->documentID())->userProperties().value(
            QStringLiteral("values")).toMap();
    }

    QObject windowObject;
    QList<std::shared_ptr<RecordEditViewController>> editors;
};
