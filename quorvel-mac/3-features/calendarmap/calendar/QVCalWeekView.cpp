/*
 * Paints one seven-day row of the calendar and reports clicks on it. A repaint visits the cells
 * from left to right and gives each its background, then its number, then its items, asking the
 * calendar controller at that moment, so the row caches no item data. A click becomes a date and
 * goes through the delegate to the row's controller and on to the calendar controller. The new
 * choice comes back as a notification, on which the row's controller asks for a repaint.
 */
#include "calendarmap/calendar/QVCalWeekView.h"

#include "calendarmap/calendar/DayCellStyle.h"
#include "calendarmap/calendar/QVCalendarViewController.h"

#include "utilities/CWDateFormatterFactory.h"
#include "utilities/DateUtilities.h"
#include "utilities/IcuSupport.h"

#include "foundation/NotificationCenter.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QTextLayout>
#include <QtWidgets/QApplication>

#include <cmath>

namespace {

QColor weekViewNumberColour(DayCellStyle::NumberColour colour, const QPalette& palette)
{
    switch (colour) {
    case DayCellStyle::NumberColour::OnToday: return Qt::white;
    case DayCellStyle::NumberColour::FirstOfMonth: return QColor(0, 122, 255);
    case DayCellStyle::NumberColour::WeekendInMonth: return QColor::fromRgbF(0.455f, 0.455f, 0.455f);
    case DayCellStyle::NumberColour::Dimmed: {
        // Halfway to the background, so it reads as dimmed in a light and a dark palette.
        const QColor text = palette.color(QPalette::Text);
        const QColor base = palette.color(QPalette::Base);
        // Each channel is averaged on its own: text 0 on base 255 gives 127, text 255 on base 30
        // gives 142.
        return QColor((text.red() + base.red()) / 2, (text.green() + base.green()) / 2,
                      (text.blue() + base.blue()) / 2);
    }
    case DayCellStyle::NumberColour::Label: break;
    }
    return palette.color(QPalette::Text);
}

// One line of a title, cut at its tail to `width` with its colour runs kept.
void weekViewDrawTitleLine(QPainter& painter, const QVCalendarItemTitle& title, const QFont& font,
                           const QPointF& topLeft, double width)
{
    const QFontMetricsF metrics(font);
    QString text = title.text;
    // One character replaces one character, so the positions in the title's colour runs still fit
    // the text.
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    const QString elided = metrics.elidedText(text, Qt::ElideRight, width);
    const bool cut = elided != text;
    QList<QTextLayout::FormatRange> formats;
    // A cut text ends in a single ellipsis character that takes no part in the colour runs.
    // "Meeting…" has 8 characters, so 7 are kept, and a run from 5 with length 6 shrinks to length
    // 2.
    const int kept = cut ? int(elided.size()) - 1 : int(elided.size());
    for (QTextLayout::FormatRange range : title.formats) {
        if (range.start >= kept)
            continue;
        range.length = std::min(range.length, kept - range.start);
        formats.append(range);
    }
    QTextLayout layout(elided, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.setFormats(formats);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(width);
    layout.endLayout();
    layout.draw(&painter, topLeft);
}

} // namespace

// --- QVCalWeekView ---

QVCalWeekView::QVCalWeekView(QWidget* parent) : QWidget(parent)
{
    // Qt does not clear the widget before painting, so drawBackgroundForDate has to fill the whole
    // of each cell.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
}

QVCalendarViewController* QVCalWeekView::calendarViewController()
{
    // The delegate is asked only while no calendar is set. m_calendar turns null when the calendar
    // is destroyed, and the delegate is asked again then.
    if (!m_calendar && m_delegate)
        m_calendar = m_delegate->calendarViewController();
    return m_calendar;
}

QDateTime QVCalWeekView::dateForDayIndex(int index)
{
    // The calendar's own day arithmetic is preferred; Qt's addDays stands in when there is no
    // calendar. The index is not checked, and the callers here pass 0 to 6.
    auto* calendar = calendarViewController();
    return calendar ? calendar->calendar().addDays(m_firstDate, index) : m_firstDate.addDays(index);
}

QRectF QVCalWeekView::dayFrame(int index) const
{
    // The width stays fractional so the seven cells fill the row exactly: 500 pixels give about
    // 71.43 each, where whole pixels would leave 3 over.
    const double w = double(width()) / 7.0;
    return QRectF(index * w, 0, w, height());
}

void QVCalWeekView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 7; ++i) {
        const QDateTime date = dateForDayIndex(i);
        const QRectF frame = dayFrame(i);
        painter.save();
        // The clip keeps long text out of the neighbouring cell. It lasts until restore(), which
        // also drops the pen, brush and font set for this cell.
        painter.setClipRect(frame.adjusted(0, 0, 1, 0));
        drawBackgroundForDate(painter, date, frame);
        drawDayNumberForDate(painter, date, frame);
        drawRecordsForDate(painter, date, frame);
        painter.restore();
    }
}

