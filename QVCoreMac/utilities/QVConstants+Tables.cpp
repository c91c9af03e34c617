/*
 * Supplies the fixed choices offered for formats, encodings, import options and colours, with the
 * translated labels shown for them and lookups from label to value. Several come as two parallel
 * lists in which a label belongs to the value at the same position, so both must be changed
 * together. Apart from the encodings, which are built anew at each call, the tables are local
 * statics made on first use, and their labels keep the translation they got then. The last method
 * writes a starter script instead of reading a table.
 */
#include "utilities/QVConstants.h"

#include "foundation/Localization.h"
#include "utilities/IcuSupport.h"
#include "utilities/NumberFormatting.h"
#include "utilities/Utilities+Identifiers.h"

#include <QtCore/QHash>

#include <unicode/unistr.h>

namespace {

// Keeps the order of its arguments, which the lists paired by position depend on.
QStringList localizedAll(std::initializer_list<const char*> english)
{
    QStringList out;
    for (const char* text : english)
        out << qv::localized(text);
    return out;
}

} // namespace

// The tokens are the map's keys and stay untranslated; only the labels vary with the language.
// Being a QMap, it iterates in token order, starting with "$getoday", and not in the order of the
// rows below.
const QMap<QString, QString>& QVConstants::localizedDatePeriodsMap()
{
    static const QMap<QString, QString> map = {
        {QStringLiteral("$yesterday"), qv::localized("Yesterday")},
        {QStringLiteral("$today"), qv::localized("Today")},
        {QStringLiteral("$getoday"), qv::localized("Today or after")},
        {QStringLiteral("$gttoday"), qv::localized("After today")},
        {QStringLiteral("$letoday"), qv::localized("Today or before")},
        {QStringLiteral("$lttoday"), qv::localized("Before today")},
        {QStringLiteral("$tomorrow"), qv::localized("Tomorrow")},
        {QStringLiteral("$lastWeek"), qv::localized("Last Week")},
        {QStringLiteral("$thisWeek"), qv::localized("This Week")},
        {QStringLiteral("$nextWeek"), qv::localized("Next Week")},
        {QStringLiteral("$lastMonth"), qv::localized("Last Month")},
        {QStringLiteral("$thisMonth"), qv::localized("This Month")},
        {QStringLiteral("$nextMonth"), qv::localized("Next Month")},
        {QStringLiteral("$lastYear"), qv::localized("Last Year")},
        {QStringLiteral("$thisYear"), qv::localized("This Year")},
        {QStringLiteral("$nextYear"), qv::localized("Next Year")},
    };
    return map;
}

const QStringList& QVConstants::validCheckMarkYesValues()
{
    // The words are translated, so what counts as yes follows the language, while "1" is appended
    // untranslated and is accepted in each of them.
    static const QStringList values = localizedAll({"y", "yes", "t", "true"})
                                      << QStringLiteral("1");
    return values;
}

const QStringList& QVConstants::delimiterValues()
{
    // Position links each delimiter to its entry in delimitersForDisplay(): index 3 is "|" here
    // and "Pipe |" there. Inserting in one list alone would shift the labels after it.
    static const QStringList values = {QStringLiteral(","), QStringLiteral(":"),
                                       QStringLiteral(";"), QStringLiteral("|"),
                                       QStringLiteral("\t")};
    return values;
}

const QStringList& QVConstants::delimitersForDisplay()
{
    static const QStringList labels =
        localizedAll({"Comma ,", "Colon :", "Semi-colon ;", "Pipe |", "Tab"});
    return labels;
}

const QStringList& QVConstants::lineEndingValues()
{
    // Same order as lineEndingsForDisplay(), so index 2 is "CRLF" here and "Windows (CRLF)" there.
    static const QStringList values = {QStringLiteral("LF"), QStringLiteral("CR"),
                                       QStringLiteral("CRLF"), QStringLiteral("Unicode")};
    return values;
}

const QStringList& QVConstants::lineEndingsForDisplay()
{
    static const QStringList labels =
        localizedAll({"Unix (LF)", "Mac (CR)", "Windows (CRLF)", "Unicode"});
    return labels;
}

