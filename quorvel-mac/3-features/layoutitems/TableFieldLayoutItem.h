#pragma once

#include "layoutitems/FieldLayoutItem.h"
#include "printing/QVPrintCalculationColumnsView.h"
#include "printing/QVPrintRecordColumnsView.h"

#include <QtCore/QPointer>
#include <QtGui/QFont>

#include <memory>
#include <optional>

class TableFieldViewController;

// A list of records on a layout, as a small spreadsheet: the sub-records of a table field, the
// records a to-many or many-to-many link reaches, or the matching records of a join. In
// record mode the record editor's grid is embedded in the item; in the designer it is drawn
// from the same grid off-screen; on paper a join prints the grid and the other kinds a table
// of column rows.
//
// Split: this file (embedding, record, notifications), +Rows.cpp (which records are listed),
// +Print.cpp (the printable table).
class TableFieldLayoutItem : public FieldLayoutItem
{
    Q_OBJECT
public:
    explicit TableFieldLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem);
    ~TableFieldLayoutItem() override;

    QString className() const override { return QStringLiteral("TableFieldLayoutItem"); }

    // --- Rows (+Rows.cpp) ---
    // The records `field` lists for `record`: a table's sub-records, a join's matches (none
    // without a join value) or a link's records read afresh.
    static QList<std::shared_ptr<QVFormEntry>> rowRecords(const std::shared_ptr<QVField>& field,
                                                          const std::shared_ptr<QVFormEntry>& record);
    // A from-form field of a many-to-many link.
    static bool isManyToMany(const QVField& field);
    // Printed as a table of rows rather than through the grid.
    static bool printsAsTable(const QVField& field);

    // --- Printable table (+Print.cpp) ---
    struct PrintableTable
    {
        QRectF frame;
        QFont font;
        double textHeight = 0;
        bool drawsStroke = false;
        double strokeWidth = 1;
        QColor strokeColour;
        std::optional<QVPrintRecordColumnsView> header;
        QList<QVPrintRecordColumnsView> rows;
        std::optional<QVPrintCalculationColumnsView> calculationRow;
        void draw(QPainter& painter);
    };
    // The font of printed tables: the item's value font, else the system font of 11 points.
    QFont printableTableFont() const;
    // The height of "ABCDWJxj123" in `font` within `bounds`.
    static double sampleTextHeight(const QFont& font, const QRectF& bounds);
    // Header, rows and calculation row of the item's field for its record, in `bounds`
    // (coordinates inside the item's embedded frame).
    PrintableTable printableTableInBounds(const QRectF& bounds);
    // Whether the document shows the calculation row of `field`.
    bool isCalculationRowVisible() const;

    // --- Embedding ---
    // The embedded view's frame: the item's bounds from (4, 0) on, 8 narrower.
    static QRectF embeddedFrame(const QRectF& bounds);
    TableFieldViewController* tableFieldViewController() const { return m_grid.get(); }
    void setFormEntry(const std::shared_ptr<QVFormEntry>& record) override;
    void setIsEditable(bool editable) override;
    void setDatabaseDocument(QVDatabaseDocument* document) override;
    void refresh() override;
    void refreshTableView();
    // A value of the selected record changed: the rows are read again.
    void updateLayoutItem();
    void paint(QPainter& painter, const LayoutPaintContext& context) override;
    void showResidentViews(QWidget* host, const QTransform& pageToHost, bool shown) override;
    void placeEditingViews(const QTransform& pageToHost) override;

protected:
    void discardEditingViews() override;

private:
    TableFieldViewController& gridController();
    void observeJoinChanges();
    QPointer<QWidget> m_residentHost;
    std::shared_ptr<TableFieldViewController> m_grid;
    bool m_observing = false;
};
