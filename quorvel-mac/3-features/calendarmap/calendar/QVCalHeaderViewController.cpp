/*
 * Builds the strip above the month grid and turns its clicks into calls on the calendar, which
 * keeps the month and the selection. The widgets are made on the first call of view(); reload()
 * then fills in the weekday names and the arrange-by menu. Resizes, new month dates and new
 * arrange-by titles all end in fitMonthYearLabel(), which divides the top line between the month's
 * name and the buttons from the last date shown. Menu entries live in two parallel lists, titles
 * and objects, so one index serves the menu, the lists and selectArrangeByObject(). The same
 * object is delegate and data source of the mini month, whose picks and event questions it passes
 * on to the calendar.
 */
#include "calendarmap/calendar/QVCalHeaderViewController.h"

#include "calendarmap/calendar/CalendarWeeks.h"
#include "calendarmap/calendar/QVCalendarViewController.h"

#include "utilities/DateUtilities.h"
#include "widgets/QVMenuToolButton.h"

#include "docstore/model/Model.h"
#include "foundation/Localization.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <functional>

namespace {

// A small drawn calendar page for the button that opens the mini month.
QIcon calHeaderMinicalIcon(const QColor& ink)
{
    // The frame spans 4 to 28 across and 6 to 28 down, its top 6 units filled as the page's head.
    // The dots start at x 8, 13, 18, 23 and y 15, 19, 23, so the last one ends at 25.5 both ways,
    // inside the frame.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ink, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(4, 6, 24, 22), 3, 3);
    painter.fillRect(QRectF(4, 6, 24, 6), ink);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            painter.fillRect(QRectF(8 + c * 5, 15 + r * 4, 2.5, 2.5), ink);
    return QIcon(pixmap);
}

// Makes a flat tool button owned by `parent`; callers that want a visible frame turn auto-raise
// off afterwards.
QToolButton* calHeaderButton(const QString& text, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    return button;
}

// Fits the month's name to the room the buttons leave it whenever the header is resized, so
// the header keeps one line (and the week rows their height) beside the record list and the
// inspector on a laptop screen.
class MonthLabelFit : public QObject
{
public:
    // Being a child of the view it watches, the filter is deleted with it, so the plain m_view
    // pointer cannot outlive its widget.
    MonthLabelFit(QWidget* view, std::function<void()> fit)
        : QObject(view), m_view(view), m_fit(std::move(fit))
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter runs before the view handles the resize, so the layout has not moved the
        // buttons yet. Fitting still works because it reads the view's new width and the buttons'
        // size hints, not their positions.
        if (watched == m_view && event->type() == QEvent::Resize)
            m_fit();
        // False lets the event go on to the view, whose layout needs it.
        return false;
    }

private:
    QWidget* m_view;
    std::function<void()> m_fit;
};

// Splits at the last space, so "March 2025" gives "March" and " 2025", the space staying with the
// year, and a month name with a space in it stays whole. The four values go into one arg() call,
// which fills them in a single pass; a percent sign in a name is therefore not taken for a
// placeholder.
QString calHeaderMonthYearHtml(const QString& text, double points)
{
    const qsizetype space = text.lastIndexOf(QLatin1Char(' '));
    const QString family = QApplication::font().family().toHtmlEscaped();
    // The system family stands in for the light and extra-light faces the design names.
    return QStringLiteral(
               "<span style=\"font-family:'%1'; font-size:%4pt; font-weight:300;\">%2</span>"
               "<span style=\"font-family:'%1'; font-size:%4pt; font-weight:200;\">%3</span>")
        .arg(family, text.left(space).toHtmlEscaped(), text.mid(space).toHtmlEscaped(),
             QString::number(points));
}

} // namespace

// Nothing is built here. The calendar may be null: the methods that use it check first, and the
// weekday row then starts on Sunday.
QVCalHeaderViewController::QVCalHeaderViewController(QVCalendarViewController* calendar)
    : m_calendar(calendar)
{}

