#pragma once

#include "layoutitems/LayoutItemView.h"
#include "printing/PrintedRecordLayout.h"

#include <QtCore/QPointer>
#include <QtCore/QRectF>

#include <memory>
#include <optional>
#include <utility>

class QPainter;
class QVDatabaseDocument;
class QVForm;
class QVFormEntry;
class QVFormLayout;

// One record printed through one custom layout: a page of the layout print, or one label of a
// label sheet. It makes the layout's item views with the designer's factory, puts them in
// print mode, gives the field items the record, and paints them with the designer's one
// painter in page points: no widget is made or rendered. Items the factory does not know are
// left out; the others print.
class QVPrintRecordLayoutView : public PrintedRecordLayout
{
public:
    QVPrintRecordLayoutView(std::shared_ptr<QVForm> form, std::shared_ptr<QVFormEntry> record,
                            std::shared_ptr<QVFormLayout> layout, const QRectF& frame,
                            bool showBorders, QVDatabaseDocument* document);
    ~QVPrintRecordLayoutView() override;

    // The print views' maker (PrintedRecordLayout::setMaker).
    static std::shared_ptr<PrintedRecordLayout>
    make(std::shared_ptr<QVForm> form, std::shared_ptr<QVFormEntry> record,
         std::shared_ptr<QVFormLayout> layout, const QRectF& frame, bool showBorders,
         QVDatabaseDocument* document);

    // Paints the record's page with its top left at the frame's origin (or at `rect`'s).
    void draw(QPainter& painter) { drawRecordUseBounds(painter, true, m_frame); }
    void drawRecordUseBounds(QPainter& painter, bool useBounds, const QRectF& rect) override;

    QRectF frame() const override { return m_frame; }
    void setFrame(const QRectF& frame) { m_frame = frame; }
    std::shared_ptr<QVForm> form() const { return m_form; }
    std::shared_ptr<QVFormEntry> record() const { return m_record; }
    std::shared_ptr<QVFormLayout> theLayout() const { return m_layout; }
    const QList<LayoutItemViewPtr>& layoutItemViews() const { return m_layoutItemViews; }
    bool showBorders() const { return m_showBorders; }
    void setShowBorders(bool on) { m_showBorders = on; }
    bool alternatingRowBackground() const { return m_alternatingRowBackground; }
    void setAlternatingRowBackground(bool on) override { m_alternatingRowBackground = on; }

    // The order items are painted in: every item but lines from the last to the first, then
    // the lines from the last to the first, so lines lie over the content they cross.
    QList<LayoutItemView*> paintOrder() const;

    // A layout taller than a page prints over several. Where each page's band begins, in
    // layout points from the top: the first at 0, each next at the end of the one before. A
    // band ends `pageHeight` below its top, or higher, at the top of an item that end would cut
    // and that fits on a page, so the item starts the next page whole; an item taller than a
    // page is printed in slices. A band with no item in it is left out; one band at least.
    QList<double> pageTops(double pageHeight) const override;
    // Draws the band [fromY, fromY + height) of the record's layout with its top left at `at`
    // on a page the frame's size: the items that begin in it, and the slices of those taller
    // than a page that cross it. Items of other bands are not drawn at all, so no page holds
    // hidden copies of them.
    void drawBand(QPainter& painter, const QPointF& at, double fromY, double height) override;

private:
    void setupLayout();
    // Paints the items, and the layout's colour over `page`; with `band`, only those of the band.
    void paintItems(QPainter& painter, const QRectF& page, const std::optional<std::pair<double, double>>& band);

    std::shared_ptr<QVForm> m_form;
    std::shared_ptr<QVFormEntry> m_record;
    std::shared_ptr<QVFormLayout> m_layout;
    QPointer<QVDatabaseDocument> m_document;
    QList<LayoutItemViewPtr> m_layoutItemViews;
    QRectF m_frame;
    bool m_showBorders = false;
    bool m_alternatingRowBackground = true;
};
