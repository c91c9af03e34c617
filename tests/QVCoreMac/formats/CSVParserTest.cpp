/*
 * Feeds CSVParser known input and compares what comes out: the rows, their numbers, the returned
 * count and the parser's counters. Input arrives as a temporary file, as bytes in memory or as
 * ready text. A CollectingDelegate set on the parser before the parse gathers the rows during it.
 * Since a parser serves a single parse, comparisons between two ways of reading build a new parser
 * for either side. Some tests state their expected rows in tables, while others take them from a
 * second parse that should agree with the first.
 */
#include "formats/CSVParser.h"

#include "utilities/IcuSupport.h"
#include "utilities/QVConstants.h"

#include "CSVTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QDir>

#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

using csvtest::CollectingDelegate;
using csvtest::utf16le;
using csvtest::writeBytes;

namespace {

// Holds copies of what a parse left behind, so a test can check them after the parser and its
// delegate are gone.
struct ParseResult
{
    // The number of rows handed to the delegate, or -1 when the input could not be read.
    qint64 result = 0;
    QList<qint64> numbers;
    QList<QStringList> rows;
    QString encoding;
    // How many U+FFFD the parser put in for input it could not decode.
    qint64 replaced = 0;
};

// Writes the bytes to a file and parses it with a fresh parser and delegate. A failed write is
// noted with EXPECT, because ASSERT returns without a value and so cannot be used in a function
// that returns one; the parse then still runs.
ParseResult parseBytes(const QByteArray& bytes, const QString& encoding = QStringLiteral("UTF-8"),
                       const QString& delimiter = QStringLiteral(","))
{
    qvtest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("in.csv"));
    EXPECT_TRUE(writeBytes(path, bytes));
    CSVParser parser(path, encoding, delimiter);
    auto delegate = std::make_shared<CollectingDelegate>();
    parser.setDelegate(delegate);
    ParseResult out;
    out.result = parser.parseFileWithObject(nullptr);
    out.numbers = delegate->numbers;
    out.rows = delegate->rows;
    out.encoding = parser.encoding();
    out.replaced = parser.replacedCharacterCount();
    return out;
}

// One line of the table below: the input, how to read it, and the rows and counts it must give.
struct ParserCase
{
    const char* name;
    QByteArray bytes;
    QString encoding;
    QString delimiter;
    // A row without any value is an empty list, which differs from a row holding one empty string.
    QList<QStringList> rows;
    qint64 result;
    // Defaults to 0, so just the cases with undecodable input spell it out.
    qint64 replaced = 0;
};

// Turns a UTF-16 literal into a QString. The length is found from the terminating NUL, so text
// with U+0000 inside would be cut there.
QString u(const char16_t* text)
{
    return QString::fromUtf16(text);
}

} // namespace

// Runs the table through parseBytes, with the delimiter given each time so that its detection
// plays no part.
TEST(CSVParser, ReadsTheCasesOfTheTable)
{
    const QString utf8 = QStringLiteral("UTF-8");
    const QString comma = QStringLiteral(",");
    // Blank lines yield no row: "c\n\n\r\nd" gives c and then d. A line break as the very first
    // character is the exception: "\nx" gives an empty row and then x, so the result is 2. Once a
    // quoted value has closed, further text is appended literally, quotes included, so "ab"c"d
    // reads as abc"d. Of a longer delimiter string the first character counts, as ";x" shows. The
    // literal "a\xFF" "b" is in two pieces because b is a hex digit and would otherwise join the
    // escape.
    const QList<ParserCase> cases = {
        {"CRLF rows", "a,b\r\n1,2\r\n", utf8, comma, {{"a", "b"}, {"1", "2"}}, 2},
        {"LF, CR, blank lines and U+2028 end rows",
         u(u"a\nb\rc\n\n\r\nd\u2028e").toUtf8(), utf8, comma,
         {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}}, 5},
        {"every line-break mark",
         u(u"a\u000Bb\u000Cc\u0085d\u2029e\r").toUtf8(), utf8, comma,
         {{"a"}, {"b"}, {"c"}, {"d"}, {"e"}}, 5},
        {"empty middle value", "a,,b", utf8, comma, {{"a", "", "b"}}, 1},
        {"empty first value", ",a", utf8, comma, {{"", "a"}}, 1},
        {"delimiter before a line break", "a,\n", utf8, comma, {{"a", ""}}, 1},
        {"delimiter ending the file", "a,", utf8, comma, {{"a", ""}}, 1},
        {"quoted delimiter and doubled quote", "\"x,y\"\"z\"\n", utf8, comma,
         {{"x,y\"z"}}, 1},
        {"line break inside quotes", "\"one\r\ntwo\",b\nc,d", utf8, comma,
         {{"one\r\ntwo", "b"}, {"c", "d"}}, 2},
        {"text after a closing quote", "\"ab\"cd,e", utf8, comma, {{"abcd", "e"}}, 1},
        {"space after a closing quote", "\"ab\" ,e", utf8, comma, {{"ab ", "e"}}, 1},
        {"quote after a closing quote's text", "\"ab\"c\"d,e", utf8, comma, {{"abc\"d", "e"}}, 1},
        {"empty quoted values", "\"\",x,\"\"", utf8, comma, {{"", "x", ""}}, 1},
        {"quote inside an unquoted value", "ab\"c", utf8, comma, {{"ab\"c"}}, 1},
        {"first character a line break", "\nx", utf8, comma, {{}, {"x"}}, 2},
        {"unclosed final quote", "a,\"open\nrest", utf8, comma, {{"a", "open\nrest"}}, 1},
        {"quoted values then a line break", "\"a\",\"b\"\n\"c\",", utf8, comma,
         {{"a", "b"}, {"c", ""}}, 2},
        {"tab delimiter", "a\tb,c\n", utf8, QStringLiteral("\t"), {{"a", "b,c"}}, 1},
        {"semicolon delimiter", "1;2;3", utf8, QStringLiteral(";x"), {{"1", "2", "3"}}, 1},
        {"empty file", "", utf8, comma, {}, 0},
        {"multibyte and emoji", u(u"\u00E9t\u00E9,\U0001F600x").toUtf8(), utf8, comma,
         {{u(u"\u00E9t\u00E9"), u(u"\U0001F600x")}}, 1},
        {"invalid UTF-8 bytes become U+FFFD", "a\xFF" "b,c\xC3", utf8, comma,
         {{u(u"a\uFFFDb"), u(u"c\uFFFD")}}, 1, 2},
        {"lone surrogate in UTF-16LE", QByteArray("a\0,\0", 4) + QByteArray("\x00\xD8", 2) +
                                           QByteArray("b\0", 2),
         QStringLiteral("UTF-16LE"), comma, {{"a", u(u"\uFFFDb")}}, 1, 1},
    };
    for (const ParserCase& c : cases) {
        SCOPED_TRACE(c.name);
        const ParseResult r = parseBytes(c.bytes, c.encoding, c.delimiter);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.rows, c.rows);
        QList<qint64> numbers;
        // Rows are numbered from 1 without gaps, so a blank line that yields no row takes no
        // number either: the five-row cases expect 1 to 5.
        for (qint64 i = 1; i <= c.rows.size(); ++i)
            numbers.append(i);
        EXPECT_EQ(r.numbers, numbers);
        EXPECT_EQ(r.replaced, c.replaced);
    }
}

