#include "model/QVFormEntry.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "utilities/DateUtilities.h"
#include "utilities/IcuSupport.h"
#include "utilities/Utilities.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/Localization.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QJsonValue>

using docstore::PropertySpec;

namespace {

const QString kFormFormEntry = QStringLiteral("form");
const QString kTableFieldFormEntry = QStringLiteral("tableField");
const QString kParentRecordFormEntry = QStringLiteral("parentRecord");
const QString kValuesFormEntry = QStringLiteral("values");
const QString kDateCreatedFormEntry = QStringLiteral("dateCreated");
const QString kDateModifiedFormEntry = QStringLiteral("dateModified");
const QString kDateLastViewed = QStringLiteral("dateLastViewed");
const QString kIsFavourite = QStringLiteral("isFavourite");
const QString kAlertCountFormEntry = QStringLiteral("alertCount");
const QString kDatePosted = QStringLiteral("datePosted");
const QString kPostResponseMessage = QStringLiteral("postResponseMessage");
const QString kRecordColourHexFormEntry = QStringLiteral("recordColourHex");
const QString kLinkFromFormEntry = QStringLiteral("linkFromFormEntry");
const QString kLinkFromField = QStringLiteral("linkFromField");
const QString kSectionTitle = QStringLiteral("sectionTitle");

QList<PropertySpec> recordProperties()
{
    using P = PropertySpec;
    const QString form = QStringLiteral("QVForm");
    const QString field = QStringLiteral("QVField");
    const QString record = QStringLiteral("QVFormEntry");
    return {
        P::toOne(kFormFormEntry, form),
        P::toOne(kTableFieldFormEntry, field),
        P::toOne(kParentRecordFormEntry, record),
        P::dictionary(kValuesFormEntry),
        P::date(kDateCreatedFormEntry),
        P::date(kDateModifiedFormEntry),
        P::date(kDateLastViewed),
        P::boolean(kIsFavourite),
        P::number(kAlertCountFormEntry),
        P::date(kDatePosted),
        P::text(kPostResponseMessage),
        P::text(kRecordColourHexFormEntry),
        P::toOne(kLinkFromFormEntry, record),
        P::toOne(kLinkFromField, field),
        P::transient(kSectionTitle),
    };
}

// A value as the record's description shows it: text as it is, anything else as compact JSON.
QString describedValue(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    const QJsonValue json = QJsonValue::fromVariant(value);
    if (json.isArray())
        return QString::fromUtf8(QJsonDocument(json.toArray()).toJson(QJsonDocument::Compact));
    if (json.isObject())
        return QString::fromUtf8(QJsonDocument(json.toObject()).toJson(QJsonDocument::Compact));
    return value.toString();
}

} // namespace

const docstore::ModelClass& QVFormEntry::staticModelClass()
{
    static const docstore::ModelClass modelClass(
        QStringLiteral("QVFormEntry"), QStringLiteral("rec-"), &QVBaseModel::staticModelClass(),
        docstore::ModelClass::creator<QVFormEntry>(), recordProperties());
    return modelClass;
}

std::shared_ptr<QVFormEntry> QVFormEntry::recordForDocumentID(docstore::ModelFactory& factory,
                                                              const QString& documentID)
{
    if (!documentID.startsWith(staticModelClass().idPrefix()))
        return nullptr;
    return factory.modelForDocumentID<QVFormEntry>(documentID);
}

// --- Stored keys ---

std::shared_ptr<QVForm> QVFormEntry::form() const
{
    // Every value written asks for the form; resolving the relation through the factory each
    // time costs several lookups. The last answer holds while the record still names the same
    // form and that form's model lives on undeleted (the factory hands out that very object).
    const QVariant id = storedValue(kFormFormEntry);
    if (id.typeId() == QMetaType::QString && id.toString() == m_formCacheID)
        if (auto form = m_formCache.lock(); form && !form->isDocumentDeleted())
            return form;
    auto form = std::dynamic_pointer_cast<QVForm>(toOne(kFormFormEntry));
    m_formCache = form;
    m_formCacheID = form ? id.toString() : QString();
    return form;
}

