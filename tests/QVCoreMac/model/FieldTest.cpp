/*
 * Checks how field models take their defaults, derive values from their settings and keep or drop
 * state between the store and memory. The tests work on models made by the shared fixture and
 * compare two views of a field: what its accessors answer and what its stored document holds after
 * a save. Some write documents straight to the database, so that a model meets content it did not
 * write itself. Saving has to come before any look at the stored side, and document settings have
 * to be handed to a field before its collapsed state can be kept.
 */
#include "ModelFixture.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVPickList.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/DocstoreError.h"

#include <QtCore/QUrl>

namespace {

const QString kPhotoQuality = QStringLiteral("photoQuality");
const QString kPrintColumnWidth = QStringLiteral("printColumnWidth");
const QString kSortDirection = QStringLiteral("sortField1Direction");

} // namespace

// Runs each default through two checks, the live model and the document written by the save, so a
// default that exists only in memory fails as well.
TEST_F(ModelFixture, NewFieldDefaults)
{
    auto field = newModel<QVField>();
    ASSERT_TRUE(field);
    // Whole numbers are spelled as qlonglong and fractions as double, so each expected variant has
    // a definite type instead of whatever a bare literal would give.
    const QList<std::pair<const char*, QVariant>> defaults = {
        {"type", QStringLiteral("QVField")},
        {"name", QStringLiteral("New Field")},
        {"fieldType", QStringLiteral("text")},
        {"sortOrder", qlonglong(0)},
        {"autoIncrement", false},
        {"incrementAmount", 1.0},
        {"numberOfLines", qlonglong(5)},
        {"decimalPlaces", qlonglong(0)},
        {"listViewPosition", qlonglong(0)},
        {"sortField1Direction", QStringLiteral("asc")},
        {"multiEnabled", true},
        {"shouldExport", true},
        {"shouldEmail", true},
        {"shouldPrint", true},
        {"isPlainTextNote", false},
        {"autoCorrect", true},
        {"iconWidth", qlonglong(42)},
        {"photoWidth", qlonglong(0)},
        {"labelColour", QStringLiteral("0xFF4C4C4C")},
        {"formulaReturnType", qlonglong(0)},
        {"photoQuality", 1.0},
        {"printColumnWidth", qlonglong(80)},
        {"useAutoComplete", false},
        {"pickListColumns", qlonglong(1)},
    };
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    const QVariantMap written = stored(field->documentID());
    for (const auto& [key, expected] : defaults) {
        EXPECT_TRUE(sameValue(field->valueForKey(QString::fromLatin1(key)), expected)) << key;
        EXPECT_TRUE(sameValue(written.value(QString::fromLatin1(key)), expected))
            << key << " (stored)";
    }
    // Working state, never stored.
    EXPECT_TRUE(field->isSelected());
    EXPECT_FALSE(field->isFieldDeleted());
    EXPECT_FALSE(field->isCollapsed());
    // Reading these through the model would prove nothing about storage, so the written map is
    // searched for the keys themselves.
    EXPECT_FALSE(written.contains(QStringLiteral("isSelected")));
    EXPECT_FALSE(written.contains(QStringLiteral("previousIsLocked")));
}

