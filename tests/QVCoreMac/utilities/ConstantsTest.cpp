/*
 * Checks the folder paths, encodings, option tables, script template and date formatters of
 * QVConstants, along with the ICU helpers that work on them. Encoding names taken from its list go
 * to IcuSupport, which converts sample text to bytes and back. Formatters it returns go to
 * IcuSupport too, which writes and reads dates with them. The folder test flips a stored user
 * default and has to set it back, and the date tests pin locale and time zone before asking for a
 * formatter, since the expected text depends on both.
 */
#include "utilities/IcuSupport.h"
#include "utilities/NumberFormatting.h"
#include "utilities/QVConstants.h"

#include "foundation/ApplicationDefaults.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QSet>
#include <QtCore/QStandardPaths>
#include <QtCore/QTimeZone>

namespace {

// The helper returns void because the ASSERT macros need that. A failed write ends only this
// helper; the calling test records the failure and carries on.
void setMigrating(bool on)
{
    ASSERT_TRUE(qv::ApplicationDefaults::standardUserDefaults().setBool(
        on, QStringLiteral("is-migrating-to-docstore")));
}

TEST(QVConstantsFolders, DocumentFoldersSwitchWhileMigrating)
{
    // The program keeps its documents in a folder of its own inside the user's Documents.
    const QString documents =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) + "/Quorvel";
    const QString migration =
        QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + "/quorvel-migrate";

    // The default is written explicitly, so a value left over from an earlier run cannot decide
    // which paths are seen.
    setMigrating(false);
    // These three results are kept and compared again after the switch, because they must not
    // follow the migration flag.
    const QString backups = QVConstants::backupsFolderPath();
    const QUrl databaseDocuments = QVConstants::databaseDocumentsFolderURL();
    const QString databaseFile = QVConstants::databaseFilePath();
    EXPECT_EQ(QVConstants::documentsFolderPath(), documents);
    EXPECT_EQ(QVConstants::localDocumentsFolderPath(), documents);
    EXPECT_EQ(QVConstants::photosFolderPath(), documents + "/Photos");
    EXPECT_EQ(QVConstants::attachmentsFolderPath(), documents + "/Files/Attachments");
    EXPECT_EQ(backups, documents + "/Backups");
    EXPECT_EQ(databaseDocuments, QUrl::fromLocalFile(documents));
    // The plain database file sits in the migration folder even while the flag is off, whereas the
    // encrypted one belongs to the documents folder.
    EXPECT_EQ(databaseFile, migration + "/Quorvel_db.sqlite");
    EXPECT_EQ(QVConstants::encryptedDatabaseFilePath(), documents + "/Quorvel_crypt_db.sqlite");

    setMigrating(true);
    EXPECT_EQ(QVConstants::documentsFolderPath(), migration);
    EXPECT_EQ(QVConstants::localDocumentsFolderPath(), migration);
    EXPECT_EQ(QVConstants::applicationSupportFolderPath(), migration);
    // The paths are asked for while the flag is on, and each must consist of the migration folder
    // plus its usual tail. A folder that ignored the flag would mix migrated files with the user's
    // own.
    const std::pair<QString, const char*> built[] = {
        {QVConstants::photosFolderPath(), "/Photos"},
        {QVConstants::drawingsFolderPath(), "/Drawings"},
        {QVConstants::audioRecordingsFolderPath(), "/Audio Recordings"},
        {QVConstants::layoutMediaFolderPath(), "/Layout Media"},
        {QVConstants::shareFolderPath(), "/Files"},
        {QVConstants::attachmentsFolderPath(), "/Files/Attachments"},
    };
    for (const auto& [path, tail] : built)
        EXPECT_EQ(path, migration + tail);
    // Backups, the database documents folder and the database file stay where they were, so
    // switching the flag does not move them away from existing data.
    EXPECT_EQ(QVConstants::backupsFolderPath(), backups);
    EXPECT_EQ(QVConstants::databaseDocumentsFolderURL(), databaseDocuments);
    EXPECT_EQ(QVConstants::databaseFilePath(), databaseFile);
    EXPECT_EQ(QVConstants::cachesFolderURL(),
              QUrl::fromLocalFile(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)));

    // Switching back leaves the default off for later tests and also shows that the paths are
    // worked out from the current flag, not remembered from the first call.
    setMigrating(false);
    EXPECT_EQ(QVConstants::documentsFolderPath(), documents);
}