void QVFormEntry::setForm(const std::shared_ptr<QVForm>& form)
{
    setToOne(kFormFormEntry, form);
}

std::shared_ptr<QVField> QVFormEntry::tableField() const
{
    return std::dynamic_pointer_cast<QVField>(toOne(kTableFieldFormEntry));
}

void QVFormEntry::setTableField(const std::shared_ptr<QVField>& field)
{
    setToOne(kTableFieldFormEntry, field);
}

std::shared_ptr<QVFormEntry> QVFormEntry::parentRecord() const
{
    return std::dynamic_pointer_cast<QVFormEntry>(toOne(kParentRecordFormEntry));
}

void QVFormEntry::setParentRecord(const std::shared_ptr<QVFormEntry>& record)
{
    setToOne(kParentRecordFormEntry, record);
}

QVariantMap QVFormEntry::values() const
{
    if (m_valueCommitPending && m_mutableValues)
        return *m_mutableValues;
    return valueForKey(kValuesFormEntry).toMap();
}

void QVFormEntry::setValues(const QVariantMap& values)
{
    // A styled copy kept as it was beside a plain value that changed is stale (a peer's or an
    // import's new text, written without one): it goes, as setValue drops it. One given anew
    // with its text is kept.
    const QVariantMap before = this->values();
    QVariantMap incoming = values;
    const QString suffix = attributedValueKey({});
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (!it.key().endsWith(suffix))
            continue;
        const QString plainKey = it.key().chopped(suffix.size());
        const auto styledBefore = before.constFind(it.key());
        if (styledBefore != before.constEnd() && *styledBefore == it.value() &&
            before.value(plainKey) != values.value(plainKey))
            incoming.remove(it.key());
    }
    setValue(kValuesFormEntry, incoming);
    m_mutableValues.reset();
    m_valueCommitPending = false;
}

QDateTime QVFormEntry::dateCreated() const
{
    return valueForKey(kDateCreatedFormEntry).toDateTime();
}

void QVFormEntry::setDateCreated(const QDateTime& date)
{
    setValue(kDateCreatedFormEntry, date);
}

QDateTime QVFormEntry::nextCreationDate() const
{
    QDateTime now = IcuSupport::now();
    const auto db = database();
    if (!db)
        return now;
    // Stored dates keep milliseconds: one more than the last keeps them apart. A clock set
    // back further than a moment is followed, not outrun.
    static const char* const kLastCreated = "qvLastCreationDate";
    const QDateTime last = db->property(kLastCreated).toDateTime();
    if (last.isValid() && now <= last && now.msecsTo(last) < 1000)
        now = last.addMSecs(1);
    db->setProperty(kLastCreated, now);
    return now;
}

QDateTime QVFormEntry::dateModified() const
{
    return valueForKey(kDateModifiedFormEntry).toDateTime();
}

void QVFormEntry::setDateModified(const QDateTime& date)
{
    setValue(kDateModifiedFormEntry, date);
}

QDateTime QVFormEntry::dateLastViewed() const
{
    return valueForKey(kDateLastViewed).toDateTime();
}

void QVFormEntry::setDateLastViewed(const QDateTime& date)
{
    setValue(kDateLastViewed, date);
}

bool QVFormEntry::isFavourite() const
{
    return boolValue(kIsFavourite);
}

void QVFormEntry::setIsFavourite(bool favourite)
{
    setValue(kIsFavourite, favourite);
}

qint64 QVFormEntry::alertCount() const
{
    return integerValue(kAlertCountFormEntry);
}

void QVFormEntry::setAlertCount(qint64 count)
{
    setValue(kAlertCountFormEntry, count);
}

QDateTime QVFormEntry::datePosted() const
{
    return valueForKey(kDatePosted).toDateTime();
}

void QVFormEntry::setDatePosted(const QDateTime& date)
{
    setValue(kDatePosted, date);
}

QString QVFormEntry::postResponseMessage() const
{
    return textValue(kPostResponseMessage);
}

