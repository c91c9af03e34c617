/*
 * Wraps one stored layout item and forwards properties, painting and deletion to it. Bounds,
 * position lock and shape style are read once and kept; setters write only to the stored item,
 * whose grouped change notice runs layoutItemChanged() to drop the kept values, so the next getter
 * or paint reads them afresh. Without a stored item, getters give empty values and setters do
 * nothing. Tab commands leave as notifications naming this item, and entry or save failures become
 * alerts on the document's window.
 */
#include "layoutitems/LayoutItemView.h"

#include <cmath>

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "layoutitems/LayoutNotifications.h"
#include "base/DocumentWindow.h"
#include "model/QVField.h"
#include "model/QVLayoutItem.h"

#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"

#include <QtCore/QDebug>
#include <QtGui/QPainter>
#include <QtGui/QTextDocument>
#include <QtWidgets/QWidget>

namespace LN = QVLayoutNotifications;

// A null item is accepted and leaves the view without a connection. The stored item is shared and
// may outlive the view; passing `this` as the context ends the connection when the view is
// destroyed.
LayoutItemView::LayoutItemView(std::shared_ptr<QVLayoutItem> layoutItem)
    : m_layoutItem(std::move(layoutItem))
{
    // Made first, so this view forgets what it kept before any other observer of the item
    // asks it again. The grouped notice comes once per change, after every key is in place:
    // a move changes ten keys of the item, and no one watches the item key by key in
    // between, so one delivery per change spares a move most of its signal traffic.
    if (m_layoutItem)
        connect(m_layoutItem.get(), &QVLayoutItem::propertiesChanged, this,
                [this](const QStringList& keys) {
                    // The virtual call is made once per key, so a kind can react to single keys. A
                    // change of ten keys empties the base's kept values ten times, which costs
                    // little because they are read again only on demand.
                    for (const QString& key : keys)
                        layoutItemChanged(key);
                });
}

// The kept values are dropped whatever the key. They are private and emptied nowhere else, so an
// override must call this base version, or bounds() goes on answering the old rectangle.
void LayoutItemView::layoutItemChanged(const QString& key)
{
    Q_UNUSED(key);
    m_cachedBounds.reset();
    m_cachedLock.reset();
    m_shapeStyle.reset();
}

LayoutItemView::~LayoutItemView()
{
    m_parentViewController = nullptr;
}

QWidget* LayoutItemView::documentWindow() const
{
    // The QPointer turns null when the document is destroyed, so an item that outlives its
    // document gets no window here instead of a dangling pointer.
    if (!m_databaseDocument)
        return nullptr;
    DocumentWindow* controller = m_databaseDocument->mainWindowController();
    return controller ? controller->window() : nullptr;
}

// --- Forwarded to the stored item ---

QRectF LayoutItemView::bounds() const
{
    if (!m_layoutItem)
        return {};
    if (!m_cachedBounds)
        m_cachedBounds = m_layoutItem->bounds();
    return *m_cachedBounds;
}

// The kept bounds are not set here, because the stored item may keep a different rectangle from
// the one given (see storedBounds() below). The base does not call constrainedBounds(); a kind
// that overrides that must apply it in its own setBounds() too, or boundsAfterSetting() will
// disagree with what is stored.
void LayoutItemView::setBounds(const QRectF& bounds)
{
    if (m_layoutItem)
        m_layoutItem->setBounds(bounds);
}

QRectF LayoutItemView::boundsAfterSetting(const QRectF& bounds) const
{
    // The kind's limits come first, then the stored form of the result, the same order as a real
    // write.
    return QVLayoutItem::storedBounds(constrainedBounds(bounds));
}

// moveLeft() keeps the size: an item from 10 to 110 set to 30 spans 30 to 130. The value is
// narrowed to single precision first. Each of these four setters is a separate write with its own
// change, so use setBounds() to change several sides together.
void LayoutItemView::setOriginX(double x)
{
    QRectF r = bounds();
    r.moveLeft(float(x));
    setBounds(r);
}
void LayoutItemView::setOriginY(double y)
{
    QRectF r = bounds();
    r.moveTop(float(y));
    setBounds(r);
}
// The left edge stays and the right one moves. Minimum sizes are not applied here;
// resizeByMovingHandle() does that for drags.
void LayoutItemView::setSizeWidth(double w)
{
    QRectF r = bounds();
    r.setWidth(float(w));
    setBounds(r);
}
void LayoutItemView::setSizeHeight(double h)
{
    QRectF r = bounds();
    r.setHeight(float(h));
    setBounds(r);
}

