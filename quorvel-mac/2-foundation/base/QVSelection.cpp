/*
 * Holds what one window has selected and announces changes along two routes. Setters store a value
 * and emit a signal at once, whereas a new modification date on the selected record becomes a
 * notification posted a turn later. The link to the record is a single stored connection, replaced
 * whenever the record is and dropped on destruction. Setters don't compare old and new values, so
 * a listener that sets the same property again from its slot would call itself without end.
 */
#include "base/QVSelection.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "model/QVSearch.h"

#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"

#include <QtCore/QPointer>
#include <QtCore/QtDebug>

#include <algorithm>

namespace {
const QString kDateModifiedKey = QStringLiteral("dateModified");
}

QVSelection::QVSelection() = default;

// Disconnects while the members still exist; QObject's own cleanup would come only after they are
// destroyed.
QVSelection::~QVSelection()
{
    unregisterFormEntry();
}

std::shared_ptr<QVSelection> QVSelection::copy() const
{
    auto copy = std::make_shared<QVSelection>();
    copy->m_selectedForm = m_selectedForm;
    // Goes through the setter, unlike the plain assignments around it, because the copy needs a
    // connection of its own. The form name is therefore read afresh from the record, and a name
    // set by hand on this selection is not carried over.
    copy->setSelectedFormEntry(m_selectedFormEntry);
    copy->m_originalSelectedForm = m_originalSelectedForm;
    copy->m_linkFromField = m_linkFromField;
    copy->m_linkFromFormEntry = m_linkFromFormEntry;
    copy->m_selectedRecordNumber = m_selectedRecordNumber;
    copy->m_recordCount = m_recordCount;
    copy->m_selectedSearch = m_selectedSearch;
    copy->m_selectedLayout = m_selectedLayout;
    copy->m_selectedRowIndexes = m_selectedRowIndexes;
    // Copied with the rows so that an empty list keeps its meaning: chosen as empty, or never set.
    copy->m_hasSelectedRowIndexes = m_hasSelectedRowIndexes;
    return copy;
}

void QVSelection::setSelectedForm(const std::shared_ptr<QVForm>& form)
{
    if (!form)
        qInfo("Form is nil.");
    m_selectedForm = form;
    emit propertyChanged(QStringLiteral("selectedForm"));
}

void QVSelection::setOriginalSelectedForm(const std::shared_ptr<QVForm>& form)
{
    if (!form)
        qInfo("Original Form is nil.");
    m_originalSelectedForm = form;
    emit propertyChanged(QStringLiteral("originalSelectedForm"));
}

void QVSelection::setSelectedFormEntry(const std::shared_ptr<QVFormEntry>& record)
{
    // Must come before the new connection is stored: overwriting the handle would leave the
    // earlier record connected, and its changes would still be announced for this selection.
    unregisterFormEntry();
    m_selectedFormEntry = record;
    // Listeners called here already see the new record but still the previous selectedFormName;
    // one that needs both should wait for the "selectedFormName" signal that follows.
    emit propertyChanged(QStringLiteral("selectedFormEntry"));
    if (record)
        registerAsObserverForFormEntry(record);
    const auto form = record ? record->form() : nullptr;
    setSelectedFormName(form ? form->name() : QString());
}

void QVSelection::setSelectedFormName(const QString& name)
{
    m_selectedFormName = name;
    emit propertyChanged(QStringLiteral("selectedFormName"));
}

void QVSelection::setLinkFromFormEntry(const std::shared_ptr<QVFormEntry>& record)
{
    m_linkFromFormEntry = record;
    emit propertyChanged(QStringLiteral("linkFromFormEntry"));
}

void QVSelection::setLinkFromField(const std::shared_ptr<QVField>& field)
{
    m_linkFromField = field;
    emit propertyChanged(QStringLiteral("linkFromField"));
}

// Stored as given, without a check against the record count.
void QVSelection::setSelectedRecordNumber(qint64 number)
{
    m_selectedRecordNumber = number;
    emit propertyChanged(QStringLiteral("selectedRecordNumber"));
}

void QVSelection::setRecordCount(qint64 count)
{
    m_recordCount = count;
    emit propertyChanged(QStringLiteral("recordCount"));
}

void QVSelection::setSelectedSearch(const std::shared_ptr<QVSearch>& search)
{
    m_selectedSearch = search;
    emit propertyChanged(QStringLiteral("selectedSearch"));
}

void QVSelection::setSelectedLayout(const std::shared_ptr<QVFormLayout>& layout)
{
    m_selectedLayout = layout;
    emit propertyChanged(QStringLiteral("selectedLayout"));
}

void QVSelection::setSelectedRowIndexes(QList<qint64> indexes)
{
    std::sort(indexes.begin(), indexes.end());
    // std::unique drops only neighbouring repeats, hence the sort first: 5, 2, 5 becomes 2, 5, 5
    // and then 2, 5.
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    m_selectedRowIndexes = std::move(indexes);
    m_hasSelectedRowIndexes = true;
    emit propertyChanged(QStringLiteral("selectedRowIndexes"));
}

void QVSelection::setCurrentSearchTerm(const QString& term)
{
    m_currentSearchTerm = term;
    emit propertyChanged(QStringLiteral("currentSearchTerm"));
}

void QVSelection::setSelectedCalendarDate(const QDateTime& date)
{
    m_selectedCalendarDate = date;
    emit propertyChanged(QStringLiteral("selectedCalendarDate"));
}

void QVSelection::registerAsObserverForFormEntry(const std::shared_ptr<QVFormEntry>& record)
{
    // The record emits on its connection's thread, which for the records a window shows is the
    // main thread; the context object drops the connection should the selection die first.
    m_formEntryConnection = connect(record.get(), &docstore::Model::propertyChanged, this,
                                    [this](const QString& key) {
                                        if (key == kDateModifiedKey)
                                            formEntryDidChange();
                                    });
}

// Does nothing when no record is followed, so callers need not check first.
void QVSelection::unregisterFormEntry()
{
    if (m_formEntryConnection) {
        disconnect(m_formEntryConnection);
        m_formEntryConnection = {};
    }
}

void QVSelection::formEntryDidChange()
{
    // Posted a turn later so observers see the record after the change is complete. A selection
    // gone by then (its window closed) announces nothing: an object-less notification would reach
    // the lists of every other window.
    QPointer<QVSelection> weakSelf(this);
    // Changes are not merged: two in one turn post two notifications. Only the selection's
    // survival is checked, so one already queued is still posted if another record has been
    // selected meanwhile.
    qv::DispatchQueue::main().async([weakSelf] {
        if (!weakSelf)
            return;
        qv::NotificationCenter::defaultCenter().post(
            QVFieldValueChangedNotification,
            qv::NotificationObject(static_cast<const QObject*>(weakSelf.data())));
    });
}
