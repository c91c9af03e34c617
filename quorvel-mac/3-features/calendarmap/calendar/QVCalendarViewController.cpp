/*
 * Runs a scrolling month calendar: a header above a scroll view whose container holds a stack of
 * week rows and two floating month labels. Setting the month rebuilds the rows around it, moves
 * the scroll bar and reports a change to the delegate; setting the day choice tells the delegate,
 * then the rows through a notification. The end of a swipe or a rest of the wheel snaps to a month
 * or a position and so sets the month again. The rows ask back here for their items. Set the
 * delegate and data source before addToContainerView, which already consults both.
 */
#include "calendarmap/calendar/QVCalendarViewController.h"

#include "calendarmap/calendar/CalendarAnimator.h"
#include "calendarmap/calendar/QVCalHeaderViewController.h"
#include "calendarmap/calendar/QVCalWeekView.h"

#include "widgets/QVSwipableScrollView.h"

#include "utilities/IcuSupport.h"

#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"
#include "widgets/FilteredObject.h"

#include <QtCore/QEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QVBoxLayout>

#include <cmath>

namespace {

// The document view of the week scroll view: rows stack from its top.
class QVCalContainerView : public QWidget
{
public:
    explicit QVCalContainerView(QWidget* parent = nullptr) : QWidget(parent)
    {
        setObjectName(QStringLiteral("weeksContainerView"));
    }
};

QLabel* calendarFloatingLabel(QWidget* parent, const QString& name)
{
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::RichText);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The label owns this effect, and setFloatingLabelsAlpha finds it again through
    // graphicsEffect(). It starts at 0, so the label is invisible until the first scroll.
    auto* effect = new QGraphicsOpacityEffect(label);
    effect->setOpacity(0);
    label->setGraphicsEffect(effect);
    label->setAutoFillBackground(false);
    return label;
}

} // namespace

QVCalendarViewController::QVCalendarViewController(QObject* parent) : QObject(parent) {}

QVCalendarViewController::~QVCalendarViewController()
{
    // The observers and delayed tasks stop first, before the rows, header and view they work on
    // are taken down.
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    m_dayChangeTask.cancel();
    m_wheelRestTask.cancel();
    m_weekViewControllers.clear();
    m_header.reset();
    delete m_view.data();
}

CalendarWeeks& QVCalendarViewController::calendar()
{
    // Built on first use and again after localeDidChange drops it, so do not keep the returned
    // reference across a locale change.
    if (!m_calendar)
        m_calendar = std::make_unique<CalendarWeeks>();
    return *m_calendar;
}

QWidget* QVCalendarViewController::view()
{
    if (!m_view)
        loadView();
    return m_view;
}

void QVCalendarViewController::loadView()
{
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("QVCalendarView"));
    auto* column = new QVBoxLayout(m_view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_headerContainerView = new QWidget(m_view);
    m_headerContainerView->setObjectName(QStringLiteral("headerContainerView"));
    auto* headerLayout = new QVBoxLayout(m_headerContainerView);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_headerContainerView);

    m_weeksScrollView = new QVSwipableScrollView(m_view);
    m_weeksScrollView->setObjectName(QStringLiteral("weeksScrollView"));
    m_weeksScrollView->setFrameShape(QFrame::NoFrame);
    m_weeksScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Hidden, but still the holder of the scroll position, which the code below reads and sets.
    m_weeksScrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // layoutWeeks sizes the container itself; a resizable widget would be stretched by the scroll
    // area instead.
    m_weeksScrollView->setWidgetResizable(false);
    m_weeksContainerView = new QVCalContainerView;
    m_weeksScrollView->setWidget(m_weeksContainerView);
    column->addWidget(m_weeksScrollView, 1);
    // Seven columns of days stay readable at 50 pixels each; beside the forms list, the record
    // list and the inspector on a laptop screen there is no more.
    m_view->setMinimumSize(350, 320);

    // Children of the container, so the labels travel with the rows while it scrolls.
    m_currentFloatingMonthLabel = calendarFloatingLabel(m_weeksContainerView, QStringLiteral("currentFloatingMonthLabel"));
    m_nextFloatingMonthLabel = calendarFloatingLabel(m_weeksContainerView, QStringLiteral("nextFloatingMonthLabel"));

    m_view->installEventFilter(this);
    m_weeksScrollView->viewport()->installEventFilter(this);
    connect(m_weeksScrollView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        // Value changes from code or an animation arrive here too; the test lets through only
        // those during a swipe or wheel scroll.
        if ((m_weeksScrollView && m_weeksScrollView->isScrolling()) || m_wheelScrolling)
            didScroll();
    });
}