TEST(QVConstantsEncodings, EveryEntryConvertsASampleBothWays)
{
    // Each sample uses characters its encoding can hold, and the keys must match the iconv names
    // in the list exactly.
    const QHash<QString, QString> samples = {
        {"AUTO-DETECT", "Grüße aus Köln"},
        {"UTF-8", "Grüße ✓ 日本 😀"},
        {"UTF-16LE", "Grüße ✓ 日本 😀"},
        {"MACROMAN", "Café – naïve ©"},
        {"CP1252", "Café € naïve"},
        {"ASCII", "plain text 123"},
        {"MACARABIC", "مرحبا بالعالم (١٢٣)"},
        {"CP1256", "مرحبا بالعالم"},
        {"MACCYRILLIC", "Привет, мир"},
        {"CP1251", "Привет, мир"},
        {"CP1253", "Καλημέρα κόσμε"},
        {"MACHEBREW", "שלום עולם (1)"},
        {"CP1255", "שלום עולם"},
        {"SHIFT_JIS", "日本語のテキスト"},
        {"EUC-JP", "日本語のテキスト"},
        {"CP949", "한국어 텍스트"},
    };
    const QList<QVEncodingOption> options = QVConstants::allAvailableEncodings();
    ASSERT_EQ(options.size(), 16);
    QSet<quint64> numbers;
    for (const QVEncodingOption& option : options) {
        SCOPED_TRACE(option.iconvName.toStdString());
        // Collecting the numbers in a set shows at the end that no two of the 16 entries share
        // one.
        numbers << option.encoding;
        // Without this check a missing sample would be an empty string, which could pass the round
        // trip without testing anything.
        ASSERT_TRUE(samples.contains(option.iconvName));
        EXPECT_TRUE(IcuSupport::canConvert(option.iconvName));
        const QString sample = samples.value(option.iconvName);
        QVError error;
        const auto bytes = IcuSupport::encode(sample, option.iconvName, &error);
        // The result is an optional that is dereferenced below, so the test must stop if the
        // conversion failed.
        ASSERT_TRUE(bytes) << error.description().toStdString();
        // Plain ASCII text has the same bytes in UTF-8, and the other two names may produce UTF-8
        // as well. For the remaining encodings equal bytes would mean that the converter had
        // quietly used UTF-8.
        if (!QStringList{"UTF-8", "AUTO-DETECT", "ASCII"}.contains(option.iconvName)) {
            EXPECT_NE(*bytes, sample.toUtf8());
        }
        const auto text = IcuSupport::decode(*bytes, option.iconvName, &error);
        ASSERT_TRUE(text) << error.description().toStdString();
        EXPECT_EQ(*text, sample);
    }
    EXPECT_EQ(numbers.size(), 16);
}