QVCalHeaderViewController::~QVCalHeaderViewController()
{
    // The mini month is cut off from this object before its popover goes, so tearing it down
    // cannot call back into a header that is being destroyed.
    if (m_minicalView) {
        m_minicalView->setDelegate(nullptr);
        m_minicalView->setDatasource(nullptr);
    }
    delete m_minicalPopover.data();
    delete m_view.data();
}

QWidget* QVCalHeaderViewController::view()
{
    if (!m_view)
        loadView();
    return m_view;
}

void QVCalHeaderViewController::loadView()
{
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("QVCalHeaderView"));
    m_view->setBackgroundRole(QPalette::Base);
    m_view->setAutoFillBackground(true);
    auto* column = new QVBoxLayout(m_view);
    column->setContentsMargins(12, 6, 8, 2);
    column->setSpacing(4);

    auto* top = new QHBoxLayout;
    top->setSpacing(4);
    m_monthYearLabel = new QLabel(m_view);
    m_monthYearLabel->setObjectName(QStringLiteral("monthYearLabel"));
    m_monthYearLabel->setTextFormat(Qt::RichText);
    // Its text is fitted to the room left; it never widens the header.
    m_monthYearLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The stretch gives the label the slack on the line, which keeps the buttons at the right
    // edge.
    top->addWidget(m_monthYearLabel, 1);

    m_minicalButton = calHeaderButton(QString(), qv::localized("Go to a Date"), m_view);
    m_minicalButton->setObjectName(QStringLiteral("showCalendarButton"));
    // A mid grey reads on a light and a dark header alike.
    m_minicalButton->setIcon(calHeaderMinicalIcon(QColor(128, 128, 128)));
    QObject::connect(m_minicalButton, &QToolButton::clicked, this, [this] { showCalendar(); });
    top->addWidget(m_minicalButton);

    m_arrangeByPopupButton = new QVMenuToolButton(m_view);
    m_arrangeByPopupButton->setToolTip(qv::localized("Arrange by"));
    m_arrangeByPopupButton->setObjectName(QStringLiteral("arrangeByPopupButton"));
    m_arrangeByPopupButton->setAutoRaise(false);
    m_arrangeByMenu = new QMenu(m_arrangeByPopupButton);
    m_arrangeByPopupButton->setMenu(m_arrangeByMenu);
    top->addWidget(m_arrangeByPopupButton);

    m_toggleAccessoryViewButton = calHeaderButton(qv::localized("Hide List"),
                                                  qv::localized("Show or hide the record list"), m_view);
    m_toggleAccessoryViewButton->setObjectName(QStringLiteral("toggleAccessoryViewButton"));
    // A click flips the checked state by itself; monthYearAttributedStringForDate() later sets
    // both state and text from the calendar's answer, checked meaning that the list is hidden.
    m_toggleAccessoryViewButton->setCheckable(true);
    m_toggleAccessoryViewButton->setAutoRaise(false);
    QObject::connect(m_toggleAccessoryViewButton, &QToolButton::clicked, this,
                     [this] { toggleCalendarAccessoryView(); });
    top->addWidget(m_toggleAccessoryViewButton);

    auto* navigation = new QWidget(m_view);
    navigation->setObjectName(QStringLiteral("navigationSegmentedControl"));
    auto* segments = new QHBoxLayout(navigation);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    const QStringList texts{QStringLiteral("‹"), qv::localized("Today"), QStringLiteral("›")};
    const QStringList tips{qv::localized("Previous Month"), qv::localized("Today"),
                           qv::localized("Next Month")};
    // The loop index is the segment number monthNavigation() expects: 0 back, 1 today, 2 forward.
    // Reordering the texts means changing that method too.
    for (int i = 0; i < 3; ++i) {
        auto* segment = calHeaderButton(texts[i], tips[i], navigation);
        segment->setAutoRaise(false);
        QObject::connect(segment, &QToolButton::clicked, this, [this, i] { monthNavigation(i); });
        segments->addWidget(segment);
    }
    top->addWidget(navigation);
    column->addLayout(top);
    // Kept so that fitMonthYearLabel() can measure the buttons; until it is set, that method
    // returns at once.
    m_topLine = top;
    m_view->installEventFilter(new MonthLabelFit(m_view, [this] { fitMonthYearLabel(); }));

    auto* days = new QHBoxLayout;
    days->setContentsMargins(0, 0, 0, 0);
    days->setSpacing(0);
    // Equal stretches share the width among the seven weekday columns.
    for (int k = 0; k < 7; ++k) {
        auto* label = new QLabel(m_view);
        label->setObjectName(QStringLiteral("day%1Label").arg(k + 1));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setContentsMargins(0, 0, 10, 0);
        m_dayLabels[size_t(k)] = label;
        days->addWidget(label, 1);
    }
    column->addLayout(days);
    reload();
}

