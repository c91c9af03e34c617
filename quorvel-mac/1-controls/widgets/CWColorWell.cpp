/*
 * Draws a two-part control, a colour swatch and a button, and brings picks from the preset grid, a
 * shared colour dialog and drops together in setColor, which stores the colour, signals it,
 * updates the dialog and closes the grid. File-level variables hold the one dialog and the well it
 * serves, so a well that takes the dialog over first tells the previous one. Clicks are decided on
 * release, and a press that travels far enough becomes a drag instead. The hover, dialog and drop
 * handlers set flags that paintEvent reads.
 */
#include "widgets/CWColorWell.h"

#include "widgets/CWColorGridView.h"
#include "widgets/CWColorGridViewDefaultDelegate.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtCore/QTimer>
#include <QtGui/QConicalGradient>
#include <QtGui/QDrag>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QHelpEvent>
#include <QtGui/QLinearGradient>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
#include <QtGui/QPolygonF>
#include <QtWidgets/QApplication>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QToolTip>

namespace {

// The application's one colour dialog and the well it currently serves.
QPointer<QColorDialog> s_panel;
// Null while the dialog serves no well. It also turns null when the well is destroyed, so the
// dialog's callbacks test it before use.
QPointer<CWColorWell> s_panelTarget;
// The dialog reports one change as several signals (colour, then alpha); the last of a turn
// of the event loop is the pick.
QColor s_pendingPanelColour;
// True from the moment a delivery is queued until it runs, so that changes arriving in between
// share it.
bool s_panelDeliveryScheduled = false;

// Traces a rectangle with two round corners on one side and square ones on the other. Qt measures
// arc angles from three o'clock, counter-clockwise when positive: the left-rounded path runs
// counter-clockwise with sweeps of 90, the right-rounded one clockwise with sweeps of -90. arcTo
// takes the box of the whole circle, hence the sides of twice the radius.
QPainterPath roundedOnOneSide(const QRectF& r, double radius, bool roundLeft)
{
    QPainterPath path;
    if (roundLeft) {
        path.moveTo(r.right(), r.top());
        path.lineTo(r.left() + radius, r.top());
        path.arcTo(QRectF(r.left(), r.top(), 2 * radius, 2 * radius), 90, 90);
        path.lineTo(r.left(), r.bottom() - radius);
        path.arcTo(QRectF(r.left(), r.bottom() - 2 * radius, 2 * radius, 2 * radius), 180, 90);
        path.lineTo(r.right(), r.bottom());
    } else {
        path.moveTo(r.left(), r.top());
        path.lineTo(r.right() - radius, r.top());
        path.arcTo(QRectF(r.right() - 2 * radius, r.top(), 2 * radius, 2 * radius), 90, -90);
        path.lineTo(r.right(), r.bottom() - radius);
        path.arcTo(QRectF(r.right() - 2 * radius, r.bottom() - 2 * radius, 2 * radius,
                          2 * radius),
                   0, -90);
        path.lineTo(r.left(), r.bottom());
    }
    path.closeSubpath();
    return path;
}

// The small colour wheel of the button, drawn rather than loaded so it stays sharp.
void drawColorWheel(QPainter* painter, const QRectF& frame, double opacity)
{
    painter->save();
    painter->setOpacity(opacity);
    painter->setRenderHint(QPainter::Antialiasing);
    QConicalGradient hues(frame.center(), 90);
    // Seven stops for six hues: the last wraps back to hue 0, so the sweep ends on the red it
    // began with and shows no seam.
    for (int i = 0; i <= 6; ++i)
        hues.setColorAt(i / 6.0, QColor::fromHsvF((i % 6) / 6.0f, 0.85f, 1.0f));
    painter->setPen(Qt::NoPen);
    painter->setBrush(hues);
    painter->drawEllipse(frame);
    // A white glow, nearly opaque at the centre and gone at the rim, makes the hues pale towards
    // the middle.
    QRadialGradient centre(frame.center(), frame.width() / 2);
    centre.setColorAt(0, QColor(255, 255, 255, 230));
    centre.setColorAt(1, QColor(255, 255, 255, 0));
    painter->setBrush(centre);
    painter->drawEllipse(frame);
    painter->restore();
}

QColor blended(const QColor& from, const QColor& to, double fraction)
{
    // Both colours are converted to RGB first, then each channel moves by the fraction: from 0.2
    // towards 1.0 with 0.4 gives 0.2 + 0.8 * 0.4 = 0.52. Fraction 0 gives `from`, 1 gives `to`.
    const QColor a = from.toRgb(), b = to.toRgb();
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * fraction),
                            float(a.greenF() + (b.greenF() - a.greenF()) * fraction),
                            float(a.blueF() + (b.blueF() - a.blueF()) * fraction),
                            float(a.alphaF() + (b.alphaF() - a.alphaF()) * fraction));
}

} // namespace