TEST(QVConstantsEncodings, KnownBytesDetectionAndStrictness)
{
    struct Case
    {
        const char* iconvName;
        QString text;
        QByteArray bytes;
    };
    // A round trip also passes when both directions share the same wrong table, so these rows fix
    // the actual bytes for single characters.
    const Case cases[] = {
        {"MACROMAN", "é", "\x8E"},    {"MACARABIC", "ا", "\xC7"},  {"MACARABIC", "(", "("},
        {"MACHEBREW", "א", "\xE0"},   {"MACHEBREW", "₪", "\xA6"},  {"CP1252", "€", "\x80"},
        {"MACCYRILLIC", "Ж", "\x86"}, {"CP949", "한", "\xC7\xD1"},
    };
    for (const Case& c : cases) {
        // A failed conversion turns into "?", which no row expects, so it shows up as an ordinary
        // mismatch instead of an access to an empty optional.
        EXPECT_EQ(IcuSupport::encode(c.text, c.iconvName).value_or("?"), c.bytes) << c.iconvName;
        EXPECT_EQ(IcuSupport::decode(c.bytes, c.iconvName).value_or("?"), c.text) << c.iconvName;
    }

    QVError error;
    // Characters the encoding cannot hold make the whole conversion fail; nothing is replaced by a
    // question mark.
    EXPECT_FALSE(IcuSupport::encode(QStringLiteral("日本"), "CP1252", &error));
    EXPECT_EQ(error.domain(), "QVTextEncoding");
    EXPECT_FALSE(IcuSupport::encode(QStringLiteral("日本"), "MACHEBREW"));
    // The byte C3 opens a two-byte UTF-8 sequence that never gets its second byte, and 0x80 lies
    // beyond the seven bits of ASCII, so both inputs are refused.
    EXPECT_FALSE(IcuSupport::decode(QByteArray("caf\xC3"), "UTF-8"));
    EXPECT_FALSE(IcuSupport::decode(QByteArray("\x80"), "ASCII"));
    EXPECT_FALSE(IcuSupport::canConvert("NO-SUCH-ENCODING"));

    // The byte order mark settles the encoding and is left out of the decoded text.
    EXPECT_EQ(IcuSupport::decode(QByteArray("\xEF\xBB\xBFok"), "AUTO-DETECT").value_or("?"), "ok");
    // In Latin-1 the first letter is the single byte C4, and followed by a "p" that is not valid
    // UTF-8, so detection has to settle on another encoding.
    EXPECT_EQ(IcuSupport::decode(QString("Äpfel").toLatin1(), "AUTO-DETECT").value_or("?"),
              "Äpfel");
}

TEST(QVConstantsEncodings, LookupsByLabel)
{
    // Automatic is marked by a number with all 64 bits set, which keeps it apart from 0, the
    // answer for an unknown label.
    EXPECT_EQ(QVConstants::numberFromLocalizedStringEncodingName("Automatic"), ~quint64(0));
    EXPECT_EQ(QVConstants::numberFromLocalizedStringEncodingName("Unicode (UTF-8)"), 4u);
    EXPECT_EQ(QVConstants::numberFromLocalizedStringEncodingName("Klingon"), 0u);
    // Labels are matched with exact case: the lower-case form finds nothing, while "Korean" is
    // found below.
    EXPECT_EQ(QVConstants::numberFromLocalizedStringEncodingName("korean"), 0u);
    EXPECT_EQ(QVConstants::iconvEncodingNameFromLocalizedStringEncodingName("Korean"), "CP949");
    EXPECT_TRUE(QVConstants::iconvEncodingNameFromLocalizedStringEncodingName("Klingon").isNull());
}

