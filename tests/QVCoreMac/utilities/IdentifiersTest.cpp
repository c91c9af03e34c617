/*
 * Checks the helpers that make or clean up identifiers: random unique strings, names made unique
 * within a list or a folder, number detection, JSON parameter names, SHA-1 digests and prefix
 * stripping. Most tests run a table of inputs and expected results and print the input when a case
 * fails. The file URL test instead builds up a directory step by step, so its calls depend on the
 * files created before them.
 */
#include "utilities/Utilities+Identifiers.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

using U = UtilitiesIdentifiers;

namespace {

TEST(IdentifiersTest, UniqueStringsHaveTheirFormsAndNeverRepeat)
{
    // The fixed 4 and the [89AB] are the version and variant digits of a random UUID, so a string
    // of random hex digits alone would not pass reliably.
    static const QRegularExpression upper(
        QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$"));
    static const QRegularExpression compact(QStringLiteral("^[0-9a-f]{32}$"));
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString u = U::uniqueString();
        const QString c = U::compactUniqueString();
        EXPECT_TRUE(upper.match(u).hasMatch()) << u.toStdString();
        EXPECT_TRUE(compact.match(c).hasMatch()) << c.toStdString();
        // Both forms are reduced to 32 lowercase digits before they go into the set. A value that
        // turned up once in each form would otherwise count as two.
        seen << u.toLower().remove('-') << c;
    }
    EXPECT_EQ(seen.size(), 400);
}

TEST(IdentifiersTest, UniqueNames)
{
    qvtest::PinnedLocale locale("en_US");
    // A free name is returned as it is. For a taken one the trailing number is dropped and
    // counting restarts at 1: "Field 2" gives "Field 1", and "Photo 3" gives "Photo 2" because 1
    // is taken. The separator is a space or, in hyphen mode, a hyphen. The name "3" is all number,
    // so its base is empty and " 1" keeps the leading space.
    struct Case
    {
        QString proposed;
        QStringList inUse;
        bool hyphen;
        QString expected;
    } cases[] = {
        {"Field 2", {}, false, "Field 2"},
        {"Field 2", {"Field 2"}, false, "Field 1"},
        {"Field", {"Field", "Field 1"}, false, "Field 2"},
        {"Field 3", {"Field"}, false, "Field 3"}, // not in use: kept even with a number
        {"Photo 3", {"Photo 1", "Photo 3"}, false, "Photo 2"},
        {"Total", {"Total"}, false, "Total 1"},
        {"total", {"Total"}, false, "total"}, // case-sensitive
        {"3", {"3"}, false, " 1"},
        {"My Field 2", {"My Field 2", "My Field 1"}, false, "My Field 3"},
        {"scan-2", {"scan-2", "scan-1"}, true, "scan-3"},
        {"scan", {"scan"}, true, "scan-1"},
        {"scan 2", {"scan 2"}, true, "scan 2-1"}, // a space is no separator in hyphen mode
        {"Item -", {"Item -"}, false, "Item 1"},  // a lone "-" counts as a number
        {"v-1.5", {"v-1.5"}, true, "v-1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(U::uniqueString(c.proposed, c.inUse, c.hyphen), c.expected)
            << c.proposed.toStdString() << " against " << c.inUse.join('|').toStdString();
}

TEST(IdentifiersTest, NumbersInText)
{
    // The value must hold a string: the integer 12 is refused although the text "12" passes. A
    // lone "-" is accepted, which the unique names above rely on for "Item -".
    struct Case
    {
        QVariant value;
        bool expected;
    } cases[] = {
        {QString("12"), true},    {QString(".5"), true},   {QString("-"), true},
        {QString("-3.25"), true}, {QString("1e3"), true},  {QString("0.000001"), true},
        {QString(""), false},     {QString("."), false},   {QString("12a"), false},
        {QString("abc"), false},  {QString("1 2"), false}, {QVariant(12), false},
        {QVariant(), false},      {QString("1-"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(U::stringIsNumber(c.value), c.expected) << c.value.toString().toStdString();
}

TEST(IdentifiersTest, JsonParameterNames)
{
    // A run of spaces and punctuation becomes one underscore, and none is left at either end. In
    // "Due Date (new)" the space and bracket merge into one, and the closing bracket disappears.
    const std::pair<QString, QString> cases[] = {
        {"Due Date (new)", "due_date_new"},
        {"  Price/Unit?  ", "price_unit"},
        {"Name", "name"},
        {"Say \"Hi\"\tthere", "say_hi_there"},
        {"a--b", "a_b"},
        {"Größe €", "größe_€"}, // symbols are not punctuation
        {"Emoji 🙂 kept", "emoji_🙂_kept"},
        {"", ""},
        {QString(), ""},
    };
    for (const auto& [input, expected] : cases)
        EXPECT_EQ(U::jsonCleanedParameterName(input), expected) << input.toStdString();
}

TEST(IdentifiersTest, Sha1AndPrefixes)
{
    EXPECT_EQ(U::stringToSHA1(QString()), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(U::stringToSHA1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // The digest depends on case, so callers that want case ignored have to fold the text first.
    EXPECT_NE(U::stringToSHA1("ABC"), U::stringToSHA1("abc"));
    EXPECT_EQ(U::stringToSHA1("é"), "bf15be717ac1b080b4f1c456692825891ff5073d"); // UTF-8 bytes

    // Repeated prefixes are removed, but the last character stays: "___" becomes "_". Whole
    // characters are compared, not code units, so an emoji goes in one piece. In the last case the
    // second e belongs to a combining accent, no longer equals the prefix and stops the stripping.
    const std::tuple<QString, QString, QString> cases[] = {
        {"_", "__photo.jpg", "photo.jpg"},
        {"_", "_", "_"},
        {"_", "___", "_"},
        {"_", "photo_", "photo_"},
        {"_", "", ""},
        {"🙂", "🙂🙂x", "x"},
        {"🙂", "🙂", "🙂"},
        {"e", "ee\u0301t", "e\u0301t"},
    };
    for (const auto& [prefix, text, expected] : cases)
        EXPECT_EQ(U::removePrefixedCharacter(prefix, text), expected) << text.toStdString();
}

TEST(IdentifiersTest, UniqueFileURL)
{
    qvtest::TempDir dir;
    // A failed ASSERT returns only from this lambda; the test itself goes on.
    auto touch = [&](const QString& name) {
        QFile f(dir.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    };
    const QUrl missing = QUrl::fromLocalFile(dir.filePath("missing.txt"));
    EXPECT_EQ(U::uniqueFileURL(missing), missing);
    // A URL that is not a local file comes back unchanged.
    const QUrl web("https://example.invalid/a.txt");
    EXPECT_EQ(U::uniqueFileURL(web), web);

    touch("a.txt");
    EXPECT_EQ(U::uniqueFileURL(QUrl::fromLocalFile(dir.filePath("a.txt"))).toLocalFile(),
              dir.filePath("a copy 1.txt"));
    // With the first copy name taken as well, the same request must move on to 2.
    touch("a copy 1.txt");
    EXPECT_EQ(U::uniqueFileURL(QUrl::fromLocalFile(dir.filePath("a.txt"))).toLocalFile(),
              dir.filePath("a copy 2.txt"));
    // The copy number goes before the last extension only, so ".tar" counts as part of the name.
    touch("Report.tar.gz");
    EXPECT_EQ(U::uniqueFileURL(QUrl::fromLocalFile(dir.filePath("Report.tar.gz"))).toLocalFile(),
              dir.filePath("Report.tar copy 1.gz"));
    touch("README");
    EXPECT_EQ(U::uniqueFileURL(QUrl::fromLocalFile(dir.filePath("README"))).toLocalFile(),
              dir.filePath("README copy 1"));
}

} // namespace