// Places a multibyte character across the boundary of the first block at each possible cut, and
// expects it to be decoded whole instead of as two broken halves.
TEST(CSVParser, CharactersSplitAcrossBlocksArriveWhole)
{
    struct Split
    {
        const char* name;
        QString encoding;
        QString character;
    };
    const QList<Split> splits = {
        {"two-byte UTF-8", QStringLiteral("UTF-8"), u(u"\u00E9")},
        {"three-byte UTF-8", QStringLiteral("UTF-8"), u(u"\u20AC")},
        {"UTF-8 emoji", QStringLiteral("UTF-8"), u(u"\U0001F600")},
        {"UTF-16LE emoji", QStringLiteral("UTF-16LE"), u(u"\U0001F600")},
        {"Shift JIS", QStringLiteral("SHIFT_JIS"), u(u"\u65E5")},
        {"EUC-JP", QStringLiteral("EUC-JP"), u(u"\u65E5")},
    };
    for (const Split& s : splits) {
        // The value goes on to a delimiter and a second value, so the test also sees that reading
        // resumes at the right byte after the split character.
        const QByteArray encoded = *IcuSupport::encode(s.character + QStringLiteral(",z"),
                                                       s.encoding);
        // Encoded alone to learn its length in bytes, which sets how many cuts there are: a
        // two-byte character has one, a four-byte emoji three.
        const QByteArray character = *IcuSupport::encode(s.character, s.encoding);
        // Every cut of the character by the block boundary.
        for (qsizetype cut = 1; cut < character.size(); ++cut) {
            SCOPED_TRACE(std::string(s.name) + " cut after byte " + std::to_string(cut));
            // The fill ends cut bytes before the boundary. In UTF-16LE an x takes two bytes, hence
            // the halving. For the emoji, a cut of 2 leaves its high surrogate as the last unit of
            // the first block and its low surrogate as the first unit of the next.
            const qsizetype fillUnits =
                s.encoding == QLatin1String("UTF-16LE") ? (FILE_BUFFER_SIZE_IN_BYTES - cut) / 2
                                                        : FILE_BUFFER_SIZE_IN_BYTES - cut;
            if (s.encoding == QLatin1String("UTF-16LE") && cut % 2)
                continue; // UTF-16 text is always cut between units here
            const QString fill(fillUnits, u'x');
            const QByteArray bytes = *IcuSupport::encode(fill, s.encoding) + encoded;
            // Checks the setup itself: if the encoder added a mark, or the fill had the wrong
            // length, the character would not straddle the boundary and the test would prove
            // nothing.
            ASSERT_EQ(bytes.indexOf(character), FILE_BUFFER_SIZE_IN_BYTES - cut);
            const ParseResult r = parseBytes(bytes, s.encoding);
            // ASSERT, because the next line indexes the first row.
            ASSERT_EQ(r.rows.size(), 1);
            EXPECT_EQ(r.rows[0], QStringList({fill + s.character, QStringLiteral("z")}));
            EXPECT_EQ(r.replaced, 0);
        }
    }
}

