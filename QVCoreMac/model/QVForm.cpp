/*
 * Declares a form's properties, fills in its starting values and gives typed access to them. Plain
 * accessors go by key to the base model, which holds the values, while the lists of searches,
 * layouts and list fields are built on demand and reach bindings through computedValue. The icon,
 * the record lists with their sections and the import headers are members guarded by m_atomicLock.
 * That lock covers one call at a time, so two getters called in a row may see different states.
 * Property changes also raise m_changeGeneration, which marks results derived from the form as out
 * of date.
 */
#include "model/QVForm.h"

#include "model/QVCategory.h"
#include "model/QVEntityKeyMapper.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "model/QVSearch.h"
#include "utilities/IcuSupport.h"
#include "utilities/Utilities.h"
#include "utilities/ValueTransformer.h"

#include "docstore/model/ModelFactory.h"
#include "foundation/Localization.h"

#include <QtCore/QThread>
#include <unicode/numfmt.h>

using docstore::PropertySpec;

namespace {

// Keys used in more than one place are named here; they must match the entries in formProperties
// letter for letter.
const QString kNameForm = QStringLiteral("name");
const QString kGroupFieldDirection = QStringLiteral("groupFieldDirection");
const QString kListViewFieldsCount = QStringLiteral("listViewFieldsCount");
const QString kRowHeight = QStringLiteral("iOSMultiColumnRowHeight");
const QString kRecordCount = QStringLiteral("recordCount");
const QString kIconForm = QStringLiteral("icon");
const QString kAscending = QStringLiteral("asc");

// Builds the property table that staticModelClass hands to the model class. Stored values are
// looked up under these same names, so renaming an entry would cut existing forms off from their
// values.
QList<PropertySpec> formProperties()
{
    using P = PropertySpec;
    QList<PropertySpec> properties;
    for (const char* key :
         {"name", "formDescription", "sortField1Direction", "sortField2Direction",
          "sortField3Direction", "groupFieldDirection", "calcType", "calcFormatter",
          "importDatePattern", "importTimePattern", "importDateTimePattern", "formEditPasscode",
          "jsonPostURL", "jsonPostAuthURL", "formTableName"})
        properties.append(P::text(QString::fromLatin1(key)));
    for (const char* key :
         {"sortOrder", "version", "calcTotal", "listViewFieldsCount", "iOSMultiColumnRowHeight"})
        properties.append(P::number(QString::fromLatin1(key)));
    for (const char* key : {"hideWhenLinked", "shouldSync", "showOnWatch"})
        properties.append(P::boolean(QString::fromLatin1(key)));
    // Relations name the class of their target, and the typed getters below cast to that same
    // class.
    properties.append(P::toOne(QStringLiteral("formCategory"), QStringLiteral("QVCategory")));
    for (const char* key : {"sortField1", "sortField2", "sortField3", "groupField", "calcField",
                            "linkFromField", "recordColourField", "arrangeByDateField",
                            "arrangeByLocationField", "arrangeByPhotoField"})
        properties.append(P::toOne(QString::fromLatin1(key), QStringLiteral("QVField")));
    properties.append(P::toOne(QStringLiteral("linkFromFormEntry"), QStringLiteral("QVFormEntry")));
    for (const char* key : {"exportConfigurations", "printConfigurations"})
        properties.append(P::dictionary(QString::fromLatin1(key)));
    // Read by name this gives the fields that name the form, in identifier order; the form's
    // own list in view order is fields().
    properties.append(
        P::toMany(QStringLiteral("fields"), QStringLiteral("QVField"), QStringLiteral("form")));

    // The cached lists, readable by name for bindings; their changes are announced by key.
    for (const char* key : {"formSearches", "layouts", "listViewFields"})
        properties.append(P::computedFrom(QString::fromLatin1(key), {}));

    // Transient keys start from the defaults given here, 0 for the counts and false for the flags.
    // They go through setValue like stored keys.
    properties.append(P::transient(kRecordCount, qlonglong(0)));
    for (const char* key :
         {"hasLockedFields", "isTopLevelFormForExport", "groupRecordsIntoSections",
          "rebuildingRecordsView", "hasLinkedFields", "hasAttachmentFields"})
        properties.append(P::transient(QString::fromLatin1(key), false));
    properties.append(P::transient(QStringLiteral("importHeaderColumnsCount"), qlonglong(0)));
    return properties;
}

// Turns a list of one model class into the general ModelList, so that code reading by name meets a
// single type whatever the list holds. Order and length are kept, and the models themselves are
// shared, not copied.
template <class T>
QVariant modelListValue(const QList<std::shared_ptr<T>>& list)
{
    docstore::ModelList models;
    models.reserve(list.size());
    for (const auto& item : list)
        models.append(item);
    return QVariant::fromValue(models);
}

} // namespace