CWColorWell::CWColorWell(QWidget* parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAcceptDrops(true);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    // Gives a new well a valid colour without a signal, so the first setColor already finds one
    // and emits `action`.
    setInitialColour(QColor::fromRgbF(1, 1, 1, 1));
    m_defaultDelegate = std::make_unique<CWColorGridViewDefaultDelegate>();
}

CWColorWell::~CWColorWell()
{
    // The dialog is shared: only the well it serves may close it.
    if (s_panel && s_panelTarget == this) {
        // Cleared before the close, so that the dialog's finished handler finds no target and does
        // not call back into a well that is being destroyed.
        s_panelTarget = nullptr;
        s_panel->close();
    }
    // The grid is a top-level widget without a parent, so nothing else would delete it.
    delete m_colorGridView;
}

CWColorGridView* CWColorWell::colorGridView() const
{
    return m_colorGridView;
}

CWColorWellDelegate* CWColorWell::effectiveDelegate() const
{
    // An assigned delegate takes precedence over the built-in palette.
    return m_delegate ? m_delegate : m_defaultDelegate.get();
}

QColorDialog* CWColorWell::sharedColorPanel()
{
    // Null until a well has opened the dialog for the first time.
    return s_panel;
}

bool CWColorWell::isColorPanelTarget() const
{
    return s_panel && s_panelTarget == this;
}

bool CWColorWell::isGridShown() const
{
    return m_colorGridView && m_colorGridView->isVisible();
}

double CWColorWell::strokeWidth() const
{
    // One device pixel in logical units: 0.5 at a ratio of 2.
    const double ratio = devicePixelRatioF();
    return ratio > 0 ? 1.0 / ratio : 1.0;
}

QString CWColorWell::swatchToolTip()
{
    return QCoreApplication::translate("CWColorWell", "Click to choose a colour.");
}

QString CWColorWell::buttonToolTip()
{
    return QCoreApplication::translate("CWColorWell",
                                       "Click to show more colours or show your own.");
}

void CWColorWell::storeColour(const QColor& colour)
{
    m_color = colour;
    update();
}

void CWColorWell::setColor(const QColor& colour)
{
    if (!colour.isValid())
        return;
    // Must be read before storeColour overwrites m_color; `action` is emitted only when a valid
    // colour is being replaced.
    const bool hadColour = m_color.isValid();
    storeColour(colour);
    // The colour is stored before the signals go out, so a slot that reads the well back sees the
    // new value.
    emit colorChanged(colour);
    // Keeps the open dialog in step with a colour picked from the grid or dropped on the well.
    if (isColorPanelTarget())
        pushColourToPanel();
    if (hadColour)
        emit action(colour);
    closeGrid();
}

// Showing a stored colour is no pick: owners write what `action` and colorChanged bring, and a
// signal here would store the shown colour back (an item without a colour would get "clear").
void CWColorWell::setInitialColour(const QColor& colour)
{
    if (!colour.isValid())
        return;
    storeColour(colour);
    closeGrid();
}

void CWColorWell::pushColourToPanel()
{
    // setCurrentColor emits currentColorChanged before it returns. The flag makes the handlers
    // drop that echo, which would otherwise come back as a new pick. Callers make sure that the
    // dialog exists.
    m_isUpdatingColorPanel = true;
    s_panel->setCurrentColor(m_color);
    m_isUpdatingColorPanel = false;
}

void CWColorWell::handleColorPanelColorSelectionAction(const QColor& colour)
{
    if (m_isUpdatingColorPanel)
        return;
    setColor(colour);
}

void CWColorWell::closeGrid()
{
    // The grid is hidden, not deleted, and is used again the next time it opens.
    if (m_colorGridView && m_colorGridView->isVisible())
        m_colorGridView->hide();
}

