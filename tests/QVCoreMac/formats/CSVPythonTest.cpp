/*
 * Holds CSVParser against Python's csv module, which acts as the reference in both directions. In
 * one test Python writes a file from rows passed to it as JSON, and the parser must return those
 * rows. In the other, both read the same oddly quoted files, and Python's answer comes back as
 * JSON on its output. Both start a Python process and stop at once if it fails.
 */
#include "formats/CSVParser.h"

#include "CSVTestSupport.h"
#include "SpreadsheetTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>

// Python's csv module writes the files; the parser must read back exactly the rows it was given.
TEST(CSVParser, ReadsWhatPythonsCsvWriterWrites)
{
    // The arguments are the path, the Python name of the encoding, the rows as JSON and the
    // delimiter. With newline="" Python leaves line ends alone, so the writer's own CRLF and the
    // breaks inside values reach the file unchanged.
    const QString script = QStringLiteral(R"(
import csv, json, sys
rows = json.loads(sys.argv[3])
with open(sys.argv[1], "w", encoding=sys.argv[2], newline="") as f:
    w = csv.writer(f, delimiter=sys.argv[4], quoting=csv.QUOTE_MINIMAL)
    w.writerows(rows)
)");
    // The second row holds all four delimiters used below, so each variant has to quote it. The
    // row of empty values is written as three bare delimiters and must come back as four values,
    // not as a blank line.
    const QList<QStringList> unicodeRows = {
        {"name", "note", "empty", "last"},
        {"Anna \"Ann\" Lee", "a,b;c\td|e", "", QString::fromUtf16(u"emoji \U0001F600 end")},
        {"multi\nline", "cr\r\nlf", "", QString::fromUtf16(u"\u65E5\u672C\u8A9E")},
        {"", "", "", ""},
        {"  spaced  ", "\"", "x", "y"},
    };
    // CP1252 and Mac Roman hold neither the emoji nor the Japanese text, so both cells get
    // accented Latin words.
    QList<QStringList> latinRows = unicodeRows;
    latinRows[1][3] = QString::fromUtf16(u"caf\u00E9");
    latinRows[2][3] = QString::fromUtf16(u"na\u00EFve");
    // Shift JIS lacks the emoji alone; the Japanese cell can stay.
    QList<QStringList> japaneseRows = unicodeRows;
    japaneseRows[1][3] = QString::fromUtf16(u"\u6771\u4EAC");

    struct Variant
    {
        const char* pythonEncoding;
        QString encoding;
        QString delimiter;
        QList<QStringList> rows;
    };
    // Python's utf-8-sig and utf-16 start the file with a byte-order mark, which detection can
    // rely on. Its utf-16-be writes none, and there the encoding is named.
    const QList<Variant> variants = {
        {"utf-8", QStringLiteral("AUTO-DETECT"), QStringLiteral(","), unicodeRows},
        {"utf-8-sig", QStringLiteral("AUTO-DETECT"), QStringLiteral(";"), unicodeRows},
        {"utf-16", QStringLiteral("AUTO-DETECT"), QStringLiteral("\t"), unicodeRows},
        {"utf-16-be", QStringLiteral("UTF-16BE"), QStringLiteral("|"), unicodeRows},
        {"cp1252", QStringLiteral("CP1252"), QStringLiteral(","), latinRows},
        {"mac_roman", QStringLiteral("MACROMAN"), QStringLiteral(";"), latinRows},
        {"shift_jis", QStringLiteral("SHIFT_JIS"), QStringLiteral(","), japaneseRows},
    };
    qvtest::TempDir dir;
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.pythonEncoding);
        QJsonArray json;
        for (const QStringList& row : v.rows)
            json.append(QJsonArray::fromStringList(row));
        const QString path = dir.filePath(QStringLiteral("py.csv"));
        QString out;
        ASSERT_EQ(qvtest::runProgram(sheettest::python(),
                                     {QStringLiteral("-c"), script, path,
                                      QString::fromLatin1(v.pythonEncoding),
                                      QString::fromUtf8(QJsonDocument(json).toJson()), v.delimiter},
                                     &out),
                  0)
            << out.toStdString();
        // The delimiter is detected, except where the given one is the point.
        CSVParser parser(path, v.encoding);
        EXPECT_EQ(parser.delimiter(), int(v.delimiter.at(0).unicode()));
        auto delegate = std::make_shared<csvtest::CollectingDelegate>();
        parser.setDelegate(delegate);
        // Five rows in each variant, although one of them spreads over several lines of text.
        EXPECT_EQ(parser.parseFileWithObject(nullptr), v.rows.size());
        EXPECT_EQ(delegate->rows, v.rows);
        EXPECT_EQ(parser.replacedCharacterCount(), 0);
    }
}

// Malformed and borderline quoting reads as Python's csv module reads it: text after a
// closing quote stays in its value, and a delimiter at the very end still ends a value, so no
// row gains or loses a column.
TEST(CSVParser, ReadsMalformedQuotingAsPythonsCsvReaderDoes)
{
    // For instance, "x""y"z,1 reads as x"yz and 1, and a,b, has three values, the last one empty.
    // None of these has a blank line: Python reports one as an empty row, while the parser mostly
    // skips it.
    const QList<QByteArray> inputs = {
        "\"ab\"cd,e\n",   "\"ab\" ,e\n",     "\"ab\"c\"d,e",     "a,b,",
        "a,b,\n1,2,",     "\"x\"\"y\"z,1",   "\"\",\"\"",        "ab\"c,\"d\"\"\",e",
        "h1,h2,h3\n\"a\"b,c,d\n1,2,3",       "a,\"b\"\r\nc,\"d\"e\r\n",
    };
    const QString script = QStringLiteral(R"(
import csv, json, sys
print(json.dumps([list(csv.reader(open(p, encoding="utf-8", newline=""))) for p in sys.argv[1:]]))
)");
    qvtest::TempDir dir;
    QStringList paths;
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        // One file per input, so a single Python run can read the lot and answer in the same
        // order.
        paths.append(dir.filePath(QStringLiteral("in%1.csv").arg(i)));
        ASSERT_TRUE(csvtest::writeBytes(paths.last(), inputs.at(i)));
    }
    QString out;
    ASSERT_EQ(qvtest::runProgram(sheettest::python(), QStringList{QStringLiteral("-c"), script} + paths, &out), 0)
        << out.toStdString();
    const QJsonArray expected = QJsonDocument::fromJson(out.toUtf8()).array();
    // Output that is not valid JSON parses to an empty array, so it is caught here before the loop
    // indexes it.
    ASSERT_EQ(expected.size(), inputs.size());
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(inputs.at(i).toStdString());
        QList<QStringList> rows;
        for (const QJsonValue& row : expected.at(i).toArray())
            rows.append(row.toVariant().toStringList());
        CSVParser parser(paths.at(i), QStringLiteral("UTF-8"), QStringLiteral(","));
        auto delegate = std::make_shared<csvtest::CollectingDelegate>();
        parser.setDelegate(delegate);
        EXPECT_EQ(parser.parseFileWithObject(nullptr), rows.size());
        EXPECT_EQ(delegate->rows, rows);
    }
}