void QVFormEntry::setPostResponseMessage(const QString& message)
{
    setValue(kPostResponseMessage, message);
}

QString QVFormEntry::recordColourHex() const
{
    return textValue(kRecordColourHexFormEntry);
}

void QVFormEntry::setRecordColourHex(const QString& colour)
{
    setValue(kRecordColourHexFormEntry, colour);
}

std::shared_ptr<QVFormEntry> QVFormEntry::linkFromFormEntry() const
{
    return std::dynamic_pointer_cast<QVFormEntry>(toOne(kLinkFromFormEntry));
}

void QVFormEntry::setLinkFromFormEntry(const std::shared_ptr<QVFormEntry>& record)
{
    setToOne(kLinkFromFormEntry, record);
}

std::shared_ptr<QVField> QVFormEntry::linkFromField() const
{
    return std::dynamic_pointer_cast<QVField>(toOne(kLinkFromField));
}

void QVFormEntry::setLinkFromField(const std::shared_ptr<QVField>& field)
{
    setToOne(kLinkFromField, field);
}

// --- Transient state ---

QString QVFormEntry::sectionTitle() const
{
    return textValue(kSectionTitle);
}

void QVFormEntry::setSectionTitle(const QString& title)
{
    setValue(kSectionTitle, title.isNull() ? QVariant() : QVariant(title));
}

QVFormEntry::RecordList QVFormEntry::linkedRecordsForFieldID(const QString& fieldID) const
{
    const auto records = m_linkedRecordsByFieldMap.value(fieldID).lock();
    return records ? *records : RecordList();
}

void QVFormEntry::setLinkedRecordsForFieldID(const QString& fieldID,
                                             const std::shared_ptr<const RecordList>& records)
{
    m_linkedRecordsByFieldMap.insert(fieldID, records);
}

void QVFormEntry::removeLinkedRecordsForFieldID(const QString& fieldID)
{
    m_linkedRecordsByFieldMap.remove(fieldID);
}

// Defined with the recalculation (QVFormEntry+Recalculation.cpp).
void recalculateDateDependents(QVFormEntry& record);

// --- Initialisation and saving ---

void QVFormEntry::didInitialize()
{
    QVBaseModel::didInitialize();
    m_linkedRecordsByFieldMap.clear();
    m_updateModificationDate = true;
}

void QVFormEntry::nameListingForm(const std::shared_ptr<QVForm>& form)
{
    if (!form)
        return;
    if (isFault()) {
        m_listingForm = form;
        return;
    }
    // The stored identifier tells whether the record names the form already, without
    // resolving the relation.
    if (storedValue(kFormFormEntry).toString() != form->documentID())
        setForm(form);
}

void QVFormEntry::didFireFault()
{
    QVBaseModel::didFireFault();
    if (const auto form = std::exchange(m_listingForm, {}).lock())
        nameListingForm(form);
}

void QVFormEntry::propertyWillSignalChange(const QString& key)
{
    // A new revision from elsewhere, or a write of `values` by name, makes the working copy
    // stale; the next read copies `values` afresh.
    if (key == kValuesFormEntry && !m_committingValues) {
        m_mutableValues.reset();
        m_valueCommitPending = false;
        setSectionTitle({});
    }
}

void QVFormEntry::willSave()
{
    // A save in the middle of a hold writes what was gathered so far.
    if (m_valueCommitPending)
        commitMutableValues();
    QVBaseModel::willSave();
    QDateTime now = IcuSupport::now();
    if (!dateCreated().isValid()) {
        now = nextCreationDate();
        setDateCreated(now);
    }
    if (m_updateModificationDate)
        setDateModified(now);
    else
        m_updateModificationDate = true;
    // Every save path comes here (a record's own save and the save of all models alike), so
    // the calculations that show the dates are recomputed here and written with this save.
    recalculateDateDependents(*this);
    if (!sectionTitle().isNull())
        setSectionTitle({});
}

void QVFormEntry::didDiscardRefusedChanges()
{
    m_gridPreviewImage = QImage();
    if (const auto form = this->form(); form && !form->cachedCalcResultsByField().isEmpty())
        form->setCachedCalcResultsByField({});
}

