/*
 * Combines a calendar and a time field, either of them optional, over one stored date and time.
 * User changes in a control update its part of m_dateTime and emit dateTimeChanged, while
 * setDateTime pushes a value into the controls silently. Return, Enter and a double click on a day
 * all end in confirm, which calls the delegate if there is one.
 */
#include "widgets/QVDatePicker.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QTimeEdit>
#include <QtWidgets/QVBoxLayout>

QVDatePicker::QVDatePicker(Elements elements, QWidget* parent)
    : QWidget(parent), m_elements(elements), m_dateTime(QDateTime::currentDateTime())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    // The elements are bits: DateAndTime is 3, so it passes this test for 1 and the one below for
    // 2.
    if (elements & Date) {
        m_calendar = new QCalendarWidget(this);
        m_calendar->setObjectName(QStringLiteral("datePickerCalendar"));
        m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
        m_calendar->setGridVisible(false);
        m_calendar->installEventFilter(this);
        // Key presses go to whichever inner widget has the focus, so the filter is needed on the
        // calendar's children too.
        for (QWidget* child : m_calendar->findChildren<QWidget*>())
            child->installEventFilter(this);
        layout->addWidget(m_calendar);
        connect(m_calendar, &QCalendarWidget::selectionChanged, this, [this] {
            if (m_setting)
                return;
            m_dateTime.setDate(m_calendar->selectedDate());
            emit dateTimeChanged(m_dateTime);
        });
        // Double clicks on a day; the month and year header never activate.
        connect(m_calendar, &QCalendarWidget::activated, this, [this](QDate) { confirm(); });
    }
    if (elements & Time) {
        m_timeEdit = new QTimeEdit(this);
        m_timeEdit->setObjectName(QStringLiteral("datePickerTime"));
        m_timeEdit->setDisplayFormat(QStringLiteral("HH:mm"));
        m_timeEdit->setAccessibleName(tr("Time"));
        m_timeEdit->installEventFilter(this);
        layout->addWidget(m_timeEdit);
        connect(m_timeEdit, &QTimeEdit::timeChanged, this, [this](QTime time) {
            if (m_setting)
                return;
            const QTime old = m_dateTime.time();
            // The field shows only hours and minutes, so seconds and milliseconds are kept from
            // the old value: 09:15:42 edited to 10:20 becomes 10:20:42.
            m_dateTime.setTime(QTime(time.hour(), time.minute(), old.second(), old.msec()));
            emit dateTimeChanged(m_dateTime);
        });
    }
    setFocusProxy(m_calendar ? static_cast<QWidget*>(m_calendar) : m_timeEdit);
}

QDateTime QVDatePicker::dateTime() const
{
    return m_dateTime;
}

void QVDatePicker::setDateTime(const QDateTime& dateTime)
{
    // An invalid value is replaced by the current time.
    m_dateTime = dateTime.isValid() ? dateTime.toLocalTime() : QDateTime::currentDateTime();
    // Setting the controls fires their change signals; the flag makes the handlers above skip
    // them, so dateTimeChanged reports only user changes.
    m_setting = true;
    if (m_calendar)
        m_calendar->setSelectedDate(m_dateTime.date());
    if (m_timeEdit)
        m_timeEdit->setTime(m_dateTime.time());
    m_setting = false;
}

bool QVDatePicker::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            confirm();
            // Stops the key here; the calendar would otherwise emit activated for it and confirm a
            // second time.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void QVDatePicker::confirm()
{
    if (m_delegate)
        m_delegate->didPressReturn();
}