// Loads two documents that differ in what they lack. The first has none of the three defaulted
// keys and must come out filled and waiting to be saved; the second has all three and must come
// out untouched.
TEST_F(ModelFixture, LoadedFieldFillsMissingKeysAndIsMarkedToSave)
{
    auto form = newModel<QVForm>();
    // The icon belongs to the form, and the field reaches it through its linkToForm value. It is
    // saved before the field is loaded, so that the lookup finds it.
    form->setAttachment(QStringLiteral("icon"), QStringLiteral("image/png"), "PNGDATA");
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // Written through the document and not through a model, because a new model would add the
    // defaults and leave no missing keys to test.
    ASSERT_TRUE(db->document(QStringLiteral("fld-old"))
                    ->putProperties({{QStringLiteral("type"), QStringLiteral("QVField")},
                                     {QStringLiteral("fieldType"), QStringLiteral("calc")},
                                     {QStringLiteral("formulaReturnType"), 2},
                                     {QStringLiteral("linkToForm"), form->documentID()}}));
    // The three values differ from the defaults 1.0, 80 and "asc", so this document counts as
    // complete although it has no fieldType.
    ASSERT_TRUE(db->document(QStringLiteral("fld-full"))
                    ->putProperties({{QStringLiteral("type"), QStringLiteral("QVField")},
                                     {kPhotoQuality, 0.5},
                                     {kPrintColumnWidth, 120},
                                     {kSortDirection, QStringLiteral("desc")}}));

    auto old = factory->modelForDocumentID<QVField>(QStringLiteral("fld-old"));
    ASSERT_TRUE(old);
    EXPECT_TRUE(sameValue(old->valueForKey(kPhotoQuality), 1.0));
    EXPECT_TRUE(sameValue(old->valueForKey(kPrintColumnWidth), qlonglong(80)));
    EXPECT_EQ(old->valueForKey(kSortDirection), QStringLiteral("asc"));
    EXPECT_EQ(old->linkToFormIconData(), QByteArray("PNGDATA"));
    // The suffix follows formulaReturnType: the stored 2 gives Date here, while the second
    // document has no such key and gives Number.
    EXPECT_EQ(old->formulaResultType(), QStringLiteral(" -> Date"));
    EXPECT_TRUE(old->isSelected());
    // The test has set nothing on this model, so the need to save can come only from the keys
    // filled in while loading.
    EXPECT_TRUE(old->needsSave());

    auto full = factory->modelForDocumentID<QVField>(QStringLiteral("fld-full"));
    ASSERT_TRUE(full);
    EXPECT_FALSE(full->needsSave()) << "nothing to fill";
    EXPECT_EQ(full->formulaResultType(), QStringLiteral(" -> Number"));

    // Saving all models carries the filled defaults into the old document. The icon data read
    // above is derived from the form, so it must not turn up among the stored keys.
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    const QVariantMap written = stored(QStringLiteral("fld-old"));
    EXPECT_TRUE(sameValue(written.value(kPhotoQuality), 1.0));
    EXPECT_TRUE(sameValue(written.value(kPrintColumnWidth), qlonglong(80)));
    EXPECT_EQ(written.value(kSortDirection), QStringLiteral("asc"));
    EXPECT_FALSE(written.contains(QStringLiteral("linkToFormIconData")));
}