TEST(QVConstantsTables, OptionListsAndLookups)
{
    EXPECT_EQ(QVConstants::localizedDatePeriodsMap().size(), 16);
    EXPECT_EQ(QVConstants::localizedDatePeriodsMap().value("$getoday"), "Today or after");
    EXPECT_EQ(QVConstants::validCheckMarkYesValues(), QStringList({"y", "yes", "t", "true", "1"}));
    // Values and display labels are separate lists, so an entry added to one and not to the other
    // is caught by comparing their sizes.
    EXPECT_EQ(QVConstants::delimiterValues().size(), QVConstants::delimitersForDisplay().size());
    EXPECT_EQ(QVConstants::delimiterValues().last(), "\t");
    EXPECT_EQ(QVConstants::lineEndingValues().size(), QVConstants::lineEndingsForDisplay().size());
    EXPECT_EQ(QVConstants::alertRepeatOptions().value(3), "Every Weekday");
    EXPECT_EQ(QVConstants::aggregateFunctions().size(),
              QVConstants::aggregateFunctionNames().size());
    EXPECT_EQ(QVConstants::autoCapValuesFromLabels().value("All Characters"), "all");
    ASSERT_EQ(QVConstants::supportedNumberFormatStyles().size(), 17);
    EXPECT_EQ(QVConstants::supportedNumberFormatLabels().size(), 17);
    EXPECT_EQ(QVConstants::supportedNumberFormatLabels().value(10), "Spell Out Style");
    EXPECT_EQ(QVConstants::pickListDisplayModes().value(5).toMap().value("value"), "radio");
    // Equal addresses show that each call returns the same list by reference instead of building a
    // new one.
    EXPECT_EQ(&QVConstants::supportedNumberFormatStyles(),
              &QVConstants::supportedNumberFormatStyles());

    // Unknown names give 0, the same number as "none", and the match is case-sensitive, so
    // "Decimal" is unknown too.
    const std::pair<const char*, unsigned> styles[] = {
        {"decimal", 1},      {"currency", 2},        {"percent", 3},
        {"scientific", 4},   {"spell", 5},           {"ordinal", 6},
        {"currency-iso", 8}, {"currency-plural", 9}, {"currency-accounting", 10},
        {"none", 0},         {"bytes", 0},           {"hh:mm", 0},
        {"Decimal", 0},
    };
    for (const auto& [key, style] : styles)
        EXPECT_EQ(QVConstants::numberStyleFromString(key), style) << key;
}

TEST(QVConstantsTables, ColourWellAndScriptTemplate)
{
    const auto& colours = QVConstants::colourWellColours();
    EXPECT_EQ(colours.size(), 36);
    // A missing key would give an invalid QColor, which is opaque and unequal to any valid colour,
    // so these three checks also prove that the entries exist.
    EXPECT_EQ(colours.value("(0,5)").alphaF(), 0.0f);
    EXPECT_EQ(colours.value("(4,4)"), QColor(Qt::red));
    EXPECT_EQ(colours.value("(5,5)"), QColor(Qt::black));

    // The blanks become underscores, the brackets vanish and the capital of the second word is
    // lowered, giving Due_date_new. The same name must appear in the definition and in the final
    // call, or the script would call a function that does not exist.
    EXPECT_EQ(QVConstants::scriptTemplateForObject("Due Date (new)"),
              "function Due_date_new() {\n"
              "\n"
              "\t// Replace with your own code\n"
              "\tvar hello_world = \"Hello World!\"; \n"
              "\treturn hello_world;\n"
              "\n"
              "}\n"
              "\n"
              "Due_date_new();");
}

