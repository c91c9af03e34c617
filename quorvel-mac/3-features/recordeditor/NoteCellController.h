#pragma once

#include "recordeditor/QVBaseCellController.h"

#include <QtCore/QVariant>
#include <QtGui/QFont>
#include <QtGui/QTextDocument>

#include <memory>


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
    // Of a long note only the start the row shows is measured.
    static double rowHeight(const HeightInput& input);
    // What the row shows of a plain note: its start (RecordEditorLogic::measuredPrefix), with
    // an ellipsis when there is more.
    static QString shownStart(const QString& note);
    // The width the note's text gets in a value column of `columnWidth`.
    static qreal textWidthForColumn(qreal columnWidth);

private:
    // The record's note as shown: its styled text, else its plain text (empty when none).
    std::unique_ptr<QTextDocument> shownText() const;
    void fillTextView();
    // The start of the record's styled note (RecordEditorLogic::kMeasuredValueLength
    // characters), read again only when the stored note changed; null when there is none.
    const QTextDocument* styledStart() const;

    mutable std::unique_ptr<QTextDocument> m_styledStart;
    mutable QVariant m_styledStartArchive;
    mutable QVariant m_styledStartPlain;
    mutable bool m_styledStartIsCut = false;
    mutable bool m_styledStartRead = false;
    mutable quint64 m_styledStartGeneration = 0; // counts the readings of the styled start
    // The last height measured and what it was measured from (the plain note kept to hold its
    // text alive, so that the same data means the same note).
    HeightInput m_measuredInput;
    QString m_measuredPlain;
    double m_measuredHeight = 0;
    quint64 m_measuredStyledGeneration = 0;
    bool m_measured = false;
};
