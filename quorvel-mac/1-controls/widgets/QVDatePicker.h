#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtWidgets/QCalendarWidget>
#include <QtWidgets/QTimeEdit>
#include <QtWidgets/QWidget>


// Told when the user confirms a date in a QVDatePicker: Return or Enter in it, or a double
// click on a day.
class QVDatePickerDelegate
{
public:
    virtual ~QVDatePickerDelegate() = default;
    virtual void didPressReturn() = 0;
};

// A date picker: a month calendar for the day, a time field for hours and minutes, or both.
// Return and Enter, and a double click on a day (not on the month header), go to the picker's
// delegate instead of the controls.
class QVDatePicker : public QWidget
{
    Q_OBJECT
public:
    enum Elements { Date = 1, Time = 2, DateAndTime = 3 };

    explicit QVDatePicker(Elements elements, QWidget* parent = nullptr);

    Elements elements() const { return m_elements; }
    QDateTime dateTime() const;
    void setDateTime(const QDateTime& dateTime);

    QVDatePickerDelegate* pickerDelegate() const { return m_delegate; }
    void setPickerDelegate(QVDatePickerDelegate* delegate) { m_delegate = delegate; }

    QCalendarWidget* calendar() const { return m_calendar; }
    QTimeEdit* timeEdit() const { return m_timeEdit; }

signals:
    // The user changed the day or the time.
    void dateTimeChanged(const QDateTime& dateTime);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void confirm();

    Elements m_elements;
    QPointer<QCalendarWidget> m_calendar;
    QPointer<QTimeEdit> m_timeEdit;
    QVDatePickerDelegate* m_delegate = nullptr;
    QDateTime m_dateTime;
    bool m_setting = false;
};