void QVCalHeaderViewController::reload()
{
    // If reload() is the first call, view() runs loadView(), which itself ends in reload(). That
    // inner call finds m_view already set and goes no deeper, so the labels are merely filled
    // twice.
    view();
    m_monthNames = CalendarWeeks::monthNames(QStringLiteral("MMMM"));

    const QStringList shortDays = CalendarWeeks::shortWeekdayNames();
    const int first = m_calendar ? m_calendar->calendar().firstWeekday() : 1;
    for (int k = 1; k <= 7; ++k) {
        // firstWeekday() counts from 1 for Sunday. With 2, column 1 gives 1, Monday, and column 7
        // gives 7 % 7 = 0, Sunday. Adding 7 before the second remainder keeps a negative sum
        // within 0 to 6.
        const int weekday = ((first - 2 + k) % 7 + 7) % 7; // 0 Sunday … 6 Saturday
        QLabel* label = m_dayLabels[size_t(k - 1)];
        label->setText(weekday < shortDays.size() ? shortDays[weekday] : QString());
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText,
                         weekday == 0 || weekday == 6
                             ? QColor(128, 128, 128)
                             : m_view->palette().color(QPalette::WindowText));
        label->setPalette(palette);
        label->setProperty("weekend", weekday == 0 || weekday == 6);
    }
    rebuildArrangeByMenu();
}

QString QVCalHeaderViewController::displayValue(const QVariant& object) const
{
    if (!object.isValid())
        return {};
    // A null model falls through to the plain conversion at the end. Models and maps are read by
    // the display key, other values by their own text; an empty result keeps the object out of the
    // menu.
    if (object.canConvert<docstore::ModelPtr>())
        if (const auto model = object.value<docstore::ModelPtr>())
            return model->valueForKey(m_arrangeByObjectsDisplayKey).toString();
    if (object.typeId() == QMetaType::QVariantMap)
        return object.toMap().value(m_arrangeByObjectsDisplayKey).toString();
    return object.toString();
}

// An invalid value matches nothing, not even another invalid one. Models match by identity, so two
// separate models with equal contents differ, and two null ones do not match.
bool QVCalHeaderViewController::isSameObject(const QVariant& a, const QVariant& b)
{
    if (!a.isValid() || !b.isValid())
        return false;
    if (a.canConvert<docstore::ModelPtr>() && b.canConvert<docstore::ModelPtr>()) {
        const auto ma = a.value<docstore::ModelPtr>();
        return ma && ma == b.value<docstore::ModelPtr>();
    }
    return a == b;
}