const docstore::ModelClass& QVForm::staticModelClass()
{
    // Built once, at the first call, and then shared by all forms; the language makes this
    // initialisation safe between threads. It asks the base class for its own model class, so that
    // one is built first.
    static const docstore::ModelClass modelClass(
        QStringLiteral("QVForm"), QStringLiteral("frm-"), &QVBaseModel::staticModelClass(),
        docstore::ModelClass::creator<QVForm>(), formProperties());
    return modelClass;
}

// --- Initialisation ---

void QVForm::propertyWillSignalChange(const QString& key)
{
    // The list's field list is derived from the fields and settings, whose own changes count;
    // counting its clearing too would make every records view settings made stale at once.
    if (key != u"listViewFields")
        m_changeGeneration.fetch_add(1, std::memory_order_acq_rel);
    // The base class is told about listViewFields too; just the counter leaves it out. From 7, a
    // change of name raises the counter to 8, and clearing the list fields then leaves it at 8.
    QVBaseModel::propertyWillSignalChange(key);
}

// Runs once the base model is ready, since it asks whether the form is new and reads its stored
// values. New forms get a full set of defaults; stored ones get just the few that may be absent
// from their document.
void QVForm::didInitialize()
{
    QVBaseModel::didInitialize();
    {
        // Taken for this one assignment and released before the setters below, which announce
        // changes whose observers may call getters that need the same lock.
        std::lock_guard lock(m_atomicLock);
        m_localizedNumberFormatter = Utilities::numberFormatter();
    }
    if (isNew()) {
        setName(qv::localized("New Form"));
        // The same 2 and the 48 for the row height are used below for stored forms that lack these
        // keys; change both places together.
        setValue(kListViewFieldsCount, qlonglong(2));
        // A new form has no layouts to look for.
        m_layouts = LayoutList();
        setValue(QStringLiteral("shouldSync"), true);
        setRecordCount(0);
        setCalcType(QStringLiteral("total"));
        for (const char* key : {"sortField1Direction", "sortField2Direction", "sortField3Direction",
                                "groupFieldDirection"})
            setValue(QString::fromLatin1(key), kAscending);
        setValue(kRowHeight, qlonglong(48));
    } else {
        // The test is for the key and not for its value, so a stored 0 stays 0 and the default
        // goes in when nothing was stored under that key.
        const QVariantMap stored = storedProperties();
        if (!stored.contains(kListViewFieldsCount))
            setValue(kListViewFieldsCount, qlonglong(2));
        if (!stored.contains(kGroupFieldDirection))
            setValue(kGroupFieldDirection, kAscending);
        if (!stored.contains(kRowHeight))
            setValue(kRowHeight, qlonglong(48));
        // The position in this list is the index in m_transformers, so index 0 holds the HHMM
        // transformer and index 6 the one for bytes. Reordering the names would change what code
        // that picks by index gets.
        static const char* const transformerNames[7] = {
            "NumberToHHMMTransformer",        "NumberToHHMMSSTransformer",
            "NumberToMMSSTransformer",        "NumberToHrsMinsTransformer",
            "NumberToHrsMinsSecsTransformer", "NumberToYYMMDDTransformer",
            "BytesToStringTransformer"};
        for (int i = 0; i < 7; ++i)
            m_transformers[i] =
                ValueTransformer::valueTransformerForName(QString::fromLatin1(transformerNames[i]));
    }
    // Fills the cached icon on the form's own thread, so that other threads can read it without
    // touching the attachment.
    refreshIcon();
}

// Answers the keys declared with computedFrom in formProperties. A new computed key needs a branch
// here as well as its entry there; unknown keys go to the base class.
QVariant QVForm::computedValue(const QString& key) const
{
    // Reading a cache may build it; the list itself is the form's state, not a stored value.
    auto* form = const_cast<QVForm*>(this);
    if (key == u"formSearches")
        return modelListValue(form->formSearches());
    if (key == u"layouts")
        return modelListValue(form->layouts());
    if (key == u"listViewFields")
        return modelListValue(form->listViewFields());
    return QVBaseModel::computedValue(key);
}

