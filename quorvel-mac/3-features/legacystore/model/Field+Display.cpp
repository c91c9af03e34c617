/*
 * Derives what is shown for a field from its stored settings: number styles, label texts and
 * colours, default values, icons and barcode names. Getters read the settings afresh, apart from
 * the two number formatters held in members, and `iconWidth` also writes a missing setting back.
 * The collapsed state lives in the application defaults under a key made from the primary key, not
 * in the field's row. Barcode names come from a table built out of the barcode library on first
 * use.
 */
#include "legacystore/model/Field.h"

#include "foundation/ApplicationDefaults.h"
#include "foundation/Bundle.h"
#include "model/FieldType.h"
#include "utilities/NumberFormatting.h"
#include "utilities/QVConstants.h"
#include "utilities/Utilities.h"

#include <zint.h>

#include <QtCore/QHash>
#include <QtCore/QMutex>

namespace legacy {

namespace {

const QString kLegacyFieldDefaultLabelColour = QStringLiteral("0xFF4C4C4C");

// Letters and digits only, lower case: symbology names compare without punctuation or case.
QString legacyFieldSymbologyKey(const QString& text)
{
    QString key;
    for (const QChar c : text) {
        if (c.isLetterOrNumber())
            key.append(c.toLower());
    }
    return key;
}

// The barcode library's symbologies by key (its names without "BARCODE_"), built once.
const QHash<QString, QString>& legacyFieldSymbologyNames()
{
    // A function-local static is initialised once even when threads race for it, so later readers
    // share the finished table without a lock.
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> table;
        for (int id = 1; id < 256; ++id) {
            if (!ZBarcode_ValidID(id))
                continue;
            // The library's name call expects room for 32 characters, terminator included, so the
            // buffer must not shrink.
            char buffer[32] = {};
            if (ZBarcode_BarcodeName(id, buffer) != 0)
                continue;
            QString name = QString::fromLatin1(buffer);
            if (name.startsWith(QLatin1String("BARCODE_")))
                name = name.mid(8);
            const QString key = legacyFieldSymbologyKey(name);
            // Ids are visited in ascending order and a key already present is kept, so when two
            // names reduce to the same key the lowest id supplies the name.
            if (!key.isEmpty() && !table.contains(key))
                table.insert(key, name);
        }
        return table;
    }();
    return names;
}

} // namespace

unsigned Field::numberStyle() const
{
    const QString style = numberFormatter();
    if (style == u"currency")
        return QVNumberFormatterCurrencyStyle;
    if (style == u"decimal")
        return QVNumberFormatterDecimalStyle;
    if (style == u"percent")
        return QVNumberFormatterPercentStyle;
    if (style == u"scientific")
        return QVNumberFormatterScientificStyle;
    if (style == u"spell")
        return QVNumberFormatterSpellOutStyle;
    // Reached for an empty or unknown style text; the comparisons above are case-sensitive, so
    // "Currency" ends here too.
    return QVNumberFormatterNoStyle;
}

const NumberFormatter& Field::fieldNumberFormatter()
{
    // Decimal places and style are read only when the formatter is first built; later calls return
    // the held one without looking at the settings again.
    if (!m_fieldNumberFormatter) {
        NumberFormatter formatter;
        const int places = int(decimalPlaces());
        formatter.maximumFractionDigits = places;
        // Currency pads to the full number of places and the other styles do not: with two places,
        // 5 gives 5.00 as currency but 5 as a decimal.
        formatter.minimumFractionDigits =
            numberStyle() == QVNumberFormatterCurrencyStyle ? places : 0;
        m_fieldNumberFormatter = formatter;
    }
    return *m_fieldNumberFormatter;
}

NumberFormatter Field::cachedNumberFormatter()
{
    if (!m_cachedNumberFormatter)
        m_cachedNumberFormatter = NumberFormatter();
    // The style is set on each call, so a changed setting takes effect on the held formatter. The
    // caller receives a copy and can alter it without touching the member.
    m_cachedNumberFormatter->numberStyle = numberStyle();
    return *m_cachedNumberFormatter;
}

QString Field::autoCapsLabel() const
{
    return QVConstants::autoCapLabels().value(autoCaps());
}

bool Field::currentDateDefaultValue() const
{
    const auto entry = fieldType();
    const QString t = entry ? entry->type() : QString();
    // The word "now" counts only for the three date and time types; a text field whose default is
    // literally "now" gives false, as does a field without a type entry.
    return (t == u"date" || t == u"time" || t == u"date_time") && defaultValue() == u"now";
}

void Field::setCurrentDateDefaultValue(bool now)
{
    // Passing false stores an invalid value, which clears whatever default the field had, not just
    // "now".
    setValue(QStringLiteral("defaultValue"), now ? QVariant(QStringLiteral("now")) : QVariant());
}

