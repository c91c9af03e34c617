#pragma once

#include "recordeditor/QVBaseCellController.h"

#include <QtGui/QFont>

#include <memory>

class QTextDocument;

// The row of note fields: the note, plain or styled, in a text cell the row grows to fit, and a
// button that opens the note in its own editor window (one per record and field). The row
// follows saves made there ("QVNumberValueChanged" of its document).
class NoteCellController : public QVBaseCellController
{
    Q_OBJECT
public:
    explicit NoteCellController(const RowControllerArguments& arguments);

    QWidget* viewForTableColumn(QTableView* table, const QString& column, int row) override;
    std::optional<double> heightOfRow(QTableView* table, int row) override;
    bool acceptsTabFocus() const override { return false; }
    // Opens the note editor on the next turn of the event loop.
    void accessoryButtonAction();
    // Shows the record's note again and has the table measure the row anew.
    void updateCell();

    // What the row height is made of (the table's column widths and standard row height, the
    // label font, the field's name and the note as the record holds it).
    struct HeightInput
    {
        QString name;
        QFont labelFont;
        qreal labelColumnWidth = 150;
        qreal valueColumnWidth = 250;
        qreal tableRowHeight = 28;
        QVariant value;                         // the plain value
        const QTextDocument* styled = nullptr;  // the styled value, when there is one
    };
    // The name's height at the label width less 30; a text value's height at the value width
    // plus 15 (30 for styled text), no lower than the label or the table's row height; a
    // value that is no text gives the label height plus 12 (or the row height). Rounded up.
    static double rowHeight(const HeightInput& input);
    // The width the note's text gets in a value column of `columnWidth`.
    static qreal textWidthForColumn(qreal columnWidth);

private:
    // The record's note as shown: its styled text, else its plain text (empty when none).
    std::unique_ptr<QTextDocument> shownText() const;
    void fillTextView();
};