// Values are read by the same rules whether the delimiter is an ASCII character (read a whole
// value at a time) or any other (read character by character): random text full of quotes,
// doubled quotes, stray characters after a closing quote, empty values, every line break, blank
// lines, characters outside the BMP and values longer than a block reads the same either way,
// from a file and from bytes, cut by blocks anywhere.
TEST(CSVParser, AnASCIIDelimiterReadsAsAnyOtherDoes)
{
    // Pieces are picked with equal chance, so listing the comma twice makes it twice as likely.
    // Lone quotes among them open values that run on over delimiters and line breaks until another
    // quote closes them.
    const QStringList pieces = {
        u(u"a"), u(u"bc"), u(u" "), u(u"\""), u(u"\"\""), u(u","), u(u","), u(u",,"), u(u"\n"),
        u(u"\r\n"), u(u"\r"), u(u"\n\n"), u(u"\u0085"), u(u"\u2028"), u(u"\u00E9"),
        u(u"\U0001F600"), u(u"\"x\"y"), u(u"\"q,\"\"r\"\"\n\","), QString(6000, u'w'),
    };
    // In UTF-8 this character takes two bytes and a comma one, so the two texts also fall
    // differently across the blocks.
    const QChar other(0x00A7); // §, in none of the pieces
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE(seed);
        // The standard fixes what mt19937 yields for a seed, and the modulo below adds nothing
        // that varies by platform, so a failing seed gives the same text again anywhere.
        std::mt19937 random(seed);
        QString text;
        while (text.size() < 3 * FILE_BUFFER_SIZE_IN_BYTES)
            text += pieces[qsizetype(random() % pieces.size())];
        // Commas inside quoted values are swapped as well, since the replacement knows nothing of
        // quoting. That is why the values read back have to be mapped to commas before the
        // comparison.
        QString otherText = text;
        otherText.replace(u',', other);
        // Takes the parser over, as it is used up by its one parse, and hands back the rows along
        // with the result through the pointer.
        const auto rowsOf = [](std::unique_ptr<CSVParser> parser, qint64* result) {
            auto delegate = std::make_shared<CollectingDelegate>();
            parser->setDelegate(delegate);
            *result = parser->parseFileWithObject(nullptr);
            return delegate->rows;
        };
        qint64 otherResult = 0;
        QList<QStringList> expected =
            rowsOf(CSVParser::parserWithData(otherText.toUtf8(), QStringLiteral("UTF-8"), other), &otherResult);
        // Undoes the swap inside the values. This is exact because none of the pieces contains the
        // other delimiter, so each one found here was a comma.
        for (QStringList& row : expected)
            for (QString& value : row)
                value.replace(other, u',');
        // Guards against a text in which an open quote swallowed nearly everything: two parses
        // agreeing on a few huge rows would say little.
        ASSERT_GT(expected.size(), 10);
        qint64 result = 0;
        EXPECT_EQ(rowsOf(CSVParser::parserWithData(text.toUtf8(), QStringLiteral("UTF-8"), QStringLiteral(",")), &result),
                  expected);
        // Stands after the comparison of rows, because it is the call made there that fills
        // result.
        EXPECT_EQ(result, otherResult);
        // The same bytes once more, this time read from a file instead of from memory.
        const ParseResult fromFile = parseBytes(text.toUtf8());
        EXPECT_EQ(fromFile.rows, expected);
        EXPECT_EQ(fromFile.result, otherResult);
    }
}

// A byte-order mark outranks the encoding name passed in: a file given as CP1252 that starts with
// FE FF is read as UTF-16BE.
TEST(CSVParser, ByteOrderMarksDecideTheEncoding)
{
    qvtest::TempDir dir;
    struct Mark
    {
        QByteArray bytes;
        // The name passed to the constructor, which the mark may override.
        QString given;
        QString encoding;
        // Bytes the mark takes up, which the parser must skip before the first value.
        qint64 length;
    };
    // FF FE 00 00 begins with the UTF-16LE mark FF FE, so the longer mark has to be tried first;
    // otherwise the length would be 2 and not 4. In the same way FB EE 28 counts three bytes, or
    // four when FF follows. Literals containing NUL bytes are given an explicit length, as they
    // would otherwise end at the first one.
    const QList<Mark> marks = {
        {QByteArray("\xEF\xBB\xBF") + "a,b", QStringLiteral("AUTO-DETECT"), "UTF-8", 3},
        {QByteArray("\xFE\xFF\0a\0,\0b", 8), QStringLiteral("CP1252"), "UTF-16BE", 2},
        {QByteArray("\xFF\xFE") + utf16le(QStringLiteral("a,b")), QStringLiteral("MACROMAN"),
         "UTF-16LE", 2},
        {QByteArray("\xFF\xFE\0\0a\0\0\0,\0\0\0b\0\0\0", 16), QStringLiteral("AUTO-DETECT"),
         "UTF-32LE", 4},
        {QByteArray("+/v8a,b"), QStringLiteral("AUTO-DETECT"), "UTF-7", 4},
        {QByteArray("\0\0\xFE\xFF\0\0\0a\0\0\0,\0\0\0b", 16), QStringLiteral("UTF-8"),
         "UTF-32BE", 4},
        // A mark of an encoding nothing here reads is skipped; the given name decides.
        {QByteArray("\x0E\xFE\xFF") + "a,b", QStringLiteral("UTF-8"), "UTF-8", 3},
        {QByteArray("\xF7\x64\x4C") + "a,b", QStringLiteral("UTF-8"), "UTF-8", 3},
        {QByteArray("\xDD\x73\x66\x73") + "a,b", QStringLiteral("UTF-8"), "UTF-8", 4},
        {QByteArray("\xFB\xEE\x28\xFF") + "a,b", QStringLiteral("UTF-8"), "UTF-8", 4},
        {QByteArray("\xFB\xEE\x28") + "a,b", QStringLiteral("CP1252"), "CP1252", 3},
    };
    for (const Mark& m : marks) {
        SCOPED_TRACE(m.encoding.toStdString());
        const QString path = dir.filePath(QStringLiteral("marked.csv"));
        ASSERT_TRUE(writeBytes(path, m.bytes));
        CSVParser parser(path, m.given);
        // Encoding and mark length are known once the constructor returns, before any parse.
        EXPECT_EQ(parser.encoding(), m.encoding);
        EXPECT_EQ(parser.bomLength(), m.length);
        auto delegate = std::make_shared<CollectingDelegate>();
        parser.setDelegate(delegate);
        EXPECT_EQ(parser.parseFileWithObject(nullptr), 1);
        // Also shows that the mark was skipped, since leftover bytes of it would turn up at the
        // start of the first value.
        EXPECT_EQ(delegate->rows, QList<QStringList>({{"a", "b"}}));
    }
}