void CWColorWell::handleMouseUpInColorRect()
{
    if (!m_colorGridView) {
        // A top-level popup: it closes itself on a press outside it.
        m_colorGridView = new CWColorGridView(nullptr);
        m_colorGridView->setWindowFlags(Qt::Popup);
        m_colorGridView->setColorWell(this);
    }
    // When the grid is already visible, this call closes it instead.
    if (m_colorGridView->isVisible()) {
        m_colorGridView->hide();
        return;
    }
    // A widget without a parent does not inherit the well's palette, so it is copied at each
    // opening. The size is taken afresh as well, since the delegate's counts may have changed.
    m_colorGridView->setPalette(palette());
    m_colorGridView->resize(m_colorGridView->sizeHint());
    // QRect::bottom() is the last row inside the rectangle, so one more gives the first row below
    // the swatch: with top 0 and height 20, bottom() is 19 and the grid opens at 20.
    const QRect swatch = controlColorSwatchFrame.toAlignedRect();
    m_colorGridView->move(mapToGlobal(QPoint(swatch.left(), swatch.bottom() + 1)));
    m_colorGridView->show();
}

void CWColorWell::handleMouseUpInButtonRect()
{
    // A click on the button of the well being served closes the dialog. The target is cleared
    // first, so the finished handler skips this well and the flags set here stand; the button goes
    // from the accent colour to the hover shade.
    if (isColorPanelTarget()) {
        m_shouldDrawButtonRegionWithSelectedColor = false;
        m_shouldDrawDarkerButtonRegion = true;
        s_panelTarget = nullptr;
        s_panel->close();
        update();
        return;
    }
    if (!s_panel) {
        s_panel = new QColorDialog(nullptr);
        // Closing only hides the dialog, so the same one serves the next well.
        s_panel->setAttribute(Qt::WA_DeleteOnClose, false);
        s_panel->setOption(QColorDialog::ShowAlphaChannel);
        // No buttons, as each change is applied while it is made and there is nothing to confirm.
        s_panel->setOption(QColorDialog::NoButtons);
        s_panel->setOption(QColorDialog::DontUseNativeDialog);
        s_panel->setModal(false);
        // The dialog is also the context object of the connections and of the timer, so none of
        // the callbacks can run after it is gone.
        QObject::connect(s_panel, &QColorDialog::currentColorChanged, s_panel,
                         [](const QColor& colour) {
                             if (!s_panelTarget || s_panelTarget->isUpdatingColorPanel())
                                 return;
                             // A colour signal followed by an alpha signal queues one delivery:
                             // the second only overwrites the pending colour, and the well gets a
                             // single setColor with the final value.
                             s_pendingPanelColour = colour;
                             if (s_panelDeliveryScheduled)
                                 return;
                             s_panelDeliveryScheduled = true;
                             // A zero timer runs once control is back in the event loop. The
                             // target is looked up again then, because the well may have been
                             // destroyed or released in the meantime.
                             QTimer::singleShot(0, s_panel, [] {
                                 s_panelDeliveryScheduled = false;
                                 if (s_panelTarget)
                                     s_panelTarget->handleColorPanelColorSelectionAction(
                                         s_pendingPanelColour);
                             });
                         });
        QObject::connect(s_panel, &QColorDialog::finished, s_panel, [] {
            // Reached when the dialog is closed by other means than the button. The target is
            // cleared first, so the well no longer counts as served while it updates itself.
            if (CWColorWell* well = s_panelTarget) {
                s_panelTarget = nullptr;
                well->colorPanelClosed();
            }
        });
    }
    // The well that held the dialog until now loses its accent colour before the target changes
    // hands.
    if (CWColorWell* previous = s_panelTarget; previous && previous != this)
        previous->colorPanelClosed();
    // Must come before pushColourToPanel: the dialog's handler checks the updating flag of the
    // current target. With the previous well still set, its flag would be off and it would receive
    // this well's colour.
    s_panelTarget = this;
    m_shouldDrawDarkerButtonRegion = false;
    m_shouldDrawButtonRegionWithSelectedColor = true;
    update();
    pushColourToPanel();
    s_panel->show();
    s_panel->raise();
    s_panel->activateWindow();
}

void CWColorWell::colorPanelClosed()
{
    // Resets only the look; callers see to s_panelTarget themselves.
    m_shouldDrawButtonRegionWithSelectedColor = false;
    update();
}

bool CWColorWell::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QPointF p = help->pos();
        QString tip;
        if (controlColorSwatchFrame.contains(p))
            tip = swatchToolTip();
        else if (controlButtonFrame.contains(p))
            tip = buttonToolTip();
        // Between the two regions there is no text, and a tip left from one of them is taken down.
        if (tip.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), tip, this);
        return true;
    }
    // updateHover does nothing while the well is disabled, so the hover flags have to be cleared
    // here or they would show again once it is enabled.
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        m_shouldDrawMouseOverIndicator = false;
        m_shouldDrawDarkerButtonRegion = false;
    }
    return QWidget::event(event);
}

