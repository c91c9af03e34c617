/*
 * Places the divider between the record list and the record pane, and remembers where it was left.
 * The position is read from the defaults when a workspace is set up and applied a main-queue turn
 * later. Letting go of the divider, or of the strip above it, writes the position back, and a
 * toggle writes it together with a collapsed flag. These paths share dividerKey() and
 * m_previousDividerPosition, and the position is the size of the splitter's first pane.
 */
#include "mainwindow/workspace/SelectedFormSplitViewController.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "foundation/DispatchQueue.h"
#include "base/WorkspaceNotifications.h"
#include "model/QVForm.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QEvent>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolButton>

#include <cmath>

namespace WSN = QVWorkspaceNotifications;

namespace {

const QString kDividerKeyPrefix = QStringLiteral("form-divider-position-");
const QString kGlobalDividers = QStringLiteral("global-dividers");
const QString kRecordDividerCollapsed = QStringLiteral("record-divider-collapsed");
constexpr double kExpandedRecordPanePosition = 300;

// Calls back when the user lets go of the divider or double-clicks it.
class HandleWatcher : public QObject
{
public:
    HandleWatcher(QObject* parent, std::function<void()> released, std::function<void()> doubleClicked)
        : QObject(parent), m_released(std::move(released)), m_doubleClicked(std::move(doubleClicked))
    {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The release is passed on, because the splitter handle needs it to end its own drag; the
        // double-click is consumed. Qt sends another release after a double-click, so m_released
        // also runs once the toggle is done.
        if (event->type() == QEvent::MouseButtonRelease)
            m_released();
        else if (event->type() == QEvent::MouseButtonDblClick) {
            m_doubleClicked();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_released;
    std::function<void()> m_doubleClicked;
};

// The extra 20-point grab area above a stacked divider: dragging it drags the divider, so the
// divider can be caught without aiming at its one-point line.
class GrabStrip : public QWidget
{
public:
    explicit GrabStrip(SelectedFormSplitViewController* workspace, QWidget* parent)
        : QWidget(parent), m_workspace(workspace)
    {
        setCursor(Qt::SizeVerCursor);
        setAttribute(Qt::WA_NoSystemBackground);
        setObjectName(QStringLiteral("dividerGrabStrip"));
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // Keeps the distance between pointer and divider, so the divider does not jump when
        // caught. With the divider at 200 and a press at y 190 the offset is 10; moving to y 240
        // then puts the divider at 250.
        m_offset = m_workspace->positionOfDivider() - mapToParent(event->position()).y();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (event->buttons() & Qt::LeftButton)
            m_workspace->setPositionOfDivider(SelectedFormSplitViewController::constrainSplitPosition(
                mapToParent(event->position()).y() + m_offset));
    }
    void mouseReleaseEvent(QMouseEvent*) override { m_workspace->dividerLineDidFinishDragging(); }

private:
    SelectedFormSplitViewController* m_workspace;
    double m_offset = 0;
};

} // namespace

void SelectedFormSplitViewController::installSplitterHooks()
{
    m_splitView->setObjectName(m_interfaceFile);
    // Handle 1 lies between the two panes; QSplitter keeps handle 0 hidden.
    QSplitterHandle* handle = m_splitView->handle(1);
    handle->installEventFilter(new HandleWatcher(
        handle, [this] { dividerLineDidFinishDragging(); },
        [this] {
            if (shouldCollapseSubviewForDoubleClick(1) && canCollapseSubview(1))
                handleSplitViewExpandOrCollapse();
        }));

    auto* strip = new GrabStrip(this, m_splitView);
    // Shown or hidden afresh each time, since the rectangle is empty in some view modes and near
    // the top. The strip is raised because it overlaps the first pane.
    auto place = [this, strip] {
        const QRectF r = additionalEffectiveRectOfDivider();
        strip->setVisible(!r.isEmpty());
        if (!r.isEmpty()) {
            strip->setGeometry(r.toRect());
            strip->raise();
        }
    };
    connect(m_splitView, &QSplitter::splitterMoved, strip, place);
    struct ResizeWatcher : QObject
    {
        std::function<void()> fn;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == QEvent::Resize || e->type() == QEvent::LayoutRequest)
                fn();
            // False lets the splitter handle the event itself.
            return false;
        }
    };
    auto* watcher = new ResizeWatcher;
    watcher->setParent(m_splitView);
    watcher->fn = place;
    m_splitView->installEventFilter(watcher);
    place();
}