// With AUTO-DETECT the constructor must name the encoding from the content alone, and the parse
// must then decode that content without a single replacement.
TEST(CSVParser, DetectsEncodings)
{
    qvtest::TempDir dir;
    const QString japanese = u(u"\u540D\u524D \u3068 \u4F4F\u6240,\u6771\u4EAC \u90FD \u6E2F\u533A\n"
                               u"\u5C71\u7530 \u592A\u90CE,\u5927\u962A \u5E9C\n");
    // Twenty copies of the two lines make the 40 rows the Shift JIS case expects.
    QString manyJapanese;
    for (int i = 0; i < 20; ++i)
        manyJapanese += japanese;
    const QString latin = u(u"Caf\u00E9 cr\u00E8me,na\u00EFve d\u00E9j\u00E0 vu\nGar\u00E7on,"
                            u"\u00FCber sch\u00F6n\n");
    struct Detection
    {
        const char* name;
        QByteArray bytes;
        QString encoding;
        QString firstValue;
        // Two rows unless a case says otherwise.
        qint64 rows = 2;
    };
    const QList<Detection> detections = {
        {"plain ASCII", "name,city\nAnna Lee,New York\n", "UTF-8", "name"},
        {"Latin 1 text invalid as UTF-8", *IcuSupport::encode(latin, QStringLiteral("CP1252")),
         "CP1252", u(u"Caf\u00E9 cr\u00E8me")},
        {"UTF-8 text", latin.toUtf8(), "UTF-8", u(u"Caf\u00E9 cr\u00E8me")},
        {"UTF-16LE without a mark", utf16le(QStringLiteral("a b,c d\ne f,g h\n")), "UTF-16LE",
         "a b"},
        {"UTF-16BE without a mark",
         *IcuSupport::encode(QStringLiteral("a b,c d\ne f,g h\n"), QStringLiteral("UTF-16BE")),
         "UTF-16BE", "a b"},
        {"Shift JIS", *IcuSupport::encode(manyJapanese, QStringLiteral("SHIFT_JIS")), "SHIFT_JIS",
         u(u"\u540D\u524D \u3068 \u4F4F\u6240"), 40},
        // One stray NUL does not make an 8-bit or UTF-8 file UTF-16.
        {"ASCII with one NUL", QByteArray("name,note\nAnna Lee,has a\0nul\n", 29), "UTF-8", "name"},
        {"ASCII with one NUL and no spaces", QByteArray("a,b\n1,\0\n", 8), "UTF-8", "a"},
        // The first 16 KB are plain ASCII; the Latin 1 name further on decides.
        {"Latin 1 beyond the first sample",
         QByteArray("id,name\n") + QByteArray("1,plain ascii name\n").repeated(1200) +
             *IcuSupport::encode(latin, QStringLiteral("CP1252")),
         "CP1252", "id", 1203},
    };
    for (const Detection& d : detections) {
        SCOPED_TRACE(d.name);
        const QString path = dir.filePath(QStringLiteral("detect.csv"));
        ASSERT_TRUE(writeBytes(path, d.bytes));
        CSVParser parser(path, QStringLiteral("AUTO-DETECT"));
        EXPECT_EQ(parser.encoding(), d.encoding);
        // No delimiter was passed, so it is guessed too, and it has to be guessed from decoded
        // text: in UTF-16 a comma is two bytes.
        EXPECT_EQ(parser.delimiter(), ',');
        auto delegate = std::make_shared<CollectingDelegate>();
        parser.setDelegate(delegate);
        EXPECT_EQ(parser.parseFileWithObject(nullptr), d.rows);
        ASSERT_FALSE(delegate->rows.isEmpty());
        // value(0) gives an empty string for a row without values, where indexing would be out of
        // range.
        EXPECT_EQ(delegate->rows[0].value(0), d.firstValue);
        EXPECT_EQ(parser.replacedCharacterCount(), 0);
    }
}

// When no delimiter is passed, the most frequent candidate wins, and a tie is settled by the order
// of the candidates.
TEST(CSVParser, DetectsTheDelimiterTiesGoingToTheEarlierCandidate)
{
    qvtest::TempDir dir;
    struct Delimiters
    {
        QByteArray bytes;
        int delimiter;
    };
    // Ten semicolons against ten commas give the comma, although the semicolons come first in the
    // file; one more semicolon turns the choice. Three tabs and three semicolons beat two commas,
    // and the tab wins their tie. Without any candidate, or with an empty file, the comma is used.
    const QList<Delimiters> cases = {
        {QByteArray(10, ';') + QByteArray(10, ','), ','},
        {QByteArray(11, ';') + QByteArray(10, ','), ';'},
        {QByteArray(3, '\t') + QByteArray(3, ';') + QByteArray(2, ','), '\t'},
        {QByteArray(4, ':') + QByteArray(5, '|'), '|'},
        {"plain words only", ','},
        {"", ','},
    };
    for (const Delimiters& c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        const QString path = dir.filePath(QStringLiteral("delimiters.csv"));
        ASSERT_TRUE(writeBytes(path, c.bytes));
        CSVParser parser(path, QStringLiteral("UTF-8"));
        EXPECT_EQ(parser.delimiter(), c.delimiter);
    }
}