void QVCalendarViewController::addToContainerView(QWidget* container)
{
    // Only the first call does anything; later calls do not move the calendar to another
    // container.
    if (m_installed)
        return;
    m_installed = true;
    // 1.
    QWidget* own = view();
    if (container) {
        if (!container->layout()) {
            auto* layout = new QVBoxLayout(container);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        container->layout()->addWidget(own);
    }
    // 2., 3.
    m_header = std::make_unique<QVCalHeaderViewController>(this);
    // Clears the day choice through the normal setters, so the delegate hears of it before the
    // first month is set.
    prepareDefaultValues();
    m_headerContainerView->layout()->addWidget(m_header->view());
    // 4.
    setFloatingLabelsAlpha(0);
    // 5.
    qv::NotificationCenter::defaultCenter().addObserver(
        this, QVSwipableScrollView::didEndLiveScrollNotification, m_weeksScrollView.data(),
        [this](const qv::Notification& n) {
            didFinishScrolling(n.userInfo.value(QStringLiteral("direction")).toString(),
                               n.userInfo.value(QStringLiteral("fast")).toBool());
        });
    armDayChange();
    // 6.
    QDateTime initial;
    if (m_dataSource)
        initial = m_dataSource->initialDateForCalendarViewController(this);
    // With no month set so far, this counts as a change: the rows are built, then the delegate is
    // told and the rows are repainted.
    setMonthDate(initial.isValid() ? initial : IcuSupport::now(), false);
}

void QVCalendarViewController::reloadHeader()
{
    if (!m_header)
        return;
    if (m_dataSource) {
        if (const auto choices = m_dataSource->objectsToArrangeByForCalendarViewController(this)) {
            m_header->setArrangeByObjects(choices->objects);
            m_header->setArrangeByObjectsDisplayKey(choices->titleKey);
            m_header->setSelectedArrangeByObject(choices->selectedObject);
        }
    }
    // reload() renews the month names, so the month text is written after it.
    m_header->reload();
    if (m_monthDate.isValid())
        m_header->updateMonthYearForDate(m_monthDate);
}

void QVCalendarViewController::reloadData()
{
    for (const auto& row : m_weekViewControllers)
        row->reloadData();
}

// --- Months ---

void QVCalendarViewController::setMonthDate(const QDateTime& date, bool scroll, bool animated)
{
    if (!date.isValid())
        return;
    view();
    // 1.
    const QDateTime month = firstOfMonth(date);
    // Compared before m_monthDate is overwritten below; afterwards every month would look
    // unchanged.
    const bool changed = !m_monthDate.isValid() || !calendar().isSameMonth(month, m_monthDate);
    // 2.
    m_monthDate = month;
    if (m_header)
        m_header->updateMonthYearForDate(month);
    // 3.
    if (scroll && animated) {
        // The row is already loaded, so the scroll runs over the present rows first. Rebuilding
        // them now would shift the positions under the animation. This call reports nothing: the
        // completion below does it through a second call.
        if (weekViewControllerForDate(month)) {
            const QPointer<QVCalendarViewController> self(this);
            scrollToDate(month, true, [self, month] {
                if (!self)
                    return;
                // Counted as a change once more, so the rows are rebuilt around the month and
                // the change is reported once, after the animation.
                self->m_monthDate = QDateTime();
                // Without scrolling, so the week the animation brought to the top stays there.
                self->setMonthDate(month, false);
            });
            return;
        }
        prepareWeeks();
        scrollToDate(month, true);
    } else if (scroll) {
        prepareWeeks();
        scrollToDate(month, false);
    } else {
        // Rebuilding moves weeks to other positions in the stack, so the same scroll value would
        // show other weeks. The top week's date is noted before and scrolled back to after. If no
        // row is found at the top, the month's first day is used.
        QVCalWeekViewController* top = weekViewControllerForVisibleRow(0);
        const QDateTime keep = top ? top->firstDate() : month;
        prepareWeeks();
        scrollToDate(keep, false);
    }
    // 4.
    if (changed) {
        if (m_delegate)
            m_delegate->didChangeMonthDate(this, month);
        // Reused rows would otherwise keep their old picture, and the look of a day's number
        // depends on the month shown.
        reloadData();
    }
}

void QVCalendarViewController::gotoPreviousMonth()
{
    setMonthDate(calendar().addMonths(m_monthDate, -1), false);
}

void QVCalendarViewController::gotoNextMonth()
{
    setMonthDate(calendar().addMonths(m_monthDate, 1), false);
}

void QVCalendarViewController::gotoToday()
{
    setMonthDate(IcuSupport::now(), false);
}

QDateTime QVCalendarViewController::noonOfDate(const QDateTime& date)
{
    return calendar().noonOfDate(date);
}

QDateTime QVCalendarViewController::firstOfMonth(const QDateTime& date)
{
    return calendar().firstOfMonth(date);
}

// --- The day choice ---

void QVCalendarViewController::setSelectedDate(const QDateTime& date)
{
    selectFromDate(date, date);
}

void QVCalendarViewController::setSelectedFromDate(const QDateTime& date)
{
    selectFromDate(date, m_selection.toDate());
}

void QVCalendarViewController::setSelectedToDate(const QDateTime& date)
{
    selectFromDate(m_selection.fromDate(), date);
}

void QVCalendarViewController::selectFromDate(const QDateTime& from, const QDateTime& to)
{
    // The setters and the clicks all end here. What is reported below is read back from the
    // selection, not taken from the arguments; the delegate hears of it first and the rows redraw
    // afterwards.
    m_selection.select(from, to, calendar());
    if (m_delegate) {
        m_delegate->didSelectDate(this, m_selection.fromDate());
        m_delegate->didSelectFromDate(this, m_selection.fromDate(), m_selection.toDate());
    }
    qv::NotificationCenter::defaultCenter().post(QVCalendarViewSelectionChangedNotification, this);
}

bool QVCalendarViewController::multipleDatesSelected()
{
    return m_selection.multipleDatesSelected(calendar());
}

bool QVCalendarViewController::isSelectedDate(const QDateTime& date)
{
    return m_selection.isSelectedDate(date, calendar());
}

void QVCalendarViewController::weekViewClickedDate(const QDateTime& date, bool selected,
                                                   bool extendSelection)
{
    const auto choice = m_selection.clicked(date, selected, extendSelection, calendar());
    selectFromDate(choice.from, choice.to);
}

void QVCalendarViewController::selectArrangeByObject(const QVariant& object)
{
    if (m_delegate)
        m_delegate->didSelectArrangeByObject(this, object);
}

void QVCalendarViewController::toggleCalendarAccessoryView()
{
    if (m_delegate)
        m_delegate->didToggleAccessoryView(this);
    // The button follows the stored state the delegate just changed.
    if (m_header && m_monthDate.isValid())
        m_header->updateMonthYearForDate(m_monthDate);
}

// --- The data source, with its defaults ---

qsizetype QVCalendarViewController::numberOfItemsForDate(const QDateTime& date)
{
    return m_dataSource ? m_dataSource->numberOfItemsForDate(this, date) : 0;
}

std::optional<QVCalendarItemTitle> QVCalendarViewController::titleForDate(const QDateTime& date,
                                                                          qsizetype row)
{
    return m_dataSource ? m_dataSource->titleForDate(this, date, row) : std::nullopt;
}

QDateTime QVCalendarViewController::timeForDate(const QDateTime& date, qsizetype row)
{
    return m_dataSource ? m_dataSource->timeForDate(this, date, row) : QDateTime();
}

int QVCalendarViewController::currentToggleAccessoryViewState()
{
    return m_dataSource ? m_dataSource->currentToggleAccessoryViewState() : 0;
}

bool QVCalendarViewController::hasEventForDate(const QDateTime& date)
{
    return m_dataSource && m_dataSource->hasEventForDate(this, date);
}

// --- Rows ---

int QVCalendarViewController::rowHeight() const
{
    if (!m_weeksScrollView)
        return 0;
    return CalendarWeeks::rowHeight(m_weeksScrollView->viewport()->height());
}

void QVCalendarViewController::prepareWeeks()
{
    view();
    const QList<QDateTime> wanted = calendar().weekStartsAroundMonth(m_monthDate);
    QHash<qint64, std::shared_ptr<QVCalWeekViewController>> loaded;
    for (const auto& row : m_weekViewControllers)
        loaded.insert(row->firstDate().toMSecsSinceEpoch(), row);
    QList<std::shared_ptr<QVCalWeekViewController>> rows;
    rows.reserve(wanted.size());
    for (const QDateTime& week : wanted) {
        // Rows are matched by the exact instant of their week's start. take() removes each match,
        // so what stays in the table is no longer wanted. If the first weekday changes, no instant
        // matches and every row is new.
        auto reused = loaded.take(week.toMSecsSinceEpoch());
        if (!reused) {
            reused = std::make_shared<QVCalWeekViewController>(this, week);
            // The view is created without a parent, and a reparented widget stays hidden until
            // layoutWeeks shows it.
            reused->weekView()->setParent(m_weeksContainerView);
        }
        rows.append(reused);
    }
    // The rows not reused go with their views.
    loaded.clear();
    // The old list still shares the dropped rows, so they are destroyed by this assignment, after
    // the new list is complete.
    m_weekViewControllers = rows;
    layoutWeeks();
}

void QVCalendarViewController::layoutWeeks()
{
    if (m_weekViewControllers.isEmpty() || !m_weeksScrollView)
        return;
    const int height = std::max(1, rowHeight());
    const int width = m_weeksScrollView->viewport()->width();
    m_weeksContainerView->resize(width, height * int(m_weekViewControllers.size()));
    for (int k = 0; k < m_weekViewControllers.size(); ++k) {
        QVCalWeekView* row = m_weekViewControllers[k]->weekView();
        row->setGeometry(0, k * height, width, height);
        row->show();
    }
    m_laidOutRowHeight = height;
    // Rows added later lie above older siblings, so the labels are lifted over them after each
    // layout.
    m_currentFloatingMonthLabel->raise();
    m_nextFloatingMonthLabel->raise();
}

QVCalWeekViewController* QVCalendarViewController::weekViewControllerForDate(const QDateTime& date)
{
    QList<QDateTime> starts;
    for (const auto& row : m_weekViewControllers)
        starts.append(row->firstDate());
    // Gives -1 when no loaded week holds the date. The returned pointer is not owned by the caller
    // and dies when prepareWeeks drops the row.
    const int index = calendar().indexOfWeekContaining(starts, date);
    return index >= 0 ? m_weekViewControllers[index].get() : nullptr;
}

QVCalWeekViewController* QVCalendarViewController::weekViewControllerForVisibleRow(int row)
{
    if (!m_weeksScrollView)
        return nullptr;
    const int index = CalendarWeeks::visibleRowIndex(
        row, m_weeksScrollView->verticalScrollBar()->value(), rowHeight(),
        int(m_weekViewControllers.size()));
    return index >= 0 ? m_weekViewControllers[index].get() : nullptr;
}

QDateTime QVCalendarViewController::centeredDate()
{
    // The fourth day of the third visible row stands for the middle: for a row from Monday that is
    // the Thursday.
    QVCalWeekViewController* row = weekViewControllerForVisibleRow(2);
    return row ? calendar().addDays(row->firstDate(), 3) : m_monthDate;
}

void QVCalendarViewController::prepareDefaultValues()
{
    if (m_animationDuration == 0 && m_delegate)
        m_animationDuration = m_delegate->animationDurationForCalendarViewController(this);
    if (m_animationDuration == 0)
        m_animationDuration = 0.3;
    setSelectedFromDate({});
    setSelectedToDate({});
}

void QVCalendarViewController::scrollToDate(const QDateTime& date, bool animated,
                                            std::function<void()> completion)
{
    if (!m_weeksScrollView)
        return;
    // A date outside the loaded rows triggers one rebuild around m_monthDate. If it is still
    // outside, the index below is -1 and the bar stays where it is.
    if (!weekViewControllerForDate(date))
        prepareWeeks();
    QList<QDateTime> starts;
    for (const auto& row : m_weekViewControllers)
        starts.append(row->firstDate());
    const int index = calendar().indexOfWeekContaining(starts, date);
    QScrollBar* bar = m_weeksScrollView->verticalScrollBar();
    // The scroll range follows the container's height, which the layout just set.
    bar->setRange(0, std::max(0, m_weeksContainerView->height() - m_weeksScrollView->viewport()->height()));
    const int from = bar->value();
    // With 18 rows of 100 in a viewport of 600, the range is 0 to 1200 and the row at index 6
    // scrolls to 600.
    const int to = index >= 0 ? index * rowHeight() : from;
    if (!animated) {
        // The completion is handed on only with an animation; on this path it is dropped.
        bar->setValue(to);
        return;
    }
    const QPointer<QScrollBar> guard(bar);
    CalendarAnimator::animate(
        bar, 0.2,
        [guard, from, to](double t) {
            if (guard)
                guard->setValue(int(std::lround(from + (to - from) * t)));
        },
        std::move(completion));
}

// --- Scrolling ---

void QVCalendarViewController::setFloatingLabelsAlpha(double alpha)
{
    m_floatingAlpha = alpha;
    for (QLabel* label : {m_currentFloatingMonthLabel.data(), m_nextFloatingMonthLabel.data()})
        if (label)
            if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(label->graphicsEffect()))
                effect->setOpacity(alpha);
}