// Drives one field through a table of formatter names, places and currency codes, and checks both
// the style number derived from the name and the finished text.
TEST_F(ModelFixture, FieldNumberFormatterFollowsStyleAndPlaces)
{
    // Grouping marks, the decimal sign and currency symbols depend on the locale, so the expected
    // texts hold only while it is pinned.
    qvtest::PinnedLocale locale(QStringLiteral("en_US"));
    auto field = newModel<QVField>();
    field->setFieldType(QStringLiteral("number"));
    struct Case
    {
        const char* formatter;
        unsigned style;
        qint64 places;
        const char* currency;
        QVariant number;
        const char* expected;
    };
    // Ties go to the even digit: 1234.5 with no places gives $1,234, and -5.125 with two gives
    // 5.12 in accounting brackets. The row with nineteen digits is above 2^53, where a double can
    // no longer hold each whole number, so it comes out right only if the integer is formatted
    // without passing through one.
    const Case cases[] = {
        {"none", 0, 2, "", 1234.5, "1234.5"},
        {"bytes", 0, 0, "", 1234.5, "1234"},
        {"hh:mm", 0, 1, "", qlonglong(90), "90"},
        {"decimal", 1, 2, "", 1234.5, "1,234.50"},
        {"decimal", 1, 0, "", qlonglong(1234567890123456789), "1,234,567,890,123,456,789"},
        {"currency", 2, 2, "EUR", 1234.5, "€1,234.50"},
        {"currency", 2, 0, "", 1234.5, "$1,234"},
        {"percent", 3, 2, "", 0.125, "12.50%"},
        {"scientific", 4, 2, "", 1234.5, "1.23E3"},
        {"scientific", 4, 2, "", 1000.0, "1E3"},
        {"spell", 5, 0, "", qlonglong(42), "forty-two"},
        {"ordinal", 6, 0, "", qlonglong(3), "3rd"},
        // Only currency, decimal and percent pad the fraction; a currency code alone sets the
        // symbol that locales without that currency write for it.
        {"currency-iso", 8, 2, "GBP", 2.5, "GBP\u00a02.5"},
        {"currency-plural", 9, 2, "EUR", 2.0, "2 euros"},
        {"currency-accounting", 10, 2, "USD", -5.125, "(US$5.12)"},
        {"unknown", 0, 2, "", 2.25, "2.25"},
    };
    for (const Case& c : cases) {
        // All three inputs are set on every pass because the field is shared by the rows; a
        // setting left from the row before would otherwise leak into the next text.
        field->setNumberFormatter(QString::fromLatin1(c.formatter));
        field->setDecimalPlaces(c.places);
        field->setCurrencyCode(QString::fromLatin1(c.currency));
        EXPECT_EQ(field->numberStyle(), c.style) << c.formatter;
        // The formatter is asked for again after the setters, so it has to reflect the current
        // settings and not those of an earlier row.
        EXPECT_EQ(field->fieldNumberFormatter().stringFromNumber(c.number),
                  QString::fromUtf8(c.expected))
            << c.formatter << " " << c.places;
    }
    // Reading is lenient, so text typed without grouping reads back.
    field->setNumberFormatter(QStringLiteral("decimal"));
    EXPECT_EQ(field->fieldNumberFormatter().numberFromString(QStringLiteral("1234.5")), 1234.5);
    // A number beyond a double's range has no stored form: it reads as none, so the field
    // keeps its value instead of being emptied.
    for (const char* tooLarge : {"1e400", "-1e400", "1E309"})
        for (const char* style : {"none", "decimal"}) {
            // The largest double is about 1.8e308, so 1E309 is just past the limit and also covers
            // the capital E. Both a plain and a grouping style have to refuse it.
            field->setNumberFormatter(QString::fromLatin1(style));
            EXPECT_EQ(field->fieldNumberFormatter().numberFromString(QString::fromLatin1(tooLarge)),
                      std::nullopt)
                << tooLarge << " " << style;
        }
    field->setNumberFormatter(QStringLiteral("decimal"));
    // A damaged count of places is bounded instead of asking for thousands of digits.
    field->setDecimalPlaces(1000000);
    // The decimal style pads the fraction, so without a bound 1.5 would become a text of about a
    // million characters.
    EXPECT_LT(field->fieldNumberFormatter().stringFromNumber(1.5).size(), 200);
}