// Covers two partial uses of the parser: delivering one row picked by its index, and counting rows
// without delivering them.
TEST(CSVParser, ParsesOneLineOrCountsLines)
{
    qvtest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("rows.csv"));
    // Five rows on six lines of text, because the third row holds a line break inside quotes.
    ASSERT_TRUE(writeBytes(path, "r1,a\nr2,b\n\"r3\",\"c\nc\"\nr4,d\nr5,e\n"));
    {
        CSVParser parser(path, QStringLiteral("UTF-8"));
        auto delegate = std::make_shared<CollectingDelegate>();
        parser.setDelegate(delegate);
        // The argument counts from 0 and the result from 1: index 2 is the third row, and the
        // returned 3 is its row number.
        EXPECT_EQ(parser.parseFileAtLine(2), 3);
        EXPECT_EQ(delegate->rows, QList<QStringList>({{"r3", "c\nc"}}));
        EXPECT_EQ(delegate->numbers, QList<qint64>({3}));
        // One parser, one parse.
        EXPECT_EQ(parser.parseFileAtLine(3), 0);
        EXPECT_EQ(delegate->rows.size(), 1);
    }
    {
        CSVParser parser(path, QStringLiteral("UTF-8"));
        auto delegate = std::make_shared<CollectingDelegate>();
        parser.setDelegate(delegate);
        // An index past the end delivers nothing and returns the number of rows found. That is 5
        // and not 6, as the quoted line break does not end a row.
        EXPECT_EQ(parser.parseFileAtLine(9), 5);
        EXPECT_TRUE(delegate->rows.isEmpty());
    }
    QByteArray hundred = "id,name\n";
    for (int i = 0; i < 100; ++i)
        hundred += QByteArray::number(i) + ",\"name " + QByteArray::number(i) + "\"\r\n";
    ASSERT_TRUE(writeBytes(path, hundred));
    CSVParser parser(path, QStringLiteral("AUTO-DETECT"));
    auto delegate = std::make_shared<CollectingDelegate>();
    parser.setDelegate(delegate);
    // The header plus 100 rows. The delegate stays empty because counting does not pass rows on.
    EXPECT_EQ(parser.countLines(), 101);
    EXPECT_TRUE(delegate->rows.isEmpty());
}

// The object given to the parse reaches the delegate with the rows, and a cancel from within the
// delegate ends the parse.
TEST(CSVParser, HandsTheObjectThroughAndStopsWhenTheDelegateCancels)
{
    qvtest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("rows.csv"));
    ASSERT_TRUE(writeBytes(path, "1\n2\n3\n4\n"));
    CSVParser parser(path, QStringLiteral("UTF-8"));
    auto delegate = std::make_shared<CollectingDelegate>();
    // Runs inside the parse, on the same thread. Row 2 has already been delivered when the cancel
    // is set, so it still counts: the result is 2 and rows 3 and 4 are not seen.
    delegate->onRow = [](CSVParser* p, qint64 row) {
        if (row == 2)
            p->setCancelParse(true);
    };
    parser.setDelegate(delegate);
    auto object = std::make_shared<int>(7);
    EXPECT_EQ(parser.parseFileWithObject(object), 2);
    EXPECT_EQ(delegate->rows, QList<QStringList>({{"1"}, {"2"}}));
    // Compares the shared pointers, so the delegate must have received the very same object and
    // not an equal one.
    EXPECT_EQ(delegate->lastObject, object);
}

// Cancels from a second thread while the parse is in the middle of handing over its first row.
TEST(CSVParser, StopsWhenCancelledFromAnotherThread)
{
    qvtest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("big.csv"));
    // Many more rows than the one expected, so that ending after the first can be put down to the
    // cancel and not to the end of the file.
    QByteArray bytes;
    for (int i = 0; i < 20000; ++i)
        bytes += "\"value, " + QByteArray::number(i) + "\",x\n";
    ASSERT_TRUE(writeBytes(path, bytes));
    CSVParser parser(path, QStringLiteral("UTF-8"));

    // Guards firstRow and cancelled, which the two threads use to wait for one another.
    std::mutex mutex;
    std::condition_variable changed;
    bool firstRow = false;
    bool cancelled = false;
    auto delegate = std::make_shared<CollectingDelegate>();
    // The first row waits until the other thread has cancelled: no timing involved.
    delegate->onRow = [&](CSVParser*, qint64 row) {
        if (row != 1)
            return;
        std::unique_lock lock(mutex);
        firstRow = true;
        changed.notify_all();
        // The wait releases the mutex, which lets the canceller go ahead. The predicate covers
        // spurious wakeups and keeps row 1 from returning before the cancel is set.
        changed.wait(lock, [&] { return cancelled; });
    };
    parser.setDelegate(delegate);
    std::thread canceller([&] {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return firstRow; });
        // Set before cancelled becomes true, while the lock is held, so the parsing thread cannot
        // go on without the cancel being in place.
        parser.setCancelParse(true);
        cancelled = true;
        changed.notify_all();
    });
    // The file has to yield at least one row, as the canceller waits for firstRow before it can
    // finish and be joined.
    const qint64 rows = parser.parseFileWithObject(nullptr);
    canceller.join();
    // Exactly 1: the cancel was in place before the delegate returned from the first row.
    EXPECT_EQ(rows, 1);
    EXPECT_EQ(delegate->rows.size(), 1);
}