// One shared key when global dividers are on, otherwise one per form and interface file. Empty
// means that no form is selected, and callers must not store under it.
QString SelectedFormSplitViewController::dividerKey() const
{
    const auto d = defaults();
    if (d && d->boolForKey(kGlobalDividers))
        return kDividerKeyPrefix;
    const auto form = selectedForm();
    if (!form)
        return {};
    return kDividerKeyPrefix + form->documentID() + m_interfaceFile;
}

double SelectedFormSplitViewController::positionOfDivider() const
{
    const QList<int> sizes = m_splitView->sizes();
    return sizes.isEmpty() ? 0 : sizes.first();
}

static int splitExtent(const QSplitter* split)
{
    // Before the first layout the sizes can add up to 0; the widget's own extent less the handle
    // stands in then, and never goes below 0.
    const QList<int> sizes = split->sizes();
    int total = 0;
    for (int s : sizes)
        total += s;
    if (total > 0)
        return total;
    const int extent = split->orientation() == Qt::Horizontal ? split->width() : split->height();
    return qMax(0, extent - split->handleWidth());
}

void SelectedFormSplitViewController::setPositionOfDivider(double position)
{
    // Both sizes always add up to the extent. With an extent of 600, 250.7 gives 250 and 350, and
    // 900 gives 600 and 0.
    const int total = splitExtent(m_splitView);
    const int first = int(qBound(0.0, std::floor(position), double(total)));
    m_splitView->setSizes({first, total - first});
}

double SelectedFormSplitViewController::constrainSplitPosition(double proposed)
{
    // Whole points, rounded down in single precision as the stored floats are.
    return double(std::floor(float(proposed)));
}

bool SelectedFormSplitViewController::canCollapseSubview(int index) const
{
    Q_UNUSED(index);
    const QVViewMode mode = viewMode();
    return m_isRecordsListViewShowingColumnView || mode == QVViewMode::Calendar
           || mode == QVViewMode::Map;
}

bool SelectedFormSplitViewController::shouldCollapseSubviewForDoubleClick(int index) const
{
    return index == 1;
}

QRectF SelectedFormSplitViewController::additionalEffectiveRectOfDivider() const
{
    const QVViewMode mode = viewMode();
    if (!isStacked() || mode == QVViewMode::Calendar || mode == QVViewMode::Map)
        return {};
    // In the splitter's coordinates. A divider at 200 in an 800-point-wide splitter gives x 155, y
    // 180, width 615 and height 20, which leaves 30 points free on the right. Above 20 the strip
    // would start outside the splitter.
    const double position = positionOfDivider();
    const double width = m_splitView->width() - 185;
    if (width <= 0 || position < 20)
        return {};
    return QRectF(155, position - 20, width, 20);
}

