/*
 * Turns a field into a map of keys and values and back, and moves that map through the pasteboard
 * as bytes. A single table of keys drives both directions: archive() walks it to collect values,
 * and fromArchive() walks it again to fill a field it has first cleared. The pasteboard methods
 * are layers on top: mimeData() ends in archive(), and fromMimeData() ends in fromArchive(). The
 * two directions are not mirror images, since a linked form or linked field is written in full but
 * not read back.
 */
#include "legacystore/model/Field.h"

#include "legacystore/model/Form.h"
#include "legacystore/model/PickList.h"
#include "model/FieldType.h"
#include "model/QVPasteboardTypes.h"

#include <QtCore/QMimeData>

namespace legacy {

namespace {

// The kind decides what a missing value looks like in the archive. An Object without a value
// leaves its key out, while a Flag is written as false and an Integer as 0, so those two kinds of
// key are present in each archive written here.
enum class LegacyFieldArchiveKind
{
    Object,
    Flag,
    Integer,
};

// Key and property are held apart because one row needs it: "barcodeFillQuietZonde" in the archive
// is the property "barcodeFillQuietZone". Changing a key stops fromArchive() from finding that
// value in archives already written; changing a property redirects the value on both paths.
struct LegacyFieldArchiveEntry
{
    const char* key;      // the archive's key
    const char* property; // the property it holds
    LegacyFieldArchiveKind kind;
};

// The archive's keys in the order they are written. "barcodeFillQuietZonde" keeps the
// spelling older archives carry.
const LegacyFieldArchiveEntry kLegacyFieldArchiveEntries[] = {
    {"entityName", "entityName", LegacyFieldArchiveKind::Object},
    {"name", "name", LegacyFieldArchiveKind::Object},
    {"primaryKey", "primaryKey", LegacyFieldArchiveKind::Object},
    {"type", "type", LegacyFieldArchiveKind::Object},
    {"fieldType", "fieldType", LegacyFieldArchiveKind::Object},
    {"formId", "formId", LegacyFieldArchiveKind::Object},
    {"numberFormatter", "numberFormatter", LegacyFieldArchiveKind::Object},
    {"numberOfLines", "numberOfLines", LegacyFieldArchiveKind::Object},
    {"pickList", "pickList", LegacyFieldArchiveKind::Object},
    {"pickListId", "pickListId", LegacyFieldArchiveKind::Object},
    {"maximumValue", "maximumValue", LegacyFieldArchiveKind::Object},
    {"isLocked", "isLocked", LegacyFieldArchiveKind::Flag},
    {"isMasked", "isMasked", LegacyFieldArchiveKind::Flag},
    {"listViewPosition", "listViewPosition", LegacyFieldArchiveKind::Integer},
    {"sortOrder", "sortOrder", LegacyFieldArchiveKind::Object},
    {"dateCreated", "dateCreated", LegacyFieldArchiveKind::Object},
    {"dateModified", "dateModified", LegacyFieldArchiveKind::Object},
    {"defaultValue", "defaultValue", LegacyFieldArchiveKind::Object},
    {"decimalPlaces", "decimalPlaces", LegacyFieldArchiveKind::Integer},
    {"incrementAmount", "incrementAmount", LegacyFieldArchiveKind::Object},
    {"linkToFormId", "linkToFormId", LegacyFieldArchiveKind::Object},
    {"linkToForm", "linkToForm", LegacyFieldArchiveKind::Object},
    {"linkToFormType", "linkToFormType", LegacyFieldArchiveKind::Object},
    {"autoIncrement", "autoIncrement", LegacyFieldArchiveKind::Flag},
    {"autoCorrect", "autoCorrect", LegacyFieldArchiveKind::Flag},
    {"autoCaps", "autoCaps", LegacyFieldArchiveKind::Object},
    {"formula", "formula", LegacyFieldArchiveKind::Object},
    {"formulaReturnType", "formulaReturnType", LegacyFieldArchiveKind::Integer},
    {"showLabelOnListView", "showLabelOnListView", LegacyFieldArchiveKind::Flag},
    {"labelColour", "labelColour", LegacyFieldArchiveKind::Object},
    {"labelFont", "labelFont", LegacyFieldArchiveKind::Object},
    {"valueColour", "valueColour", LegacyFieldArchiveKind::Object},
    {"valueFont", "valueFont", LegacyFieldArchiveKind::Object},
    {"multiEnabled", "multiEnabled", LegacyFieldArchiveKind::Flag},
    {"linkToFieldId", "linkToFieldId", LegacyFieldArchiveKind::Object},
    {"linkToField", "linkToField", LegacyFieldArchiveKind::Object},
    {"photoWidth", "photoWidth", LegacyFieldArchiveKind::Object},
    {"shouldEmail", "shouldEmail", LegacyFieldArchiveKind::Flag},
    {"shouldPrint", "shouldPrint", LegacyFieldArchiveKind::Flag},
    {"shouldExport", "shouldExport", LegacyFieldArchiveKind::Flag},
    {"calcResult", "calcResult", LegacyFieldArchiveKind::Object},
    {"calcType", "calcType", LegacyFieldArchiveKind::Object},
    {"barcodeSymbology", "barcodeSymbology", LegacyFieldArchiveKind::Object},
    {"barcodeFillQuietZonde", "barcodeFillQuietZone", LegacyFieldArchiveKind::Flag},
    {"barcodeShowCaption", "barcodeShowCaption", LegacyFieldArchiveKind::Flag},
    {"barcodeShowCheckDigits", "barcodeShowCheckDigits", LegacyFieldArchiveKind::Flag},
    {"barcodeCaptionOverlap", "barcodeCaptionOverlap", LegacyFieldArchiveKind::Object},
    {"displayAsBarcode", "displayAsBarcode", LegacyFieldArchiveKind::Flag},
    {"currencyCode", "currencyCode", LegacyFieldArchiveKind::Object},
    {"dateStyle", "dateStyle", LegacyFieldArchiveKind::Integer},
    {"timeStyle", "timeStyle", LegacyFieldArchiveKind::Integer},
    {"previewMode", "previewMode", LegacyFieldArchiveKind::Object},
    {"columnName", "columnName", LegacyFieldArchiveKind::Object},
    {"keyboardType", "keyboardType", LegacyFieldArchiveKind::Integer},
    {"dateFormat", "dateFormat", LegacyFieldArchiveKind::Object},
    {"timeFormat", "timeFormat", LegacyFieldArchiveKind::Object},
};

// A stored 0 or false counts as a value here; only an invalid or null variant does not. An Object
// holding 0 is therefore written, not dropped.
bool legacyFieldHasValue(const QVariant& v)
{
    return v.isValid() && !v.isNull();
}

} // namespace

// Starts each archive with an empty set, so the guard against circular links lasts for one call
// and a second archive of the same field comes out complete again.
QVariantMap Field::archive()
{
    QSet<const Field*> fieldsBeingArchived;
    return archive(fieldsBeingArchived);
}

// The set is shared by the whole chain of linked fields and nothing is taken out of it. If A links
// to B and B links back to A, A's map holds B's map under "linkToField", and B's map has no
// "linkToField" key at all.
QVariantMap Field::archive(QSet<const Field*>& fieldsBeingArchived)
{
    // Must come before the loop, because the nested call made inside it tests the set. This also
    // covers a field that links to itself.
    fieldsBeingArchived.insert(this);
    QVariantMap result;
    for (const auto& entry : kLegacyFieldArchiveEntries) {
        const QString key = QString::fromLatin1(entry.key);
        const QString property = QString::fromLatin1(entry.property);
        QVariant v;
        if (property == u"entityName") {
            v = entityName();
        } else if (property == u"fieldType") {
            if (const auto catalogueEntry = fieldType())
                v = catalogueEntry->toArchive();
        } else if (property == u"pickList") {
            if (m_pickList)
                v = m_pickList->archive();
        } else if (property == u"linkToForm") {
            if (const auto linked = linkToForm())
                v = linked->archive();
        } else if (property == u"linkToField") {
            // A field already being written (two fields linking each other) is not nested
            // again: the archive would never end.
            if (const auto linked = linkToField(); linked && !fieldsBeingArchived.contains(linked.get()))
                v = linked->archive(fieldsBeingArchived);
        } else {
            // The remaining properties are read by name, so a table row needs a property name that
            // propertyValue() knows, and setValue() must know it too for reading.
            v = propertyValue(property);
        }
        // For a field with nothing set, "maximumValue" gets no key, "isLocked" becomes false and
        // "decimalPlaces" becomes 0. A reader can tell an unset Object from a set one, but not an
        // unset Integer from a stored 0.
        switch (entry.kind) {
        case LegacyFieldArchiveKind::Flag:
            result.insert(key, legacyFieldHasValue(v) && v.toBool());
            break;
        case LegacyFieldArchiveKind::Integer:
            result.insert(key, QVariant::fromValue<qlonglong>(v.toLongLong()));
            break;
        case LegacyFieldArchiveKind::Object:
            if (legacyFieldHasValue(v))
                result.insert(key, v);
            break;
        }
    }
    return result;
}

// Makes a new field on each call and never returns null: an empty map gives a field with its
// values cleared. Keys that the table does not list are ignored.
std::shared_ptr<Field> Field::fromArchive(const QVariantMap& archive)
{
    auto field = std::make_shared<Field>();
    // Reading starts from nothing: every property without a key is zero, off or none.
    for (const QString& attribute : field->attributeNames())
        field->setValue(attribute, QVariant());
    // Cleared by name in addition to the attributes above. "previousIsLocked" and "isSelected"
    // have no row in the table, so the loop below does not fill them again.
    for (const char* name : {"previousIsLocked", "isSelected", "shouldEmail", "shouldPrint",
                             "shouldExport"})
        field->setValue(QString::fromLatin1(name), QVariant());
    field->setValue(QStringLiteral("name"), QVariant());
    field->setValue(QStringLiteral("sortOrder"), QVariant());

    for (const auto& entry : kLegacyFieldArchiveEntries) {
        const QString key = QString::fromLatin1(entry.key);
        const QString property = QString::fromLatin1(entry.property);
        const auto it = archive.constFind(key);
        // "linkToFormId" and "linkToFieldId" have rows of their own and are restored, so a link
        // survives as a key even though the nested map is passed over.
        if (property == u"entityName" || property == u"linkToForm" || property == u"linkToField")
            continue; // the linked form is never read back; a linked field would not be held
        // Handled before the test for a missing key, so that setFieldType() is called either way,
        // with null when the archive has no entry.
        if (property == u"fieldType") {
            field->setFieldType(it == archive.constEnd() ? nullptr
                                                          : FieldType::fromArchive(*it));
            continue;
        }
        if (it == archive.constEnd())
            continue;
        // "pickListId" is the next row of the table, so a stored id is applied after the list has
        // been set. Swapping the two rows would reverse that.
        if (property == u"pickList") {
            field->setPickList(PickList::fromArchive(it->toMap()));
        } else if (property == u"primaryKey") {
            field->setPrimaryKey(it->toString());
        } else if (entry.kind == LegacyFieldArchiveKind::Flag) {
            field->setValue(property, it->toBool());
        } else if (entry.kind == LegacyFieldArchiveKind::Integer) {
            // Uses the same 64-bit type that archive() writes. Content that cannot be converted to
            // a number becomes 0.
            field->setValue(property, QVariant::fromValue<qlonglong>(it->toLongLong()));
        } else {
            field->setValue(property, *it);
        }
    }
    return field;
}

QByteArray Field::archivedData()
{
    return QVPasteboard::archivedDataWithRootObject(archive());
}

// Returns null both when the bytes cannot be unarchived and when their root is something other
// than a map. In the second case nothing is put into `error` here, so callers have to test the
// pointer.
std::shared_ptr<Field> Field::fromArchivedData(const QByteArray& data, QVError* error)
{
    const auto root = QVPasteboard::unarchivedRootObject(data, error);
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return nullptr;
    return fromArchive(root->toMap());
}

QStringList Field::writableTypesForPasteboard() const
{
    return {QVFieldProxyPasteboardType};
}

// A type other than the field's own gives empty bytes. The cast lets archiving change the field's
// cached state, so the call must not be made on an object that was itself declared const.
QByteArray Field::pasteboardPropertyListForType(const QString& type) const
{
    // Archiving may look up the linked form and make the column name, as the getters do.
    return type == QVFieldProxyPasteboardType ? const_cast<Field*>(this)->archivedData()
                                              : QByteArray();
}

QStringList Field::readableTypesForPasteboard()
{
    return {QVFieldProxyPasteboardType};
}

int Field::readingOptionsForType(const QString&)
{
    return 4; // the content is an archive from which the field is made
}

// The archive is made during this call, so later changes to the field do not reach the returned
// data. The caller owns the result.
std::unique_ptr<QMimeData> Field::mimeData()
{
    auto data = std::make_unique<QMimeData>();
    QVPasteboard::setData(*data, QVFieldProxyPasteboardType,
                          pasteboardPropertyListForType(QVFieldProxyPasteboardType));
    return data;
}

// Null means either that the type is absent or that its content could not be read; no error is
// passed on to tell the two apart.
std::shared_ptr<Field> Field::fromMimeData(const QMimeData& mimeData)
{
    if (!QVPasteboard::hasType(mimeData, QVFieldProxyPasteboardType))
        return nullptr;
    return fromArchivedData(QVPasteboard::data(mimeData, QVFieldProxyPasteboardType));
}

} // namespace legacy