// Each row ties a translated label to a stored number and to the name used for iconv. The list is
// returned by value and translated at each call, so a label has to be looked up in the same
// language in which it was produced.
QList<QVEncodingOption> QVConstants::allAvailableEncodings()
{
    // Encodings outside the platform's own small set carry 0x80000000 plus their
    // CoreFoundation number; the numbers are stored, so they never change.
    constexpr quint64 kForeign = 0x80000000u;
    return {
        {qv::localized("Automatic"), kQVAutomaticEncoding, QStringLiteral("AUTO-DETECT")},
        {qv::localized("Unicode (UTF-8)"), 4, QStringLiteral("UTF-8")},
        {qv::localized("Unicode (UTF-16)"), 10, QStringLiteral("UTF-16LE")},
        {qv::localized("Mac OS Roman"), 30, QStringLiteral("MACROMAN")},
        {qv::localized("Windows Latin 1"), 12, QStringLiteral("CP1252")},
        {qv::localized("ASCII"), 1, QStringLiteral("ASCII")},
        {qv::localized("Arabic (Mac)"), kForeign | 4, QStringLiteral("MACARABIC")},
        {qv::localized("Arabic (Windows)"), kForeign | 0x0506, QStringLiteral("CP1256")},
        {qv::localized("Cyrillic (Mac)"), kForeign | 7, QStringLiteral("MACCYRILLIC")},
        {qv::localized("Cyrillic (Windows)"), 11, QStringLiteral("CP1251")},
        {qv::localized("Greek"), 13, QStringLiteral("CP1253")},
        {qv::localized("Hebrew (Mac)"), kForeign | 5, QStringLiteral("MACHEBREW")},
        {qv::localized("Hebrew (Windows)"), kForeign | 0x0505, QStringLiteral("CP1255")},
        {qv::localized("Japanese Shift JIS"), 8, QStringLiteral("SHIFT_JIS")},
        {qv::localized("Japanese EUC"), 3, QStringLiteral("EUC-JP")},
        {qv::localized("Korean"), kForeign | 0x0422, QStringLiteral("CP949")},
    };
}

// Goes through the whole list and keeps the number of the last row whose label matches. A label
// that is not in the list gives 0.
quint64 QVConstants::numberFromLocalizedStringEncodingName(const QString& label)
{
    quint64 number = 0;
    for (const QVEncodingOption& option : allAvailableEncodings()) {
        if (option.label == label)
            number = option.encoding;
    }
    return number;
}

// Stops at the first matching row; an unknown label gives a null string, which the caller has to
// check before using it as an encoding name.
QString QVConstants::iconvEncodingNameFromLocalizedStringEncodingName(const QString& label)
{
    for (const QVEncodingOption& option : allAvailableEncodings()) {
        if (option.label == label)
            return option.iconvName;
    }
    return {};
}

const QStringList& QVConstants::alertRepeatOptions()
{
    static const QStringList labels =
        localizedAll({"Never", "Every Hour", "Every Day", "Every Weekday", "Every Week",
                      "Every Month", "Every Year"});
    return labels;
}

const QStringList& QVConstants::aggregateFunctions()
{
    // The untranslated keys, in the order of aggregateFunctionNames(): "avg" at index 1 belongs to
    // "Average".
    static const QStringList keys = {QStringLiteral("total"), QStringLiteral("avg"),
                                     QStringLiteral("min"), QStringLiteral("max"),
                                     QStringLiteral("count")};
    return keys;
}

const QStringList& QVConstants::aggregateFunctionNames()
{
    static const QStringList labels =
        localizedAll({"Total", "Average", "Minimum", "Maximum", "Count"});
    return labels;
}

const QStringList& QVConstants::autoCapValues()
{
    // This list holds the display order. The map in autoCapLabels() sorts by key and would put
    // "all" first.
    static const QStringList values = {QStringLiteral("none"), QStringLiteral("words"),
                                       QStringLiteral("sentences"), QStringLiteral("all")};
    return values;
}

const QMap<QString, QString>& QVConstants::autoCapLabels()
{
    static const QMap<QString, QString> labels = {
        {QStringLiteral("none"), qv::localized("None")},
        {QStringLiteral("words"), qv::localized("Words")},
        {QStringLiteral("sentences"), qv::localized("Sentences")},
        {QStringLiteral("all"), qv::localized("All Characters")},
    };
    return labels;
}

const QMap<QString, QString>& QVConstants::autoCapValuesFromLabels()
{
    // Derived from autoCapLabels() so that the two directions cannot drift apart. The translated
    // labels serve as keys here, so they need to differ from one another: two equal ones would
    // collapse into a single entry, leaving one value out of reach.
    static const QMap<QString, QString> values = [] {
        QMap<QString, QString> reverse;
        const auto& labels = autoCapLabels();
        for (auto it = labels.begin(); it != labels.end(); ++it)
            reverse.insert(it.value(), it.key());
        return reverse;
    }();
    return values;
}

