#pragma once

#include "base/CellController.h"

#include "notifications/UserNotificationCenter.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>
#include <mutex>
#include <optional>

class QTableView;
class QVCellControllerItemDelegate;
class QVCellControllerTableModel;
class QVDatabaseDocument;
class QWidget;

// The common base of the view controllers that work for one open document. It gives them a
// back reference to their document, the plumbing that lets a table show one row per field
// through per-row cell controllers, and lookups and cancellation of the alerts the record
// editor schedules as user notifications.
//
// The controller owns its view (built by `loadView`, then `viewDidLoad`, on first use of
// `view()`). Observers it registers on the default notification centre with itself as owner are
// dropped when it is destroyed, so subclasses need not remove them.
//
// Main thread only.
class QVBaseViewController : public QObject
{
    Q_OBJECT
public:
    using CellControllerList = QList<std::shared_ptr<CellController>>;

    // Rows never show lower than this.
    static constexpr double kMinimumRowHeight = 28;

    explicit QVBaseViewController(QObject* parent = nullptr);
    ~QVBaseViewController() override;

    std::shared_ptr<QVDatabaseDocument> databaseDocument() const { return m_databaseDocument.lock(); }
    void setDatabaseDocument(const std::weak_ptr<QVDatabaseDocument>& document)
    {
        m_databaseDocument = document;
    }

    QWidget* view();
    bool isViewLoaded() const { return !m_view.isNull(); }

    // --- Table plumbing ---
    QTableView* aTableView() const;
    // Makes this controller the table's model and delegate (rows sized to their contents). Null
    // detaches the current table.
    void setATableView(QTableView* table);

    // Null until built. Safe from any thread.
    std::optional<CellControllerList> cellControllers() const;
    // Replaces the rows; the measured heights start over.
    void setCellControllers(std::optional<CellControllerList> controllers);

    // Builds the rows again: drops the cell controllers, and the table asks for new ones.
    void reloadData();
    // The table reads the rows again, keeping the cell controllers (rows were inserted or
    // removed in the list); the row widgets are made again.
    void reloadRowsKeepingControllers();

    // The sum of (height + 1) over the rows measured since the rows were last rebuilt, and the
    // number of those rows. Measuring a row again replaces its height.
    double totalRowHeight() const;
    qint64 numberOfRows() const { return qint64(m_rowHeights.size()); }
    void resetRowHeights() { m_rowHeights.clear(); }

    // The table's questions, forwarded to the row's cell controller. Rows without one get the
    // table's defaults.
    int numberOfRowsInTableView(QTableView* table);
    double heightOfRow(QTableView* table, int row);
    bool isGroupRow(QTableView* table, int row);
    QWidget* rowViewForRow(QTableView* table, int row);
    // The table's columns; one unless a subclass shows its rows in more (the record editor's
    // labels and values).
    virtual int tableColumnCount() const { return 1; }

    // --- Alerts: scheduled user notifications keyed by "QVFormId", "QVFormEntryId" and
    // "QVFieldId" in their user info. An identifier matches when equal as text to the stored
    // value; a missing key or an empty identifier never matches. "First" follows the order of
    // the centre's list.
    static QList<qv::UserNotification> notificationsForFormId(const QString& formId);
    static QList<qv::UserNotification> notificationsForFormEntryId(const QString& formEntryId);
    static std::optional<qv::UserNotification> notificationForFormEntryId(
        const QString& formEntryId);
    static std::optional<qv::UserNotification> notificationForFormEntryIdFieldId(
        const QString& formEntryId, const QString& fieldId);
    static void cancelNotificationsForFormId(const QString& formId);
    static void cancelNotificationsForFormEntryId(const QString& formEntryId);
    static void cancelNotificationsForFormEntryIdFieldId(const QString& formEntryId,
                                                         const QString& fieldId);
    static void cancelNotificationsForFieldId(const QString& fieldId);

protected:
    // Fills `cellControllers`; the base builds none. Called whenever the table asks while there
    // are none.
    virtual void constructCellControllers() {}
    // Builds the view; the base makes an empty widget.
    virtual QWidget* loadView();
    virtual void viewDidLoad() {}
    // Puts each row's widget into the table after the rows were rebuilt; the base makes every
    // row's at once. A subclass that makes its widgets as rows come into view replaces it.
    virtual void installRowWidgets();

private:
    void constructCellControllersIfNeeded();
    std::shared_ptr<CellController> cellControllerForRow(int row) const;
    void detachTable();

    std::weak_ptr<QVDatabaseDocument> m_databaseDocument;
    QPointer<QWidget> m_view;
    QPointer<QTableView> m_tableView;
    QVCellControllerTableModel* m_model = nullptr;
    QVCellControllerItemDelegate* m_delegate = nullptr;
    mutable std::mutex m_cellControllersMutex;
    std::optional<CellControllerList> m_cellControllers;
    // The last measured height of each row.
    QHash<int, double> m_rowHeights;
};
