#include "base/ScreenFit.h"

#include <QtCore/QEvent>
#include <QtCore/QTimer>
#include <QtCore/QVariant>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyle>

#include <algorithm>

namespace ScreenFit {

namespace {

int clampedStart(int start, int length, int areaStart, int areaLength)
{
    // Too long to fit: the start (title bar, first column) stays reachable.
    if (length >= areaLength)
        return areaStart;
    return std::clamp(start, areaStart, areaStart + areaLength - length);
}

bool placesItself(const QWidget* window)
{
    const Qt::WindowType type = window->windowType();
    if (type == Qt::ToolTip || type == Qt::Desktop || type == Qt::SplashScreen)
        return true;
    // Menus and the lists of combo boxes and completers choose their own side of the anchor.
    return qobject_cast<const QMenu*>(window) || window->inherits("QComboBoxPrivateContainer") ||
           window->inherits("QCompleter");
}

// The frame a window was last fitted with. Until the window manager has framed a window its
// margins are a guess (or another window's, or the side borders still missing); on a busy
// machine they may still be when the window is shown, and a window fitted with too thin a
// frame comes out a few pixels beyond the screen's edge. It is fitted again once its own frame
// is known and differs.
constexpr const char* kFittedMargins = "_qv_fittedMargins";
// Until the window manager has first reported the window inside the free area, the window is
// still settling: on a busy machine the window manager may frame it late, or apply a size or
// place asked for before the fitted one, and leave it beyond the screen's edge however long
// after it was shown. While it settles, each frame the window manager reports beyond the free
// area is fitted again (a few times at most, against a window manager that insists). Once it
// has been seen inside, only a change of frame refits it: a window the user later drags
// partly off the screen stays put, and a resize by the program itself is left as asked.
constexpr const char* kSettling = "_qv_settlingRefits";
constexpr int kSettlingRefits = 4;

// Set while the window is being fitted here, so that the move and resize this makes are not
// taken for the program's own.
constexpr const char* kFitting = "_qv_fitting";

void fitAndRemember(QWidget* window)
{
    window->setProperty(kFitting, true);
    fitToScreen(window);
    window->setProperty(kFitting, QVariant());
    window->setProperty(kFittedMargins, QVariant::fromValue(frameMargins(window)));
}

// `reported`: the window system's own report of where the window is (a spontaneous move or
// resize), rather than what the program last asked for; or a look a while after the window
// was shown, once it is framed and on the screen: the window manager has then taken the
// fitted request, which went out before the request to map the window, and Qt knows of any
// move or resize the window manager made instead, which it reports before the frame.
void refitOnceFramed(QWidget* window, bool reported)
{
    const QWindow* handle = window->windowHandle();
    if (!window->isVisible() || !handle || handle->frameMargins().isNull())
        return;
    const QVariant fitted = window->property(kFittedMargins);
    if (!fitted.isValid())
        return;
    if (fitted.value<QMargins>() != handle->frameMargins()) {
        fitAndRemember(window);
        return;
    }
    const int refitsLeft = window->property(kSettling).toInt();
    if (refitsLeft <= 0)
        return;
    const QRect available = availableGeometry(window);
    const QMargins margins = handle->frameMargins();
    const QRect frame(window->pos(), window->size().grownBy(margins));
    // Inside, or as far inside as its smallest size lets it be: settled.
    const QRect best = fittedFrame(frame, window->minimumSize().grownBy(margins), available);
    if (!available.isValid() || available.contains(frame) || !available.contains(best)) {
        if (reported)
            window->setProperty(kSettling, QVariant());
        return;
    }
    window->setProperty(kSettling, refitsLeft - 1);
    fitAndRemember(window);
}

class ShowFilter : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        switch (event->type()) {
        case QEvent::Show:
            // Show arrives before the window system maps the window, so the fitted geometry is
            // the one the user first sees.
            if (widget->isWindow() && !event->spontaneous()) {
                widget->setProperty(kSettling, placesItself(widget) ? QVariant() : QVariant(kSettlingRefits));
                fitAndRemember(widget);
                // The frame may become known without the window moving; look again once the
                // window manager has had time to frame it, and to show it on a busy machine.
                for (int delay : {100, 500, 2000, 5000, 10000})
                    QTimer::singleShot(delay, widget, [widget] {
                        refitOnceFramed(widget, widget->windowHandle() && widget->windowHandle()->isExposed());
                    });
            }
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WindowActivate:
            if (!widget->isWindow())
                break;
            // A move or resize the program itself asks for once the window is shown ends its
            // settling: it is left as asked, and only a change of frame refits it.
            if (!event->spontaneous() && event->type() != QEvent::WindowActivate &&
                !widget->property(kFitting).toBool() && widget->isVisible())
                widget->setProperty(kSettling, QVariant());
            refitOnceFramed(widget, event->spontaneous() && event->type() != QEvent::WindowActivate);
            break;
        default:
            break;
        }
        return false;
    }
};

} // namespace