bool QVFormEntry::save(QVError* error)
{
    return QVBaseModel::save(error);
}

// --- Derived ---

namespace {

// Texts longer than this are counted rather than written out with the rest.
constexpr qsizetype kCountedTextLength = 1024;

// The bytes JSON text gives `text` between its quotes: UTF-8, with the quote, the backslash and
// the control characters escaped (the five with a letter of their own as two bytes, others as
// \u00XX) and a surrogate without its partner as \uXXXX.
qint64 jsonTextBytes(QStringView text)
{
    qint64 bytes = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x80) {
            if (u == u'"' || u == u'\\' || u == 0x08 || u == 0x09 || u == 0x0A || u == 0x0C || u == 0x0D)
                bytes += 2;
            else
                bytes += u < 0x20 ? 6 : 1;
        } else if (u < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(u) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            ++i;
        } else {
            bytes += QChar::isSurrogate(u) ? 6 : 3;
        }
    }
    return bytes;
}

// `value` with each long text in it replaced by one letter, the bytes it adds to that added to
// `counted`.
QVariant withLongTextsCounted(const QVariant& value, qint64* counted)
{
    switch (value.typeId()) {
    case QMetaType::QString: {
        const QString text = value.toString();
        if (text.size() <= kCountedTextLength)
            return value;
        // A one-letter stand-in, so that it is written as a text for certain.
        *counted += jsonTextBytes(text) - 1;
        return QStringLiteral("x");
    }
    case QMetaType::QVariantMap: {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = withLongTextsCounted(it.value(), counted);
        return map;
    }
    case QMetaType::QVariantList: {
        QVariantList list = value.toList();
        for (QVariant& item : list)
            item = withLongTextsCounted(item, counted);
        return list;
    }
    default:
        return value;
    }
}

} // namespace

qint64 QVFormEntry::describedSize(const QVariantMap& properties)
{
    // Writing a record of values of many megabytes out as text only to take its length took
    // seconds and as much memory again each time the record was shown.
    qint64 counted = 0;
    const QVariantMap rest = withLongTextsCounted(properties, &counted).toMap();
    return QJsonDocument::fromVariant(rest).toJson(QJsonDocument::Indented).size() + counted;
}

QString QVFormEntry::recordSize() const
{
    // A saved record's model holds what its revision stores: reading the revision again from
    // the store decoded every value once more, which for values of many megabytes cost more
    // than showing the record. A record with attachments is described from its revision, which
    // lists them.
    QVariantMap properties;
    if (!isNew() && !needsSave() && attachmentNames().isEmpty()) {
        properties = storedProperties();
        properties.insert(QStringLiteral("_id"), documentID());
        properties.insert(QStringLiteral("_rev"), revisionID());
    } else if (const auto document = this->document()) {
        properties = document->properties();
    }
    return Utilities::stringFromFileSize(quint64(describedSize(properties)));
}

QString QVFormEntry::description() const
{
    const auto line = [](const QString& label, const QString& value) {
        return label + QStringLiteral(": ") + value + u'\n';
    };
    const auto form = this->form();
    QString text;
    text += line(qv::localized("Form"), form ? form->name() : QString());
    text += line(qv::localized("Date Created"), DateUtilities::formatMediumDate(dateCreated()));
    text += line(qv::localized("Date Modified"), DateUtilities::formatMediumDate(dateModified()));
    const auto db = database();
    const QVariantMap values = this->values();
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.key().endsWith(QStringLiteral("-attr")))
            continue;
        QString label = it.key();
        if (const auto document = db ? db->existingDocument(it.key()) : nullptr) {
            label = document->userProperties().value(QStringLiteral("name")).toString();
            if (label.isEmpty())
                label = qv::localized("Empty");
        }
        text += line(label, describedValue(it.value()));
    }
    return text;
}

QString QVFormEntry::recordViewLink(const QString& documentID, const QString& formID,
                                    const QString& recordID)
{
    return QStringLiteral("quorvelz://record/view/%1/%2/%3").arg(documentID, formID, recordID);
}