void QVCalendarViewController::fadeFloatingLabels(double to)
{
    const double from = m_floatingAlpha;
    const QPointer<QVCalendarViewController> self(this);
    CalendarAnimator::animate(this, 0.5, [self, from, to](double t) {
        if (self)
            self->setFloatingLabelsAlpha(from + (to - from) * t);
    });
}

void QVCalendarViewController::placeFloatingLabel(QLabel* label, const QDateTime& month)
{
    QVCalWeekViewController* row = weekViewControllerForDate(firstOfMonth(month));
    if (!label || !m_header)
        return;
    label->setText(m_header->monthYearAttributedStringForDate(month));
    // The height must fit the new text before it is used to place the label: with a row at 400 and
    // a height of 20, the top goes to 415 and the bottom to 435.
    label->adjustSize();
    if (!row) {
        label->hide();
        return;
    }
    const QRect frame = row->weekView()->geometry();
    // Its bottom edge 35 points below the row's top, 44 points in from the left.
    label->move(frame.left() + 44, frame.top() + 35 - label->height());
    label->show();
    label->raise();
}

void QVCalendarViewController::didScroll()
{
    // The labels are placed once per scroll. While they show or are still fading out, further
    // moves change nothing here; they travel with the rows anyway.
    if (m_floatingAlpha > 0)
        return;
    placeFloatingLabel(m_currentFloatingMonthLabel, m_monthDate);
    placeFloatingLabel(m_nextFloatingMonthLabel, calendar().addMonths(m_monthDate, 1));
    // Raised at once so a fast gesture cannot place them twice before the fade starts.
    m_floatingAlpha = 0.01;
    fadeFloatingLabels(1);
}