void QVCalWeekView::drawBackgroundForDate(QPainter& painter, const QDateTime& date,
                                          const QRectF& frame)
{
    auto* calendar = calendarViewController();
    const bool weekend = calendar && calendar->calendar().isWeekend(date);
    painter.fillRect(frame, palette().color(weekend ? QPalette::Window : QPalette::Base));
    // Each cell draws its top and right borders.
    QPen grid(palette().color(QPalette::Mid), 1);
    painter.setPen(grid);
    // Half a pixel in, a one-pixel antialiased line covers one row of pixels instead of blurring
    // over two.
    const double top = frame.top() + 0.5;
    const double right = frame.right() - 0.5;
    painter.drawPolyline(QPolygonF({QPointF(frame.left(), top), QPointF(right, top),
                                    QPointF(right, frame.bottom())}));
    // Drawn after the grid. A 2-pixel pen centred 2 pixels inside the cell covers 1 to 3 pixels
    // from the edge, so the grid line stays visible.
    if (calendar && calendar->isSelectedDate(date)) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(frame.adjusted(2, 2, -2, -2));
    }
}

void QVCalWeekView::drawDayNumberForDate(QPainter& painter, const QDateTime& date,
                                         const QRectF& frame)
{
    auto* calendar = calendarViewController();
    if (!calendar)
        return;
    CalendarWeeks& weeks = calendar->calendar();
    const QStringList shortMonths = CalendarWeeks::monthNames(QStringLiteral("MMM"));
    const int month = weeks.month(date);
    const QString monthName = month >= 1 && month <= shortMonths.size() ? shortMonths[month - 1] : QString();
    const DayCellStyle style =
        DayCellStyle::forDay(date, calendar->monthDate(), IcuSupport::now(), 0, frame.width(),
                             monthName, weeks);
    QFont font = QApplication::font();
    font.setPointSizeF(std::floor(font.pointSizeF() + 3));
    painter.setFont(font);
    if (style.isToday) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 59, 48));
        // The disc is given relative to the cell, so it is moved to the cell's corner. It comes
        // before the number, which is drawn on top of it.
        painter.drawEllipse(style.disc.translated(frame.topLeft()));
    }
    const QFontMetricsF metrics(font);
    const QSizeF size(metrics.horizontalAdvance(style.numberText), metrics.height());
    // The number is placed from its right end by its measured width: in a cell ending at 100, an
    // inset of 6 and a number 15 wide start the text at 79.
    const QRectF where(frame.right() - style.numberRightInset - size.width(),
                       frame.top() + style.numberTopInset, size.width(), size.height());
    painter.setPen(weekViewNumberColour(style.colour, palette()));
    painter.drawText(where, Qt::AlignLeft | Qt::AlignTop, style.numberText);
}