TEST(QVConstantsDateFormatters, EveryKeyFormatsAndCompletePatternsStandAlone)
{
    // The pin has to stand before the first formatter is requested and lasts until the end of the
    // test.
    qvtest::PinnedLocale pinned(QStringLiteral("en_US"), QStringLiteral("America/New_York"));
    // 08:22 UTC is 03:22 in New York in December, five hours behind, so a formatter that ignored
    // the zone would give a different hour.
    const QDateTime date(QDate(2026, 12, 12), QTime(8, 22, 18), QTimeZone::utc());

    const QStringList& keys = QVConstants::supportedDateTimeFormatKeys();
    EXPECT_EQ(keys.size(), 393);
    for (const QString& key : keys) {
        const icu::DateFormat* format = QVConstants::supportedDateTimeFormatter(key);
        // The formatter is dereferenced on the next line, so a key that gives null must end the
        // test here.
        ASSERT_TRUE(format) << key.toStdString();
        EXPECT_FALSE(IcuSupport::formatDate(*format, date).isEmpty()) << key.toStdString();
    }
    for (const QString& key : QVConstants::supportedDateFormatStrings())
        EXPECT_TRUE(QVConstants::supportedDateFormatter(key)) << key.toStdString();
    for (const QString& key : QVConstants::supportedTimeFormatStrings())
        EXPECT_TRUE(QVConstants::supportedTimeFormatter(key)) << key.toStdString();

    // These patterns already contain both date and time. Joining a time pattern to one of them
    // would print the time twice, so no key may start with one followed by a blank.
    for (const char* complete :
         {"yyyy-MM-dd'T'HH:mm:ss", "yyyy-MM-dd'T'HH:mm:ssZ", "yyyy-MM-dd HH:mm:ss Z"}) {
        EXPECT_TRUE(keys.contains(complete));
        for (const QString& key : keys)
            EXPECT_FALSE(key.startsWith(QString(complete) + " ")) << key.toStdString();
    }
    // A combination outside the list gives null, and so does a time pattern handed to the date
    // lookup.
    EXPECT_FALSE(QVConstants::supportedDateTimeFormatter("yyyy-MM-dd'T'HH:mm:ssZ HH:mm"));
    EXPECT_FALSE(QVConstants::supportedDateFormatter("HH:mm"));

    // The locale's own short time style puts a narrow no-break space before AM, while the written
    // pattern with "a" has an ordinary blank. The two look alike in a failure message.
    const QString nnbsp = QStringLiteral("\u202F");
    // Two named styles are joined the way the locale does it, with a comma, whereas a pairing with
    // a written pattern is joined by a single blank.
    const std::pair<const char*, QString> expected[] = {
        {"MM/dd/yyyy HH:mm", "12/12/2026 03:22"},
        {"yyyy-MM-dd'T'HH:mm:ssZ", "2026-12-12T03:22:18-0500"},
        {"dd.MM.yy hh:mm:ss a", "12.12.26 03:22:18 AM"},
        {"Short Short", "12/12/26, 3:22" + nnbsp + "AM"},
        {"Short HH:mm", "12/12/26 03:22"},
        {"MM/dd/yyyy Short", "12/12/2026 3:22" + nnbsp + "AM"},
    };
    for (const auto& [key, text] : expected)
        EXPECT_EQ(IcuSupport::formatDate(*QVConstants::supportedDateTimeFormatter(key), date), text)
            << key;
    EXPECT_EQ(IcuSupport::formatDate(*QVConstants::supportedDateFormatter("Long"), date),
              "December 12, 2026");

    // The formatter reads back what it writes.
    const icu::DateFormat* iso = QVConstants::supportedDateTimeFormatter("yyyy-MM-dd HH:mm:ss Z");
    // The pattern writes the offset and the sample has no milliseconds, so nothing is lost and the
    // same instant comes back.
    EXPECT_EQ(IcuSupport::parseDate(*iso, IcuSupport::formatDate(*iso, date)), date);
    EXPECT_FALSE(IcuSupport::parseDate(*iso, "2026-12-12 nonsense"));
}

TEST(QVConstantsDateFormatters, FollowThePinnedLocaleAndZone)
{
    const QDateTime date(QDate(2026, 12, 12), QTime(8, 22, 18), QTimeZone::utc());
    // Formatters requested from here on must follow this pin, even for a key that was used earlier
    // under another locale. Berlin is one hour ahead of UTC in December, hence 09:22.
    qvtest::PinnedLocale pinned(QStringLiteral("de_DE"), QStringLiteral("Europe/Berlin"));
    EXPECT_EQ(
        IcuSupport::formatDate(*QVConstants::supportedDateTimeFormatter("Medium Short"), date),
        "12.12.2026, 09:22");
    // A written pattern keeps its order and commas in every locale; only the day and month names
    // are translated, with the dots German puts after them.
    EXPECT_EQ(
        IcuSupport::formatDate(*QVConstants::supportedDateFormatter("EEE, MMM dd, yyyy"), date),
        "Sa., Dez. 12, 2026");
}

} // namespace
