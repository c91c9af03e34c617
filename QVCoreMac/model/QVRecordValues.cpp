#include "model/QVRecordValues.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "utilities/Utilities+Identifiers.h"
#include "utilities/Utilities.h"

#include "docstore/CanonicalJSON.h"
#include "docstore/Database.h"
#include "docstore/View.h"
#include "foundation/QVError.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QVariantMap>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

const QString kRecordValuesValues = QStringLiteral("values");
const QString kRecordValuesCreated = QStringLiteral("dateCreated");
const QString kRecordValuesModified = QStringLiteral("dateModified");
const QString kRecordValuesColour = QStringLiteral("recordColourHex");
const QString kRecordValuesParent = QStringLiteral("parentRecord");

// The record's own properties a row holds, each under a one-letter name; field values are
// under their slot's number, so no name of a row can be taken for another.
struct RecordValuesProperty
{
    const QString& name;
    QString shortName;
};

const QList<RecordValuesProperty>& recordValuesProperties()
{
    static const QList<RecordValuesProperty> properties{
        {kRecordValuesCreated, QStringLiteral("c")},
        {kRecordValuesModified, QStringLiteral("m")},
        {kRecordValuesColour, QStringLiteral("h")},
        {kRecordValuesParent, QStringLiteral("p")},
    };
    return properties;
}

// The slots of one definition of the table: the form's field identifiers in sorted order (so
// a change of the fields' order keeps the rows), each at its position.
struct RecordValuesSlots
{
    QStringList fieldIDs;
    QHash<QString, QString> slotByFieldID;
    QHash<QString, QString> fieldIDBySlot;
};

// The member of a row naming, comma-separated, the slots whose texts were too long to copy.
const QString kRecordValuesLeftOut = QStringLiteral("x");
// Texts longer than this stay only in their record: a row is a copy of the record's values,
// and a pasted or imported text of hundreds of millions of characters would be copied,
// encoded and written once more each time the record changes.
constexpr qsizetype kRecordValuesLongText = 64 * 1024;
// A text is read from the record only as far as telling it is too long: this many bytes of
// UTF-8 hold more than kRecordValuesLongText UTF-16 units whatever the characters (at most
// three bytes make one unit), and every text that is kept is shorter than this.
constexpr qsizetype kRecordValuesDecodedBytes = 4 * kRecordValuesLongText;

// The table's map: every record of the form gets one row, whatever it holds.
struct RecordValuesMap
{
    std::shared_ptr<const RecordValuesSlots> fieldSlots;

    void operator()(const QVariantMap& document, const docstore::EmitFunction& emitRow) const
    {
        QVariantMap row;
        for (const auto& property : recordValuesProperties()) {
            const auto found = document.constFind(property.name);
            if (found != document.cend())
                row.insert(property.shortName, *found);
        }
        QStringList leftOut;
        const QVariantMap values = document.value(kRecordValuesValues).toMap();
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            const auto slot = fieldSlots->slotByFieldID.constFind(it.key());
            if (slot == fieldSlots->slotByFieldID.cend())
                continue;
            if (it->typeId() == QMetaType::QString && it->toString().size() > kRecordValuesLongText)
                leftOut.append(*slot);
            else
                row.insert(*slot, it.value());
        }
        if (!leftOut.isEmpty())
            row.insert(kRecordValuesLeftOut, leftOut.join(u','));
        emitRow(QVariant::fromValue(nullptr), row);
    }
};

// Turns a row back into the record properties a target's map reads. The slots are those of
// the table's current definition: a row is only ever read from a table current under it.
struct RecordValuesDecoder
{
    std::shared_ptr<docstore::View> table;
    QStringList wantedFieldIDs;
    bool allValues = false;
    QStringList wantedProperties;
    std::function<bool(const QVariantMap&)> keeps;
    QVRecordValues::StoredValuesTest storedTest;

    mutable const RecordValuesSlots* decodedFor = nullptr;
    mutable std::shared_ptr<const RecordValuesSlots> keptSlots;
    mutable docstore::CanonicalJSON::KeySelection selection;
    mutable QHash<QString, QString> nameByShortName;
    mutable QList<QByteArray> storedTestSlots;
    mutable QList<docstore::CanonicalJSON::RawValue> storedTestValues;
    mutable QSet<QByteArray> readSlots; // the slots decoded or tested