void QVCalHeaderViewController::rebuildArrangeByMenu()
{
    // Index 0 is the title entry, 1 the separator, and objects start at 2. Objects without a title
    // are skipped, so with A, an untitled one and B, B sits at 3 and not 4; the object must be
    // looked up in m_itemObjects, not worked out from its place in m_arrangeByObjects.
    m_itemTitles.clear();
    m_itemObjects.clear();
    int remembered = -1;
    const QString selectedTitle = displayValue(m_selectedArrangeByObject);
    const QString titleItem = DateUtilities::fillTemplate(
        qv::localized("Arrange by %@"),
        {m_selectedArrangeByObject.isValid() && !selectedTitle.isEmpty()
             ? selectedTitle
             : qv::localized("< Unspecified >")});
    m_itemTitles << titleItem << QString();
    m_itemObjects << QVariant() << QVariant();
    for (const QVariant& object : m_arrangeByObjects) {
        const QString title = displayValue(object);
        if (title.isEmpty())
            continue;
        if (isSameObject(object, m_selectedArrangeByObject))
            remembered = int(m_itemTitles.size());
        m_itemTitles << title;
        m_itemObjects << object;
    }
    // 0 means no choice, and -1 a chosen object that is not in the menu. In the latter case the
    // title still names it but no entry is checked.
    m_selectedItem = m_selectedArrangeByObject.isValid() ? remembered : 0;

    m_arrangeByMenu->clear();
    for (int i = 0; i < m_itemTitles.size(); ++i) {
        // The separator keeps its place in both lists, so the index captured by each action fits
        // them without an offset.
        if (i == 1) {
            m_arrangeByMenu->addSeparator();
            continue;
        }
        QAction* action = m_arrangeByMenu->addAction(m_itemTitles[i]);
        // The title entry is never checked, but it can be chosen: it hands the calendar an invalid
        // value, which stands for no arrange-by object.
        action->setCheckable(i > 1);
        action->setChecked(i > 1 && i == m_selectedItem);
        QObject::connect(action, &QAction::triggered, this, [this, i] { selectArrangeByObject(i); });
    }
    m_arrangeByPopupButton->setText(m_itemTitles.first());
    fitMonthYearLabel();
}

QStringList QVCalHeaderViewController::arrangeByItemTitles() const
{
    return m_itemTitles;
}

void QVCalHeaderViewController::selectArrangeByObject(int index)
{
    // Out-of-range indexes and the separator are ignored.
    if (index < 0 || index >= m_itemTitles.size() || index == 1)
        return;
    // Held by value, so it stays valid even if the lists are rebuilt while the calendar handles
    // the choice.
    const QVariant object = m_itemObjects[index];
    m_itemTitles[0] = DateUtilities::fillTemplate(
        qv::localized("Arrange by %@"),
        {index == 0 ? qv::localized("< Unspecified >") : m_itemTitles[index]});
    m_selectedItem = index;
    if (m_arrangeByPopupButton) {
        m_arrangeByPopupButton->setText(m_itemTitles[0]);
        fitMonthYearLabel();
    }
    if (m_calendar)
        m_calendar->selectArrangeByObject(object);
}

QString QVCalHeaderViewController::monthYearTextForDate(const QDateTime& date)
{
    // An empty text tells fitMonthYearLabel() to clear the label.
    if (!m_calendar || !date.isValid())
        return {};
    CalendarWeeks& weeks = m_calendar->calendar();
    const int month = weeks.month(date);
    if (m_monthNames.isEmpty())
        m_monthNames = CalendarWeeks::monthNames(QStringLiteral("MMMM"));
    // Months count from 1 and the names from 0; a month outside the list gives an empty name, with
    // the year still shown.
    const QString name = month >= 1 && month <= m_monthNames.size() ? m_monthNames[month - 1] : QString();
    return name + QLatin1Char(' ') + CalendarWeeks::yearText(weeks.year(date));
}