void QVCalendarViewController::didFinishScrolling(const QString& direction, bool fast)
{
    if (!m_weeksScrollView)
        return;
    const QRect visible(0, m_weeksScrollView->verticalScrollBar()->value(),
                        m_weeksScrollView->viewport()->width(), m_weeksScrollView->viewport()->height());
    const auto snap = CalendarWeeks::snapAfterScroll(visible.y(), visible.height(),
                                                     m_weeksContainerView->height(), rowHeight(),
                                                     direction, fast);
    switch (snap.action) {
    case CalendarWeeks::SnapAction::PreviousMonth:
        setMonthDate(calendar().addMonths(m_monthDate, -1), true);
        break;
    case CalendarWeeks::SnapAction::NextMonth:
        setMonthDate(calendar().addMonths(m_monthDate, 1), true);
        break;
    case CalendarWeeks::SnapAction::ScrollTo:
        scrollToArea(QRectF(visible.x(), snap.y, visible.width(), visible.height()), true);
        break;
    }
    fadeFloatingLabels(0);
}

void QVCalendarViewController::scrollToArea(const QRectF& area, bool animated)
{
    QScrollBar* bar = m_weeksScrollView->verticalScrollBar();
    const int to = int(std::lround(area.y()));
    if (!animated) {
        bar->setValue(to);
        m_view->update();
        return;
    }
    const int from = bar->value();
    const QPointer<QScrollBar> guard(bar);
    const QPointer<QVCalendarViewController> self(this);
    // Once the scroll ends, the rows are rebuilt around the month reached, so there are weeks to
    // scroll into again.
    CalendarAnimator::animate(
        bar, 0.5,
        [guard, from, to](double t) {
            if (guard)
                guard->setValue(int(std::lround(from + (to - from) * t)));
        },
        [self] {
            // The month becomes the one in the middle of the view, its top week kept.
            if (self)
                self->setMonthDate(self->centeredDate(), false, false);
        });
}

