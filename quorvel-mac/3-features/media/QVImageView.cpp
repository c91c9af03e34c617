/*
 * Draws a picture view with an optional rounded fill and border, and runs the strip of tool
 * buttons on its lower edge. A click on a strip button goes to the strip's delegate, which is the
 * picture view itself, and from there to the view's owner; double clicks and the space bar join
 * the same path without a sender. Pointer events are turned into a strip state by
 * PhotoToolsLayout, and applyState is where that state becomes opacity, enabled buttons and mouse
 * handling. Views built with the one-argument constructor have no strip, so code that touches it
 * checks m_toolsView first.
 */
#include "media/QVImageView.h"

#include "widgets/QVControlSupport.h"

#include "foundation/Bundle.h"
#include "foundation/Localization.h"

#include <QtCore/QPropertyAnimation>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QToolButton>

namespace {

// Light strip: near-white with a dashed grey outline and blue icons; dark strip: the system
// grey with white icons.
const QColor kPhotoToolsLightFill = QColor::fromRgbF(0.973f, 0.973f, 0.973f, 1.0f);
const QColor kPhotoToolsGrid = QColor(0xB4, 0xB4, 0xB4);
const QColor kPhotoToolsDarkFill = QColor(0x7A, 0x7A, 0x80);

// A picture that can't be found gives an empty icon, so the button still exists and keeps its
// tooltip and accessible name.
QIcon photoToolsIcon(const char* name)
{
    const QImage image = qv::Bundle::imageNamed(QString::fromLatin1(name));
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

} // namespace

// --- QVPhotoToolsView ------------------------------------------------------------------

QVPhotoToolsView::QVPhotoToolsView(QWidget* parent, bool showOpenFile, bool showCamera)
    : QWidget(parent)
    , m_showOpenFile(showOpenFile)
    , m_showCamera(showCamera)
{
    setObjectName(QStringLiteral("photoToolsView"));
    setFixedHeight(PhotoToolsLayout::kStripHeight);
    for (const auto& entry : PhotoToolsLayout::toolEntries()) {
        // A tool that is skipped here gets no entry in m_buttons, so button() returns null for it;
        // the loops in setControlsEnabled and layoutButtons rely on that.
        if ((entry.tool == PhotoToolsLayout::Tool::SelectPhoto && !showOpenFile) ||
            (entry.tool == PhotoToolsLayout::Tool::Camera && !showCamera))
            continue;
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(entry.objectName));
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolTip(qv::localized(entry.toolTip));
        button->setAccessibleName(qv::localized(entry.toolTip));
        button->resize(entry.createdSize, entry.createdSize);
        // The icon is 4 smaller than the entry each way, which leaves 2 on each side: an entry 30
        // wide would get an icon 26 wide.
        button->setIconSize(QSize(entry.width - 4, entry.height - 4));
        button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        // Buttons start disabled; the picture view enables them through setControlsEnabled once
        // its state calls for it.
        button->setEnabled(false);
        // The tool is captured by value and m_delegate is read at click time, so a delegate set
        // after construction still gets the clicks.
        const auto tool = entry.tool;
        connect(button, &QToolButton::clicked, this, [this, tool, button] {
            if (!m_delegate)
                return;
            switch (tool) {
            case PhotoToolsLayout::Tool::SelectPhoto:
                m_delegate->didTapSelectPhoto(button);
                break;
            case PhotoToolsLayout::Tool::Camera:
                m_delegate->didTapCamera(button);
                break;
            case PhotoToolsLayout::Tool::QuickLook:
                m_delegate->didTapQuickLook(button);
                break;
            case PhotoToolsLayout::Tool::ShowInFinder:
                m_delegate->didTapShowInFinder(button);
                break;
            case PhotoToolsLayout::Tool::Delete:
                m_delegate->didTapDelete(button);
                break;
            }
        });
        m_buttons.insert(entry.tool, button);
    }
    // Both calls walk the finished button map, so they come after the loop.
    applyIcons();
    layoutButtons();
}

// The picture view calls this at the end of each paint, so the early return matters: setting the
// icons again every time would ask for another repaint.
void QVPhotoToolsView::setShowDarkTools(bool dark)
{
    if (m_dark == dark)
        return;
    m_dark = dark;
    applyIcons();
}

void QVPhotoToolsView::applyIcons()
{
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it) {
        const auto& entry = PhotoToolsLayout::entryFor(it.key());
        it.value()->setIcon(photoToolsIcon(m_dark ? entry.whiteIcon : entry.blueIcon));
    }
}

