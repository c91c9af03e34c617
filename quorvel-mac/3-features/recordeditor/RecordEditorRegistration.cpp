/*
 * Fills the table that turns a row controller's class name into a new row controller, and installs
 * two hooks: one opens the note window for a record's field, the other makes the record pane of a
 * workspace. None of this is in place until registerRecordEditor() has run, so that call has to
 * come before a row, a note window or a record pane is asked for. The names are plain text, the
 * same kind that RecordEditorLogic::RowChoice carries in controllerName. A small query at the end
 * tells whether the editor of a given window is in the middle of editing a record.
 */
#include "recordeditor/RecordEditViewController.h"

#include "recordeditor/AudioCellController.h"
#include "recordeditor/CheckmarkCellController.h"
#include "recordeditor/ContactCellController.h"
#include "recordeditor/DateCellController.h"
#include "recordeditor/DrawCellController.h"
#include "recordeditor/EmailCellController.h"
#include "recordeditor/FileCellController.h"
#include "recordeditor/MapCellController.h"
#include "recordeditor/NoteCellController.h"
#include "recordeditor/NoteFieldEntryWindowController.h"
#include "recordeditor/NumberCellController.h"
#include "recordeditor/PhotoCellController.h"
#include "recordeditor/PickListGridCellController.h"
#include "recordeditor/RatingCellController.h"
#include "recordeditor/TextCellController.h"
#include "recordeditor/WebsiteCellController.h"
#include "recordeditor/subgrid/TableFieldCellController.h"
#include "recordeditor/links/FormCellController.h"

namespace {

// Row must be constructible from RowControllerArguments, and its shared pointer must convert to
// what RowFactory returns; a type that fails either does not compile. The lambda captures nothing,
// so it can be stored for the life of the program, and a call makes a fresh controller.
template <class Row>
RecordEditViewController::RowFactory factoryOf()
{
    return [](const RowControllerArguments& arguments) { return std::make_shared<Row>(arguments); };
}

} // namespace

// The compiler checks the template argument but not the text beside it: a misspelt name still
// builds and simply registers the factory under a key that nobody asks for. Keep the two the same
// when adding a row type.
void RecordEditViewController::registerRecordEditor()
{
    registerRowFactory(QStringLiteral("TextCellController"), factoryOf<TextCellController>());
    registerRowFactory(QStringLiteral("NumberCellController"), factoryOf<NumberCellController>());
    registerRowFactory(QStringLiteral("CheckmarkCellController"), factoryOf<CheckmarkCellController>());
    registerRowFactory(QStringLiteral("RatingCellController"), factoryOf<RatingCellController>());
    registerRowFactory(QStringLiteral("EmailCellController"), factoryOf<EmailCellController>());
    registerRowFactory(QStringLiteral("WebsiteCellController"), factoryOf<WebsiteCellController>());
    registerRowFactory(QStringLiteral("MapCellController"), factoryOf<MapCellController>());
    registerRowFactory(QStringLiteral("DateCellController"), factoryOf<DateCellController>());
    registerRowFactory(QStringLiteral("PickListGridCellController"),
                       factoryOf<PickListGridCellController>());
    registerRowFactory(QStringLiteral("PhotoCellController"), factoryOf<PhotoCellController>());
    registerRowFactory(QStringLiteral("FileCellController"), factoryOf<FileCellController>());
    registerRowFactory(QStringLiteral("AudioCellController"), factoryOf<AudioCellController>());
    registerRowFactory(QStringLiteral("DrawCellController"), factoryOf<DrawCellController>());
    registerRowFactory(QStringLiteral("TableFieldCellController"),
                       factoryOf<TableFieldCellController>());
    registerRowFactory(QStringLiteral("FormCellController"), factoryOf<FormCellController>());

    // Notes: their rows, and the note window the rows and the grid list's note cells open
    // (one per record and field, above the editor's window).
    registerRowFactory(QStringLiteral("NoteCellController"), factoryOf<NoteCellController>());
    // Contacts: the row reads the shared address book (the vCard folder installed at launch).
    registerRowFactory(QStringLiteral("ContactCellController"), factoryOf<ContactCellController>());
    setNoteEditorPresenter([](RecordEditViewController* editor, const std::shared_ptr<QVFormEntry>& record,
                              const std::shared_ptr<QVField>& field) {
        if (!editor)
            return;
        // The editor's view is passed only when it is already loaded; otherwise the note window is
        // given null in its place.
        NoteFieldEntryWindowController::showNoteFieldEditor(
            editor->isViewLoaded() ? editor->view() : nullptr, editor->noteWindows(),
            editor->databaseDocument(), record, field);
    });

    // A call makes a new editor and gives it the document before handing it out. The cast shares
    // ownership with the editor pointer, so the pane pointer alone keeps the editor alive after
    // this function returns.
    WorkspacePanes::registerRecordPane([](const WorkspacePaneContext& context) {
        auto editor = std::make_shared<RecordEditViewController>(context.mainWindowController);
        editor->setDatabaseDocument(context.document);
        return std::static_pointer_cast<WorkspaceRecordPane>(editor);
    });
}

bool RecordEditViewController::isEditingRecordInWindow(const QObject* window)
{
    // No editor for the window gives false, and the null test must stay first because the other
    // two tests use the pointer. Edit mode without a selected record also counts as not editing.
    const auto* editor = editorForWindow(window);
    return editor && editor->isEditing() && editor->selectedRecord();
}