// Each of the 17 keys has its label at the same index in supportedNumberFormatLabels(), for
// example "spell" and "Spell Out Style" at index 10. Keys that stand for a number-formatter style
// also need an entry in numberStyleFromString().
const QStringList& QVConstants::supportedNumberFormatStyles()
{
    static const QStringList keys = {
        QStringLiteral("none"),         QStringLiteral("bytes"),
        QStringLiteral("currency"),     QStringLiteral("currency-accounting"),
        QStringLiteral("currency-iso"), QStringLiteral("currency-plural"),
        QStringLiteral("decimal"),      QStringLiteral("ordinal"),
        QStringLiteral("percent"),      QStringLiteral("scientific"),
        QStringLiteral("spell"),        QStringLiteral("hour-min"),
        QStringLiteral("hour-min-sec"), QStringLiteral("hh:mm"),
        QStringLiteral("hh:mm:ss"),     QStringLiteral("mm:ss"),
        QStringLiteral("yy-mm-dd"),
    };
    return keys;
}

const QStringList& QVConstants::supportedNumberFormatLabels()
{
    static const QStringList labels = localizedAll({
        "No Style",
        "Bytes",
        "Currency Style",
        "Currency Accounting",
        "Currency ISO",
        "Currency Plural",
        "Decimal Style",
        "Ordinal Style",
        "Percent Style",
        "Scientific Style",
        "Spell Out Style",
        "Time (hrs, mins)",
        "Time (hrs, mins, secs)",
        "Time (HH:MM)",
        "Time (HH:MM:SS)",
        "Time (MM:SS)",
        "Time (years, months, days)",
    });
    return labels;
}

// Only keys with a formatter style are listed. The others, such as "bytes", "hour-min" or an
// unknown key, give QVNumberFormatterNoStyle (0), for which
// NumberFormatting::stringWithNumberStyle4() writes plain text, so callers must handle byte and
// time formats themselves.
unsigned QVConstants::numberStyleFromString(const QString& key)
{
    static const QHash<QString, unsigned> styles = {
        {QStringLiteral("decimal"), QVNumberFormatterDecimalStyle},
        {QStringLiteral("currency"), QVNumberFormatterCurrencyStyle},
        {QStringLiteral("percent"), QVNumberFormatterPercentStyle},
        {QStringLiteral("scientific"), QVNumberFormatterScientificStyle},
        {QStringLiteral("spell"), QVNumberFormatterSpellOutStyle},
        {QStringLiteral("ordinal"), QVNumberFormatterOrdinalStyle},
        {QStringLiteral("currency-iso"), QVNumberFormatterCurrencyISOCodeStyle},
        {QStringLiteral("currency-plural"), QVNumberFormatterCurrencyPluralStyle},
        {QStringLiteral("currency-accounting"), QVNumberFormatterCurrencyAccountingStyle},
    };
    return styles.value(key, QVNumberFormatterNoStyle);
}

const QVariantList& QVConstants::pickListDisplayModes()
{
    static const QVariantList modes = [] {
        const std::pair<const char*, const char*> entries[] = {
            {"single", "Single Value Popover"},
            {"multi", "Multi-Value Popover"},
            {"combo", "Combo Box"},
            {"popup", "Popup Button"},
            {"check", "Checkbox Buttons"},
            {"radio", "Radio Buttons"},
        };
        QVariantList list;
        // Each entry becomes a map with the translated label under "name" and the fixed identifier
        // under "value". Code should compare the value, as the name changes with the language.
        for (const auto& [value, label] : entries)
            list << QVariantMap{{QStringLiteral("name"), qv::localized(label)},
                                {QStringLiteral("value"), QString::fromLatin1(value)}};
        return list;
    }();
    return modes;
}

