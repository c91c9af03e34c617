#include "model/QVForm.h"

#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVRecordKeys.h"
#include "model/QVRecordValues.h"
#include "utilities/IcuSupport.h"
#include "utilities/Utilities.h"

#include "docstore/Database.h"
#include "docstore/Query.h"
#include "docstore/View.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtCore/QDebug>
#include <QtCore/QHash>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

const QString kValuesRecords = QStringLiteral("values");
const QString kDateCreated = QStringLiteral("dateCreated");
const QString kDateModified = QStringLiteral("dateModified");
const QString kRecordColourHex = QStringLiteral("recordColourHex");
const QString kParentRecordRecords = QStringLiteral("parentRecord");
const QString kDocumentIDRecords = QStringLiteral("documentID");
const QString kFieldTypeRecords = QStringLiteral("fieldType");
const QString kHash = QStringLiteral("#");
// How many characters of a text a list column keeps.
constexpr int kListTextLength = 100;
// A row reads only the start of a text (a list cell's kListTextLength characters, a key's
// leading white space and QVSortValue::kSortTextLength characters), so a long text is decoded
// from its first this many bytes only: a record holding hundreds of millions of characters
// is not turned whole into a string each time the list catches up with it.
constexpr qsizetype kRecordsViewDecodedBytes = 256 * 1024;

bool isPresent(const QVariant& value)
{
    return value.isValid() && !value.isNull();
}