// Besides returning the heading at a fixed 18 points, this brings the list button in line with the
// calendar's state, where any non-zero value means hidden. updateMonthYearForDate() calls it for
// that effect alone and drops the text.
QString QVCalHeaderViewController::monthYearAttributedStringForDate(const QDateTime& date)
{
    if (m_toggleAccessoryViewButton && m_calendar) {
        const bool hidden = m_calendar->currentToggleAccessoryViewState() != 0;
        m_toggleAccessoryViewButton->setChecked(hidden);
        m_toggleAccessoryViewButton->setText(hidden ? qv::localized("Show List")
                                                    : qv::localized("Hide List"));
    }
    return calHeaderMonthYearHtml(monthYearTextForDate(date), 18);
}

void QVCalHeaderViewController::updateMonthYearForDate(const QDateTime& date)
{
    view();
    // Sets the button's text (Show or Hide List) before the room left is measured.
    monthYearAttributedStringForDate(date);
    // Remembered so that a resize or a new arrange-by title can refit the label without being
    // given a date.
    m_shownMonthDate = date;
    fitMonthYearLabel();
}

void QVCalHeaderViewController::fitMonthYearLabel()
{
    if (!m_view || !m_monthYearLabel || !m_topLine)
        return;
    const QString full = monthYearTextForDate(m_shownMonthDate);
    if (full.isEmpty()) {
        m_monthYearLabel->clear();
        return;
    }
    // The arrange-by title whole, unless the month's short name would not fit beside it.
    const QString arrangeBy = m_itemTitles.isEmpty() ? QString() : m_itemTitles.first();
    // An earlier call may have shortened the title. It goes back whole before measuring, since
    // roomLeft() counts the button's size hint.
    if (m_arrangeByPopupButton) {
        m_arrangeByPopupButton->setText(arrangeBy);
        m_arrangeByPopupButton->setToolTip(qv::localized("Arrange by"));
    }
    // The room the buttons leave on the line.
    const auto roomLeft = [this] {
        const QMargins margins = m_view->layout()->contentsMargins();
        // Each visible item other than the label costs its hinted width plus one gap. A 600-wide
        // view with margins 12 and 8 and four items totalling 300 leaves 600 - 20 - 300 - 16 =
        // 264. The result can be negative, and then no name fits.
        int room = m_view->width() - margins.left() - margins.right();
        for (int i = 0; i < m_topLine->count(); ++i) {
            QLayoutItem* item = m_topLine->itemAt(i);
            if (item->widget() == m_monthYearLabel)
                continue;
            if (item->widget() && item->widget()->isHidden())
                continue;
            room -= item->sizeHint().width() + m_topLine->spacing();
        }
        return room;
    };
    int room = roomLeft();
    // The full name as large as it fits, then the short name; the smallest short one at last.
    QString shortText = full;
    if (m_calendar) {
        const QStringList shortNames = CalendarWeeks::monthNames(QStringLiteral("MMM"));
        const int month = m_calendar->calendar().month(m_shownMonthDate);
        if (month >= 1 && month <= shortNames.size())
            shortText = shortNames[month - 1] + QLatin1Char(' ') +
                        CalendarWeeks::yearText(m_calendar->calendar().year(m_shownMonthDate));
    }
    // These values stand when nothing fits: the short name at 12 points, although the loop goes
    // down to 10, because the arrange-by title is then cut to make room for that size.
    QString text = shortText;
    double points = 12;
    bool fitted = false;
    // Every size of the full name is tried before the short one, so "September 2025" at 11 points
    // wins over "Sep 2025" at 18.
    for (const QString& candidate : {full, shortText}) {
        for (double size : {18.0, 16.0, 14.0, 12.0, 11.0, 10.0}) {
            // Measured by the label itself: the light faces are not the regular one's width.
            m_monthYearLabel->setText(calHeaderMonthYearHtml(candidate, size));
            if (m_monthYearLabel->sizeHint().width() <= room) {
                text = candidate;
                points = size;
                fitted = true;
                break;
            }
        }
        if (fitted)
            break;
    }
    if (!fitted && m_arrangeByPopupButton && !arrangeBy.isEmpty()) {
        // A long arrange-by title ("< Unspecified >", a long field name) gives way: shortened
        // with an ellipsis so the short month name fits at 12 points, shown whole as its tip.
        m_monthYearLabel->setText(calHeaderMonthYearHtml(shortText, points));
        // The overflow is taken off the title's width: a name of 90 in a room of 50 needs 40, so a
        // title of 160 is cut to 120. The width of "Arrange…" is the lower limit, even if the name
        // then still lacks room.
        const int needed = m_monthYearLabel->sizeHint().width() - room;
        const QFontMetrics metrics = m_arrangeByPopupButton->fontMetrics();
        const int width = std::max(metrics.horizontalAdvance(arrangeBy) - needed,
                                   metrics.horizontalAdvance(QStringLiteral("Arrange…")));
        m_arrangeByPopupButton->setText(metrics.elidedText(arrangeBy, Qt::ElideRight, width));
        m_arrangeByPopupButton->setToolTip(arrangeBy);
    }
    // The trials above left their last text in the label, so the chosen one is set again here.
    m_monthYearLabel->setText(calHeaderMonthYearHtml(text, points));
    // The tip gives the full name unless the label already shows it and it fits.
    m_monthYearLabel->setToolTip(fitted && text == full ? QString() : full);
}

