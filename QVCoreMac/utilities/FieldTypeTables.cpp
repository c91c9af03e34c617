/*
 * Keeps the field types, their value properties, their search comparisons and the foreign template
 * identifiers as constant rows, and builds Qt containers from them on request. Each public
 * function walks one set of rows and takes those that belong to the catalogue asked for, so both
 * versions share a single source. Comparison codes and names come from one template, which is what
 * keeps the two lists in step. Names are translated while a table is built, so a caller that
 * stores the result also stores its language.
 */
#include "utilities/FieldTypeTables.h"

#include "foundation/Localization.h"

#include <QtCore/QCoreApplication>

#include <array>
#include <initializer_list>
#include <utility>

namespace qv::fieldtypes {

namespace {

// Entries marked `later` are in the current catalogue only.
struct CatalogueType
{
    const char* key;
    // English source text. QT_TRANSLATE_NOOP leaves the literal as it is and only marks it for
    // extraction; qv::localized is applied when a table is built.
    const char* name;
    bool later;
};

// Row order is the display order that orderedKeys returns. The size must match the number of rows:
// more rows do not compile, while fewer would leave a last row with null pointers and so an empty
// key. Three rows are marked later, which leaves 23 for the previous version.
constexpr std::array<CatalogueType, 26> kCatalogueTypes = {{
    {"text", QT_TRANSLATE_NOOP("Quorvel", "Text"), false},
    {"number", QT_TRANSLATE_NOOP("Quorvel", "Number"), false},
    {"date", QT_TRANSLATE_NOOP("Quorvel", "Date"), false},
    {"time", QT_TRANSLATE_NOOP("Quorvel", "Time"), false},
    {"date_time", QT_TRANSLATE_NOOP("Quorvel", "Date & Time"), false},
    {"audio", QT_TRANSLATE_NOOP("Quorvel", "Audio Recording"), false},
    {"calc", QT_TRANSLATE_NOOP("Quorvel", "Calculation"), false},
    {"check_mark", QT_TRANSLATE_NOOP("Quorvel", "Check Mark"), false},
    {"contact", QT_TRANSLATE_NOOP("Quorvel", "Contact"), false},
    {"draw", QT_TRANSLATE_NOOP("Quorvel", "Drawing"), false},
    {"email", QT_TRANSLATE_NOOP("Quorvel", "Email"), false},
    {"file", QT_TRANSLATE_NOOP("Quorvel", "File Attachment"), false},
    {"form", QT_TRANSLATE_NOOP("Quorvel", "Link to Form"), false},
    {"from_form", QT_TRANSLATE_NOOP("Quorvel", "Link from Form"), false},
    {"location", QT_TRANSLATE_NOOP("Quorvel", "Location"), false},
    {"note", QT_TRANSLATE_NOOP("Quorvel", "Note"), false},
    {"phone", QT_TRANSLATE_NOOP("Quorvel", "Phone Number"), false},
    {"photo", QT_TRANSLATE_NOOP("Quorvel", "Photo"), false},
    {"rating", QT_TRANSLATE_NOOP("Quorvel", "Rating"), false},
    {"script", QT_TRANSLATE_NOOP("Quorvel", "Script"), true},
    {"section", QT_TRANSLATE_NOOP("Quorvel", "Section Heading"), false},
    {"signature", QT_TRANSLATE_NOOP("Quorvel", "Signature"), true},
    {"table", QT_TRANSLATE_NOOP("Quorvel", "Table"), true},
    {"web_site", QT_TRANSLATE_NOOP("Quorvel", "Web Site"), false},
    {"date_created", QT_TRANSLATE_NOOP("Quorvel", "Date Created"), false},
    {"date_modified", QT_TRANSLATE_NOOP("Quorvel", "Date Modified"), false},
}};

bool inCatalogue(Catalogue catalogue, bool later)
{
    // Rows not marked later pass for both catalogues; "script" passes for Current and is dropped
    // for PreviousVersion.
    return !later || catalogue == Catalogue::Current;
}

// One value property and the types that keep their value in it. Here the later types form a list
// of their own instead of carrying a flag per row.
struct ValueAttributeGroup
{
    const char* attribute;
    std::initializer_list<const char*> types;
    std::initializer_list<const char*> laterTypes;
};

// Each type stands in one group at most, so the order of the groups does not matter. Types such as
// section, form, draw and signature are in none and therefore have no value property.
constexpr std::array<ValueAttributeGroup, 5> kValueAttributeGroups = {{
    {"textValue", {"text", "phone", "web_site", "note", "email", "file", "photo", "audio"}, {}},
    {"numberValue", {"number", "contact", "rating", "calc"}, {"script"}},
    {"dateValue", {"date", "time", "date_time"}, {}},
    {"booleanValue", {"check_mark"}, {}},
    {"locationValue", {"location"}, {}},
}};

struct CatalogueComparison
{
    // Identifies the comparison apart from its wording: 5 reads "is not" for numbers and "does not
    // contain" for text, and 0 reads "is less than" or, for dates, "is before".
    int code;
    const char* name;
    bool later;
};

// Text and numbers order alike; they differ in how they test equality.
constexpr std::array<CatalogueComparison, 6> kOrderingComparisons = {{
    {0, QT_TRANSLATE_NOOP("Quorvel", "is less than"), false},
    {1, QT_TRANSLATE_NOOP("Quorvel", "is less than or equal to"), false},
    {2, QT_TRANSLATE_NOOP("Quorvel", "is greater than"), false},
    {3, QT_TRANSLATE_NOOP("Quorvel", "is greater than or equal to"), false},
    {10, QT_TRANSLATE_NOOP("Quorvel", "is empty"), false},
    {7, QT_TRANSLATE_NOOP("Quorvel", "is not empty"), false},
}};

// The comparisons of some value properties: their own, then the ordering ones where `ordered`.
struct ComparisonGroup
{
    // Properties that share one list; the three date properties get identical comparisons.
    std::initializer_list<const char*> attributes;
    std::initializer_list<CatalogueComparison> comparisons;
    bool ordered;
};

// Dates spell out their whole list because their ordering comparisons are worded differently, so
// their flag is off. Numbers and text list only their own and take the six ordering ones after
// them. The text comparison "is" is marked later, so text offers 8 comparisons in the previous
// catalogue and 9 in the current one.
constexpr std::array<ComparisonGroup, 4> kComparisonGroups = {{
    {{"dateValue", "dateCreated", "dateModified"},
     {{4, QT_TRANSLATE_NOOP("Quorvel", "is exactly"), false},
      {5, QT_TRANSLATE_NOOP("Quorvel", "is not"), false},
      {0, QT_TRANSLATE_NOOP("Quorvel", "is before"), false},
      {1, QT_TRANSLATE_NOOP("Quorvel", "is on or before"), false},
      {2, QT_TRANSLATE_NOOP("Quorvel", "is after"), false},
      {3, QT_TRANSLATE_NOOP("Quorvel", "is on or after"), false},
      {6, QT_TRANSLATE_NOOP("Quorvel", "is today"), false},
      {10, QT_TRANSLATE_NOOP("Quorvel", "is empty"), false},
      {7, QT_TRANSLATE_NOOP("Quorvel", "is not empty"), false},
      {100, QT_TRANSLATE_NOOP("Quorvel", "is in the period"), false}},
     false},
    {{"numberValue"},
     {{4, QT_TRANSLATE_NOOP("Quorvel", "is"), false},
      {5, QT_TRANSLATE_NOOP("Quorvel", "is not"), false}},
     true},
    {{"textValue"},
     {{99, QT_TRANSLATE_NOOP("Quorvel", "contains"), false},
      {5, QT_TRANSLATE_NOOP("Quorvel", "does not contain"), false},
      {4, QT_TRANSLATE_NOOP("Quorvel", "is"), true}},
     true},
    {{"booleanValue"}, {{4, QT_TRANSLATE_NOOP("Quorvel", "is"), false}}, false},
}};

// Each comparison of the catalogue, grouped by value property, as `convert` makes it.
template<typename Value, typename Convert>
QMap<QString, QList<Value>> comparisonTable(Catalogue catalogue, Convert convert)
{
    // The convert function decides what a row becomes, its code or its translated name, while this
    // walk alone decides which rows appear and in what order. For numberValue the codes come out
    // as 4, 5, 0, 1, 2, 3, 10, 7.
    QMap<QString, QList<Value>> map;
    for (const ComparisonGroup& group : kComparisonGroups) {
        QList<Value> values;
        for (const CatalogueComparison& comparison : group.comparisons)
            if (inCatalogue(catalogue, comparison.later))
                values.append(convert(comparison));
        // The ordering rows go in without a catalogue check, so each of them has to belong to both
        // catalogues.
        if (group.ordered)
            for (const CatalogueComparison& comparison : kOrderingComparisons)
                values.append(convert(comparison));
        // The finished list is stored once per property; QList shares its data until changed, so
        // the copies are cheap.
        for (const char* attribute : group.attributes)
            map.insert(QString::fromLatin1(attribute), values);
    }
    return map;
}

struct BentoFieldType
{
    // Stored without the common prefix that bentoFieldTypes puts in front.
    const char* identifier;
    const char* type;
    bool later;
};

// Several identifiers may lead to one type, so the map cannot be inverted. Four of the 38 rows are
// marked later, which leaves 34 for the previous version; there, "table.list" has no entry at all,
// not a substitute type.
constexpr std::array<BentoFieldType, 38> kBentoFieldTypes = {{
    {"core.text", "text", false},
    {"core.choice", "text", false},
    {"ical.priority", "text", true},
    {"ical.calendar", "text", true},
    {"core.number", "number", false},
    {"core.currency", "number", false},
    {"core.duration", "number", false},
    {"core.counter", "number", false},
    {"core.date", "date", false},
    {"ical.date-with-checkbox", "date", true},
    {"core.time", "time", false},
    {"core.media", "photo", false},
    {"core.rating", "rating", false},
    {"core.checkbox", "check_mark", false},
    {"core.calculation", "calc", false},
    {"core.location", "location", false},
    {"private.locationstamp.locationCreated", "location", false},
    {"private.locationstamp.locationModified", "location", false},
    {"group.phone", "phone", false},
    {"list.phone", "phone", false},
    {"addressbook.list.phone", "phone", false},
    {"addressbook.group.phone", "phone", false},
    {"group.email", "email", false},
    {"list.email", "email", false},
    {"addressbook.list.email", "email", false},
    {"addressbook.group.email", "email", false},
    {"group.url", "web_site", false},
    {"list.url", "web_site", false},
    {"addressbook.list.url", "web_site", false},
    {"table.relatedrecords", "form", false},
    {"table.files", "file", false},
    {"table.list", "table", true},
    {"private.timestamp.dateCreated", "date_created", false},
    {"private.timestamp.dateModified", "date_modified", false},
    {"list.address", "address", false},
    {"group.address", "address", false},
    {"addressbook.list.address", "address", false},
    {"addressbook.group.address", "address", false},
}};

} // namespace

QStringList orderedKeys(Catalogue catalogue)
{
    QStringList keys;
    // Reserves for all rows, a few more than the previous catalogue needs, so that appending does
    // not reallocate.
    keys.reserve(qsizetype(kCatalogueTypes.size()));
    for (const CatalogueType& entry : kCatalogueTypes)
        if (inCatalogue(catalogue, entry.later))
            keys.append(QString::fromLatin1(entry.key));
    return keys;
}

QMap<QString, QString> translatedNames(Catalogue catalogue)
{
    // QMap sorts by key, so this table loses the display order; a list shown to the user has to
    // follow orderedKeys and look its names up here.
    QMap<QString, QString> names;
    for (const CatalogueType& entry : kCatalogueTypes)
        if (inCatalogue(catalogue, entry.later))
            names.insert(QString::fromLatin1(entry.key), qv::localized(entry.name));
    return names;
}

QMap<QString, QString> valueAttributes(Catalogue catalogue)
{
    QMap<QString, QString> map;
    for (const ValueAttributeGroup& group : kValueAttributeGroups) {
        const QString attribute = QString::fromLatin1(group.attribute);
        for (const char* type : group.types)
            map.insert(QString::fromLatin1(type), attribute);
        // Only the current catalogue adds the later types: "script" maps to numberValue there and
        // has no entry for the previous version.
        if (catalogue == Catalogue::Current)
            for (const char* type : group.laterTypes)
                map.insert(QString::fromLatin1(type), attribute);
    }
    return map;
}

QString valueAttributeForType(Catalogue catalogue, const QString& type, qint64 formulaReturnType)
{
    // A computed field has no fixed property, so it is settled by its result type before the
    // groups are searched. For the previous version "script" is not computed and, its group entry
    // being skipped below as well, yields an empty string.
    const bool computed =
        type == u"calc" || (catalogue == Catalogue::Current && type == u"script");
    if (computed) {
        switch (formulaReturnType) {
        case 2:
            return QStringLiteral("dateValue");
        case 1:
            return QStringLiteral("textValue");
        // Covers 0 and any unexpected number, and agrees with the groups, where calc and script
        // stand under numberValue.
        default:
            return QStringLiteral("numberValue");
        }
    }
    // Searches the rows directly instead of building the whole map for one answer. The match is
    // exact: "date_time" gives dateValue, "Date" nothing.
    for (const ValueAttributeGroup& group : kValueAttributeGroups) {
        for (const char* groupType : group.types)
            if (type == QLatin1String(groupType))
                return QString::fromLatin1(group.attribute);
        if (catalogue == Catalogue::Current)
            for (const char* groupType : group.laterTypes)
                if (type == QLatin1String(groupType))
                    return QString::fromLatin1(group.attribute);
    }
    // Reached by types without a value property, such as "section", and by unknown or empty keys.
    return {};
}

QMap<QString, QList<int>> comparisonCodes(Catalogue catalogue)
{
    // Codes may repeat between properties but not within one list, so a code has a meaning only
    // together with its property.
    return comparisonTable<int>(catalogue,
                                [](const CatalogueComparison& comparison) { return comparison.code; });
}

QMap<QString, QStringList> translatedComparisonNames(Catalogue catalogue)
{
    return comparisonTable<QString>(catalogue, [](const CatalogueComparison& comparison) {
        // Translated on each call, so a fresh table follows the current language while one kept by
        // a caller does not.
        return qv::localized(comparison.name);
    });
}

QMap<QString, QString> bentoFieldTypes(Catalogue catalogue)
{
    const QString prefix = QStringLiteral("com.filemaker.bento.field.");
    QMap<QString, QString> map;
    // The keys are full identifiers, prefix included, so a lookup with the short form "core.text"
    // finds nothing. The four address rows give "address", which orderedKeys does not contain;
    // callers must handle it before treating the result as a type key.
    for (const BentoFieldType& entry : kBentoFieldTypes)
        if (inCatalogue(catalogue, entry.later))
            map.insert(prefix + QString::fromLatin1(entry.identifier),
                       QString::fromLatin1(entry.type));
    return map;
}

} // namespace qv::fieldtypes