void QVCalendarViewController::wheelScrolled(double pixels)
{
    QScrollBar* bar = m_weeksScrollView->verticalScrollBar();
    bar->setRange(0, std::max(0, m_weeksContainerView->height() - m_weeksScrollView->viewport()->height()));
    // Set before the bar moves, because the bar's valueChanged handler checks it at once.
    m_wheelScrolling = true;
    // A positive delta moves towards earlier weeks: 50 pixels take the bar from 600 to 550.
    bar->setValue(bar->value() - int(std::lround(pixels)));
    // A mouse wheel has no end of its gesture: a rest of 150 ms counts as one, without a
    // direction.
    m_wheelRestTask.cancel();
    const QPointer<QVCalendarViewController> self(this);
    // Each further wheel event cancels the waiting task and starts a new one, so only the last of
    // a series ends the scroll.
    m_wheelRestTask = qv::after(kWheelRest, this, [self] {
        if (!self)
            return;
        // Cleared first, so the bar's moves while snapping do not bring the labels back.
        self->m_wheelScrolling = false;
        self->didFinishScrolling(QStringLiteral("neutral"), false);
    });
}

void QVCalendarViewController::frameDidChange()
{
    // A narrower or wider pane (the list beside it resized) needs the rows laid out again as
    // much as a taller one: rows keeping the old width would cut the last days off.
    if (m_weekViewControllers.isEmpty() ||
        (rowHeight() == m_laidOutRowHeight &&
         m_weeksContainerView->width() == m_weeksScrollView->viewport()->width()))
        return;
    layoutWeeks();
    // With another row height the old scroll value points at another week: row 5 starts at 500
    // with height 100 and at 600 with 120. So the month's first week is scrolled to again.
    scrollToDate(m_monthDate, false);
}