// Covers properties that are computed from other stored settings: the date and boolean views of
// the default value, the colour, the export names and the barcode description.
TEST_F(ModelFixture, DerivedFieldProperties)
{
    auto field = newModel<QVField>();
    // "now" means the current moment only in date and time fields.
    field->setDefaultValue(QStringLiteral("now"));
    // The field is still of the default type, text, so "now" is just a word here.
    EXPECT_FALSE(field->currentDateDefaultValue());
    for (const char* type : {"date", "time", "date_time"}) {
        field->setFieldType(QString::fromLatin1(type));
        EXPECT_TRUE(field->currentDateDefaultValue()) << type;
    }
    // Switching off removes the stored default altogether, and switching on writes the word "now".
    // The field is a date_time field at this point, the last type set in the loop.
    field->setCurrentDateDefaultValue(false);
    EXPECT_FALSE(field->valueForKey(QStringLiteral("defaultValue")).isValid());
    field->setCurrentDateDefaultValue(true);
    EXPECT_EQ(field->defaultValue(), QStringLiteral("now"));

    // The boolean view shares the one text default with the other views: true is written as "1",
    // and reading accepts more spellings than writing produces, such as a leading space, capitals
    // or another non-zero digit.
    field->setBooleanDefaultValue(true);
    EXPECT_EQ(field->defaultValue(), QStringLiteral("1"));
    for (const auto& [text, truth] : QList<std::pair<const char*, bool>>{{" yes", true},
                                                                         {"True", true},
                                                                         {"7", true},
                                                                         {"0", false},
                                                                         {"no", false},
                                                                         {"", false}}) {
        field->setDefaultValue(QString::fromLatin1(text));
        EXPECT_EQ(field->booleanDefaultValue(), truth) << text;
    }

    // The default label colour 0xFF4C4C4C loses its first four characters, the prefix and the
    // leading FF, which leaves 4C4C4C.
    EXPECT_EQ(field->htmlColour(), QStringLiteral("4C4C4C"));
    field->setName(QStringLiteral("Place"));
    field->setFieldType(QStringLiteral("location"));
    // A location yields four tagged names, its three parts first and the whole value last. The
    // order matters because the lists are compared item by item; other types, like number below,
    // yield a single name.
    EXPECT_EQ(field->nameWithTag(),
              (QStringList{"Place<location_address>", "Place<location_latitude>",
                           "Place<location_longitude>", "Place<location>"}));
    field->setFieldType(QStringLiteral("number"));
    EXPECT_EQ(field->nameWithTag(), QStringList{"Place<number>"});
    EXPECT_TRUE(field->arePickListsSupported());
    EXPECT_TRUE(field->isMaskingSupported());
    field->switchToType(QStringLiteral("calc"));
    EXPECT_TRUE(field->isCalculationField());
    // Values are filed under the document ID and not under the name, so renaming a field does not
    // cut it off from them.
    EXPECT_EQ(field->valueKeyName(), field->documentID());

    // The barcode kind's description, or the stored text itself.
    for (const auto& [kind, description] :
         {std::pair{"QVQRCodeSymbology", "QR Code"}, {"QVCode128Symbology", "Code 128"},
          {"QVEAN13Symbology", "EAN-13"}, {"QVUPCASymbology", "UPC-A"}}) {
        field->setBarcodeSymbology(QString::fromLatin1(kind));
        EXPECT_EQ(field->barcodeName(), QString::fromLatin1(description)) << kind;
    }
    field->setBarcodeSymbology(QStringLiteral("NoSuchKind"));
    EXPECT_EQ(field->barcodeName(), QStringLiteral("NoSuchKind"));

    // Setting nothing for the pick-list columns means one; an unknown key is refused.
    ASSERT_TRUE(field->setValueForKey(QStringLiteral("pickListColumns"), 3));
    // The 3 set just before makes this meaningful: reading 1 afterwards shows a reset, not a
    // default that was never changed.
    ASSERT_TRUE(field->setValueForKey(QStringLiteral("pickListColumns"), QVariant()));
    EXPECT_EQ(field->valueForKey(QStringLiteral("pickListColumns")).toInt(), 1);
    QVError error;
    // A refusal shows twice, in the false result and in the error filled through the pointer.
    EXPECT_FALSE(field->setValueForKey(QStringLiteral("noSuchKey"), 1, &error));
    EXPECT_EQ(error.code(), docstore::kBadRequest);
}

// Collapses a section and an ordinary field in the same way, then loads both again to see which of
// them kept the state outside its own document.
TEST_F(ModelFixture, CollapsedStateOfSectionsLivesInTheDocumentSettings)
{
    auto defaults = std::make_shared<QVUserDefaults>(
        QUrl::fromLocalFile(temp.packagePath() + QStringLiteral("/DocumentProperties.plist")));
    auto section = newModel<QVField>();
    auto plain = newModel<QVField>();
    section->setFieldType(QStringLiteral("section"));
    for (const auto& field : {section, plain}) {
        // The settings have to be in place before the state is set, since that is where a section
        // writes it. Both fields answer true while they live, whether or not anything was written.
        field->setDocumentDefaults(defaults);
        field->setIsCollapsed(true);
        EXPECT_TRUE(field->isCollapsed());
    }
    EXPECT_TRUE(defaults->boolForKey(section->documentID() + QStringLiteral("-collapsed")));
    // The object is read here instead of the boolean, because a boolean cannot tell a missing key
    // from a stored false.
    EXPECT_FALSE(
        defaults->objectForKey(plain->documentID() + QStringLiteral("-collapsed")).isValid());
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    // Made again from the store: only the section remembers.
    const QString sectionID = section->documentID(), plainID = plain->documentID();
    section.reset();
    plain.reset();
    auto sectionAgain = factory->modelForDocumentID<QVField>(sectionID);
    auto plainAgain = factory->modelForDocumentID<QVField>(plainID);
    ASSERT_TRUE(sectionAgain && plainAgain);
    // The settings object is not part of the stored field, so each model made again needs it
    // before it can find its collapsed state.
    for (const auto& field : {sectionAgain, plainAgain})
        field->setDocumentDefaults(defaults);
    EXPECT_TRUE(sectionAgain->isCollapsed());
    EXPECT_FALSE(plainAgain->isCollapsed());
}

