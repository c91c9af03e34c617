#pragma once

#include "recordeditor/QVBaseCellController.h"

#include <QtCore/QDateTime>
#include <QtCore/QVariantMap>

#include <optional>

// The row of date, date-and-time and time fields, of the record's creation and change dates,
// and of calculations and scripts with a date result. It shows the date in the field's own
// patterns, reads dates the user types (natural wording included; of several dates the last
// counts), and opens the date popover from its accessory button. The stored value is a
// dictionary: "date" plus the alert's "alert", "repeat", "note" and "title"; other keys stay.
class DateCellController : public QVBaseCellController
{
    Q_OBJECT
public:
    explicit DateCellController(const RowControllerArguments& arguments);

    void setFormEntry(const std::shared_ptr<QVFormEntry>& record) override;
    QWidget* viewForTableColumn(QTableView* table, const QString& column, int row) override;
    bool acceptsTabFocus() const override;

    std::optional<QDateTime> dateValue() const { return m_dateValue; }
    std::optional<QDateTime> oldDateValue() const { return m_oldDateValue; }
    QVariantMap dateDict() const { return m_dateDict; }
    bool isReadOnly() const;

    // The text a date shows as in this row (the field's patterns).
    QString displayText(const std::optional<QDateTime>& date) const;
    // The date typed `text` names for this field: read with the field's patterns first, then
    // the last date found in it. None for text naming no date.
    std::optional<QDateTime> dateFromTypedText(const QString& text) const;

    // Opens the date popover beside the accessory button.
    void accessoryButtonAction();
    // Writes `date` (none removes it) with the alert keys of `values`; every key of `values`
    // the popover completed is stored. Recomputes, saves and shows the new text.
    void updateFieldValueForDate(const std::optional<QDateTime>& date,
                                 const std::optional<QVariantMap>& values) override;
    // Reads the typed text at the end of editing.
    void controlTextDidEndEditing();
    void updateCell(const qv::Notification& notification);

private:
    QString fieldType() const;
    std::optional<QDateTime> normalised(const QDateTime& date) const;

    std::optional<QDateTime> m_oldDateValue;
    std::optional<QDateTime> m_dateValue;
    QVariantMap m_dateDict;
    QString m_shownText;
};