    std::optional<QVariantMap> operator()(const QByteArray& json) const
    {
        const auto* map = table->mapFunction().target<RecordValuesMap>();
        if (!map || !map->fieldSlots)
            return {};
        if (map->fieldSlots.get() != decodedFor)
            prepare(map->fieldSlots);
        // A row without a text this build reads or tests: the record itself is read instead.
        docstore::CanonicalJSON::RawValue leftOut;
        docstore::CanonicalJSON::rawMembersAt(json, {}, {kRecordValuesLeftOut.toUtf8()}, &leftOut);
        if (leftOut.status != docstore::CanonicalJSON::RawValue::Absent && readsAnyOf(leftOut))
            return QVariantMap{{docstore::View::kReadDocumentBody, true}};
        if (storedTest.test && !storedTestSlots.isEmpty()) {
            if (storedTest.valueTest) {
                const std::function<bool(qsizetype)> found = [this](qsizetype field) {
                    return storedTest.valueTest(field, storedTestValues.at(field));
                };
                if (!docstore::CanonicalJSON::rawMembersAt(json, {}, storedTestSlots,
                                                           storedTestValues.data(), found))
                    return std::nullopt;
            } else {
                docstore::CanonicalJSON::rawMembersAt(json, {}, storedTestSlots,
                                                      storedTestValues.data());
            }
            if (!storedTest.test(storedTestValues.constData()))
                return std::nullopt;
        }
        const QVariantMap row = docstore::CanonicalJSON::decodeMap(json, selection);
        QVariantMap document;
        QVariantMap values;
        for (auto it = row.cbegin(); it != row.cend(); ++it) {
            if (const auto field = keptSlots->fieldIDBySlot.constFind(it.key());
                field != keptSlots->fieldIDBySlot.cend())
                values.insert(*field, it.value());
            else if (const auto name = nameByShortName.constFind(it.key());
                     name != nameByShortName.cend())
                document.insert(*name, it.value());
        }
        document.insert(kRecordValuesValues, values);
        if (keeps && !keeps(document))
            return std::nullopt;
        return document;
    }

    // Whether a slot named in `leftOut` (when it cannot be read: any) is one this decoder
    // reads or tests.
    bool readsAnyOf(const docstore::CanonicalJSON::RawValue& leftOut) const
    {
        const QByteArrayView text = leftOut.text;
        if (leftOut.status != docstore::CanonicalJSON::RawValue::Found || text.size() < 2 ||
            !text.startsWith('"') || !text.endsWith('"'))
            return true;
        const QList<QByteArray> named = text.sliced(1, text.size() - 2).toByteArray().split(',');
        return std::any_of(named.cbegin(), named.cend(),
                           [this](const QByteArray& slot) { return readSlots.contains(slot); });
    }

    void prepare(const std::shared_ptr<const RecordValuesSlots>& fieldSlots) const
    {
        keptSlots = fieldSlots;
        decodedFor = fieldSlots.get();
        QStringList members;
        nameByShortName.clear();
        for (const auto& property : recordValuesProperties()) {
            if (!wantedProperties.contains(property.name))
                continue;
            members.append(property.shortName);
            nameByShortName.insert(property.shortName, property.name);
        }
        if (allValues) {
            for (const QString& slot : std::as_const(fieldSlots->slotByFieldID))
                members.append(slot);
        } else {
            for (const QString& id : wantedFieldIDs)
                if (const auto slot = fieldSlots->slotByFieldID.constFind(id);
                    slot != fieldSlots->slotByFieldID.cend())
                    members.append(*slot);
        }
        selection = docstore::CanonicalJSON::KeySelection(members);
        storedTestSlots.clear();
        for (const QString& id : storedTest.fieldIDs) {
            // A value of no field of the form is in no row: no member is named "".
            const auto slot = fieldSlots->slotByFieldID.constFind(id);
            storedTestSlots.append(slot != fieldSlots->slotByFieldID.cend() ? slot->toUtf8()
                                                                            : QByteArray());
        }
        storedTestValues.resize(storedTestSlots.size());
        readSlots.clear();
        for (const QString& member : std::as_const(members))
            if (keptSlots->fieldIDBySlot.contains(member))
                readSlots.insert(member.toUtf8());
        for (const QByteArray& slot : std::as_const(storedTestSlots))
            if (!slot.isEmpty())
                readSlots.insert(slot);
    }
};

} // namespace

