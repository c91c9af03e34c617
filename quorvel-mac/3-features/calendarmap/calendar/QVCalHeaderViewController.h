#pragma once

#include "calendarmap/calendar/QVCalendarViewController.h"

#include "calendarmap/calendar/MCCalendarView.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QMenu>
#include <QtWidgets/QLabel>
#include <QtCore/QStringList>
#include <QtCore/QVariant>

#include <array>
#include <memory>

class QVCalendarViewController;
class QHBoxLayout;

// The strip above the calendar's weeks: the month and year, the weekday names from the user's
// first weekday (Saturday and Sunday grey), previous / today / next, the arrange-by menu (its
// first item a title "Arrange by …", then a separator and the choices), the toggle of the list
// beside the calendar, and a button that opens the mini month to jump to a date.
//
// Main thread only.
class QVCalHeaderViewController : public QObject,
                                  public MCCalendarViewDelegate,
                                  public MCCalendarViewDatasource
{
    Q_OBJECT
public:
    explicit QVCalHeaderViewController(QVCalendarViewController* calendar);
    ~QVCalHeaderViewController() override;

    QWidget* view();
    QVCalendarViewController* calendarViewController() const { return m_calendar; }

    // Month names, weekday labels and the arrange-by menu again.
    void reload();
    void updateMonthYearForDate(const QDateTime& date);
    // "<month> <year>": the month in a light weight, the year (no grouping) in an extra-light
    // one, both 18 points of the system family, as rich text; and the same as plain text.
    QString monthYearAttributedStringForDate(const QDateTime& date);
    QString monthYearTextForDate(const QDateTime& date);

    void setArrangeByObjects(const QVariantList& objects) { m_arrangeByObjects = objects; }
    void setArrangeByObjectsDisplayKey(const QString& key) { m_arrangeByObjectsDisplayKey = key; }
    void setSelectedArrangeByObject(const QVariant& object) { m_selectedArrangeByObject = object; }

    // --- Actions ---
    // 0 previous month, 2 next month, anything else today.
    void monthNavigation(int segment);
    // The arrange-by menu's item at `index` (0 the title item, 1 the separator).
    void selectArrangeByObject(int index);
    void toggleCalendarAccessoryView();
    void showCalendar();

    // --- For checks and the screen ---
    QLabel* monthYearLabel() const { return m_monthYearLabel; }
    QLabel* dayLabel(int k) const { return m_dayLabels[size_t(k)]; }
    QToolButton* arrangeByPopupButton() const { return m_arrangeByPopupButton; }
    QToolButton* toggleAccessoryViewButton() const { return m_toggleAccessoryViewButton; }
    QToolButton* minicalButton() const { return m_minicalButton; }
    // The arrange-by menu's item titles in order; an empty title is the separator.
    QStringList arrangeByItemTitles() const;
    // The index of the chosen item (0 the title item), -1 for none.
    int selectedArrangeByItem() const { return m_selectedItem; }
    MCCalendarView* minicalView() const { return m_minicalView.get(); }
    QWidget* minicalPopover() const { return m_minicalPopover; }

    // --- The mini month ---
    void didSelectDate(const QDateTime& date) override;
    bool hasEventForDate(const QDateTime& date) override;

private:
    void loadView();
    QString displayValue(const QVariant& object) const;
    static bool isSameObject(const QVariant& a, const QVariant& b);
    void rebuildArrangeByMenu();
    // The month and year as large as the line's room allows: the full name down to 10 points,
    // then the short name, down to 10 points; where even that does not fit, the short name at 12
    // points beside an arrange-by title shortened with an ellipsis.
    void fitMonthYearLabel();

    QPointer<QVCalendarViewController> m_calendar;
    QPointer<QWidget> m_view;
    QPointer<QLabel> m_monthYearLabel;
    QHBoxLayout* m_topLine = nullptr;
    QDateTime m_shownMonthDate;
    std::array<QPointer<QLabel>, 7> m_dayLabels;
    QPointer<QToolButton> m_arrangeByPopupButton;
    QPointer<QMenu> m_arrangeByMenu;
    QPointer<QToolButton> m_toggleAccessoryViewButton;
    QPointer<QToolButton> m_minicalButton;
    QStringList m_monthNames;
    QVariantList m_arrangeByObjects;
    QString m_arrangeByObjectsDisplayKey;
    QVariant m_selectedArrangeByObject;
    // The menu: the title item, the separator, then one item per choice with a title.
    QStringList m_itemTitles;
    QVariantList m_itemObjects;
    int m_selectedItem = 0;
    std::unique_ptr<MCCalendarView> m_minicalView;
    QPointer<QWidget> m_minicalPopover;
};