QRect fittedFrame(const QRect& frame, const QSize& minimumFrame, const QRect& available)
{
    if (!available.isValid())
        return frame;
    const QSize size = frame.size().boundedTo(available.size()).expandedTo(minimumFrame);
    return {clampedStart(frame.x(), size.width(), available.x(), available.width()),
            clampedStart(frame.y(), size.height(), available.y(), available.height()), size.width(),
            size.height()};
}

QRect availableGeometry(const QWidget* window)
{
    const QScreen* screen = nullptr;
    if (const QWidget* parent = window->parentWidget())
        screen = parent->window()->screen();
    if (!screen && window->testAttribute(Qt::WA_Moved))
        screen = QGuiApplication::screenAt(window->geometry().center());
    if (!screen)
        screen = window->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QMargins frameMargins(const QWidget* window)
{
    // The window's own frame where the platform knows it already (always once mapped).
    if (const QWindow* handle = window->windowHandle(); handle && !handle->frameMargins().isNull())
        return handle->frameMargins();
    if (window->windowType() == Qt::Popup || window->windowFlags().testFlag(Qt::FramelessWindowHint))
        return {};
    for (const QWidget* other : QApplication::topLevelWidgets()) {
        if (other == window || !other->isVisible() || other->windowType() == Qt::Popup)
            continue;
        if (const QWindow* handle = other->windowHandle(); handle && !handle->frameMargins().isNull())
            return handle->frameMargins();
    }
    // Nothing mapped yet to learn the frame from; off-screen platforms draw none.
    if (QGuiApplication::platformName() == QLatin1String("offscreen") ||
        QGuiApplication::platformName() == QLatin1String("minimal"))
        return {};
    const int titleBar = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
    return {1, std::max(titleBar, 24), 1, 1};
}

void fitToScreen(QWidget* window)
{
    if (!window || !window->isWindow() || placesItself(window) ||
        (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QRect available = availableGeometry(window);
    if (!available.isValid())
        return;
    const QMargins margins = frameMargins(window);
    // A top-level window's position is its frame's corner; its size is the inside's.
    const QRect frame(window->pos(), window->size().grownBy(margins));
    const QSize minimumFrame = window->minimumSize().grownBy(margins);
    const QRect fitted = fittedFrame(frame, minimumFrame, available);
    if (const QSize inside = fitted.size().shrunkBy(margins); inside != window->size())
        window->resize(inside);
    // A dialog that nobody placed is centred on its parent by Qt right after this, within the
    // screen now that it fits; moving it here would stop that.
    const bool placedByQt = qobject_cast<QDialog*>(window) && !window->testAttribute(Qt::WA_Moved);
    if (!placedByQt && window->testAttribute(Qt::WA_Moved) && fitted.topLeft() != window->pos())
        window->move(fitted.topLeft());
}

bool restoreGeometry(QWidget* window, const QByteArray& saved)
{
    if (!window || saved.isEmpty() || !window->restoreGeometry(saved))
        return false;
    if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))
        return true;
    const QRect available = availableGeometry(window);
    if (!available.isValid())
        return true;
    // Qt restores the inside of the window; the frame goes around it, title bar included.
    const QMargins margins = frameMargins(window);
    const QRect frame = window->geometry().marginsAdded(margins);
    const QRect fitted = fittedFrame(frame, window->minimumSize().grownBy(margins), available);
    window->resize(fitted.size().shrunkBy(margins));
    // Placed by its frame's corner, so the window manager puts the title bar where it is asked to.
    window->move(fitted.topLeft());
    return true;
}

void installForApplication()
{
    static ShowFilter* filter = nullptr;
    if (filter || !qApp)
        return;
    filter = new ShowFilter(qApp);
    qApp->installEventFilter(filter);
}

} // namespace ScreenFit