bool Field::booleanDefaultValue() const
{
    // A text's flag value: after blanks, a sign and leading zeros, a "Y", "T" or a digit 1-9
    // means true; anything else false.
    const QString text = defaultValue();
    // Worked through: " -07" skips the blank, the sign and the zero, stops at 7 and is true;
    // "+000" runs out of characters and is false; "0.5" stops at the point and is false.
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    if (i < text.size() && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    while (i < text.size() && text.at(i) == u'0')
        ++i;
    if (i >= text.size())
        return false;
    const QChar c = text.at(i);
    return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
}

void Field::setBooleanDefaultValue(const QVariant& number)
{
    // The value is kept as text that `booleanDefaultValue` can read back: true becomes "true" and
    // 1 becomes "1", both read as true. A null or invalid value clears the default.
    setValue(QStringLiteral("defaultValue"),
             number.isValid() && !number.isNull() ? QVariant(number.toString()) : QVariant());
}

qlonglong Field::iconWidth()
{
    // This getter changes the entity: a width that is missing, null, zero or not a number is
    // replaced by 42 in the stored value, which is why the method is not const.
    const QVariant held = value(QStringLiteral("iconWidth"));
    if (!held.isValid() || held.isNull() || held.toLongLong() == 0)
        setValue(QStringLiteral("iconWidth"), QVariant::fromValue<qlonglong>(42));
    return value(QStringLiteral("iconWidth")).toLongLong();
}

QString Field::jsonParameterName() const
{
    const QString held = value(QStringLiteral("jsonParameterName")).toString();
    if (!held.isEmpty())
        return held;
    const QString fieldName = name();
    // Only a null name stops here; a name that is empty but not null still goes through the
    // cleaning.
    if (fieldName.isNull())
        return {};
    return Utilities::jsonCleanedParameterName(fieldName);
}

QString Field::labelColour() const
{
    const QString held = value(QStringLiteral("labelColour")).toString();
    return held.isEmpty() ? kLegacyFieldDefaultLabelColour : held;
}

bool Field::isCollapsed()
{
    // The defaults are read on each call and overwrite the member, so a change made through
    // another object for the same field is seen.
    m_isCollapsed = qv::ApplicationDefaults::standardUserDefaults().boolForKey(
        QStringLiteral("%1-collapsed").arg(primaryKey()));
    return *m_isCollapsed;
}

void Field::setIsCollapsed(bool collapsed)
{
    m_isCollapsed = collapsed;
    qv::ApplicationDefaults::standardUserDefaults().setBool(
        collapsed, QStringLiteral("%1-collapsed").arg(primaryKey()));
}

QImage Field::lockImage() const
{
    return isLocked() ? qv::Bundle::imageNamed(QStringLiteral("lock-app")) : QImage();
}

QImage Field::barcodeImage() const
{
    return flag(QStringLiteral("displayAsBarcode"))
               ? qv::Bundle::imageNamed(QStringLiteral("barcode-indicator"))
               : QImage();
}

QString Field::barcodeNameForSymbology(const QString& symbology)
{
    if (symbology.isEmpty())
        return symbology;
    const auto& names = legacyFieldSymbologyNames();
    QString key = legacyFieldSymbologyKey(symbology);
    // Class-like names carry the word "barcode" and maybe a short maker's prefix around the
    // symbology itself ("XYCode128Barcode"); try the name as it is, then without those.
    if (names.contains(key))
        return names.value(key);
    // "XYCode128Barcode" becomes "xycode128barcode", loses its ending to give "xycode128", and
    // matches "code128" once two leading characters are dropped.
    if (key.endsWith(QLatin1String("barcode")))
        key.chop(7);
    if (names.contains(key))
        return names.value(key);
    // The shortest prefix is tried first, and the bound on the key size keeps the remainder from
    // becoming empty.
    for (int prefix = 1; prefix <= 3 && prefix < key.size(); ++prefix) {
        const QString rest = key.mid(prefix);
        if (names.contains(rest))
            return names.value(rest);
    }
    // An unknown symbology comes back exactly as it was passed in, so the caller still has a text
    // to show.
    return symbology;
}

QString Field::barcodeName() const
{
    return barcodeNameForSymbology(barcodeSymbology());
}

QStringList Field::nameWithTag() const
{
    const QString fieldName = name();
    // A location yields four tagged names, one for each part and one for the whole; another type
    // yields one, such as "Total<number>".
    if (type() == u"location") {
        return {fieldName + QStringLiteral("<location_address>"),
                fieldName + QStringLiteral("<location_latitude>"),
                fieldName + QStringLiteral("<location_longitude>"),
                fieldName + QStringLiteral("<location>")};
    }
    return {fieldName + u'<' + type() + u'>'};
}

} // namespace legacy
