/*
 * Builds and runs a small month picker out of Qt widgets. The widgets are made on the first call
 * that needs them, and from then on each change of the shown date lays out the day cells again and
 * rewrites the title. The controller holds the date, the selection and the colours; the cells hold
 * their own day and marks and read the colours back from the controller while painting. A click
 * goes from a cell to the controller, which moves the selection and then tells the delegate.
 */
#include "calendarmap/calendar/MCCalendarView.h"

#include "calendarmap/calendar/CalendarWeeks.h"
#include "calendarmap/calendar/MiniMonthLayout.h"

#include "utilities/IcuSupport.h"

#include "foundation/Localization.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

namespace {

QToolButton* miniMonthStepButton(const QString& text, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

// --- MCCalendarCell ---

MCCalendarCell::MCCalendarCell(MCCalendarView* owner, QWidget* parent)
    : QAbstractButton(parent), m_owner(owner)
{
    setFocusPolicy(Qt::NoFocus);
    setMinimumSize(30, 30);
}

// An invalid date makes the cell blank and disabled, so the empty places before and after the
// month can't be clicked.
void MCCalendarCell::setRepresentedDate(const QDateTime& date)
{
    m_representedDate = date;
    setText(date.isValid() ? QLocale().toString(CalendarWeeks().dayOfMonth(date)) : QString());
    setEnabled(date.isValid());
    update();
}

void MCCalendarCell::setSelected(bool on)
{
    m_selected = on;
    update();
}

// Compared with the clock at each call, and so at each paint: after midnight the bar moves when
// the cells are next repainted, without a new layout.
bool MCCalendarCell::isToday() const
{
    return m_representedDate.isValid() && CalendarWeeks().isSameDay(m_representedDate, IcuSupport::now());
}

void MCCalendarCell::paintEvent(QPaintEvent*)
{
    // The owner is held by a QPointer and supplies every colour, so a cell that outlives it paints
    // nothing.
    if (!m_owner)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    painter.fillRect(bounds, m_owner->backgroundColor());
    // An empty cell still gets the background above, but no line, number or marks.
    if (!m_representedDate.isValid())
        return;
    // In a cell 30 high the dot covers y 23 to 27, and the half of today's bar that falls inside
    // the cell covers 28 to 30.
    if (m_hasEvent) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_owner->selectionColor());
        // Under the number, clear of today's bar.
        painter.drawEllipse(QRectF(bounds.width() * 0.5 - 2, bounds.height() - 7, 4, 4));
    }
    if (m_selected) {
        QColor ring = m_owner->selectionColor();
        painter.setPen(QPen(ring, 1));
        // Drops the brush the dot may have left, which would fill the ring and hide the dot under
        // it.
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(bounds.adjusted(2, 2, -2, -3), 4, 4);
    }
    painter.setPen(m_owner->textColor());
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    const double h = metrics.height();
    painter.drawText(QRectF(0, (bounds.height() - h) * 0.5 - 1, bounds.width(), h),
                     Qt::AlignHCenter | Qt::TextWordWrap, text());
    // A thin line over every day; a thick bar under today.
    painter.setPen(QPen(m_owner->dayMarkerColor(), 0.3));
    painter.drawLine(QPointF(bounds.left(), bounds.top()), QPointF(bounds.right(), bounds.top()));
    // The pen is centred on the bottom edge, so half of its 4 points is clipped away and a bar of
    // 2 shows.
    if (isToday()) {
        painter.setPen(QPen(m_owner->todayMarkerColor(), 4));
        painter.drawLine(QPointF(bounds.left(), bounds.bottom()), QPointF(bounds.right(), bounds.bottom()));
    }
}

void MCCalendarBackground::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_backgroundColor);
}

// --- MCCalendarView ---

MCCalendarView::MCCalendarView()
{
    // Still carries the time of day; loadView passes it through setDate, which cuts it to the
    // start of the day.
    m_date = IcuSupport::now();
}

MCCalendarView::~MCCalendarView()
{
    // The view may have been deleted already by a parent widget it was put into; the QPointer is
    // then null and the delete does nothing. The labels and cells are children of the view and go
    // with it.
    delete m_view.data();
}

QWidget* MCCalendarView::view()
{
    if (!m_view)
        loadView();
    return m_view;
}

