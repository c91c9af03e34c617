#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QAbstractButton;
class QAbstractItemView;
class QComboBox;
class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QTextEdit;
class QVButton;
class QVCheckboxButton;
class QVError;
class QVField;
class QVFormEntry;
class QVPopupButton;
class QVStarRating;
class QVTableCellView;

namespace docstore {
class Database;
}

// What a row's controller answers for its cell view. A controller that is a QObject and
// implements this interface gets the nested-table questions and Tab / Shift-Tab; every
// operation is optional.
class QVTableCellViewForwarding
{
public:
    virtual ~QVTableCellViewForwarding() = default;
    virtual int numberOfRowsInTableView(QVTableCellView* cell, QAbstractItemView* tableView)
    {
        (void)cell;
        (void)tableView;
        return 0;
    }
    // A new widget for the row, owned by the table from then on; null for none.
    virtual QWidget* viewForTableColumn(QVTableCellView* cell, QAbstractItemView* tableView,
                                        int column, int row)
    {
        (void)cell;
        (void)tableView;
        (void)column;
        (void)row;
        return nullptr;
    }
    virtual bool isGroupRow(QVTableCellView* cell, QAbstractItemView* tableView, int row)
    {
        (void)cell;
        (void)tableView;
        (void)row;
        return false;
    }
    // Tab and Shift-Tab in the row; true when handled (focus moved to another field).
    virtual bool insertTab(QVTableCellView* cell)
    {
        (void)cell;
        return false;
    }
    virtual bool insertBacktab(QVTableCellView* cell)
    {
        (void)cell;
        return false;
    }
};

// One row of the record editor's field table and of other field lists. It holds whichever
// controls its kind of row needs (the rest stay null), and its controller fills, connects and
// handles them. The view itself forwards the nested-table and Tab questions to the controller,
// draws a bar in the colour of the row's pick-list value, resets for reuse, and disconnects
// its controls from their receivers before it goes away.
//
// Outlets are weak: the controls are children of the view (or of its parent rows) and may go
// first.
class QVTableCellView : public QWidget
{
    Q_OBJECT
public:
    explicit QVTableCellView(QWidget* parent = nullptr);
    ~QVTableCellView() override;

    QPointer<QLineEdit> textField;
    QPointer<QDateTimeEdit> datePicker;
    QPointer<QVPopupButton> popupButton;
    QPointer<QVCheckboxButton> checkmarkButton;
    QPointer<QVButton> accessoryButton;
    QPointer<QWidget> photoView;
    QPointer<QVStarRating> ratingIndicator;
    QPointer<QWidget> ratingLevelIndicator;
    QPointer<QLabel> dropImageLabel;
    QPointer<QTextEdit> textView;
    QPointer<QAbstractButton> deleteButton;
    QPointer<QAbstractButton> quickLookButton;
    QPointer<QAbstractButton> cameraButton;
    QPointer<QWidget> popover;
    QPointer<QAbstractButton> fileButton;
    QPointer<QAbstractButton> badge;
    QPointer<QAbstractItemView> linkTableView;
    QPointer<QWidget> linkTableViewContainer;
    QPointer<QWidget> tableFieldViewContainer;
    QPointer<QWidget> multiFileTableViewContainer;
    QPointer<QLabel> recordCountLabel;
    QPointer<QLabel> detailTextLabel;
    QPointer<QComboBox> comboBox;
    QPointer<QWidget> lockIndicatorImage;
    QPointer<QWidget> selectedIndicatorImage;
    QPointer<QAbstractButton> showTextButton;
    QPointer<QAbstractButton> linkedCheckmarkButton;
    QPointer<QAbstractButton> collapseButton;

    // Kept for the controller; the view does not use it.
    bool isSelected = false;

    QObject* cellController() const { return m_cellController; }
    void setCellController(QObject* controller) { m_cellController = controller; }

    // Colour text ("0x" and eight hexadecimal digits) of the row's pick-list value; empty or
    // "CLEAR" in any case draws no bar.
    QString valueColour() const { return m_valueColour; }
    void setValueColour(const QString& colour);
    // The bar's colour; invalid when none is drawn.
    QColor markerColour() const;
    // The bar: a 4-point round-capped line at x = 37, 22 points long, centred on the height.
    static QLineF markerLine(int height);

    std::shared_ptr<QVField> field;
    std::shared_ptr<QVFormEntry> formEntry;
    std::weak_ptr<docstore::Database> database;

    // Nested table, forwarded to the controller: 0 rows, no view and no group rows without one.
    int numberOfRowsInTableView(QAbstractItemView* tableView);
    QWidget* viewForTableColumn(QAbstractItemView* tableView, int column, int row);
    bool isGroupRow(QAbstractItemView* tableView, int row);
    // Refills `linkTableView` from the controller's answers.
    void reloadLinkTableView();

    // "insertTab:" and "insertBacktab:" go to the controller; true when it handled them.
    // Every other command is dropped.
    bool doCommandBySelector(const char* selector);

    // Writes the check box's state (0 or 1) into `formEntry` for `field` and saves the
    // database. When the save fails, the record and the check box go back to the previous
    // value, the user is told (the save failure alert), and false comes back with the error.
    bool linkedCheckmarkButtonAction(QAbstractButton* sender, QVError* error = nullptr);
    // The write behind it, for any view of a linked record's check mark: stores `checked` into
    // `record` and saves the database; on failure puts the previous value back, tells the user
    // as a sheet on `alertWindow` and returns false with the error.
    static bool writeLinkedCheckmark(const std::shared_ptr<QVFormEntry>& record,
                                     const std::shared_ptr<QVField>& field,
                                     const std::shared_ptr<docstore::Database>& database,
                                     bool checked, QWidget* alertWindow, QVError* error = nullptr);

    // How a failed save is told to the user: the message, its detail and the window to hang
    // the alert on. The application installs its alerts; without them the failure is only
    // returned.
    using SaveFailureAlert =
        std::function<void(const QString& message, const QString& informative, QWidget* window)>;
    static void setSaveFailureAlert(SaveFailureAlert alert);

    // Clears the text field's value and validator and the value colour.
    void prepareForReuse();

protected:
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QVTableCellViewForwarding* forwarding() const;
    void disconnectControls();

    QPointer<QObject> m_cellController;
    QString m_valueColour;
};
