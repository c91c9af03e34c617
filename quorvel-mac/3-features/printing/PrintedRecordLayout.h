#pragma once

#include <QtCore/QList>
#include <QtCore/QPointF>
#include <QtCore/QRectF>

#include <functional>
#include <memory>

class QPainter;
class QVDatabaseDocument;
class QVForm;
class QVFormEntry;
class QVFormLayout;

// One record printed through one custom layout, as the print views use it: a page of the
// layout print, or one label of a label sheet. The layout items draw it; the application
// installs the maker, without which layouts print nothing.
class PrintedRecordLayout
{
public:
    virtual ~PrintedRecordLayout() = default;

    virtual QRectF frame() const = 0;
    virtual void setAlternatingRowBackground(bool on) = 0;
    // Paints the record's page with its top left at `rect`'s origin.
    virtual void drawRecordUseBounds(QPainter& painter, bool useBounds, const QRectF& rect) = 0;
    // Where each page's band of a layout taller than a page begins, in layout points.
    virtual QList<double> pageTops(double pageHeight) const = 0;
    // Draws the band [fromY, fromY + height) with its top left at `at`.
    virtual void drawBand(QPainter& painter, const QPointF& at, double fromY, double height) = 0;

    using Maker = std::function<std::shared_ptr<PrintedRecordLayout>(
        std::shared_ptr<QVForm> form, std::shared_ptr<QVFormEntry> record,
        std::shared_ptr<QVFormLayout> layout, const QRectF& frame, bool showBorders,
        QVDatabaseDocument* document)>;
    static void setMaker(Maker maker);
    // The record printed through `layout` in `frame`; null without a maker.
    static std::shared_ptr<PrintedRecordLayout> make(std::shared_ptr<QVForm> form,
                                                     std::shared_ptr<QVFormEntry> record,
                                                     std::shared_ptr<QVFormLayout> layout,
                                                     const QRectF& frame, bool showBorders,
                                                     QVDatabaseDocument* document);
};