// A value past the parser's limit keeps its start, is counted and listed with its row and
// column, and the parse goes on; by default the limit is what the store keeps, so values of
// many megabytes, quoted or not, are read whole.
TEST(CSVParser, ListsAnOverlongValueAndGoesOn)
{
    // Counted in UTF-16 units, the units of QString::size, so an emoji takes two.
    constexpr qsizetype limit = 1000;
    // Row 2 is c, then the long value, then next. The long value has 999 letters v, an emoji and
    // the word tail, so a single unit is left when the emoji arrives.
    QByteArray bytes = "a,b\nc," + QByteArray(limit - 1, 'v') + u(u"\U0001F600").toUtf8() +
                       "tail,next\n";
    qvtest::TempDir dir;
    const QString path = dir.filePath(QStringLiteral("long.csv"));
    ASSERT_TRUE(writeBytes(path, bytes));
    CSVParser parser(path, QStringLiteral("UTF-8"));
    parser.setMaxValueLength(limit);
    auto delegate = std::make_shared<CollectingDelegate>();
    parser.setDelegate(delegate);
    EXPECT_EQ(parser.parseFileWithObject(nullptr), 2);
    ASSERT_EQ(delegate->rows.size(), 2);
    // The pair does not fit in the last unit: it is dropped whole, never split.
    EXPECT_EQ(delegate->rows[1][1].size(), limit);
    // The emoji needs two units and is passed over; the t after it fills unit 1000, and the
    // remaining "ail" is dropped.
    EXPECT_EQ(delegate->rows[1][1], QString(limit - 1, u'v') + u't');
    // The delimiter after the cut value is still recognised, so later columns keep their places.
    EXPECT_EQ(delegate->rows[1][2], QStringLiteral("next"));
    EXPECT_EQ(parser.truncatedValueCount(), 1);
    // The pair is row and column: the row counts from 1 and the column from 0, so {2, 1} is the
    // second value of the second row.
    EXPECT_EQ(parser.oversizedValues(), (QList<std::pair<qint64, qsizetype>>{{2, 1}}));
    EXPECT_EQ(parser.oversizedColumnsOfRow(2), QList<qsizetype>{1});
    EXPECT_TRUE(parser.oversizedColumnsOfRow(1).isEmpty());

    // 10485760 characters, read below by a parser whose limit is left at its default. The value
    // appears once quoted and once bare, as both kinds must be kept whole.
    const QByteArray big(10 * 1024 * 1024, 'w');
    ASSERT_TRUE(writeBytes(path, "\"" + big + "\"," + big + "\n"));
    CSVParser whole(path, QStringLiteral("UTF-8"), QStringLiteral(","));
    auto read = std::make_shared<CollectingDelegate>();
    whole.setDelegate(read);
    EXPECT_EQ(whole.parseFileWithObject(nullptr), 1);
    ASSERT_EQ(read->rows.size(), 1);
    // Comparing sizes keeps a failure message to two numbers instead of megabytes of text.
    EXPECT_EQ(read->rows[0][0].size(), big.size()) << "quoted";
    EXPECT_EQ(read->rows[0][1].size(), big.size()) << "unquoted";
    EXPECT_EQ(whole.truncatedValueCount(), 0);
}

// Text in memory is read with no conversion, yet must give what its UTF-8 bytes give.
TEST(CSVParser, TextInMemoryReadsAsItsUTF8BytesDo)
{
    constexpr qsizetype limit = 1000;
    // Each text is parsed twice, as a UTF-8 file and directly. None holds a lone surrogate, since
    // the conversion to UTF-8 would already change it; that case stands on its own after the loop.
    const QList<std::pair<const char*, QString>> texts = {
        {"rows, blank lines and every line-break mark",
         u(u"a,b\r\n\r\nc\u2028d\u0085e\u000Bf\u2029g\n\n")},
        {"quotes, doubled quotes and a quoted line break",
         QStringLiteral("\"x,y\"\"z\"\n\"one\r\ntwo\",b\n\"ab\"cd,e\n\"\",x,\"\"")},
        {"delimiters at the ends", QStringLiteral(",a,\nb,")},
        {"first character a line break", QStringLiteral("\nx")},
        {"unclosed final quote", QStringLiteral("a,\"open\nrest")},
        {"accents and emoji", u(u"\u00E9t\u00E9,\U0001F600x\n\U0001F600")},
        {"a byte-order mark is skipped", u(u"\uFEFFa,b\n")},
        {"only a byte-order mark", u(u"\uFEFF")},
        {"empty", QString()},
        {"values longer than a block of the file",
         QString(FILE_BUFFER_SIZE_IN_BYTES + 7, u'w') + u(u"\U0001F600,z\nnext")},
        {"an overlong value is cut", QString(limit - 1, u'v') + u(u"\U0001F600tail,next\n")},
    };
    for (const auto& [name, text] : texts) {
        SCOPED_TRACE(name);
        qvtest::TempDir dir;
        const QString path = dir.filePath(QStringLiteral("in.csv"));
        ASSERT_TRUE(writeBytes(path, text.toUtf8()));
        // Parsed first, as the reference that the parser working on text has to match.
        CSVParser fromBytes(path, QStringLiteral("UTF-8"), QStringLiteral(","));
        fromBytes.setMaxValueLength(limit);
        auto expected = std::make_shared<CollectingDelegate>();
        fromBytes.setDelegate(expected);
        const qint64 rows = fromBytes.parseFileWithObject(nullptr);

        auto parser = CSVParser::parserWithText(text, QStringLiteral(","));
        parser->setMaxValueLength(limit);
        // Reports true for text as well, although there are no bytes to convert.
        EXPECT_TRUE(parser->hasConverter());
        auto delegate = std::make_shared<CollectingDelegate>();
        parser->setDelegate(delegate);
        EXPECT_EQ(parser->parseFileWithObject(nullptr), rows);
        EXPECT_EQ(delegate->rows, expected->rows);
        EXPECT_EQ(delegate->numbers, expected->numbers);
        EXPECT_EQ(parser->replacedCharacterCount(), 0);
        EXPECT_EQ(parser->truncatedValueCount(), fromBytes.truncatedValueCount());
        // Counting needs a new parser, as the one above has spent its parse. It is left at the
        // default limit, which makes no difference to the number of rows.
        EXPECT_EQ(CSVParser::parserWithText(text, QStringLiteral(","))->countLines(), rows);
    }

    // A lone surrogate has no UTF-8 form; read from text it becomes U+FFFD and is counted.
    auto parser = CSVParser::parserWithText(
        QStringLiteral("a~b") + QChar(0xD800) + QStringLiteral("c\nd"), QStringLiteral("~"));
    auto delegate = std::make_shared<CollectingDelegate>();
    parser->setDelegate(delegate);
    // The high surrogate D800 is followed by c and not by a low surrogate, so it alone is
    // replaced, and c is kept.
    EXPECT_EQ(parser->parseFileWithObject(nullptr), 2);
    EXPECT_EQ(delegate->rows, QList<QStringList>({{"a", u(u"b\uFFFDc")}, {"d"}}));
    EXPECT_EQ(parser->replacedCharacterCount(), 1);
}

