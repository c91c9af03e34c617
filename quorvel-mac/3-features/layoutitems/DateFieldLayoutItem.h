#pragma once

#include "layoutitems/LayoutItemFactory.h"
#include "layoutitems/TextFieldLayoutItem.h"
#include "recordeditor/FieldValueRequester.h"

#include <QtCore/QDateTime>
#include <QtCore/QPointer>
#include <QtCore/QVariantMap>

#include <optional>

class QToolButton;
class QVField;

// A date, time or date-and-time field, or a record's creation or modification stamp. The value
// (a dictionary: "date" as JSON date text beside the date popover's "note", "alert",
// "repeat" and "title") shows through the field's own formats. Typed text is read with those
// formats first, then as words ("tomorrow", "3pm"); the calendar button opens the record
// view's date popover, which hands the completed dictionary back. Stamps are read-only.
class DateFieldLayoutItem : public TextFieldLayoutItem, public FieldValueRequester
{
    Q_OBJECT
public:
    explicit DateFieldLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem,
                                 LayoutItemFactory::DateStyle dateStyle = LayoutItemFactory::DateStyle::Medium,
                                 LayoutItemFactory::DateStyle timeStyle = LayoutItemFactory::DateStyle::None);
    ~DateFieldLayoutItem() override;

    // --- Widget-free reading and showing ---
    // The date `value` holds for `field` (a dictionary's "date", a date, or JSON date text);
    // none when there is none or it cannot be read.
    static std::optional<QDateTime> storedDate(const QVariant& value);
    // `date` in the field's own formats.
    static QString textForDate(const QVField& field, const QDateTime& date);
    // Typed text as a date of the field: its own formats first, then the last date the
    // recogniser finds; cut to the day for a date and to the time of day for a time.
    static std::optional<QDateTime> dateFromTypedText(const QVField& field, const QString& text);

    bool isStamp() const;
    bool takesKeyboard() const override { return !isStamp(); }
    LayoutItemFactory::DateStyle dateStyle() const { return m_dateStyle; }
    LayoutItemFactory::DateStyle timeStyle() const { return m_timeStyle; }
    // The calendar button is shown on screen when the layout shows accessory controls.
    bool showsCalendarButton(bool printing) const;

    Look look(bool printing) const override;
    void paint(QPainter& painter, const LayoutPaintContext& context) override;
    void refresh() override;
    QWidget* newEditingView(QWidget* host, const QTransform& pageToHost) override;
    void placeEditingViews(const QTransform& pageToHost) override;
    void setIsEditable(bool editable) override;
    QString editingText(const QVariant& value) const override;
    void controlDidBecomeFirstResponder(const qv::Notification&) override {}

    // The text shown for the record now; the date it was read from.
    QString shownText() const;
    std::optional<QDateTime> oldDateValue() const { return m_oldDateValue; }
    QVariantMap dateDict() const { return m_dateDict; }
    QAbstractButton* datePickerButton() const;

    // Reads the value again and shows it.
    void updateDateValue();
    void controlTextDidEndEditing() override;
    // Stores `date` (none removes "date") with `values` (the popover's completed dictionary, or
    // the working copy), recomputes, saves, and tells the document. False when the save failed.
    void updateFieldValueForDate(const std::optional<QDateTime>& date,
                                 const std::optional<QVariantMap>& values) override;
    // Opens the date popover of the view that shows the layout.
    void accessoryButtonAction();

    bool updateFieldValueForText(const QVariant& value) override;
    QVTextField* textField() const override { return m_textField; }

protected:
    void discardEditingViews() override;

private:
    LayoutItemFactory::DateStyle m_dateStyle;
    LayoutItemFactory::DateStyle m_timeStyle;
    QVariantMap m_dateDict;
    std::optional<QDateTime> m_oldDateValue;
    // What the text field showed last: an untouched field compares equal and writes nothing.
    QString m_lastShownText;
    QPointer<QToolButton> m_calendarButton;
    QTransform m_dateHostTransform;
    bool m_lastWriteFailed = false;
};