void CWColorWell::updateHover(QPointF point)
{
    if (!isEnabled())
        return;
    const bool overSwatch = controlColorSwatchFrame.contains(point);
    // While the dialog serves this well the button keeps its accent colour, so hovering does not
    // count.
    const bool overButton = controlButtonFrame.contains(point)
                            && !m_shouldDrawButtonRegionWithSelectedColor;
    // Mouse tracking sends a move for each small step; repainting waits until a flag really
    // changes.
    if (overSwatch == m_shouldDrawMouseOverIndicator && overButton == m_shouldDrawDarkerButtonRegion)
        return;
    m_shouldDrawMouseOverIndicator = overSwatch;
    m_shouldDrawDarkerButtonRegion = overButton;
    update();
}

void CWColorWell::leaveEvent(QEvent* event)
{
    // Leaving is treated as a move to a point outside the widget, so the flags are cleared by the
    // code that sets them.
    updateHover(QPointF(-1, -1));
    QWidget::leaveEvent(event);
}

void CWColorWell::mousePressEvent(QMouseEvent* event)
{
    if (!isEnabled() || event->button() != Qt::LeftButton)
        return;
    m_pressed = true;
    // Kept for the drag distance and for the hot spot of the drag image.
    m_pressPosition = event->position();
}

void CWColorWell::mouseMoveEvent(QMouseEvent* event)
{
    // Hover is updated first because moves also arrive with no button down.
    updateHover(event->position());
    if (!m_pressed || !isEnabled() || !(event->buttons() & Qt::LeftButton))
        return;
    // The distance is the sum of both offsets: with a threshold of 10, moving 6 across and 4 down
    // starts a drag.
    if ((event->position() - m_pressPosition).manhattanLength()
        < QApplication::startDragDistance())
        return;
    m_pressed = false; // a drag is not a click
    startDrag();
}

void CWColorWell::mouseReleaseEvent(QMouseEvent* event)
{
    // One path for every click: the release. A press that became a drag does not count.
    if (!m_pressed || event->button() != Qt::LeftButton)
        return;
    // Cleared before the enabled test, so a well disabled in the middle of a click keeps no stale
    // press.
    m_pressed = false;
    if (!isEnabled())
        return;
    const QPointF p = event->position();
    if (controlColorSwatchFrame.contains(p))
        handleMouseUpInColorRect();
    else if (controlButtonFrame.contains(p))
        handleMouseUpInButtonRect();
}

void CWColorWell::startDrag()
{
    auto* data = new QMimeData;
    data->setColorData(m_color);
    const double ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels, 36 by 36 at a ratio of 2, while the drawing below
    // stays in the 18-point space.
    QPixmap image(QSize(18, 18) * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        // The inner block ends this painter before the pixmap is handed to the drag.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor stroke(Qt::darkGray);
        stroke.setAlphaF(0.5f);
        painter.setPen(QPen(stroke, 0));
        painter.setBrush(m_color);
        painter.drawRoundedRect(QRectF(3, 3, 12, 12), 2, 2);
    }
    auto* drag = new QDrag(this);
    // The drag takes ownership of the mime data.
    drag->setMimeData(data);
    drag->setPixmap(image);
    drag->setHotSpot(m_pressPosition.toPoint() - QPoint(5, 0));
    // exec returns only when the drag is over, and the flag covers that whole time, so acceptsDrop
    // turns the well's own colour away. The resulting action is ignored: even after a move this
    // well keeps its colour.
    m_isDraggingOut = true;
    drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    m_isDraggingOut = false;
}

bool CWColorWell::acceptsDrop(const QMimeData* data, const QObject* source) const
{
    if (source == this || m_isDraggingOut)
        return false;
    // Data may announce a colour and still hold none that converts, so the converted value is
    // tested too.
    return data && data->hasColor() && qvariant_cast<QColor>(data->colorData()).isValid();
}