// Reading first values only must see the rows the full parse sees, with the first value of
// each (empty for a row without any), from text and from bytes alike.
TEST(CSVParser, FirstValuesAreTheFirstValuesOfTheFullParse)
{
    constexpr qsizetype limit = 1000;
    // For "a~b~c\nd~\n~e\n~\n~~" the first values are a, d and three empty strings. Quotes in
    // later values still matter: in "a~\"b\nc\"~d\ne" the line break is quoted, so there are two
    // rows, and skipping ahead to the next line break would wrongly find three. In the last text
    // the first value is cut from 1003 to 1000 units, just as the full parse cuts it.
    const QList<std::pair<const char*, QString>> texts = {
        {"plain lines", QStringLiteral("one\ntwo\nthree")},
        {"separators, trailing ones too", QStringLiteral("a~b~c\nd~\n~e\n~\n~~")},
        {"empty lines and CRLF", QStringLiteral("\r\n\r\na\r\n\r\n\nb~x\r\n")},
        {"first character a line break", QStringLiteral("\nx~y")},
        {"quoted tildes and line breaks", QStringLiteral("\"q~r\ns\"~t\n\"~\"\n\"u\"v~w")},
        {"doubled quotes", QStringLiteral("\"say \"\"hi\"\"\"~\"\"\"\"\n\"\"~x")},
        {"quotes in later values only", QStringLiteral("a~\"b\nc\"~d\ne")},
        {"unclosed final quote", QStringLiteral("a~b\n\"open\nrest~z")},
        {"byte-order mark", u(u"\uFEFFa~b\nc")},
        {"spaces kept for the caller", QStringLiteral("  x  ~ y \n\t\n")},
        {"every line-break mark", u(u"a\u2028b\u0085c\u000Bd\u2029e\u000Cf")},
        {"accents and emoji", u(u"\u00E9t\u00E9~\U0001F600\n\U0001F600x")},
        {"empty", QString()},
        {"long first value", QString(FILE_BUFFER_SIZE_IN_BYTES + 7, u'w') + u(u"\U0001F600~z\nnext")},
        {"overlong values, first and later",
         QString(limit + 3, u'v') + QStringLiteral("~") + QString(limit + 3, u'l') +
             QStringLiteral("\nshort~") + QString(limit + 1, u'm')},
    };
    for (const auto& [name, binding] : texts) {
        SCOPED_TRACE(name);
        const QString& text = binding; // a lambda below uses it: clang 14 cannot capture a binding
        for (const bool fromText : {true, false}) {
            SCOPED_TRACE(fromText ? "from text" : "from UTF-8 bytes");
            // Builds parsers that differ in nothing but their one parse, so any mismatch comes
            // from the way of reading.
            const auto make = [&] {
                auto parser = fromText ? CSVParser::parserWithText(text, QStringLiteral("~"))
                                       : CSVParser::parserWithData(text.toUtf8(),
                                                                   QStringLiteral("UTF-8"),
                                                                   QStringLiteral("~"));
                parser->setMaxValueLength(limit);
                return parser;
            };
            auto full = make();
            auto expected = std::make_shared<CollectingDelegate>();
            full->setDelegate(expected);
            const qint64 rows = full->parseFileWithObject(nullptr);

            auto firstOnly = make();
            // The delegate is left alone.
            auto untouched = std::make_shared<CollectingDelegate>();
            firstOnly->setDelegate(untouched);
            QList<qint64> numbers;
            QStringList firsts;
            // Rows arrive through the callback instead of the delegate, and the returned count
            // must equal that of the full parse.
            EXPECT_EQ(firstOnly->parseFirstValues([&](qint64 row, QString value) {
                numbers << row;
                firsts << std::move(value);
            }),
                      rows);
            EXPECT_TRUE(untouched->rows.isEmpty());
            EXPECT_EQ(numbers, expected->numbers);
            // ASSERT, as the loop below uses the same index for both lists.
            ASSERT_EQ(firsts.size(), expected->rows.size());
            for (qsizetype i = 0; i < firsts.size(); ++i) {
                const QStringList& row = expected->rows.at(i);
                // A leading line break gives a row without values, which is reported here as an
                // empty string: "\nx~y" yields an empty string and then x.
                EXPECT_EQ(firsts.at(i), row.isEmpty() ? QString() : row.first()) << i;
            }
            EXPECT_EQ(firstOnly->replacedCharacterCount(), full->replacedCharacterCount());
        }
    }
}

