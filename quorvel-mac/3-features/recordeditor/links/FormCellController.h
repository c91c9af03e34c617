#pragma once

#include "recordeditor/QVBaseCellController.h"

#include <QtGui/QFont>

#include <memory>
#include <optional>
#include <utility>

class LinkedFormViewController;
class QTextDocument;

// The record editor's row of a link field that shows its linked records inside the row: a
// to-one link, and the reverse side of every link but joins and many-to-many links. The row
// holds a LinkedFormViewController and lays its view into the value cell, next to the linked
// form's icon and, for a form with locked fields, a lock. A row showing one record is as tall
// as that record's summary; a row showing a list grows with its records between 100 and 350.
class FormCellController : public QVBaseCellController
{
    Q_OBJECT
public:
    using RecordList = QList<std::shared_ptr<QVFormEntry>>;

    explicit FormCellController(const RowControllerArguments& arguments);
    ~FormCellController() override;

    QWidget* viewForTableColumn(QTableView* table, const QString& column, int row) override;
    std::optional<double> heightOfRow(QTableView* table, int row) override;
    void setFormEntry(const std::shared_ptr<QVFormEntry>& record) override;

    // The linked records again (after picking, unlinking, deleting); the row's height follows.
    void reloadRecords();

    LinkedFormViewController* linkedFormController() const { return m_linkedFormController.get(); }
    std::shared_ptr<const RecordList> linkedFormEntries() const { return m_linkedFormEntries; }
    // The summary of the first linked record as shown, for the one-record kinds.
    std::unique_ptr<QTextDocument> linkFromFormValueText() const;

    // The fonts a linked record's summary is shown and measured in: the list's first-row and
    // further-row fonts from the document's settings (the application's font at 12 points
    // when a font is not installed), or `override` for both.
    static std::pair<QFont, QFont> summaryFonts(const QVDatabaseDocument* document,
                                                const std::optional<QFont>& override = {});
    // The row's height for a summary `textHeight` high.
    static double summaryRowHeight(double textHeight) { return textHeight + 60; }
    // The row's height for a list of `count` linked records.
    static double listRowHeight(qsizetype count);

private:
    bool isListKind() const;

    std::shared_ptr<const RecordList> m_linkedFormEntries;
    std::unique_ptr<LinkedFormViewController> m_linkedFormController;
};