// Takes one field through every way its settings can change: setters, deletion of a linked model,
// discarding, and a revision written past the model. A setting kept from an earlier read must not
// survive any of them.
TEST_F(ModelFixture, FieldItemSettingsAreReadAgainAfterEveryChange)
{
    auto form = newModel<QVForm>();
    auto field = addField(form, QStringLiteral("text"), QStringLiteral("Name"));
    auto list = newModel<QVPickList>();
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // Each check reads every setting, so what is read next comes after they were kept.
    const auto expectSettings = [&](const char* when, const QString& name, const QString& type,
                                    bool masked, bool required,
                                    const std::shared_ptr<QVPickList>& pickList, bool hasForm) {
        SCOPED_TRACE(when);
        EXPECT_EQ(field->name(), name);
        EXPECT_EQ(field->fieldType(), type);
        EXPECT_EQ(field->isMasked(), masked);
        EXPECT_EQ(field->isRequired(), required);
        EXPECT_EQ(field->pickList(), pickList);
        EXPECT_EQ(field->hasFormOrTableField(), hasForm);
    };
    expectSettings("saved", QStringLiteral("Name"), QStringLiteral("text"), false, false, nullptr,
                   true);

    field->setName(QStringLiteral("Phone"));
    field->setFieldType(QStringLiteral("phone"));
    ASSERT_TRUE(field->setValueForKey(QStringLiteral("isMasked"), true));
    ASSERT_TRUE(field->setValueForKey(QStringLiteral("isRequired"), true));
    ASSERT_TRUE(field->setToOne(QStringLiteral("pickList"), list));
    // Clearing the form leaves the field with neither a form nor a table field, which is what
    // turns the last expectation to false.
    field->setForm(nullptr);
    expectSettings("changed", QStringLiteral("Phone"), QStringLiteral("phone"), true, true, list,
                   false);

    // Only the link to the deleted list drops out; the other changes, still unsaved, have to stay
    // as they are.
    ASSERT_TRUE(list->deleteDocument());
    expectSettings("its pick list deleted", QStringLiteral("Phone"), QStringLiteral("phone"), true,
                   true, nullptr, false);

    // Discarding goes back to the save made before the first check. The pick list was linked after
    // that save, so it does not return.
    field->discardChanges();
    expectSettings("changes discarded", QStringLiteral("Name"), QStringLiteral("text"), false, false,
                   nullptr, true);

    // Starts from the stored properties, so keys that are not altered here are carried into the
    // new revision.
    QVariantMap elsewhere = stored(field->documentID());
    elsewhere.insert(QStringLiteral("name"), QStringLiteral("Elsewhere"));
    elsewhere.insert(QStringLiteral("isRequired"), true);
    elsewhere.remove(QStringLiteral("form"));
    // The form is gone from this revision, so a true answer now rests on the table field alone. No
    // document with that ID is created in this test.
    elsewhere.insert(QStringLiteral("tableField"), QStringLiteral("fld-table"));
    // Names the current revision as the one this edit builds on.
    elsewhere.insert(QStringLiteral("_rev"), db->document(field->documentID())->currentRevisionID());
    ASSERT_TRUE(db->document(field->documentID())->putProperties(elsewhere));
    expectSettings("a revision written elsewhere", QStringLiteral("Elsewhere"), QStringLiteral("text"),
                   false, true, nullptr, true);

    // A pick list not found yet is looked for again: it may be stored later.
    ASSERT_TRUE(db->document(QStringLiteral("fld-listed"))
                    ->putProperties({{QStringLiteral("type"), QStringLiteral("QVField")},
                                     {QStringLiteral("fieldType"), QStringLiteral("text")},
                                     {QStringLiteral("pickList"), QStringLiteral("pkl-later")}}));
    const auto listed = factory->modelForDocumentID<QVField>(QStringLiteral("fld-listed"));
    ASSERT_TRUE(listed);
    // This first read happens while the list does not exist. Keeping its empty result would make
    // the same call fail below, after the list has been stored.
    EXPECT_FALSE(listed->pickList());
    EXPECT_FALSE(listed->hasFormOrTableField());
    ASSERT_TRUE(db->document(QStringLiteral("pkl-later"))
                    ->putProperties({{QStringLiteral("type"), QStringLiteral("QVPickList")}}));
    const auto later = listed->pickList();
    ASSERT_TRUE(later);
    EXPECT_EQ(later->documentID(), u"pkl-later");
}