std::shared_ptr<QVForm> QVForm::self()
{
    // Needs the form to be owned by a shared pointer already, so it cannot be called from a
    // constructor. The static cast holds because this object is a QVForm.
    return std::static_pointer_cast<QVForm>(shared_from_this());
}

// --- Stored keys ---

QString QVForm::name() const
{
    return textValue(kNameForm);
}
void QVForm::setName(const QString& name)
{
    setValue(kNameForm, name);
}
QString QVForm::formDescription() const
{
    return textValue(QStringLiteral("formDescription"));
}
void QVForm::setFormDescription(const QString& formDescription)
{
    setValue(QStringLiteral("formDescription"), formDescription);
}
double QVForm::sortOrder() const
{
    return doubleValue(QStringLiteral("sortOrder"));
}
void QVForm::setSortOrder(double sortOrder)
{
    // Whole numbers are stored as integers and others as doubles: 3.0 is written as 3, while 2.5
    // stays 2.5.
    setValue(QStringLiteral("sortOrder"),
             sortOrder == qint64(sortOrder) ? QVariant(qlonglong(sortOrder)) : QVariant(sortOrder));
}
std::shared_ptr<QVCategory> QVForm::formCategory() const
{
    // Gives null when no category is set or the related model is of another class.
    return std::dynamic_pointer_cast<QVCategory>(toOne(QStringLiteral("formCategory")));
}
void QVForm::setFormCategory(const std::shared_ptr<QVCategory>& category)
{
    setToOne(QStringLiteral("formCategory"), category);
}