double LayoutItemView::strokeWidth() const
{
    return m_layoutItem ? m_layoutItem->strokeWidth() : 0;
}
void LayoutItemView::setStrokeWidth(double width)
{
    if (m_layoutItem)
        m_layoutItem->setStrokeWidth(width);
}
QString LayoutItemView::strokeColour() const
{
    return m_layoutItem ? m_layoutItem->strokeColour() : QString();
}
void LayoutItemView::setStrokeColour(const QString& colour)
{
    if (m_layoutItem)
        m_layoutItem->setStrokeColour(colour);
}
QString LayoutItemView::fillColour() const
{
    return m_layoutItem ? m_layoutItem->fillColour() : QString();
}
void LayoutItemView::setFillColour(const QString& colour)
{
    if (m_layoutItem)
        m_layoutItem->setFillColour(colour);
}
double LayoutItemView::cornerRadius() const
{
    return m_layoutItem ? m_layoutItem->cornerRadius() : 0;
}
void LayoutItemView::setCornerRadius(double radius)
{
    if (m_layoutItem)
        m_layoutItem->setCornerRadius(radius);
}
bool LayoutItemView::isPositionLocked() const
{
    if (!m_layoutItem)
        return false;
    // Asked of every selected item at each paint and pointer step.
    if (!m_cachedLock)
        m_cachedLock = m_layoutItem->isPositionLocked();
    return *m_cachedLock;
}
void LayoutItemView::setIsPositionLocked(bool locked)
{
    if (m_layoutItem)
        m_layoutItem->setIsPositionLocked(locked);
}
void LayoutItemView::setDrawingFill(bool fill)
{
    if (m_layoutItem)
        m_layoutItem->setIsDrawingFill(fill);
}
void LayoutItemView::setDrawingStroke(bool stroke)
{
    if (m_layoutItem)
        m_layoutItem->setIsDrawingStroke(stroke);
}

void LayoutItemView::setValuesForKeysWithDictionary(const QVariantMap& values)
{
    if (!m_layoutItem)
        return;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        // Bounds take the virtual setter so that a kind's own limits still apply, which the
        // generic key setter would bypass.
        if (it.key() == u"bounds") {
            setBounds(it.value().toRectF());
            continue;
        }
        // A fresh error for each key keeps one failure's message out of the next. A key that fails
        // is logged and the others are still set, so the result can be partial.
        QVError error;
        if (!m_layoutItem->setValueForKey(it.key(), it.value(), &error))
            qWarning().noquote() << "LayoutItemView: cannot set" << it.key() << error.message();
    }
}

QRectF LayoutItemView::drawingBounds() const
{
    return m_layoutItem ? m_layoutItem->drawingBounds() : QRectF();
}

QList<QRectF> LayoutItemView::paintedParts()
{
    QRectF rect = bounds();
    if (m_layoutItem && m_layoutItem->isDrawingStroke()) {
        // Rounding down leaves thin strokes out: width 1 adds 0 points on each side, 3 adds 1 and
        // 4 adds 2.
        const double outset = std::floor(m_layoutItem->strokeWidth() / 2);
        rect.adjust(-outset, -outset, outset, outset);
    }
    return {rect};
}

// Made on the first call and owned by the view, so callers must not delete it. Without a field the
// text is empty.
QTextDocument* LayoutItemView::contents()
{
    if (!m_fieldNameContents) {
        m_fieldNameContents = std::make_unique<QTextDocument>();
        const auto field = m_layoutItem ? m_layoutItem->field() : nullptr;
        m_fieldNameContents->setPlainText(field ? field->name() : QString());
    }
    return m_fieldNameContents.get();
}

// --- Painting ---