void SelectedFormSplitViewController::setupDividerPosition()
{
    const QString key = dividerKey();
    const auto d = defaults();
    if (key.isEmpty() || !d || !m_splitView)
        return;
    m_previousDividerPosition = d->floatForKey(key);
    // Nothing stored: the list above the record (the grid) gets at least half of the height,
    // so a first window shows a list to work in rather than a few rows over an empty pane.
    const bool listAboveRecord = m_previousDividerPosition == 0 && isStacked();
    // A stored 0 counts as nothing stored. The default is not written to the defaults here; that
    // waits for a drag or a toggle.
    if (m_previousDividerPosition == 0) {
        m_previousDividerPosition = viewMode() == QVViewMode::PhotoGrid ? 300 : 200;
        m_leftContentView->show();
    }
    // Applied on a later turn, once the new pane has its size; a workspace thrown away in
    // between is left alone.
    QPointer<SelectedFormSplitViewController> weak(this);
    qv::DispatchQueue::main().async([weak, listAboveRecord] {
        if (!weak || !weak->m_splitView)
            return;
        // Measured in this later turn, when the extent is known. An extent of 700 raises the
        // default 200 to 350, while an extent of 300 leaves it at 200.
        if (listAboveRecord)
            weak->m_previousDividerPosition =
                std::max(weak->m_previousDividerPosition, std::floor(splitExtent(weak->m_splitView) / 2.0));
        weak->setPositionOfDivider(weak->m_previousDividerPosition);
        ++s_deferredDividerSteps;
    });
}

void SelectedFormSplitViewController::dividerLineDidFinishDragging()
{
    const QString key = dividerKey();
    const auto d = defaults();
    if (key.isEmpty() || !d)
        return;
    // Read back from the splitter, so the stored value is the one it really took, not the one
    // asked for.
    m_previousDividerPosition = positionOfDivider();
    d->setFloat(m_previousDividerPosition, key);
}

void SelectedFormSplitViewController::collapseOrExpandView()
{
    qv::NotificationCenter::defaultCenter().post(WSN::expandOrCollapseDetailSplitView,
                                                 windowController());
    const auto d = defaults();
    // The check mark comes from the stored flag, read after the post, and not from flipping the
    // button.
    m_collapseExpandButton->setChecked(d && d->boolForKey(kRecordDividerCollapsed));
}

void SelectedFormSplitViewController::handleSplitViewExpandOrCollapse()
{
    const auto d = defaults();
    if (!d || !m_splitView)
        return;
    QString key = dividerKey();
    if (key.isEmpty())
        key = kDividerKeyPrefix;
    // Collapsing stores the full extent under the same key. With an extent of 600 and the divider
    // at 200, the first toggle stores 600; the next one finds 600, which is not below the extent,
    // and opens at 300.
    m_previousDividerPosition = d->floatForKey(key);
    const double position = positionOfDivider();
    const double extent = splitExtent(m_splitView);
    double target;
    if (position < extent) {
        // The record pane shows: collapse it.
        d->setBool(true, kRecordDividerCollapsed);
        target = extent;
    } else {
        d->setBool(false, kRecordDividerCollapsed);
        // A remembered collapsed (or missing) position would open nothing: open at 300.
        target = (m_previousDividerPosition >= extent || m_previousDividerPosition <= 0)
                     ? kExpandedRecordPanePosition
                     : m_previousDividerPosition;
    }
    m_previousDividerPosition = target;
    d->setFloat(target, key);
    // QSplitter gives a pane size 0 only while it is collapsible; otherwise it keeps the pane's
    // minimum. So collapsing is allowed for this one change and then set back to what the view
    // mode permits.
    m_splitView->setCollapsible(1, true);
    setPositionOfDivider(target);
    m_splitView->setCollapsible(1, canCollapseSubview(1));
}

void SelectedFormSplitViewController::handleSplitViewExpand()
{
    // The button that brings the source list back exists for the column view; in other modes its
    // visibility is left alone here and in handleSplitViewCollapse().
    if (!m_isRecordsListViewShowingColumnView)
        return;
    m_expandSourceListButton->hide();
}

void SelectedFormSplitViewController::handleSplitViewCollapse()
{
    if (!m_isRecordsListViewShowingColumnView)
        return;
    m_expandSourceListButton->show();
}

void SelectedFormSplitViewController::expandSourceList()
{
    qv::NotificationCenter::defaultCenter().post(WSN::expandOrCollapseMainSplitView,
                                                 windowController());
    // Hides the button at once, without relying on an answer to the notification.
    handleSplitViewExpand();
}