void QVCalendarViewController::armDayChange()
{
    m_dayChangeTask.cancel();
    const QDateTime now = IcuSupport::now();
    // Found by calendar arithmetic rather than by adding 24 hours, so a day of 23 or 25 hours
    // works too. At 23:59:30 the wait is 30000 ms.
    const QDateTime midnight = calendar().startOfDay(calendar().addDays(now, 1));
    const qint64 wait = std::max<qint64>(1, now.msecsTo(midnight));
    const QPointer<QVCalendarViewController> self(this);
    m_dayChangeTask = qv::after(std::chrono::milliseconds(wait), this, [self] {
        if (!self)
            return;
        self->dayDidChange();
        // Each firing arms the next midnight; without this the calendar would follow only one
        // change of day.
        self->armDayChange();
    });
}

void QVCalendarViewController::dayDidChange()
{
    const QPointer<QVCalendarViewController> self(this);
    // Queued on the main queue, so the observers run after the current call has returned; the
    // controller may be gone by then.
    qv::DispatchQueue::main().async([self] {
        if (self)
            qv::NotificationCenter::defaultCenter().post(QVCalendarViewDayChangedNotification,
                                                         self.data());
    });
}

void QVCalendarViewController::localeDidChange()
{
    // Dropped first, so the calls below work with a newly built calendar. A different first
    // weekday also gives new week starts.
    m_calendar.reset();
    reloadHeader();
    prepareWeeks();
    if (m_monthDate.isValid())
        scrollToDate(m_monthDate, false);
    reloadData();
}

bool QVCalendarViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (qv::isFilteredViewport(watched, m_weeksScrollView)) {
        if (event->type() == QEvent::Resize) {
            frameDidChange();
        } else if (event->type() == QEvent::Wheel) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            // Only wheels without scroll phases are handled here; gestures that report a phase go
            // on to the scroll view, which announces their end itself.
            if (wheel->phase() == Qt::NoScrollPhase) {
                const QPoint pixels = wheel->pixelDelta();
                // Without pixel data, one notch of 120 units counts as half a row: 50 pixels with
                // rows 100 high.
                const double dy = !pixels.isNull() ? pixels.y()
                                                   : wheel->angleDelta().y() / 120.0 * (rowHeight() / 2.0);
                if (dy != 0)
                    wheelScrolled(dy);
                // Consumed, or the scroll area would scroll a second time for the same event.
                return true;
            }
        }
    } else if (watched == m_view && event->type() == QEvent::LocaleChange) {
        localeDidChange();
    }
    return QObject::eventFilter(watched, event);
}
