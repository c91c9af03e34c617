#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <memory>

class QVField;
class QVForm;
class QVFormEntry;
class QVFormLayout;
class QVSearch;

// Posted on the main thread with the selection as object whenever the selected record's
// modification date changes (a save, here or through another connection); the record list
// reloads that row and every field editor re-reads its value.
inline const QString QVFieldValueChangedNotification = QStringLiteral("QVFieldValueChanged");

// The current selection of one document window: which form, saved search, layout and record
// the user is looking at, and the parent record a linked list was opened from. Each setter
// emits `propertyChanged(key)` once, with the key named as the property.
//
// While a record is selected the selection follows that record's "dateModified", exactly once,
// and turns each change into one QVFieldValueChanged notification, posted on the main queue.
// A save made through the background connection reaches the record (and so the selection) when
// the record adopts that outside revision on the main thread.
//
// Main thread only.
class QVSelection : public QObject
{
    Q_OBJECT
public:
    QVSelection();
    ~QVSelection() override;

    // A new selection sharing the objects of this one (form, record, original form, link field
    // and record, numbers, search, layout, row indexes). It follows the record on its own and
    // starts without a quick-search text or calendar day.
    std::shared_ptr<QVSelection> copy() const;

    std::shared_ptr<QVForm> selectedForm() const { return m_selectedForm; }
    // Logs "Form is nil." when given none, and still stores it.
    void setSelectedForm(const std::shared_ptr<QVForm>& form);
    std::shared_ptr<QVForm> originalSelectedForm() const { return m_originalSelectedForm; }
    // Logs "Original Form is nil." when given none, and still stores it.
    void setOriginalSelectedForm(const std::shared_ptr<QVForm>& form);

    std::shared_ptr<QVFormEntry> selectedFormEntry() const { return m_selectedFormEntry; }
    // Stops following the previous record, stores the new one, follows it, and refreshes
    // `selectedFormName`.
    void setSelectedFormEntry(const std::shared_ptr<QVFormEntry>& record);
    // The name of the selected record's form, as it was when the record was selected; empty
    // without a record.
    QString selectedFormName() const { return m_selectedFormName; }
    void setSelectedFormName(const QString& name);

    std::shared_ptr<QVFormEntry> linkFromFormEntry() const { return m_linkFromFormEntry; }
    void setLinkFromFormEntry(const std::shared_ptr<QVFormEntry>& record);
    std::shared_ptr<QVField> linkFromField() const { return m_linkFromField; }
    void setLinkFromField(const std::shared_ptr<QVField>& field);

    qint64 selectedRecordNumber() const { return m_selectedRecordNumber; }
    void setSelectedRecordNumber(qint64 number);
    qint64 recordCount() const { return m_recordCount; }
    void setRecordCount(qint64 count);

    std::shared_ptr<QVSearch> selectedSearch() const { return m_selectedSearch; }
    void setSelectedSearch(const std::shared_ptr<QVSearch>& search);
    std::shared_ptr<QVFormLayout> selectedLayout() const { return m_selectedLayout; }
    void setSelectedLayout(const std::shared_ptr<QVFormLayout>& layout);

    // The selected rows of the record list, ascending and without repeats.
    QList<qint64> selectedRowIndexes() const { return m_selectedRowIndexes; }
    void setSelectedRowIndexes(QList<qint64> indexes);
    // The record list has stored its row selection here, an empty one included: "nothing
    // selected in the list" is a selection of its own, apart from "no list has said".
    bool hasSelectedRowIndexes() const { return m_hasSelectedRowIndexes; }

    QString currentSearchTerm() const { return m_currentSearchTerm; }
    void setCurrentSearchTerm(const QString& term);
    QDateTime selectedCalendarDate() const { return m_selectedCalendarDate; }
    void setSelectedCalendarDate(const QDateTime& date);

    // Whether the selection currently follows a record's modification date (for diagnostics).
    bool isObservingFormEntry() const { return bool(m_formEntryConnection); }

signals:
    void propertyChanged(const QString& key);

private:
    void registerAsObserverForFormEntry(const std::shared_ptr<QVFormEntry>& record);
    void unregisterFormEntry();
    void formEntryDidChange();

    std::shared_ptr<QVForm> m_selectedForm;
    std::shared_ptr<QVForm> m_originalSelectedForm;
    std::shared_ptr<QVFormEntry> m_selectedFormEntry;
    QString m_selectedFormName;
    std::shared_ptr<QVFormEntry> m_linkFromFormEntry;
    std::shared_ptr<QVField> m_linkFromField;
    qint64 m_selectedRecordNumber = 0;
    qint64 m_recordCount = 0;
    std::shared_ptr<QVSearch> m_selectedSearch;
    std::shared_ptr<QVFormLayout> m_selectedLayout;
    QList<qint64> m_selectedRowIndexes;
    bool m_hasSelectedRowIndexes = false;
    QString m_currentSearchTerm;
    QDateTime m_selectedCalendarDate;
    QMetaObject::Connection m_formEntryConnection;
};

// Carried in notification user info under "selection".
Q_DECLARE_METATYPE(std::shared_ptr<QVSelection>)