// Builds the widgets and fills them for m_date. m_view has to be set first: setDate and
// layoutCalendar call view() when they run, and would start a second build if it were still null.
void MCCalendarView::loadView()
{
    m_view = new MCCalendarBackground;
    m_view->setObjectName(QStringLiteral("MCCalendarView"));
    // The mini month is drawn light in every window: its buttons and labels too.
    m_view->setPalette(QPalette(Qt::black, Qt::white));
    auto* grid = new QGridLayout(m_view);
    grid->setContentsMargins(8, 8, 8, 8);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);

    auto* titleRow = new QHBoxLayout;
    auto* prevYear = miniMonthStepButton(QStringLiteral("«"), qv::localized("Previous Year"), m_view);
    auto* prevMonth = miniMonthStepButton(QStringLiteral("‹"), qv::localized("Previous Month"), m_view);
    auto* nextMonth = miniMonthStepButton(QStringLiteral("›"), qv::localized("Next Month"), m_view);
    auto* nextYear = miniMonthStepButton(QStringLiteral("»"), qv::localized("Next Year"), m_view);
    m_calendarTitle = new QLabel(m_view);
    m_calendarTitle->setAlignment(Qt::AlignCenter);
    m_calendarTitle->setTextFormat(Qt::RichText);
    titleRow->addWidget(prevYear);
    titleRow->addWidget(prevMonth);
    titleRow->addWidget(m_calendarTitle, 1);
    titleRow->addWidget(nextMonth);
    titleRow->addWidget(nextYear);
    // The title takes grid row 0 across all 7 columns, the weekday names row 1, and the days start
    // at row 2.
    grid->addLayout(titleRow, 0, 0, 1, 7);
    QObject::connect(prevYear, &QToolButton::clicked, this, [this] { this->prevYear(); });
    QObject::connect(prevMonth, &QToolButton::clicked, this, [this] { this->prevMonth(); });
    QObject::connect(nextMonth, &QToolButton::clicked, this, [this] { this->nextMonth(); });
    QObject::connect(nextYear, &QToolButton::clicked, this, [this] { this->nextYear(); });

    CalendarWeeks weeks;
    const QStringList names = CalendarWeeks::shortWeekdayNames();
    for (int c = 0; c < 7; ++c) {
        auto* label = new QLabel(m_view);
        label->setAlignment(Qt::AlignCenter);
        QFont small = label->font();
        // The floor also covers a font sized in pixels, for which pointSizeF gives -1.
        small.setPointSizeF(std::max(6.0, small.pointSizeF() - 1));
        label->setFont(small);
        m_dayLabels.append(label);
        grid->addWidget(label, 1, c);
    }
    // The labels were made in column order, while the names are taken as starting with Sunday, so
    // each name is put in the column its weekday has in the user's week.
    for (int i = 0; i < names.size() && i < 7; ++i)
        m_dayLabels[MiniMonthLayout::colForDay(i + 1, weeks.firstWeekday())]->setText(names[i]);

    for (int r = 0; r < MiniMonthLayout::kRows; ++r) {
        for (int c = 0; c < MiniMonthLayout::kColumns; ++c) {
            auto* cell = new MCCalendarCell(this, m_view);
            // The names run from c1 at the top left to c42 at the bottom right.
            cell->setObjectName(QStringLiteral("c%1").arg(r * 7 + c + 1));
            QObject::connect(cell, &QAbstractButton::clicked, this, [this, cell] { cellClicked(cell); });
            m_dayCells.append(cell);
            grid->addWidget(cell, r + 2, c);
        }
    }
    setBackgroundColor(m_backgroundColor);
    setDate(m_date);
}

void MCCalendarView::setBackgroundColor(const QColor& c)
{
    m_backgroundColor = c;
    // Before the view exists the colour is just kept; loadView applies it when it calls this
    // method again.
    if (m_view) {
        m_view->setBackgroundColor(c);
        // The labels read on the light background whatever the application's palette.
        for (QLabel* label : m_dayLabels)
            label->setStyleSheet(QStringLiteral("color: #555;"));
    }
}

// Noon of the given day in the shown month, the same hour the grid's cells carry.
QDateTime MCCalendarView::monthDay(int day)
{
    CalendarWeeks weeks;
    return weeks.dateFrom(weeks.year(m_date), weeks.month(m_date), day, 12);
}

