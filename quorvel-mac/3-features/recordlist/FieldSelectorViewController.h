#pragma once

#include "base/QVBaseViewController.h"

#include "foundation/IndexSet.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <memory>

#include <QtWidgets/QLabel>
class QMimeData;
#include "widgets/QVDraggingTableView.h"
class QVField;
class QVForm;
class QVSearch;

// Told by the field selector that the shown fields changed in memory (Select All, Select
// None: with null).
class FieldSelectorDelegate
{
public:
    virtual ~FieldSelectorDelegate() = default;
    virtual void didSelectField(const std::shared_ptr<QVField>& field) = 0;
};

// "Select Fields": which fields a list shows as columns, and in which order. It lists every
// field of a form but the section fields with its show state; the user ticks fields, reorders
// them by dragging or with Ctrl+Up and Ctrl+Down, and confirms. Only the confirmation stores
// anything: each listed field's {"sort", "show"} entry for the list, in one save, and then
// "QVFieldUpdatedNotification" so that the lists rebuild. Closing without confirming leaves
// the stored settings as they were.
//
// The list is "columns" for a form's own list, a saved search's identifier for that search,
// and a link or table field's identifier for its sub-grid. Openers set the document, the
// delegate and, where they apply, the saved search or link field and whether the selector
// sits in a popup, and set the form last.
class FieldSelectorViewController : public QVBaseViewController
{
    Q_OBJECT
public:
    FieldSelectorViewController();
    ~FieldSelectorViewController() override;

    std::shared_ptr<QVForm> form() const { return m_form; }
    // Chooses the list and lists its fields in their stored order with their stored states.
    void setForm(const std::shared_ptr<QVForm>& form);
    void setSelectedSearch(const std::shared_ptr<QVSearch>& search) { m_selectedSearch = search; }
    std::shared_ptr<QVSearch> selectedSearch() const { return m_selectedSearch; }
    void setLinkToFormField(const std::shared_ptr<QVField>& field) { m_linkToFormField = field; }
    void setDelegate(const std::weak_ptr<FieldSelectorDelegate>& delegate) { m_delegate = delegate; }
    // The popup that shows the selector; null in the separate panel.
    void setPopover(QWidget* popup) { m_popover = popup; }
    QWidget* popover() const { return m_popover; }

    QString listName() const { return m_listName; }
    QList<std::shared_ptr<QVField>> multiColumnFields() const { return m_fields; }
    bool showOnMulti(const std::shared_ptr<QVField>& field) const;
    // The popup's height for the listed fields: 24 per field + 150, at most 480.
    int preferredHeight() const;
    QVDraggingTableView* fieldsTableView() const { return m_table; }

    void tableRowClicked(qsizetype row);
    void selectAllFields();
    void selectNoFields();
    void saveAction();
    void didMoveRowsUp(const qv::IndexSet& rows);
    void didMoveRowsDown(const qv::IndexSet& rows);
    // Moves `rows` (in order) to before `target` and selects them there.
    void moveRows(const qv::IndexSet& rows, qsizetype target);
    // The table's selected rows; selects exactly `rows`.
    qv::IndexSet selectedRows() const;
    void selectRows(const qv::IndexSet& rows);

    // Dragging rows: the payload of `rows`, and a drop of it before `row`; false (nothing
    // moved) for another payload or rows outside the list.
    static QString dragType();
    QMimeData* mimeDataForRows(const qv::IndexSet& rows) const;
    bool acceptDrop(const QMimeData* data, qsizetype row);

    // The text of the last accessibility announcement.
    QString lastAnnouncement() const { return m_lastAnnouncement; }

signals:
    // The selector asks its popup or panel to close.
    void closeRequested();

protected:
    QWidget* loadView() override;

private:
    class FieldsModel;
    class DragDelegate;
    void announce(const QString& text);
    void reloadTable();

    std::shared_ptr<QVForm> m_form;
    std::shared_ptr<QVSearch> m_selectedSearch;
    std::shared_ptr<QVField> m_linkToFormField;
    std::weak_ptr<FieldSelectorDelegate> m_delegate;
    QPointer<QWidget> m_popover;
    QString m_listName;
    QList<std::shared_ptr<QVField>> m_fields;
    QHash<QString, bool> m_show; // by field identifier
    QPointer<QVDraggingTableView> m_table;
    QPointer<QLabel> m_titleLabel;
    FieldsModel* m_model = nullptr;
    std::unique_ptr<DragDelegate> m_dragDelegate;
    QString m_lastAnnouncement;
};