void QVPhotoToolsView::setControlsEnabled(bool enabled)
{
    for (auto tool : {PhotoToolsLayout::Tool::Camera, PhotoToolsLayout::Tool::QuickLook,
                      PhotoToolsLayout::Tool::SelectPhoto, PhotoToolsLayout::Tool::Delete,
                      PhotoToolsLayout::Tool::ShowInFinder})
        if (auto* b = button(tool))
            b->setEnabled(enabled);
}

// The slots are computed from the current width and the two option flags, so this has to run again
// whenever the width changes; resizeEvent sees to that.
void QVPhotoToolsView::layoutButtons()
{
    for (const auto& slot : PhotoToolsLayout::slotsFor(width(), m_showOpenFile, m_showCamera))
        if (auto* b = button(slot.tool))
            b->setGeometry(slot.frame);
}

void QVPhotoToolsView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutButtons();
}

void QVPhotoToolsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRectF strip(0, 0, width(), PhotoToolsLayout::kStripHeight);
    if (m_dark) {
        painter.fillRect(strip, kPhotoToolsDarkFill);
        return;
    }
    painter.fillRect(strip, kPhotoToolsLightFill);
    QPen pen(kPhotoToolsGrid, 2);
    pen.setDashPattern({3, 1, 3, 1});
    painter.setPen(pen);
    // The pen is 2 wide and centred on the path, so insetting the rectangle by 1 keeps the outline
    // inside the strip, from 0 to 2 off the edge.
    painter.drawRect(strip.adjusted(1, 1, -1, -1));
}

// --- QVImageView -----------------------------------------------------------------------

QVImageView::QVImageView(QWidget* parent)
    : DragDropImageView(parent)
{
}

QVImageView::QVImageView(QWidget* parent, bool showOpenFile, bool showCamera, bool showToolsInitially)
    : DragDropImageView(parent)
{
    setAttribute(Qt::WA_Hover);
    m_toolsView = new QVPhotoToolsView(this, showOpenFile, showCamera);
    m_toolsView->setDelegate(this);
    // The opacity effect sits on the strip, so the background and the child buttons fade together
    // as one picture.
    m_opacity = new QGraphicsOpacityEffect(m_toolsView);
    m_toolsView->setGraphicsEffect(m_opacity);
    m_fade = new QPropertyAnimation(m_opacity, "opacity", this);
    m_fade->setDuration(250);
    m_showToolsInitially = showToolsInitially;
    // Comes last because applyState uses the strip, the effect and the animation. There is no fade
    // for the first state.
    applyState(PhotoToolsLayout::forShowInitially(showToolsInitially), false);
}

// Replaces the current state at once, even one reached by hovering. Without a strip only the flag
// is stored.
void QVImageView::setShowToolsInitially(bool show)
{
    m_showToolsInitially = show;
    if (m_toolsView)
        applyState(PhotoToolsLayout::forShowInitially(show), false);
}

double QVImageView::toolsTargetOpacity() const
{
    return PhotoToolsLayout::lookFor(m_state).opacity;
}

// The state is recorded even without a strip. Buttons switch on or off immediately, while only the
// opacity takes time to follow.
void QVImageView::applyState(PhotoToolsLayout::State state, bool animated)
{
    m_state = state;
    if (!m_toolsView)
        return;
    const auto look = PhotoToolsLayout::lookFor(state);
    m_toolsView->setControlsEnabled(look.buttonsEnabled);
    // A strip nobody sees takes no clicks, not even on its edges.
    m_toolsView->setAttribute(Qt::WA_TransparentForMouseEvents, !look.buttonsEnabled);
    // Stopping first keeps a running fade from overwriting an opacity set directly. An animated
    // change then starts from what is on screen: if the pointer returns when the strip has faded
    // to 0.4, the new fade begins at 0.4 instead of jumping.
    m_fade->stop();
    if (animated) {
        m_fade->setStartValue(m_opacity->opacity());
        m_fade->setEndValue(look.opacity);
        m_fade->start();
    } else {
        m_opacity->setOpacity(look.opacity);
    }
    m_toolsView->update();
}

void QVImageView::pointerEntered()
{
    if (!m_toolsView)
        return;
    // Whether the view is enabled and editable is asked on each entry, so a change made earlier
    // counts from the next entry on. Comparing the states avoids restarting the fade when nothing
    // changes.
    const auto next = PhotoToolsLayout::afterEnter(m_state, isEnabled(), isEditable());
    if (next != m_state)
        applyState(next, true);
}

void QVImageView::pointerExited()
{
    if (!m_toolsView)
        return;
    const auto next = PhotoToolsLayout::afterExit(m_state, isEnabled());
    if (next != m_state)
        applyState(next, true);
}