int MCCalendarView::lastDayOfTheMonth()
{
    return CalendarWeeks().daysInMonth(m_date);
}

// Clears every cell, then fills those that hold a day of m_date's month and marks the selected
// one. The data source is asked here and its answers are kept in the cells, so one that is set
// later, or whose events change, shows at the next call.
void MCCalendarView::layoutCalendar()
{
    if (!view())
        return;
    // Everything of the previous month goes, its event dots too.
    for (MCCalendarCell* cell : m_dayCells) {
        cell->setRepresentedDate({});
        cell->setSelected(false);
        cell->setHasEvent(false);
    }
    CalendarWeeks weeks;
    const QList<QDateTime> days = MiniMonthLayout::cells(m_date, weeks);
    for (int i = 0; i < days.size() && i < m_dayCells.size(); ++i) {
        if (!days[i].isValid())
            continue;
        MCCalendarCell* cell = m_dayCells[i];
        cell->setRepresentedDate(days[i]);
        cell->setSelected(weeks.isSameDay(days[i], m_selectedDate));
        if (m_datasource)
            cell->setHasEvent(m_datasource->hasEventForDate(days[i]));
    }
}

QString MCCalendarView::titleText() const
{
    CalendarWeeks weeks;
    const QStringList months = CalendarWeeks::monthNames(QStringLiteral("MMMM"));
    const int month = weeks.month(m_date);
    const QString name = month >= 1 && month <= months.size() ? months[month - 1] : QString();
    return name + QLatin1Char(' ') + CalendarWeeks::yearText(weeks.year(m_date));
}

// Shows the date's month and leaves the selection alone; the delegate isn't told. An invalid date
// changes nothing.
void MCCalendarView::setDate(const QDateTime& date)
{
    if (!date.isValid())
        return;
    CalendarWeeks weeks;
    m_date = weeks.startOfDay(date);
    // Building the view ends in a call of this method with m_date, so the layout and title are
    // done by the time view() returns.
    if (!m_view) {
        view();
        return;
    }
    layoutCalendar();
    const QStringList months = CalendarWeeks::monthNames(QStringLiteral("MMMM"));
    const int month = weeks.month(m_date);
    const QString name = month >= 1 && month <= months.size() ? months[month - 1] : QString();
    const QString family = QApplication::font().family().toHtmlEscaped();
    // The three values go in with one arg call, so a percent sign inside one of them isn't taken
    // for a place marker. They are escaped because the label shows rich text.
    m_calendarTitle->setText(
        QStringLiteral("<span style=\"font-family:'%1'; font-size:20pt; color:#222;\">%2</span>"
                       "<span style=\"font-family:'%1'; font-size:20pt; font-weight:200; "
                       "color:#cc0000;\"> %3</span>")
            .arg(family, name.toHtmlEscaped(),
                 CalendarWeeks::yearText(weeks.year(m_date)).toHtmlEscaped()));
}

// Unlike a click, this neither tells the delegate nor moves the shown month. Before the view is
// built there are no cells, and layoutCalendar marks the day later.
void MCCalendarView::setSelectedDate(const QDateTime& date)
{
    CalendarWeeks weeks;
    m_selectedDate = date.isValid() ? weeks.startOfDay(date) : QDateTime();
    for (MCCalendarCell* cell : m_dayCells)
        cell->setSelected(weeks.isSameDay(cell->representedDate(), m_selectedDate));
}

// Steps from the day reached last, so a day cut to a shorter month stays cut: 31 January, 28
// February, 28 March.
void MCCalendarView::stepMonth(int months)
{
    setDate(MiniMonthLayout::stepMonth(m_date, months, CalendarWeeks()));
}

void MCCalendarView::stepYear(int years)
{
    setDate(MiniMonthLayout::stepYear(m_date, years, CalendarWeeks()));
}

void MCCalendarView::cellClicked(MCCalendarCell* cell)
{
    if (!cell || !cell->representedDate().isValid())
        return;
    for (MCCalendarCell* other : m_dayCells)
        other->setSelected(false);
    cell->setSelected(true);
    // This keeps the cell's noon where setSelectedDate keeps the start of the day, so compare
    // selections by day, not by moment. It is stored before the delegate is told, so the delegate
    // can read it back.
    m_selectedDate = cell->representedDate();
    if (m_delegate)
        m_delegate->didSelectDate(m_selectedDate);
}
