#pragma once

#include "base/WorkspacePanes.h"
#include "recordeditor/NoteFieldEntryWindowController.h"
#include "recordeditor/QVRecordTableHeaderView.h"
#include "recordeditor/RecordEditCommonViewController.h"
#include "recordlist/FormEntryRecordPane.h"
#include "widgets/QVTableView.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBaseCellController;
class QVField;
class QVFormEntry;
class RecordEditViewController;
struct RowControllerArguments;

// The record editor's table: it paints each row's look (shaded label column, section
// headings, separators while editing) under the cells.
class RecordEditTableView : public QVTableView
{
    Q_OBJECT
public:
    explicit RecordEditTableView(RecordEditViewController* editor, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<RecordEditViewController> m_editor;
};

// The default record view of the workspace: the selected record as a two-column table of
// field labels and values, one row per shown field, each row run by a row controller chosen
// by the field's type. It switches between viewing and editing (Edit, Save, Cancel), checks
// required fields, collapses and expands sections, recomputes every calculation on request
// and keeps the scroll position when the record changes.
//
// Which controller a field gets is a table (RecordEditorLogic::chooseRow); the controllers
// themselves are made by factories registered per controller name, so a kind of row that has
// no factory yet simply gets no row.
//
// Main thread only. Split by concern: RecordEditViewController.cpp (view and table),
// +Rows.cpp (building rows, heights, Tab), +Editing.cpp (Edit, Save, Cancel, Recalculate),
// +Sections.cpp (collapsing sections).
class RecordEditViewController : public RecordEditCommonViewController,
                                 public WorkspaceRecordPane,
                                 public FormEntryRecordPane,
                                 public QVRecordTableHeaderViewDelegate
{
    Q_OBJECT
public:
    using RowFactory =
        std::function<std::shared_ptr<QVBaseCellController>(const RowControllerArguments&)>;
    // Registers the factory of the row controller named `controllerName`; an empty factory
    // removes it.
    static void registerRowFactory(const QString& controllerName, RowFactory factory);
    static RowFactory rowFactory(const QString& controllerName);
    // Registers the record editor as the workspace's record pane and the landed row
    // controllers. Called once at launch.
    static void registerRecordEditor();
    // The editor shown in the window of `mainWindowController`, if any.
    static RecordEditViewController* editorForWindow(const QObject* mainWindowController);
    // Whether the editor of `window` is editing a record: the window's "Edit Record" then
    // reads "Save Record".
    static bool isEditingRecordInWindow(const QObject* window);

    // Opening editors that live elsewhere: the photo preview and the note
    // window. Filled by the folders that build them; without one the request does nothing.
    // The record and field are the active row's, for the preview to complete the entry.
    using PhotoPreviewer = std::function<void(const QUrl& url, const QByteArray& data,
                                              const QString& name, QWidget* fromCell,
                                              const std::shared_ptr<QVFormEntry>& record,
                                              const std::shared_ptr<QVField>& field)>;
    static void setPhotoPreviewer(PhotoPreviewer previewer);
    using NoteEditorPresenter = std::function<void(RecordEditViewController*,
                                                   const std::shared_ptr<QVFormEntry>&,
                                                   const std::shared_ptr<QVField>&)>;
    static void setNoteEditorPresenter(NoteEditorPresenter presenter);

    explicit RecordEditViewController(QObject* mainWindowController = nullptr,
                                      QObject* parent = nullptr);
    ~RecordEditViewController() override;

    // WorkspaceRecordPane / FormEntryRecordPane
    QWidget* paneView() override { return view(); }
    void recordSelected(const std::shared_ptr<QVSelection>& selection) override;
    void setIsEditing(bool editing) override;
    void cleanupCellControllers() override;
    void showDatePopover(const QVariantMap& request) override;
    void showNoteFieldEditor(const std::shared_ptr<QVFormEntry>& record,
                             const std::shared_ptr<QVField>& field) override;

    QObject* mainWindowController() const { return m_mainWindowController; }
    // Shows the card of the request's "person" beside its button, or, without one, the contact
    // picker, whose choice the requesting row stores (+Contacts.cpp).
    void showAddressbookPopover(const QVariantMap& request);
    QWidget* contactPopover() const { return m_contactPopover; }
    // The note windows opened from this editor, by record and field.
    std::shared_ptr<NoteWindowRegistry>& noteWindows() { return m_noteWindows; }
    std::shared_ptr<QVFormEntry> selectedRecord() const { return m_selectedRecord; }
    QVTableView* tableView() const { return m_table; }
    QVRecordTableHeaderView* headerView() const { return m_headerView; }
    QAbstractButton* recalculateButton() const;
    // The fields listed for the record, in form order (collapsed sections' members and hidden
    // fields left out).
    QList<std::shared_ptr<QVField>> fields() const { return m_fields.value_or(QList<std::shared_ptr<QVField>>()); }
    // The row controllers, built when missing.
    QList<std::shared_ptr<QVBaseCellController>> rowControllers();
    // The last request for a date editor (the grid's or a row's).
    QVariantMap actionedDateRequest() const { return m_actionedDateRequest; }

    // --- Rows (+Rows.cpp) ---
    void refreshFields();
    void refreshCellControllerObjects();
    std::shared_ptr<QVBaseCellController> constructCellController(
        const QList<std::shared_ptr<QVField>>& fields, int index, int rowNumber, bool showEmptyFields);
    void reloadTable();
    // Recomputes every row's height.
    void resizeRows();
    // The cell widget of `row` in `column` (0 labels, 1 values), made now when missing.
    QWidget* cellWidget(int row, int column);
    // Makes the cells of the rows in view.
    void installVisibleRowWidgets();
    // Focuses `row`'s first control (making its cells first) and scrolls it into view.
    bool focusRow(int row, bool animate);
    // Tab / Back-tab from row `row`; true when another row took the focus.
    bool moveFocusFromRow(int row, bool forward);
    void scrollRowToVisible(int row, bool animate);
    // A new record: the caret goes into its first text-like row at once.
    void selectFirstField();
    // Puts the caret into the first text-like row now.
    void focusFirstField();
    // Makes row `row`'s value cell again (its value changed).
    void reloadDataForRow(int row);

    // --- Editing (+Editing.cpp) ---
    void saveEditRecord();
    void cancelEditRecord();
    void refreshCalculations();
    void handleFieldUpdated();
    // The record's size label reads the stored record again on the next turn.
    void scheduleRecordSizeUpdate();
    void recordAdded(const QVariantMap& userInfo);

    // --- Sections (+Sections.cpp) ---
    // Shows or hides the rows of a section whose collapsed state just flipped.
    void toggleSectionField(const std::shared_ptr<QVField>& section);

    // QVRecordTableHeaderViewDelegate
    void isResizingTableColumn(QTableView* tableView, int column) override;

    // Opens the preview of a photo, drawing or signature of the active row.
    void previewPhotoAtURL(const QUrl& url, const QByteArray& data, const QString& name,
                           QWidget* fromCell);

protected:
    std::shared_ptr<QVFormEntry> shownRecord() const override { return m_selectedRecord; }
    bool eventFilter(QObject* watched, QEvent* event) override;
    QWidget* loadView() override;
    void viewDidLoad() override;
    void constructCellControllers() override;
    int tableColumnCount() const override { return 2; }
    void installRowWidgets() override;

private:
    friend class RecordEditTableView;
    void applyEditStateToView();
    // Ends the edit of the row that has the keyboard, which writes what was typed into the
    // record it shows.
    void endFieldEditing();
    // Runs `remake`, which makes the rows again, without losing what the user is typing: text
    // not yet ended is stored in its record first, and the field it was typed in gets the
    // keyboard and the caret back afterwards.
    void remakeRowsKeepingTyping(const std::function<void()>& remake);
    void observeNotifications();
    void rowsChanged();
    // Many resize steps (a dragged divider, a window being resized) make one measuring pass
    // on the next turn of the event loop.
    void scheduleResizeRows();

    QPointer<QObject> m_mainWindowController;
    std::optional<QList<std::shared_ptr<QVField>>> m_fields;
    std::shared_ptr<QVFormEntry> m_selectedRecord;
    QPointer<RecordEditTableView> m_table;
    QPointer<QVRecordTableHeaderView> m_headerView;
    QPointer<QPushButton> m_recalculateButton;
    QPointer<QProgressBar> m_progressIndicator;
    QPointer<QLabel> m_recordSizeLabel;
    QVariantMap m_actionedDateRequest;
    std::shared_ptr<NoteWindowRegistry> m_noteWindows;
    QPointer<QWidget> m_contactPopover;
    bool m_isDeallocating = false;
    bool m_installingWidgets = false;
    bool m_resizePending = false;
    bool m_recordSizeUpdatePending = false;
};