void QVImageView::enterEvent(QEnterEvent* event)
{
    DragDropImageView::enterEvent(event);
    pointerEntered();
}

void QVImageView::leaveEvent(QEvent* event)
{
    DragDropImageView::leaveEvent(event);
    pointerExited();
}

// Keeps the strip at full width on the lower edge. A new width reaches the strip's own
// resizeEvent, which moves the buttons.
void QVImageView::resizeEvent(QResizeEvent* event)
{
    DragDropImageView::resizeEvent(event);
    if (m_toolsView)
        m_toolsView->setGeometry(0, height() - PhotoToolsLayout::kStripHeight, width(),
                                 PhotoToolsLayout::kStripHeight);
}

// Paints from back to front: fill, picture, border. The clip set for the fill stays on while the
// picture is drawn, so the picture's corners are rounded too; without a fill no clip is set here.
void QVImageView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double r = m_cornerRadius;
    if (m_drawBorder && m_drawFill) {
        QPainterPath clip;
        // The clip radius is one less than the border's: 5 for a corner radius of 6. With radius 0
        // the absolute value turns -1 into 1.
        clip.addRoundedRect(QRectF(rect()), std::abs(r - 1), std::abs(r - 1));
        painter.setClipPath(clip);
        painter.fillRect(rect(), m_fillColour.isValid() ? m_fillColour : QColor(Qt::white));
    }
    drawImage(painter);
    if (m_drawBorder && m_drawStroke) {
        // The clip has to go before the border is drawn, or it could cut into the stroke.
        painter.setClipping(false);
        QPen pen(m_borderColour.isValid() ? m_borderColour : QColor(Qt::gray), m_strokeWidth);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), r, r);
    }
    // The strip is a child and is painted after this view, so the choice made here is in place
    // when it draws itself.
    if (m_toolsView)
        m_toolsView->setShowDarkTools(hasImage());
}

// A view that isn't editable ignores the event, which lets Qt offer it to the parent widget.
void QVImageView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (!isEditable()) {
        event->ignore();
        return;
    }
    didTapQuickLook(nullptr);
}

// The space bar asks for the larger view whether or not the view is editable, and isn't passed on
// to the base class; other keys are.
void QVImageView::keyPressEvent(QKeyEvent* event)
{
    if (event->text() == u" ") {
        didTapQuickLook(nullptr);
        return;
    }
    DragDropImageView::keyPressEvent(event);
}

// The announcement goes to the inherited delegate(), not to m_imageViewDelegate, and the cast
// yields null when that object is no QVControlDelegate. m_handlesView is a QPointer, so handles
// already destroyed count as none.
void QVImageView::focusInEvent(QFocusEvent* event)
{
    DragDropImageView::focusInEvent(event);
    if (m_handlesView)
        QVControlSupport::announceFirstResponder(static_cast<const QObject*>(this), m_handlesView,
                                                 dynamic_cast<QVControlDelegate*>(delegate()));
}

// Like the forwarders below, drops the tap when no owner is set. The owner is held as a plain
// pointer, so it must be unset before it is destroyed.
void QVImageView::didTapSelectPhoto(QWidget* sender)
{
    if (m_imageViewDelegate)
        m_imageViewDelegate->didTapSelectPhoto(sender);
}

void QVImageView::didTapQuickLook(QWidget* sender)
{
    if (m_imageViewDelegate)
        m_imageViewDelegate->didTapQuickLook(sender);
}

void QVImageView::didTapCamera(QWidget* sender)
{
    if (m_imageViewDelegate)
        m_imageViewDelegate->didTapCamera(sender);
}

void QVImageView::didTapDelete(QWidget* sender)
{
    if (m_imageViewDelegate)
        m_imageViewDelegate->didTapDelete(sender);
}

void QVImageView::didTapShowInFinder(QWidget* sender)
{
    if (m_imageViewDelegate)
        m_imageViewDelegate->didTapShowInFinder(sender);
}

// This one and the two sort actions are not part of QVPhotoToolsDelegate, so no strip button leads
// here; they are called directly.
void QVImageView::didTapContinuityCamera(QWidget* sender)
{
    if (m_imageViewDelegate)
        m_imageViewDelegate->didTapContinuityCamera(sender);
}

void QVImageView::didTapSortAscending(QWidget* sender)
{
    if (m_imageViewDelegate)
        m_imageViewDelegate->didTapSortAscending(sender);
}

void QVImageView::didTapSortDescending(QWidget* sender)
{
    if (m_imageViewDelegate)
        m_imageViewDelegate->didTapSortDescending(sender);
}