bool isListRecords(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

bool isMapRecords(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

QVariant member(const QVariant& value, const QString& name)
{
    return value.toMap().value(name);
}

QString audioTextRecords(const QVariant& stored, const QString& durationFormat)
{
    const QVariantMap audio = stored.toMap();
    QStringList parts;
    const QVariant duration = audio.value(QStringLiteral("duration"));
    if (isPresent(duration)) {
        bool ok = false;
        const double seconds = duration.toDouble(&ok);
        // A duration past a day has no minutes-and-seconds text; the note still shows.
        const auto text =
            ok && std::isfinite(seconds) && seconds >= 0 && seconds <= 86400
                ? Utilities::secondsToMinutesAndSeconds(qint64(seconds))
                : std::nullopt;
        if (text)
            parts.append(durationFormat.arg(*text, QString()));
    }
    const QVariant note = audio.value(QStringLiteral("note"));
    if (isPresent(note))
        parts.append(note.toString());
    return parts.join(QStringLiteral(", "));
}

QVariant plainDisplayValue(const QVariant& stored)
{
    if (stored.typeId() == QMetaType::QString)
        return Utilities::truncatedString(stored, kListTextLength);
    return stored;
}

// The layout digest of each version of a records view defined in this process, by any form
// object of any open document (a version names its form): rows in use are kept when a change
// of order leaves them only if their layout is known to be the form's.
struct RecordsLayouts
{
    std::mutex mutex;
    QHash<QString, QString> byVersion;
};

RecordsLayouts& recordsLayoutsByVersion()
{
    static RecordsLayouts layouts;
    return layouts;
}

// The value a list column shows for a field of `type`; invalid when there is none.
QVariant displayValue(const QString& type, const QVariant& stored, const QVariantMap& document,
                      const QString& durationFormat)
{
    if (type == u"date_created")
        return document.value(kDateCreated);
    if (type == u"date_modified")
        return document.value(kDateModified);
    if (type == u"from_form" || type == u"form")
        return {};
    if (type == u"check_mark")
        return isPresent(stored) ? stored : QVariant(0);
    if (!isPresent(stored))
        return {};
    if (type == u"photo") {
        if (isListRecords(stored)) {
            const QVariantList list = stored.toList();
            return list.isEmpty() ? QVariant() : list.first();
        }
        return plainDisplayValue(stored);
    }
    if (type == u"contact")
        return isMapRecords(stored) ? member(stored, QStringLiteral("name")) : stored;
    if (type == u"location")
        return isMapRecords(stored) ? member(stored, QStringLiteral("title")) : stored;
    if (type == u"audio")
        return isMapRecords(stored) ? QVariant(audioTextRecords(stored, durationFormat)) : stored;
    if (type == u"date" || type == u"date_time" || type == u"time")
        return isMapRecords(stored) ? member(stored, QStringLiteral("date")) : QVariant();
    if (type == u"file") {
        if (!isListRecords(stored))
            return stored;
        const QVariantList list = stored.toList();
        if (list.isEmpty())
            return {};
        return isMapRecords(list.first()) ? member(list.first(), QStringLiteral("filename"))
                                   : list.first();
    }
    return plainDisplayValue(stored);
}

} // namespace

QString QVForm::recordsViewName() const
{
    return QStringLiteral("records-") + documentID();
}

QString QVForm::RecordsViewSettings::version(const QString& formID) const
{
    // The identifiers of the key fields and the list columns come first, in order; then every
    // other setting a row depends on, each behind a tag so that no two settings can run into
    // each other.
    QString text;
    text.reserve(1024);
    for (const auto& field : keyFields)
        text += field.documentID;
    for (const QVariant& data : listViewFieldsData)
        text += data.toMap().value(kDocumentIDRecords).toString();
    text += QStringLiteral("\x1f" "form:") + formID;
    text += QStringLiteral("\x1fgrouping:") + (grouping ? u'1' : u'0');
    text += QStringLiteral("\x1ftitle:") + QString::number(titleFieldPosition);
    for (const auto& field : keyFields)
        text += QStringLiteral("\x1fkey:%1/%2/%3/%4")
                    .arg(field.documentID, field.fieldType)
                    .arg(field.title.numberStyle)
                    .arg(field.title.returnsDate ? 1 : 0);
    for (const QVariant& data : listViewFieldsData)
        text += QStringLiteral("\x1f" "column:") + data.toMap().value(kFieldTypeRecords).toString();
    appendRowSettings(text);
    for (const auto& member : order)
        text += QStringLiteral("\x1f" "order:%1%2")
                    .arg(int(member.comparison))
                    .arg(member.ascending ? u'+' : u'-');
    text += QStringLiteral("\x1f" "collation:") + collation;
    return Utilities::stringToSHA1(text) + QStringLiteral(".3");
}

void QVForm::RecordsViewSettings::appendRowSettings(QString& text) const
{
    text += QStringLiteral("\x1f" "calc:") + calcFieldID;
    text += QStringLiteral("\x1f" "aggregates:") + aggregateFieldIDs.join(u',');
    text += QStringLiteral("\x1f" "colour:") + recordColourFieldID;
    text += QStringLiteral("\x1flocale:") + QString::fromLatin1(locale.getName());
    text += QStringLiteral("\x1fpatterns:") + titleDatePattern + u'|' + sideIndexDatePattern;
    text += QStringLiteral("\x1f" "duration:") + durationFormat;
}

QString QVForm::RecordsViewSettings::layoutDigest(const QString& formID) const
{
    QString text;
    text.reserve(512);
    text += QStringLiteral("form:") + formID;
    for (const QVariant& data : listViewFieldsData) {
        const QVariantMap column = data.toMap();
        text += QStringLiteral("\x1f" "column:") + column.value(kDocumentIDRecords).toString() +
                u'/' + column.value(kFieldTypeRecords).toString();
    }
    appendRowSettings(text);
    text += QStringLiteral("\x1f" "collation:") + collation;
    text += QStringLiteral("\x1f" "fields:") + formFields;
    return Utilities::stringToSHA1(text).left(16);
}

QStringList QVForm::RecordsViewSettings::decodedKeyPaths() const
{
    QStringList fieldIDs;
    for (const auto& field : keyFields)
        fieldIDs.append(field.documentID);
    for (const QVariant& data : listViewFieldsData)
        fieldIDs.append(data.toMap().value(kDocumentIDRecords).toString());
    fieldIDs.append(calcFieldID);
    fieldIDs.append(aggregateFieldIDs);
    fieldIDs.append(recordColourFieldID);
    QStringList paths{kParentRecordRecords, kDateCreated, kDateModified, kRecordColourHex};
    for (const QString& id : std::as_const(fieldIDs)) {
        if (id.isEmpty())
            continue;
        // A dot would read as a step into an object: such a form decodes whole records.
        if (id.contains(u'.'))
            return {};
        paths.append(kValuesRecords + u'.' + id);
    }
    paths.removeDuplicates();
    return paths;
}

QVForm::RecordsViewSettings QVForm::recordsViewSettings()
{
    RecordsViewSettings settings;
    const FieldList keyFields = QVRecordKeys::keyFields(*this);
    const auto group = groupField();
    settings.grouping = group && !keyFields.isEmpty() && keyFields.first() == group;
    for (const auto& field : keyFields)
        settings.keyFields.append({field->documentID(), field->fieldType(),
                                   QVSectionTitles::TitleField::fromField(*field)});
    settings.sectionTitles = QVRecordKeys::keyPosition(keyFields, group) >= 0 ||
                             QVRecordKeys::keyPosition(keyFields, sortField1()) >= 0;
    if (settings.grouping) {
        settings.titleFieldPosition = 0;
    } else if (const auto sort1 = sortField1()) {
        settings.titleFieldPosition = QVRecordKeys::keyPosition(keyFields, sort1);
    }
    if (const auto calc = calcField())
        settings.calcFieldID = calc->documentID();
    for (const auto& field : fieldsWithAggregateCalculation())
        settings.aggregateFieldIDs.append(field->documentID());
    if (const auto colour = recordColourField())
        settings.recordColourFieldID = colour->documentID();
    clearListViewFields();
    settings.listViewFieldsData = listViewFieldsData();
    settings.locale = IcuSupport::currentLocale();
    settings.titleDatePattern = QVSectionTitles::titleDatePattern(settings.locale);
    settings.sideIndexDatePattern = QVSectionTitles::sideIndexDatePattern(settings.locale);
    settings.durationFormat = qv::localized("duration: %1%2");
    // The directions, matched to the key fields as QVRecordKeys picks them.
    const std::pair<std::shared_ptr<QVField>, QString> directed[] = {
        {group, groupFieldDirection()},
        {sortField1(), sortField1Direction()},
        {sortField2(), sortField2Direction()},
        {sortField3(), sortField3Direction()}};
    qsizetype position = 0;
    for (const auto& [field, direction] : directed) {
        if (position >= keyFields.size() || !field ||
            keyFields[position]->documentID() != field->documentID())
            continue;
        // Only "asc" sorts ascending: stored forms and templates leave the direction out for a
        // descending order.
        const bool ascending = direction == QLatin1String("asc");
        settings.order.append(
            {QVSortValue::rowKeyComparison(keyFields[position]->fieldType()), ascending});
        ++position;
    }
    settings.collation = QVSortContext::currentVersionText();
    for (const auto& field : fields()) {
        if (!field)
            continue;
        settings.formFields += field->documentID() + u'/' + field->fieldType() + u',';
        if (field->fieldType() == u"table")
            settings.hasTableField = true;
    }
    return settings;
}

std::shared_ptr<const QVForm::RecordsViewSettings>
QVForm::currentRecordsViewSettings(QString* version)
{
    // Read before the settings are made: a change while they are made leaves them stale for
    // the next call, never kept as current.
    const quint64 formGeneration = m_changeGeneration.load(std::memory_order_acquire);
    const quint64 fieldGeneration = QVField::changeGeneration();
    const FieldList source = fields();
    const QString localeName = QString::fromLatin1(IcuSupport::currentLocale().getName());
    const QString collation = QVSortContext::currentVersionText();
    const QString durationFormat = qv::localized("duration: %1%2");
    {
        const std::lock_guard lock(m_derivedSettingsLock);
        if (const auto& kept = m_recordsViewSettingsCache;
            kept && kept->formGeneration == formGeneration &&
            kept->fieldGeneration == fieldGeneration && kept->source == source &&
            kept->localeName == localeName && kept->collation == collation &&
            kept->durationFormat == durationFormat) {
            if (version)
                *version = kept->version;
            return kept->settings;
        }
    }
    auto settings = std::make_shared<const RecordsViewSettings>(recordsViewSettings());
    QString made = settings->version(documentID());
    if (version)
        *version = made;
    const std::lock_guard lock(m_derivedSettingsLock);
    m_recordsViewSettingsCache = RecordsViewSettingsEntry{
        formGeneration, fieldGeneration, source, localeName, collation, durationFormat,
        settings,       std::move(made)};
    return settings;
}

QVariantMap QVForm::listValuesFromDocument(const QVariantMap& document,
                                           const QVariantList& listViewFieldsData,
                                           const QString& recordColourFieldID,
                                           const QString& durationFormat)
{
    const QString duration =
        durationFormat.isEmpty() ? QStringLiteral("duration: %1%2") : durationFormat;
    const QVariantMap values = document.value(kValuesRecords).toMap();
    QVariantMap list;
    for (qsizetype i = 0; i < listViewFieldsData.size(); ++i) {
        const QVariantMap data = listViewFieldsData[i].toMap();
        const QVariant shown =
            displayValue(data.value(kFieldTypeRecords).toString(),
                         values.value(data.value(kDocumentIDRecords).toString()), document, duration);
        list.insert(QString::number(i), isPresent(shown) ? shown : QVariant(QString()));
    }
    if (!recordColourFieldID.isEmpty()) {
        const QVariant colour = values.value(recordColourFieldID);
        if (isPresent(colour))
            list.insert(QStringLiteral("rc"), colour);
    }
    return list;
}

QVariantMap QVForm::generateSortKeysToEmit(const RecordsViewSettings& settings,
                                           const QVariantMap& document, QVariantList& keysToEmit)
{
    const QVariantMap values = document.value(kValuesRecords).toMap();
    const QVariant created = document.value(kDateCreated);
    const QVariant modified = document.value(kDateModified);
    QVSectionTitles::Entry entry{kHash, kHash};
    for (qsizetype i = 0; i < settings.keyFields.size(); ++i) {
        const auto& field = settings.keyFields[i];
        const QVariant key =
            QVRecordKeys::keyValue(field.fieldType, values.value(field.documentID), created,
                                   modified);
        keysToEmit.append(key);
        if (i == settings.titleFieldPosition)
            entry = QVSectionTitles::titleAndIndex(field.title, settings.grouping, key,
                                                   settings.titleDatePattern,
                                                   settings.sideIndexDatePattern, settings.locale);
    }
    return {{QStringLiteral("st"), entry.title}, {QStringLiteral("iv"), entry.index}};
}

bool QVForm::recordsViewListsDocument(const QVariantMap& document)
{
    // Table sub-records belong to their table field's list, not to the form's.
    return !isPresent(document.value(kParentRecordRecords));
}

QStringList QVForm::recordsViewListsDocumentKeyPaths()
{
    return {kParentRecordRecords};
}

std::optional<std::pair<QVariantList, QVariantMap>>
QVForm::recordsViewRow(const RecordsViewSettings& settings, const QVariantMap& document)
{
    if (!recordsViewListsDocument(document))
        return std::nullopt;
    QVariantList key;
    QVariantMap entry = generateSortKeysToEmit(settings, document, key);
    const QVariantMap values = document.value(kValuesRecords).toMap();
    if (!settings.calcFieldID.isEmpty()) {
        const QVariant calc = values.value(settings.calcFieldID);
        if (isPresent(calc))
            entry.insert(QStringLiteral("cfv"), calc);
    }
    // Every aggregate field's value, also without a form calculation: the group summaries
    // total each aggregate field from these.
    for (const QString& fieldID : settings.aggregateFieldIDs) {
        const QVariant value = values.value(fieldID);
        if (isPresent(value))
            entry.insert(fieldID, value);
    }
    const QVariant colour = document.value(kRecordColourHex);
    if (isPresent(colour))
        entry.insert(QStringLiteral("rbc"), colour);
    entry.insert(QStringLiteral("v"),
                 listValuesFromDocument(document, settings.listViewFieldsData,
                                        settings.recordColourFieldID, settings.durationFormat));
    return std::pair{std::move(key), std::move(entry)};
}

std::unique_ptr<docstore::Query> QVForm::recordsQuery(QVError* error)
{
    return recordsQuery(error, nullptr);
}

std::unique_ptr<docstore::Query>
QVForm::recordsQuery(QVError* error, std::shared_ptr<const RecordsViewSettings>* usedSettings)
{
    const auto db = database();
    if (!db) {
        if (error)
            *error = QVError(QStringLiteral("QVForm"), 500,
                             QStringLiteral("The form has no database."));
        return nullptr;
    }
    auto view = db->view(recordsViewName(), error);
    if (!view)
        return nullptr;
    // The map step keeps its own copy of the settings: nothing it reads is shared with the
    // form's live state (a change makes new settings, never alters these), so the store may
    // index on any thread.
    QString version;
    const auto settings = currentRecordsViewSettings(&version);
    if (usedSettings)
        *usedSettings = settings;
    if (view->version() != version || !view->hasMapFunction() ||
        view->documentType() != documentID()) {
        view = swapInRecordsOrder(*db, std::move(view), *settings, version);
        if (!view) {
            QVError::set(error, QVError(QStringLiteral("QVForm"), 500,
                                        QStringLiteral("The records view could not be set up.")));
            return nullptr;
        }
        view->setDocumentType(documentID());
        // Only what a row reads is decoded: a new order costs one pass over the stored
        // records, not the decoding of every value of each.
        view->setDecodedKeyPaths(settings->decodedKeyPaths());
        view->setDecodedTextLimit(kRecordsViewDecodedBytes);
        // A new order reads the form's compact table of values rather than every record.
        QVRecordValues::attach(*view, *this, settings->decodedKeyPaths());
        view->setMapReduce(
            [settings](const QVariantMap& document, const docstore::EmitFunction& emitRow) {
                // Every record gets a row, whatever the form sorts by, so that every list
                // and every walk over the form's records sees all of them.
                if (auto row = recordsViewRow(*settings, document)) {
                    // The collators of the thread the index is built on, set up as the
                    // version names them.
                    QByteArray order = QVSortValue::orderKey(row->first, settings->order,
                                                             QVSortContext::current());
                    emitRow(QVariant::fromValue(
                                docstore::OrderedKey{row->first, std::move(order)}),
                            row->second);
                }
            },
            // The store counts in SQL, also when it combines partial counts.
            docstore::View::countReduce(), version);
    }
    return view->createQuery();
}

QStringList QVForm::keptRecordsViewNames() const
{
    QStringList names;
    const auto db = database();
    if (!db)
        return names;
    const QString prefix = recordsViewName() + u'~';
    for (const QString& name : db->allViewNames())
        if (name.startsWith(prefix))
            names.append(name);
    return names;
}

std::shared_ptr<docstore::View> QVForm::swapInRecordsOrder(docstore::Database& db,
                                                           std::shared_ptr<docstore::View> active,
                                                           const RecordsViewSettings& settings,
                                                           const QString& version)
{
    const QString layout = settings.layoutDigest(documentID());
    auto& layouts = recordsLayoutsByVersion();
    QString storedLayout;
    {
        std::lock_guard lock(layouts.mutex);
        layouts.byVersion.insert(version, layout);
    }
    const QString stored = active->storedVersion();
    if (stored == version)
        return active; // the rows are this order's already: only the definition is new
    {
        std::lock_guard lock(layouts.mutex);
        storedLayout = layouts.byVersion.value(stored);
    }
    const QString activeName = recordsViewName();
    const QString prefix = activeName + u'~';
    const QString wanted = prefix + layout + u'~' + version;
    auto kept = db.existingView(wanted);
    // The rows in use are kept when this session knows them for an order of the same layout;
    // rows of another layout, or of one not known, would never be brought back.
    const bool keepActive = !stored.isEmpty() && !storedLayout.isEmpty() && storedLayout == layout;
    const QString keptName = prefix + storedLayout + u'~' + stored;
    QVError failure;
    if (keepActive || kept) {
        const bool ok = db.inTransaction(
            [&] {
                if (keepActive) {
                    if (const auto previous = db.existingView(keptName))
                        if (!previous->deleteView(&failure))
                            return false;
                    if (!active->rename(keptName, &failure))
                        return false;
                } else if (!active->deleteView(&failure)) {
                    return false;
                }
                return !kept || kept->rename(activeName, &failure);
            },
            &failure);
        if (!ok) {
            qWarning().noquote() << "Form: the order of" << documentID()
                                 << "could not be kept:" << failure.description();
            return nullptr;
        }
        std::lock_guard lock(m_atomicLock);
        m_keptRecordsOrderUse.removeAll(wanted);
        if (keepActive) {
            m_keptRecordsOrderUse.removeAll(keptName);
            m_keptRecordsOrderUse.append(keptName);
        }
    }
    pruneKeptRecordsOrders(db, layout);
    return kept ? kept : db.view(activeName);
}

void QVForm::pruneKeptRecordsOrders(docstore::Database& db, const QString& layout)
{
    const QString sameLayout = recordsViewName() + u'~' + layout + u'~';
    QStringList candidates;
    for (const QString& name : keptRecordsViewNames()) {
        if (name.startsWith(sameLayout)) {
            candidates.append(name);
        } else if (const auto view = db.existingView(name)) {
            // Made for other columns, totals, fields or another locale: never used again.
            view->deleteView();
        }
    }
    if (candidates.size() <= kKeptRecordsOrders)
        return;
    QStringList used;
    {
        std::lock_guard lock(m_atomicLock);
        used = m_keptRecordsOrderUse;
    }
    // Least recently used first; orders this session has not used yet are older than any.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&used](const QString& a, const QString& b) {
                         return used.indexOf(a) < used.indexOf(b);
                     });
    for (qsizetype i = 0; i < candidates.size() - kKeptRecordsOrders; ++i)
        if (const auto view = db.existingView(candidates[i]))
            view->deleteView();
}

std::optional<qint64> QVForm::recordCountFromQuery(QVError* error)
{
    auto query = recordsQuery(error);
    if (!query)
        return std::nullopt;
    query->setMapOnly(false);
    const auto rows = query->run(error);
    if (!rows)
        return std::nullopt;
    return rows->isEmpty() ? 0 : rows->first().value.toLongLong();
}

std::shared_ptr<QVFormEntry> QVForm::firstRecordInForm(QVError* error)
{
    auto query = recordsQuery(error);
    if (!query || !factory())
        return nullptr;
    query->setMapOnly(true);
    query->setLimit(1);
    const auto rows = query->run(error);
    if (!rows || rows->isEmpty() || rows->first().documentID.isEmpty())
        return nullptr;
    return QVFormEntry::recordForDocumentID(*factory(), rows->first().documentID);
}