void CWColorWell::dragEnterEvent(QDragEnterEvent* event)
{
    if (!acceptsDrop(event->mimeData(), event->source())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    m_shouldDrawFocusRing = true;
    update();
}

void CWColorWell::dragMoveEvent(QDragMoveEvent* event)
{
    if (!acceptsDrop(event->mimeData(), event->source())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void CWColorWell::dragLeaveEvent(QDragLeaveEvent* event)
{
    // A drag that leaves without dropping must not leave the band behind.
    m_shouldDrawFocusRing = false;
    update();
    QWidget::dragLeaveEvent(event);
}

void CWColorWell::dropEvent(QDropEvent* event)
{
    // A drop is not followed by a leave event, so the band is removed here, whether or not the
    // data is accepted.
    m_shouldDrawFocusRing = false;
    update();
    if (!acceptsDrop(event->mimeData(), event->source())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // A drop counts as a pick: it goes through setColor and emits the signals.
    setColor(qvariant_cast<QColor>(event->mimeData()->colorData()));
}

void CWColorWell::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double hair = strokeWidth();
    const bool enabled = isEnabled();
    const QRectF swatch = controlColorSwatchFrame;
    const QRectF button = controlButtonFrame;
    const QColor control = palette().color(QPalette::Button);
    const QColor accent = palette().color(QPalette::Highlight);

    // Swatch: reaches under the separator so no gap shows between it and the button.
    const QPainterPath swatchPath =
        roundedOnOneSide(swatch.adjusted(hair / 2, hair / 2, hair, -hair / 2), 4, true);
    // A disabled well hides its colour behind the plain control colour.
    if (!enabled) {
        painter.fillPath(swatchPath, control);
    } else {
        // Black, then a white lower right half, then the colour, so transparency can be seen. The
        // clip keeps the white polygon, which starts 4 points outside the corner, within the
        // rounded outline.
        painter.fillPath(swatchPath, Qt::black);
        painter.save();
        painter.setClipPath(swatchPath);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawPolygon(QPolygonF{QPointF(swatch.left() - 4, swatch.bottom() + 4),
                                      swatch.topRight(), swatch.bottomRight()});
        painter.restore();
        painter.fillPath(swatchPath, m_color);
        if (m_shouldDrawMouseOverIndicator) {
            // The hover badge is centred on (36.5, 9), and its chevron runs from (33.5, 7.5) down
            // to (36.5, 10.5) and up to (39.5, 7.5).
            const QRectF circle(30, 2.5, 13, 13);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor::fromRgbF(0.4f, 0.4f, 0.4f, 0.4f));
            painter.drawEllipse(circle);
            const QPointF c = circle.center();
            painter.setPen(QPen(Qt::white, 2 * hair, Qt::SolidLine, Qt::RoundCap,
                                Qt::RoundJoin));
            painter.setBrush(Qt::NoBrush);
            painter.drawPolyline(QPolygonF{c + QPointF(-3, -1.5), c + QPointF(0, 1.5),
                                           c + QPointF(3, -1.5)});
        }
    }

    // Button.
    QColor buttonFill = control;
    // The accent of an open dialog wins over the hover shade, and a disabled button shows neither.
    if (enabled && m_shouldDrawButtonRegionWithSelectedColor)
        buttonFill = accent;
    else if (enabled && m_shouldDrawDarkerButtonRegion)
        buttonFill = QColor::fromRgbF(0.825f, 0.825f, 0.825f);
    painter.fillPath(roundedOnOneSide(button, 4, false), buttonFill);
    drawColorWheel(&painter, button.adjusted(3, 3, -3, -3), enabled ? 1.0 : 0.6);

    // Border and separator.
    const QColor line = enabled ? QColor::fromRgbF(0.5f, 0.5f, 0.5f)
                                : QColor::fromRgbF(0.725f, 0.725f, 0.725f);
    painter.setPen(QPen(line, hair));
    painter.setBrush(Qt::NoBrush);
    // Insetting by half the pen width keeps the whole line inside the frames: 0.25 for a line of
    // 0.5.
    painter.drawRoundedRect(swatch.united(button).adjusted(hair / 2, hair / 2, -hair / 2,
                                                           -hair / 2),
                            4, 4);
    // Drawn after both fills, so the separator covers the place where the swatch reaches under the
    // button.
    const double x = swatch.right() + hair / 2;
    painter.drawLine(QPointF(x, swatch.top()), QPointF(x, swatch.bottom()));

    // Drop band: 4 points inside the swatch.
    if (m_shouldDrawFocusRing) {
        // Taking the inset rectangle out of the swatch's outline leaves a frame that keeps the
        // round left corners. It shades from the accent at the bottom to a tint 40 percent nearer
        // white at the top.
        QPainterPath band = swatchPath;
        QPainterPath inner;
        inner.addRect(swatch.adjusted(4, 4, -4, -4));
        band = band.subtracted(inner);
        QLinearGradient gradient(swatch.bottomLeft(), swatch.topLeft());
        gradient.setColorAt(0, accent);
        gradient.setColorAt(1, blended(accent, Qt::white, 0.4));
        painter.fillPath(band, gradient);
    }
}