QString QVRecordValues::viewName(const QString& formID)
{
    return QStringLiteral("values-") + formID;
}

std::shared_ptr<docstore::View> QVRecordValues::view(QVForm& form, QVError* error)
{
    const auto db = form.database();
    if (!db) {
        QVError::set(error, QStringLiteral("QVRecordValues"), 500,
                     QStringLiteral("The form has no database."));
        return nullptr;
    }
    auto table = db->view(viewName(form.documentID()), error);
    if (!table)
        return nullptr;
    QStringList fieldIDs;
    for (const auto& field : form.fields())
        if (field && !field->documentID().isEmpty())
            fieldIDs.append(field->documentID());
    std::sort(fieldIDs.begin(), fieldIDs.end());
    fieldIDs.removeDuplicates();
    if (const auto* map = table->mapFunction().target<RecordValuesMap>();
        map && map->fieldSlots && map->fieldSlots->fieldIDs == fieldIDs &&
        table->documentType() == form.documentID())
        return table;
    auto fieldSlots = std::make_shared<RecordValuesSlots>();
    fieldSlots->fieldIDs = fieldIDs;
    for (qsizetype i = 0; i < fieldIDs.size(); ++i) {
        const QString slot = QString::number(i);
        fieldSlots->slotByFieldID.insert(fieldIDs[i], slot);
        fieldSlots->fieldIDBySlot.insert(slot, fieldIDs[i]);
    }
    table->setDocumentType(form.documentID());
    table->setDecodedKeyPaths({kRecordValuesCreated, kRecordValuesModified, kRecordValuesColour,
                               kRecordValuesParent, kRecordValuesValues});
    table->setDecodedTextLimit(kRecordValuesDecodedBytes);
    // The row's shape first: another shape is another table.
    const QString version =
        Utilities::stringToSHA1(QStringLiteral("row:2\x1f") + form.documentID() + u'\x1f' +
                                fieldIDs.join(u','));
    table->setMap(RecordValuesMap{std::move(fieldSlots)}, version);
    return table;
}

namespace {

// A decoder of the form's table for `decodedKeyPaths`; one without a table when the table
// cannot give them.
RecordValuesDecoder recordValuesDecoder(QVForm& form, const QStringList& decodedKeyPaths)
{
    RecordValuesDecoder decoder;
    bool holds = !decodedKeyPaths.isEmpty();
    for (const QString& path : decodedKeyPaths) {
        if (path == kRecordValuesValues) {
            decoder.allValues = true;
        } else if (path.startsWith(kRecordValuesValues + u'.')) {
            const QString id = path.mid(kRecordValuesValues.size() + 1);
            if (id.contains(u'.'))
                decoder.allValues = true; // a step into a value: the whole value is there
            decoder.wantedFieldIDs.append(id.section(u'.', 0, 0));
        } else if (std::any_of(recordValuesProperties().cbegin(), recordValuesProperties().cend(),
                               [&](const RecordValuesProperty& p) { return p.name == path; })) {
            decoder.wantedProperties.append(path);
        } else {
            holds = false;
        }
    }
    decoder.table = holds ? QVRecordValues::view(form) : nullptr;
    if (const auto* map = decoder.table ? decoder.table->mapFunction().target<RecordValuesMap>()
                                        : nullptr)
        for (const QString& id : std::as_const(decoder.wantedFieldIDs))
            if (!map->fieldSlots->slotByFieldID.contains(id))
                decoder.table.reset(); // a value of no field of the form: only records hold it
    return decoder;
}

} // namespace

bool QVRecordValues::attach(docstore::View& target, QVForm& form, const QStringList& decodedKeyPaths,
                            std::function<bool(const QVariantMap& record)> keeps,
                            StoredValuesTest storedTest)
{
    RecordValuesDecoder decoder = recordValuesDecoder(form, decodedKeyPaths);
    decoder.keeps = std::move(keeps);
    decoder.storedTest = std::move(storedTest);
    if (!decoder.table) {
        target.setSourceView(nullptr, {});
        return false;
    }
    auto table = decoder.table;
    target.setSourceView(std::move(table), std::move(decoder));
    return true;
}