void LayoutItemView::paint(QPainter& painter, const LayoutPaintContext& context)
{
    Q_UNUSED(context);
    const QPainterPath path = bezierPathForDrawing();
    // The base path is empty, so a kind draws nothing through this method until it overrides
    // bezierPathForDrawing().
    if (path.isEmpty() || !m_layoutItem)
        return;
    if (!m_shapeStyle) {
        ShapeStyle style;
        style.fill = m_layoutItem->isDrawingFill();
        style.stroke = m_layoutItem->isDrawingStroke();
        // Colours and width are read only for the parts that are drawn; the others keep their
        // defaults and are not used below.
        if (style.fill)
            style.fillColour = m_layoutItem->fillColor();
        if (style.stroke) {
            style.strokeColour = m_layoutItem->strokeColor();
            style.strokeWidth = m_layoutItem->strokeWidth();
        }
        m_shapeStyle = style;
    }
    const ShapeStyle& style = *m_shapeStyle;
    if (!style.fill && !style.stroke)
        return;
    // The three settings changed are put back by hand: a whole save and restore of the
    // painter's state costs more than drawing a small shape.
    const bool antialiased = painter.testRenderHint(QPainter::Antialiasing);
    const QBrush brush = painter.brush();
    const QPen pen = painter.pen();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // One pass for both: the fill under the stroke, as filling and then stroking would give.
    painter.setBrush(style.fill ? QBrush(style.fillColour) : QBrush(Qt::NoBrush));
    // The width is in page points and grows with the zoom, except that Qt draws a pen of width 0
    // as a line one device pixel wide.
    painter.setPen(style.stroke ? QPen(style.strokeColour, style.strokeWidth) : QPen(Qt::NoPen));
    painter.drawPath(path);
    painter.setPen(pen);
    painter.setBrush(brush);
    painter.setRenderHint(QPainter::Antialiasing, antialiased);
}

QWidget* LayoutItemView::newEditingView(QWidget* host, const QTransform& pageToHost)
{
    Q_UNUSED(host);
    Q_UNUSED(pageToHost);
    return nullptr;
}

// --- Deletion and keys ---

bool LayoutItemView::deleteFromDatabase(QVError* error)
{
    // This failure leaves `error` untouched, so a caller cannot count on a message whenever the
    // answer is false.
    if (!m_layoutItem)
        return false;
    // Delete first: an item whose document is still stored must stay on screen.
    if (!m_layoutItem->deleteFromDatabase(error))
        return false;
    discardEditingViews();
    // A QPointer clears itself only once its widget is destroyed, so it is reset by hand in case
    // the widget outlives the discard.
    m_primaryControl = nullptr;
    return true;
}

bool LayoutItemView::doCommandBySelector(const QString& command)
{
    QString name;
    if (command == u"insertTab:" || command == u"selectNextKeyView:")
        name = LN::fieldForwardTabKey;
    else if (command == u"insertBacktab:" || command == u"selectPreviousKeyView:")
        name = LN::fieldBackTabKey;
    else
        return false;
    // Without a document the notice goes out with a null sender, and the command still counts as
    // handled.
    QObject* controller = m_databaseDocument ? m_databaseDocument->mainWindowController() : nullptr;
    // The item travels as a plain QObject pointer, which observers must cast back and which does
    // not keep the item alive.
    qv::NotificationCenter::defaultCenter().post(
        name, controller, {{LN::layoutItemKey, QVariant::fromValue<QObject*>(this)}});
    return true;
}

void LayoutItemView::reportUnreadableEntry(const QString& typed, const QString& fieldName) const
{
    // Both texts go into one arg() call, which replaces them in a single pass: a typed “%2” is
    // shown as typed and not swapped for the field name.
    AlertPresenter::presentInvalidEntry(
        qv::localized("“%1” cannot be read as a value of the field “%2”. The field keeps its value.")
            .arg(typed, fieldName),
        documentWindow());
}

void LayoutItemView::reportSaveFailure(const QString& what, const QVError& error) const
{
    qWarning().noquote() << "Layout item not saved:" << what << error.message();
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = what;
    request.informativeText = error.message();
    request.sheetParent = documentWindow();
    // The callback is empty because nothing here depends on how the alert is closed.
    AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
}