// The getter's name becomes the stored key through #getter, so renaming a getter also changes the
// key it reads. A relation that is unset or leads to another class gives null.
#define QV_FIELD_RELATION(getter)                                                                  \
    std::shared_ptr<QVField> QVForm::getter() const                                                \
    {                                                                                              \
        return std::dynamic_pointer_cast<QVField>(toOne(QStringLiteral(#getter)));                 \
    }
// These names must match the QVField relations in formProperties.
QV_FIELD_RELATION(sortField1)
QV_FIELD_RELATION(sortField2)
QV_FIELD_RELATION(sortField3)
QV_FIELD_RELATION(groupField)
QV_FIELD_RELATION(calcField)
QV_FIELD_RELATION(linkFromField)
QV_FIELD_RELATION(recordColourField)
QV_FIELD_RELATION(arrangeByDateField)
QV_FIELD_RELATION(arrangeByLocationField)
QV_FIELD_RELATION(arrangeByPhotoField)
#undef QV_FIELD_RELATION

QString QVForm::sortField1Direction() const
{
    return textValue(QStringLiteral("sortField1Direction"));
}
QString QVForm::sortField2Direction() const
{
    return textValue(QStringLiteral("sortField2Direction"));
}
QString QVForm::sortField3Direction() const
{
    return textValue(QStringLiteral("sortField3Direction"));
}
QString QVForm::groupFieldDirection() const
{
    return textValue(kGroupFieldDirection);
}
QString QVForm::calcType() const
{
    return textValue(QStringLiteral("calcType"));
}
void QVForm::setCalcType(const QString& calcType)
{
    setValue(QStringLiteral("calcType"), calcType);
}
bool QVForm::hideWhenLinked() const
{
    return boolValue(QStringLiteral("hideWhenLinked"));
}
void QVForm::setHideWhenLinked(bool hide)
{
    setValue(QStringLiteral("hideWhenLinked"), hide);
}
std::shared_ptr<QVFormEntry> QVForm::linkFromFormEntry() const
{
    // Records are never resolved through the factory's type map.
    const QString id = storedProperties().value(QStringLiteral("linkFromFormEntry")).toString();
    const auto factory = this->factory();
    // An empty identifier or a form without a factory gives null. The record class is named
    // directly, so no stored type is consulted.
    return id.isEmpty() || !factory ? nullptr : factory->modelForDocumentID<QVFormEntry>(id);
}
QString QVForm::importDatePattern() const
{
    return textValue(QStringLiteral("importDatePattern"));
}
void QVForm::setImportDatePattern(const QString& pattern)
{
    setValue(QStringLiteral("importDatePattern"), pattern);
}
QString QVForm::importTimePattern() const
{
    return textValue(QStringLiteral("importTimePattern"));
}
void QVForm::setImportTimePattern(const QString& pattern)
{
    setValue(QStringLiteral("importTimePattern"), pattern);
}
QString QVForm::importDateTimePattern() const
{
    return textValue(QStringLiteral("importDateTimePattern"));
}
void QVForm::setImportDateTimePattern(const QString& pattern)
{
    setValue(QStringLiteral("importDateTimePattern"), pattern);
}
qint64 QVForm::listViewFieldsCount() const
{
    return integerValue(kListViewFieldsCount);
}
void QVForm::setListViewFieldsCount(qint64 count)
{
    setValue(kListViewFieldsCount, qlonglong(count));
}
bool QVForm::shouldSync() const
{
    return boolValue(QStringLiteral("shouldSync"));
}
double QVForm::iOSMultiColumnRowHeight() const
{
    return doubleValue(kRowHeight);
}

// --- Icon ---

QByteArray QVForm::icon() const
{
    {
        // The lock covers the cached copy and is released before the attachment is read. On
        // another thread the caller gets the cached bytes or, if there are none, an empty array.
        std::lock_guard lock(m_atomicLock);
        if (!m_icon.isEmpty())
            return m_icon;
    }
    // An icon written since the last refresh (the designer sets the attachment first); the
    // attachment is read on the form's own thread only.
    if (QThread::currentThread() != thread())
        return {};
    // Returned without filling m_icon; the cache is written by setIcon, which also announces the
    // change.
    return hasAttachment(kIconForm) ? attachmentContent(kIconForm) : QByteArray();
}

void QVForm::setIcon(const QByteArray& icon)
{
    {
        std::lock_guard lock(m_atomicLock);
        // The same bytes again cause no announcement, so refreshIcon can be called freely without
        // waking observers.
        if (m_icon == icon)
            return;
        m_icon = icon;
    }
    // Announced after the lock is released, so an observer can call icon() from its handler
    // without waiting on a lock this thread still holds.
    notifyChanged(kIconForm);
}

void QVForm::refreshIcon()
{
    // A form without the attachment gets an empty icon, which also clears one cached earlier.
    setIcon(hasAttachment(kIconForm) ? attachmentContent(kIconForm) : QByteArray());
}

// --- Transient state ---

qint64 QVForm::recordCount() const
{
    return integerValue(kRecordCount);
}
void QVForm::setRecordCount(qint64 count)
{
    setValue(kRecordCount, qlonglong(count));
}

// Writes the count with the localised formatter and then puts it into a translatable pattern, so a
// translation can add text around the number. Without a formatter the plain digits are used, so
// 12345 gives "12345".
QString QVForm::recordCountAsString() const
{
    QString number = QString::number(recordCount());
    if (const icu::NumberFormat* formatter = localizedNumberFormatter()) {
        icu::UnicodeString text;
        formatter->format(int64_t(recordCount()), text);
        number = IcuSupport::fromUnicode(text);
    }
    return qv::localized("%@").replace(QStringLiteral("%@"), number);
}

bool QVForm::isLeaf()
{
    // Asking may load the searches, repair their parent links and create their records views,
    // which is why this method is not const.
    return formSearches().isEmpty();
}

bool QVForm::hasLockedFields() const
{
    return boolValue(QStringLiteral("hasLockedFields"));
}
bool QVForm::isTopLevelFormForExport() const
{
    return boolValue(QStringLiteral("isTopLevelFormForExport"));
}
void QVForm::setIsTopLevelFormForExport(bool topLevel)
{
    setValue(QStringLiteral("isTopLevelFormForExport"), topLevel);
}
bool QVForm::cancelImport() const
{
    // Relaxed order is enough for a flag that stands alone: a reader sees the request to stop, but
    // must not take it as a sign that other data written before it is visible.
    return m_cancelImport.load(std::memory_order_relaxed);
}
void QVForm::setCancelImport(bool cancel)
{
    // Unlike the flags kept with setValue, this one is a bare atomic, so setting it announces
    // nothing and does not raise the change counter.
    m_cancelImport.store(cancel, std::memory_order_relaxed);
}
bool QVForm::groupRecordsIntoSections() const
{
    return boolValue(QStringLiteral("groupRecordsIntoSections"));
}
void QVForm::setGroupRecordsIntoSections(bool group)
{
    setValue(QStringLiteral("groupRecordsIntoSections"), group);
}
bool QVForm::rebuildingRecordsView() const
{
    return boolValue(QStringLiteral("rebuildingRecordsView"));
}
void QVForm::setRebuildingRecordsView(bool rebuilding)
{
    setValue(QStringLiteral("rebuildingRecordsView"), rebuilding);
}
qint64 QVForm::importHeaderColumnsCount() const
{
    return integerValue(QStringLiteral("importHeaderColumnsCount"));
}
void QVForm::setImportHeaderColumnsCount(qint64 count)
{
    setValue(QStringLiteral("importHeaderColumnsCount"), qlonglong(count));
}

const icu::NumberFormat* QVForm::localizedNumberFormatter() const
{
    std::lock_guard lock(m_atomicLock);
    // The lock protects the pointer, not the formatter behind it, which is used after the lock is
    // released.
    return m_localizedNumberFormatter;
}

// The atomic properties: each read and write whole, under the lock.
#define QV_ATOMIC_PROPERTY(Type, getter, setter, member)                                           \
    Type QVForm::getter() const                                                                    \
    {                                                                                              \
        std::lock_guard lock(m_atomicLock);                                                        \
        return member;                                                                             \
    }                                                                                              \
    void QVForm::setter(const Type& value)                                                         \
    {                                                                                              \
        std::lock_guard lock(m_atomicLock);                                                        \
        member = value;                                                                            \
    }
QVariantList QVForm::records() const
{
    // The caller gets its own list value, taken under the lock, so a later setRecords does not
    // alter what it is going through.
    std::lock_guard lock(m_atomicLock);
    return m_records;
}
void QVForm::setRecords(const QVariantList& records)
{
    std::lock_guard lock(m_atomicLock);
    m_records = records;
    // The cache belongs to the records it was built from. Both change under one lock, so no reader
    // finds the new records beside the old cache. Set the records first and the cache afterwards,
    // because this call drops it.
    m_recordListCache.reset();
}
std::optional<QVForm::RecordListCache> QVForm::recordListCache() const
{
    std::lock_guard lock(m_atomicLock);
    // Returned as a whole copy; an unset optional means that no cache has been built for the
    // current records.
    return m_recordListCache;
}
void QVForm::setRecordListCache(const std::optional<RecordListCache>& cache)
{
    std::lock_guard lock(m_atomicLock);
    m_recordListCache = cache;
}
// These setters just assign under the lock; they announce nothing and leave the record list cache
// alone. Records, section titles and side indexes are written by separate calls, so a reader
// between two of them can see a mixture. A type containing a comma, such as a map with two
// parameters, would be split by the macro and needs an alias.
QV_ATOMIC_PROPERTY(QVariantList, recordsWithoutSections, setRecordsWithoutSections,
                   m_recordsWithoutSections)
QV_ATOMIC_PROPERTY(QStringList, recordSectionTitles, setRecordSectionTitles, m_recordSectionTitles)
QV_ATOMIC_PROPERTY(QStringList, recordSectionSideIndexes, setRecordSectionSideIndexes,
                   m_recordSectionSideIndexes)
QV_ATOMIC_PROPERTY(QVariantList, recordSectionSideIndexSectionNumbers,
                   setRecordSectionSideIndexSectionNumbers, m_recordSectionSideIndexSectionNumbers)
QV_ATOMIC_PROPERTY(QVariantMap, cachedCalcResultsByField, setCachedCalcResultsByField,
                   m_cachedCalcResultsByField)
QV_ATOMIC_PROPERTY(std::shared_ptr<QVEntityKeyMapper>, entityKeyMapper, setEntityKeyMapper,
                   m_entityKeyMapper)
QV_ATOMIC_PROPERTY(QVariantMap, fieldNameTypeMap, setFieldNameTypeMap, m_fieldNameTypeMap)
QV_ATOMIC_PROPERTY(QVariantList, importHeaderFields, setImportHeaderFields, m_importHeaderFields)
QV_ATOMIC_PROPERTY(QStringList, importHeaderRow, setImportHeaderRow, m_importHeaderRow)
#undef QV_ATOMIC_PROPERTY