void QVCalWeekView::drawRecordsForDate(QPainter& painter, const QDateTime& date, const QRectF& frame)
{
    auto* calendar = calendarViewController();
    if (!calendar)
        return;
    const qsizetype count = calendar->numberOfItemsForDate(date);
    QFont small = QApplication::font();
    small.setPointSizeF(std::max(6.0, small.pointSizeF() - 2));
    painter.setFont(small);
    painter.setPen(palette().color(QPalette::Text));
    const QString countText = DayCellStyle::countLabel(count);
    if (!countText.isEmpty())
        painter.drawText(QRectF(frame.left() + 5, frame.top() + 8, frame.width(), 20),
                         Qt::AlignLeft | Qt::AlignTop, countText);
    if (count <= 0)
        return;

    QList<std::optional<QVCalendarItemTitle>> titles;
    QStringList times;
    bool anyTime = false;
    const auto timeFormatter = CWDateFormatterFactory::sharedFactory().dateFormatterWithDateStyle(0, 1);
    // Titles and times are collected before drawing because one valid time anywhere in the list
    // narrows the titles of all lines.
    for (qsizetype i = 0; i < count; ++i) {
        titles.append(calendar->titleForDate(date, i));
        const QDateTime time = calendar->timeForDate(date, i);
        anyTime = anyTime || time.isValid();
        times.append(time.isValid() && timeFormatter ? DateUtilities::format(time, *timeFormatter)
                                                     : QString());
    }
    const double timeWidth = anyTime ? 60 : 0;
    const QFont font = QApplication::font();
    const QFontMetricsF metrics(font);
    const double lineHeight = metrics.lineSpacing();
    const QRectF titlesArea(frame.left() + 5, frame.top() + 28, frame.width() - 10 - timeWidth,
                            frame.height() - 30);
    painter.setFont(font);
    for (qsizetype i = 0; i < count; ++i) {
        const double top = titlesArea.top() + i * lineHeight;
        // A line that does not fit whole is not drawn.
        if (top + lineHeight > titlesArea.bottom() + 0.5)
            break;
        painter.setPen(palette().color(QPalette::Text));
        // An item without a title still takes its line, so each time stays level with its own
        // item.
        if (titles[i])
            weekViewDrawTitleLine(painter, *titles[i], font, QPointF(titlesArea.left(), top),
                                  titlesArea.width());
        if (anyTime && !times[i].isEmpty())
            painter.drawText(QRectF(frame.right() - 60, top, 55, lineHeight),
                             Qt::AlignRight | Qt::AlignTop, times[i]);
    }
}

void QVCalWeekView::mousePressEvent(QMouseEvent* event)
{
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    if (event->button() != Qt::LeftButton || width() <= 0)
        return;
    // On a row 700 wide, x 350 falls on day 3. The clamp holds a position at or beyond either edge
    // to day 0 or 6.
    const int index = std::clamp(int(event->position().x() / (double(width()) / 7.0)), 0, 6);
    const QDateTime date = dateForDayIndex(index);
    // Ctrl stands for the Command key here.
    const bool selected = !(event->modifiers() & Qt::ControlModifier);
    const bool extend = event->modifiers() & Qt::ShiftModifier;
    if (m_delegate)
        m_delegate->didClickDate(this, date, selected, extend);
}

// --- QVCalWeekViewController ---

QVCalWeekViewController::QVCalWeekViewController(QVCalendarViewController* calendar,
                                                 const QDateTime& firstDate)
    : m_calendar(calendar), m_firstDate(firstDate), m_view(new QVCalWeekView)
{
    m_view->setCalendarViewController(calendar);
    m_view->setFirstDate(firstDate);
    m_view->setDelegate(this);
    auto& center = qv::NotificationCenter::defaultCenter();
    const auto redraw = [this](const qv::Notification&) { reloadData(); };
    // Both observers capture this object and are registered under it, so one removeObserver call
    // in the destructor ends both.
    center.addObserver(this, QVCalendarViewDayChangedNotification, calendar, redraw);
    center.addObserver(this, QVCalendarViewSelectionChangedNotification, calendar, redraw);
}

QVCalWeekViewController::~QVCalWeekViewController()
{
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    if (m_view)
        m_view->setDelegate(nullptr);
    // The view may already be gone with the container it was parented to. The guarded pointer is
    // null then, and deleting null does nothing.
    delete m_view.data();
}

void QVCalWeekViewController::reloadData()
{
    if (m_view)
        m_view->reload();
}

QString QVCalWeekViewController::description() const
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(metaObject()->className()),
                                        m_firstDate.toString(Qt::ISODate));
}

void QVCalWeekViewController::didClickDate(QVCalWeekView*, const QDateTime& date, bool selected,
                                           bool extendSelection)
{
    if (m_calendar)
        m_calendar->weekViewClickedDate(date, selected, extendSelection);
}
