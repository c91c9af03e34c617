/*
 * Builds legacy::Field objects in memory, without opening a database, and pins what they report,
 * copy and archive. Settings mostly go in through the string-keyed setValue and are read back
 * through typed accessors, so the tests show which results are stored and which are worked out on
 * reading. A field passes its settings on in two ways: property copying leaves its identity
 * behind, while the archive keeps it. Collapsed state is shared between objects with the same
 * primary key, so the test that sets it also clears it.
 */
#include "legacystore/model/Field.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormsController.h"
#include "legacystore/model/PickList.h"
#include "legacystore/store/DBUtils.h"
#include "support/LegacyModelStore.h"

#include "model/FieldType.h"
#include "model/QVPasteboardTypes.h"
#include "utilities/SQLiteDatabase.h"

#include <QtCore/QMimeData>

#include <gtest/gtest.h>

namespace {

using legacy::Field;

TEST(LegacyFieldDefaultsTest, NewFieldHasTheDefaultsAndDerivedValues)
{
    auto field = std::make_shared<Field>();
    EXPECT_EQ(field->entityName(), u"Field");
    EXPECT_EQ(field->name(), u"New Field");
    EXPECT_EQ(field->type(), u"text");
    const QVariantMap expected = {
        {"autoIncrement", false}, {"incrementAmount", 1.0},   {"numberOfLines", 5},
        {"previousIsLocked", false}, {"decimalPlaces", 0},    {"listViewPosition", 0},
        {"isSelected", true},     {"multiEnabled", false},    {"shouldExport", true},
        {"shouldEmail", true},    {"shouldPrint", true},      {"isDeleted", 0},
        {"autoCorrect", true},    {"formulaReturnType", 0},   {"sortOrder", 0},
    };
    // Comparing as text lets a stored number differ in type from the table: 1.0 and 1 both read as
    // "1". A boolean still differs from a number, since false reads as "false" and not "0".
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        EXPECT_EQ(field->value(it.key()).toString(), it.value().toString()) << it.key().toStdString();
    EXPECT_TRUE(field->isNewObject());
    EXPECT_TRUE(field->primaryKey().isEmpty());
    EXPECT_FALSE(field->pickList());
    EXPECT_EQ(field->iconWidth(), 42);
    EXPECT_EQ(field->labelColour(), u"0xFF4C4C4C");
    EXPECT_EQ(field->jsonParameterName(), u"new_field");
    // The parameter name is worked out from the field's name on reading, "New Field" giving
    // "new_field", and is not written back, so the raw setting stays unset.
    EXPECT_FALSE(field->value(QStringLiteral("jsonParameterName")).isValid());
}

TEST(LegacyFieldDisplayTest, DerivedPropertiesFollowTheirSettings)
{
    auto field = std::make_shared<Field>();
    // A null name is turned into an empty string that is not null, so callers need not tell the
    // two apart.
    field->setName(QString());
    EXPECT_TRUE(field->name().isEmpty());
    EXPECT_FALSE(field->name().isNull());

    // A width of zero counts as not set and gives 42. Unlike the parameter name, this fallback
    // also shows through the generic value().
    field->setValue(QStringLiteral("iconWidth"), 0);
    EXPECT_EQ(field->iconWidth(), 42);
    EXPECT_EQ(field->value(QStringLiteral("iconWidth")).toLongLong(), 42);

    // The HTML colour drops the 0x and the two alpha digits: 0x80FF8800 becomes FF8800. An empty
    // label colour falls back to the default before the conversion.
    field->setLabelColour(QString());
    EXPECT_EQ(field->htmlColour(), u"4C4C4C");
    field->setLabelColour(QStringLiteral("0x80FF8800"));
    EXPECT_EQ(field->htmlColour(), u"FF8800");

    const QList<std::pair<QString, unsigned>> styles = {
        {"currency", 2}, {"decimal", 1}, {"percent", 3}, {"scientific", 4},
        {"spell", 5},    {"hour-min", 0}, {"", 0}};
    // One field is reused for the whole list, so the cached formatter has to follow each change of
    // style. A stale one would still carry the code of the style before. A name that is not a
    // number style, such as "hour-min", gives 0.
    for (const auto& [style, code] : styles) {
        field->setValue(QStringLiteral("numberFormatter"), style);
        EXPECT_EQ(field->numberStyle(), code) << style.toStdString();
        EXPECT_EQ(field->cachedNumberFormatter().numberStyle, code);
    }

    // Both styles cap the fraction at decimalPlaces, so 1.23456 becomes 1.23. Currency also uses
    // it as the minimum, while decimal has a minimum of 0 and needs no padding.
    for (const QString& style : {QStringLiteral("currency"), QStringLiteral("decimal")}) {
        auto priced = std::make_shared<Field>();
        priced->setValue(QStringLiteral("decimalPlaces"), 2);
        priced->setValue(QStringLiteral("numberFormatter"), style);
        const auto& formatter = priced->fieldNumberFormatter();
        EXPECT_EQ(formatter.maximumFractionDigits, 2);
        EXPECT_EQ(formatter.minimumFractionDigits, style == u"currency" ? 2 : 0);
        EXPECT_EQ(formatter.stringFromNumber(1.23456), u"1.23");
    }

    // The text "now" means the current date on a date field but is plain text on a text field.
    // Changing the type alone is enough to change the answer.
    field->setValue(QStringLiteral("defaultValue"), QStringLiteral("now"));
    EXPECT_FALSE(field->currentDateDefaultValue()); // a text field
    field->setType(QStringLiteral("date"));
    EXPECT_TRUE(field->currentDateDefaultValue());
    // Switching the current date off removes the stored default altogether; no empty text is left
    // behind.
    field->setCurrentDateDefaultValue(false);
    EXPECT_FALSE(field->value(QStringLiteral("defaultValue")).isValid());

    const QList<std::pair<QString, bool>> flags = {
        {"1", true}, {"0", false}, {"YES", true}, {"true", true}, {" 007", true}, {"no", false}, {"", false}};
    // Leading spaces and zeros are passed over, so " 007" is true because of its 7, while "0" is
    // false. The field is still a date here, so the reading does not depend on a check mark type.
    for (const auto& [text, expected] : flags) {
        field->setValue(QStringLiteral("defaultValue"), text);
        EXPECT_EQ(field->booleanDefaultValue(), expected) << text.toStdString();
    }

    field->setValue(QStringLiteral("autoCaps"), QStringLiteral("all"));
    EXPECT_EQ(field->autoCapsLabel(), u"All Characters");
    // The document id is the primary key without its hyphens, after "fld-". The same key is used
    // again below for the collapsed state.
    field->setPrimaryKey(QStringLiteral("AB-12-CD"));
    EXPECT_EQ(field->fieldDocID(), u"fld-AB12CD");

    field->setName(QStringLiteral("Place"));
    field->setType(QStringLiteral("location"));
    // A location expands to its three parts followed by the whole, in this order; a number gives a
    // single tag.
    EXPECT_EQ(field->nameWithTag(),
              (QStringList{"Place<location_address>", "Place<location_latitude>",
                           "Place<location_longitude>", "Place<location>"}));
    field->setName(QStringLiteral("Price"));
    field->setType(QStringLiteral("number"));
    EXPECT_EQ(field->nameWithTag(), QStringList{"Price<number>"});

    field->setPickListId(QStringLiteral("L"));
    // Clearing the list must clear its id too, even though no list object was ever attached, or
    // the field would go on pointing at "L".
    field->setPickList(nullptr);
    EXPECT_TRUE(field->pickListId().isEmpty());

    field->setIsCollapsed(true);
    auto sameKey = std::make_shared<Field>();
    sameKey->setPrimaryKey(QStringLiteral("AB-12-CD"));
    // A second object that shares nothing but the key sees the collapsed state, so the state
    // belongs to the key and not to the object. It is reset afterwards because it could otherwise
    // reach another field with this key.
    EXPECT_TRUE(sameKey->isCollapsed());
    sameKey->setIsCollapsed(false);
}

TEST(LegacyFieldDisplayTest, ColumnNamesRememberTheNameBeforeTheLast)
{
    auto field = std::make_shared<Field>();
    field->setColumnName(QStringLiteral("A"));
    // With no earlier name, the first one counts as its own predecessor. After that the history is
    // one step deep: setting C leaves B as the previous name and A is forgotten.
    EXPECT_EQ(field->previousColumnName(), u"A");
    field->setColumnName(QStringLiteral("B"));
    EXPECT_EQ(field->previousColumnName(), u"A");
    EXPECT_EQ(field->columnName(), u"B");
    field->setColumnName(QStringLiteral("C"));
    EXPECT_EQ(field->previousColumnName(), u"B");

    // Made from the name, unique among the form's field names (its own included).
    auto form = std::make_shared<legacy::Form>();
    auto first = std::make_shared<Field>();
    first->setName(QStringLiteral("Due Date"));
    auto second = std::make_shared<Field>();
    second->setName(QStringLiteral("Notes"));
    form->setFields({first, second});
    first->setForm(form);
    // The name is lowercased, its space becomes an underscore and "qv_" goes in front. The field's
    // own name is already in the form's list, which is why the suffix _1 appears even without a
    // second "Due Date".
    EXPECT_EQ(first->columnName(), u"qv_due_date_1");
    EXPECT_EQ(first->previousColumnName(), u"qv_due_date_1");
}

TEST(LegacyFieldDisplayTest, BarcodeNamesComeFromTheBarcodeLibraryOrFallBackToTheText)
{
    const QList<std::pair<QString, QString>> names = {
        {"Code128", "CODE128"},
        {"XYCode128Barcode", "CODE128"},
        {"code-39", "CODE39"},
        {"Mystery Bars", "Mystery Bars"},
        {"", ""},
    };
    // Matching ignores case, punctuation and surrounding text, so "XYCode128Barcode" still finds
    // CODE128. A name with no match comes back unchanged.
    for (const auto& [symbology, expected] : names)
        EXPECT_EQ(Field::barcodeNameForSymbology(symbology), expected) << symbology.toStdString();
}

TEST(LegacyFieldCopyTest, UpdatingPropertiesCopiesExactlyTheListedSettings)
{
    auto source = std::make_shared<Field>();
    auto target = std::make_shared<Field>();
    int n = 0;
    const QStringList notCopied = {"formId", "linkToFieldId", "incrementAmount", "iconWidth",
                                   "jsonParameterName", "showLabelOnListView", "rowIndex",
                                   "sectionIndex", "printColumnWidth", "printColumnHidden",
                                   "printColumnOrder", "isSelected", "isNewField"};
    // Numbered values (v1, v2 and so on) make a setting copied to the wrong key show up. The
    // barcode name is left out because it follows from the symbology set below.
    for (const QString& key : Field::updatedPropertyKeys() + notCopied) {
        if (key != u"linkToForm" && key != u"barcodeName")
            source->setValue(key, QStringLiteral("v%1").arg(++n));
    }
    source->setValue(QStringLiteral("barcodeSymbology"), QStringLiteral("Code128"));
    source->setLabelColour(QString());
    // The target has defaults of its own, such as an icon width of 42, so not being copied means
    // unchanged rather than empty. The snapshot must be taken before the copy.
    const QVariantMap before = [&] {
        QVariantMap map;
        for (const QString& key : notCopied)
            map.insert(key, target->value(key));
        return map;
    }();

    source->updatePropertiesForField(*target);
    for (const QString& key : Field::updatedPropertyKeys()) {
        if (key == u"linkToForm")
            continue;
        EXPECT_EQ(target->propertyValue(key), source->propertyValue(key)) << key.toStdString();
    }
    // The source's colour was emptied, so what arrives is the default it reports in its place.
    EXPECT_EQ(target->value(QStringLiteral("labelColour")).toString(), u"0xFF4C4C4C");
    EXPECT_EQ(target->value(QStringLiteral("barcodeName")).toString(), u"CODE128");
    EXPECT_EQ(target->previousColumnName(), source->columnName());
    for (const QString& key : notCopied)
        EXPECT_EQ(target->value(key), before.value(key)) << key.toStdString();
    EXPECT_TRUE(target->primaryKey().isEmpty());

    // A duplicate has the settings but neither a key nor a form; the caller has to give it both.
    const auto duplicate = source->duplicateField();
    EXPECT_EQ(duplicate->name(), source->name());
    EXPECT_TRUE(duplicate->primaryKey().isEmpty());
    EXPECT_FALSE(duplicate->form());
}

TEST(LegacyFieldArchiveTest, ArchiveRoundTripsThroughThePasteboard)
{
    auto field = std::make_shared<Field>();
    field->setPrimaryKey(QStringLiteral("F-1"));
    field->setName(QStringLiteral("Size"));
    field->setType(QStringLiteral("number"));
    field->setFormId(QStringLiteral("FORM-9"));
    field->setIsLocked(true);
    field->setValue(QStringLiteral("decimalPlaces"), 3);
    field->setValue(QStringLiteral("barcodeFillQuietZone"), true);
    field->setValue(QStringLiteral("linkToFormDeleteRule"), QStringLiteral("cascade"));
    field->setValue(QStringLiteral("linkToFormId"), QStringLiteral("FORM-2"));
    field->setValue(QStringLiteral("dateFormat"), QStringLiteral("yyyy"));
    field->setColumnName(QStringLiteral("qv_size"));
    auto list = std::make_shared<legacy::PickList>();
    list->setPrimaryKey(QStringLiteral("L-1"));
    list->setName(QStringLiteral("Sizes"));
    field->setPickList(list);

    const QVariantMap archive = field->archive();
    // The archive spells this key with an extra d, and reading maps it back to the property.
    // Writer and reader must keep the same spelling or the setting is lost.
    EXPECT_TRUE(archive.value(QStringLiteral("barcodeFillQuietZonde")).toBool());
    EXPECT_FALSE(archive.contains(QStringLiteral("barcodeFillQuietZone")));
    EXPECT_EQ(archive.value(QStringLiteral("labelColour")).toString(), u"0xFF4C4C4C");

    // Releasing the pointer hands the data over to the caller, and the unique_ptr on the next line
    // takes up that ownership.
    QMimeData* raw = field->mimeData().release();
    std::unique_ptr<QMimeData> mime(raw);
    EXPECT_EQ(QVPasteboard::types(*mime), QStringList{QVFieldProxyPasteboardType});
    EXPECT_TRUE(field->pasteboardPropertyListForType(QStringLiteral("public.data")).isEmpty());
    const auto back = Field::fromMimeData(*mime);
    ASSERT_TRUE(back);
    // Key and form id survive here, unlike in duplicateField: the archive stands for the same
    // field, not for a new one.
    EXPECT_EQ(back->primaryKey(), u"F-1");
    EXPECT_EQ(back->name(), u"Size");
    EXPECT_EQ(back->type(), u"number");
    EXPECT_EQ(back->formId(), u"FORM-9");
    EXPECT_TRUE(back->isLocked());
    EXPECT_EQ(back->decimalPlaces(), 3);
    EXPECT_TRUE(back->value(QStringLiteral("barcodeFillQuietZone")).toBool());
    EXPECT_EQ(back->value(QStringLiteral("dateFormat")).toString(), u"yyyy");
    EXPECT_EQ(back->columnName(), u"qv_size");
    // Restoring a column name does not record it as the previous one, as setColumnName would.
    EXPECT_TRUE(back->previousColumnName().isEmpty());
    // The pick list travels inside the archive, so its name is there without a lookup by id.
    ASSERT_TRUE(back->pickList());
    EXPECT_EQ(back->pickList()->name(), u"Sizes");
    EXPECT_EQ(back->pickListId(), u"L-1");
    // Keys the archive does not carry come back empty or off.
    EXPECT_FALSE(back->value(QStringLiteral("linkToFormDeleteRule")).isValid());
    // A new field starts out selected, so the off value shows that reading an archive does not
    // keep the constructor's default for a missing key.
    EXPECT_FALSE(back->value(QStringLiteral("isSelected")).toBool());
    EXPECT_EQ(back->linkToFormId(), u"FORM-2");

    // A field type entry missing from the archive leaves no type.
    QVariantMap withoutType = archive;
    withoutType.remove(QStringLiteral("fieldType"));
    // The type is empty here and does not fall back to the "text" of a new field.
    EXPECT_TRUE(Field::fromArchive(withoutType)->type().isEmpty());

    QMimeData other;
    other.setText(QStringLiteral("plain"));
    // Data without the field's own pasteboard type gives no field at all.
    EXPECT_FALSE(Field::fromMimeData(other));
}

} // namespace