// Colours are found by their place in a 6 by 6 grid, under keys of the form "(row,column)" counted
// from 0: "(4,4)" is pure red and "(1,5)" is white. Moving a row or column therefore changes which
// colour an existing key means.
const QMap<QString, QColor>& QVConstants::colourWellColours()
{
    static const QMap<QString, QColor> colours = [] {
        struct Rgba
        {
            // Alpha defaults to opaque, so rows give three numbers; only the clear cell at "(0,5)"
            // sets it to 0.
            float r, g, b, a = 1;
        };
        // Rows: blue, green, yellow, orange, red, purple, light to dark, then the strongest
        // tone; the last column runs from clear over white and greys to black.
        const Rgba grid[6][6] = {
            {{0.859f, 0.949f, 0.992f},
             {0.439f, 0.788f, 0.973f},
             {0.149f, 0.651f, 0.953f},
             {0.051f, 0.38f, 0.686f},
             {0, 0, 1},
             {0, 0, 0, 0}},
            {{0.886f, 0.957f, 0.89f},
             {0.588f, 0.812f, 0.592f},
             {0.251f, 0.643f, 0.247f},
             {0.149f, 0.427f, 0.149f},
             {0, 1, 0},
             {1, 1, 1}},
            {{1, 0.996f, 0.882f},
             {1, 0.961f, 0.549f},
             {0.996f, 0.929f, 0.282f},
             {0.976f, 0.706f, 0.141f},
             {0.996f, 0.816f, 0.035f},
             {0.7f, 0.7f, 0.7f}},
            {{1, 0.945f, 0.851f},
             {0.996f, 0.757f, 0.427f},
             {0.992f, 0.588f, 0.122f},
             {0.914f, 0.337f, 0.024f},
             {0.992f, 0.337f, 0.027f},
             {0.4f, 0.4f, 0.4f}},
            {{1, 0.898f, 0.918f},
             {0.914f, 0.522f, 0.533f},
             {0.914f, 0.227f, 0.247f},
             {0.651f, 0.039f, 0.086f},
             {1, 0, 0},
             {0.2f, 0.2f, 0.2f}},
            {{0.941f, 0.867f, 0.953f},
             {0.761f, 0.486f, 0.808f},
             {0.6f, 0.169f, 0.682f},
             {0.333f, 0, 0.533f},
             {0.784f, 0, 0.973f},
             {0, 0, 0}},
        };
        QMap<QString, QColor> map;
        for (int row = 0; row < 6; ++row) {
            for (int column = 0; column < 6; ++column) {
                const Rgba& c = grid[row][column];
                // With one digit for each index the sorted keys run row by row, which is also the
                // map's iteration order. A row 10 would break this, as "(10,0)" sorts before
                // "(2,0)".
                map.insert(QStringLiteral("(%1,%2)").arg(row).arg(column),
                           QColor::fromRgbF(c.r, c.g, c.b, c.a));
            }
        }
        return map;
    }();
    return colours;
}

// Builds a function named after the object, followed by a call to it, so the script runs as it
// stands. An object whose cleaned name is "invoice" gives "function Invoice() {" at the top and
// "Invoice();" at the end.
QString QVConstants::scriptTemplateForObject(const QString& objectName)
{
    QString functionName = UtilitiesIdentifiers::jsonCleanedParameterName(objectName);
    // The first character is read below, which needs a name that is not empty.
    if (!functionName.isEmpty()) {
        // Capitalised word by word; the cleaned name is one word (no spaces), so only its
        // first character changes.
        const icu::Locale locale = IcuSupport::currentLocale();
        // A character outside the basic plane takes two QChars, and both must be upper-cased
        // together; cutting the pair would leave two invalid halves.
        const int headLength = functionName.at(0).isHighSurrogate() ? 2 : 1;
        icu::UnicodeString head = IcuSupport::toUnicode(functionName.left(headLength));
        // Upper-casing follows the locale's rules, so under Turkish "i" becomes a dotted capital,
        // and the result may be longer than the original. For this reason the rest is taken by the
        // old head length.
        functionName = IcuSupport::fromUnicode(head.toUpper(locale)) + functionName.mid(headLength);
    }
    const QString comment = qv::localized("Replace with your own code");
    // Goes between double quotes in the script without escaping, so a translation must contain
    // neither double quotes nor line breaks. The comment text above likewise has to stay on one
    // line.
    const QString greeting = qv::localized("Hello World!");
    return QStringList{
        QStringLiteral("function %1() {").arg(functionName),
        QString(),
        QStringLiteral("\t// %1").arg(comment),
        QStringLiteral("\tvar hello_world = \"%1\"; ").arg(greeting),
        QStringLiteral("\treturn hello_world;"),
        QString(),
        QStringLiteral("}"),
        QString(),
        QStringLiteral("%1();").arg(functionName),
    }
        .join(QLatin1Char('\n'));
}