void QVCalHeaderViewController::monthNavigation(int segment)
{
    if (!m_calendar)
        return;
    if (segment == 0)
        m_calendar->gotoPreviousMonth();
    else if (segment == 2)
        m_calendar->gotoNextMonth();
    else
        m_calendar->gotoToday();
}

void QVCalHeaderViewController::toggleCalendarAccessoryView()
{
    if (m_calendar)
        m_calendar->toggleCalendarAccessoryView();
}

void QVCalHeaderViewController::showCalendar()
{
    if (!m_calendar)
        return;
    // Built on the first opening and reused afterwards, so the colours are read from the
    // application palette just once.
    if (!m_minicalPopover) {
        m_minicalView = std::make_unique<MCCalendarView>();
        m_minicalView->setDelegate(this);
        m_minicalView->setDatasource(this);
        m_minicalView->setSelectionColor(QApplication::palette().color(QPalette::Highlight));
        m_minicalView->setTodayMarkerColor(QColor::fromRgbF(0.984f, 0.125f, 0.145f));
        m_minicalPopover = new QWidget(m_view, Qt::Popup);
        m_minicalPopover->setObjectName(QStringLiteral("minicalPopover"));
        // The mini month keeps its light look in a dark window.
        m_minicalPopover->setPalette(QPalette(Qt::black, Qt::white));
        auto* layout = new QVBoxLayout(m_minicalPopover);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_minicalView->view());
    }
    // Set at every opening, so the mini month starts from the month on show and not from an
    // earlier pick.
    m_minicalView->setDate(m_calendar->monthDate());
    m_minicalView->setSelectedDate(m_calendar->monthDate());
    // The popover takes its size before the move, because its width decides its left edge: with
    // the button's right edge at 900 and a width of 220, it goes to 680.
    m_minicalPopover->adjustSize();
    // Below the button, its right edges aligned where the screen allows.
    const QPoint anchor = m_minicalButton->mapToGlobal(QPoint(m_minicalButton->width(), m_minicalButton->height()));
    m_minicalPopover->move(anchor.x() - m_minicalPopover->width(), anchor.y() + 2);
    m_minicalPopover->show();
}

void QVCalHeaderViewController::didSelectDate(const QDateTime& date)
{
    if (m_minicalPopover)
        m_minicalPopover->hide();
    if (!m_calendar)
        return;
    // The calendar moves to the picked month before the day is selected; the same date at both
    // ends makes a range of one day.
    m_calendar->setMonthDate(date);
    m_calendar->selectFromDate(date, date);
}

// Answers the mini month from the calendar's own records, and false without a calendar.
bool QVCalHeaderViewController::hasEventForDate(const QDateTime& date)
{
    return m_calendar && m_calendar->hasEventForDate(date);
}