// Input that cannot be read gives -1, which keeps it apart from a readable file without rows,
// where the result is 0.
TEST(CSVParser, ReportsFilesItCannotRead)
{
    qvtest::TempDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.csv"));
    {
        CSVParser parser(missing, QStringLiteral("AUTO-DETECT"));
        // There is nothing to detect an encoding from in a file that does not exist, so no
        // converter is set up.
        EXPECT_FALSE(parser.hasConverter());
        EXPECT_EQ(parser.parseFileWithObject(nullptr), -1);
        EXPECT_EQ(parser.countLines(), -1);
        EXPECT_TRUE(parser.lastError().isSet());
    }
    {
        // An empty file has nothing to detect from.
        const QString empty = dir.filePath(QStringLiteral("empty.csv"));
        ASSERT_TRUE(writeBytes(empty, ""));
        CSVParser parser(empty, QStringLiteral("AUTO-DETECT"));
        // The same empty file read with a named encoding would give 0 rows; it is the detection
        // that has nothing to go on.
        EXPECT_EQ(parser.parseFileWithObject(nullptr), -1);
    }
    {
        CSVParser parser(dir.filePath(QStringLiteral("x.csv")), QStringLiteral("NO-SUCH-CODE"));
        EXPECT_EQ(parser.parseFileWithObject(nullptr), -1);
    }
    {
        // A folder opens but cannot be read: an error, not an empty file.
        CSVParser parser(dir.path(), QStringLiteral("UTF-8"), QStringLiteral(","));
        EXPECT_EQ(parser.parseFileWithObject(nullptr), -1);
        // The error is expected after the parse, since opening the folder succeeds and reading it
        // is what fails.
        EXPECT_TRUE(parser.lastError().isSet());
    }
}

// Writes text in each offered encoding with ICU and reads it back under the name the parser is
// given for it.
TEST(CSVParser, ReadsEveryEncodingOfTheTableAndTheCandidates)
{
    QStringList names;
    for (const QVEncodingOption& option : QVConstants::allAvailableEncodings()) {
        // AUTO-DETECT is a choice for the user and not an encoding text could be written in.
        if (option.iconvName != QLatin1String("AUTO-DETECT"))
            names.append(option.iconvName);
    }
    names += CSVParser::encodingOptions();
    // Text each encoding can hold: ASCII around one character of the encoding's own script.
    const QHash<QString, QString> special = {
        {"MACARABIC", u(u"\u0628\u0627\u0628")},   {"CP1256", u(u"\u0628\u0627\u0628")},
        {"MACCYRILLIC", u(u"\u0416\u0438")},       {"CP1251", u(u"\u0416\u0438")},
        {"CP1253", u(u"\u03A9\u03BC")},            {"MACHEBREW", u(u"\u05D0\u05D1")},
        {"CP1255", u(u"\u05D0\u05D1")},            {"SHIFT_JIS", u(u"\u65E5\u672C")},
        {"EUC-JP", u(u"\u65E5\u672C")},            {"CP949", u(u"\uD55C\uAD6D")},
        {"ASCII", QStringLiteral("plain")},         {"UTF-7", u(u"\u00E9\U0001F600")},
    };
    qvtest::TempDir dir;
    for (const QString& name : std::as_const(names)) {
        SCOPED_TRACE(name.toStdString());
        // Encodings missing from the table fall back to é and è. The lookup is in upper case
        // because the keys are.
        QString cell = special.value(name.toUpper(), u(u"\u00E9\u00E8"));
        // Unicode encodings must also carry a character outside the BMP. UCS-2 names are left out,
        // as UCS-2 has no surrogate pairs to express one.
        if (name.startsWith(QLatin1String("UTF")) || name.startsWith(QLatin1String("UCS-4")))
            cell += u(u"\U0001F600");
        // The cell stands once in quotes and once at the very end without a line break, so the
        // last character has to come out when the input simply stops.
        const QString text = QStringLiteral("a b,\"") + cell + QStringLiteral("\"\nz,") + cell;
        // iconv's UCS names are ICU's UTF names.
        QString writer = name;
        // Turns UCS-2LE into UTF-16LE, for example. The parser is still given the name as listed.
        writer.replace(QLatin1String("UCS-2"), QLatin1String("UTF-16"))
            .replace(QLatin1String("UCS-4"), QLatin1String("UTF-32"));
        const auto bytes = IcuSupport::encode(text, writer);
        // Stops the whole test, since the bytes are dereferenced right after.
        ASSERT_TRUE(bytes.has_value());
        const ParseResult r = parseBytes(*bytes, name);
        EXPECT_EQ(r.result, 2);
        EXPECT_EQ(r.rows, QList<QStringList>({{"a b", cell}, {"z", cell}}));
        EXPECT_EQ(r.replaced, 0);
    }
}
