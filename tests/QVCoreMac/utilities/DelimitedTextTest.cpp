/*
 * These tests check the delimited-text encoder from a single cell up to complete text that an
 * outside parser reads back. Cells pass through encodeExportString, rows through
 * generateExportStringUsingArray, and keyed objects through generateExportStringUsingObjects. Each
 * of these appends to the string it is given, so callers start with an empty one or build up rows
 * on purpose. The object form also depends on a stored line-ending default, which its test sets
 * and then resets because that state is shared.
 */
#include "utilities/Utilities+DelimitedText.h"

#include "foundation/ApplicationDefaults.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

using D = UtilitiesDelimitedText;

namespace {

// Starts from an empty string on each call, so the result is exactly one row with its line ending.
// The helper takes excel before lineEnding, while the encoder takes them the other way round.
QString row(const QVariantList& cells, const QString& delimiter, bool excel,
            const QString& lineEnding = QStringLiteral("LF"))
{
    QString out;
    D::generateExportStringUsingArray(cells, delimiter, lineEnding, excel, out);
    return out;
}

TEST(DelimitedTextTest, CellEncoding)
{
    // With excel true, a cell holding a quote is wrapped and its quotes are doubled. With excel
    // false, the quotes get a backslash and the cell is not wrapped for them. Line breaks and the
    // delimiter in use cause wrapping in both modes, so "a,b" stays bare when the delimiter is a
    // tab. The extreme doubles check plain notation: the largest has 17 digits and 292 zeros, the
    // smallest puts its 5 in the 324th decimal place.
    struct Case
    {
        QVariant cell;
        QString delimiter;
        bool excel;
        QString expected;
    } cases[] = {
        {QString("plain"), ",", true, "plain"},
        {QString("say \"hi\""), ",", true, "\"say \"\"hi\"\"\""},
        {QString("a,b"), ",", true, "\"a,b\""},
        {QString(""), ",", true, ""},
        {QVariant(), ",", true, ""},
        {QString("x\r\ny"), ",", true, "\"x\r\ny\""},
        {QString("x\ny"), ",", true, "\"x\ny\""},
        {QString("x\ry"), ",", true, "\"x\ry\""},
        {QString("say \"hi\""), ",", false, "say \\\"hi\\\""},
        {QString("x\ny"), ",", false, "\"x\ny\""},
        {QString("a\tb"), "\t", true, "\"a\tb\""},
        {QString("a,b"), "\t", true, "a,b"},
        {QString("a;b"), ";", false, "\"a;b\""},
        {1.5, ",", true, "1.5"},
        {42, ",", true, "42"},
        {0.1, ",", true, "0.1"},
        {true, ",", true, "1"},
        // Every significant digit, never an exponent.
        {100000.0, ",", true, "100000"},
        {1e6, ",", true, "1000000"},
        {0.0001, ",", true, "0.0001"},
        {-1.5e-7, ",", true, "-0.00000015"},
        {-0.0, ",", true, "0"},
        {0.1 + 0.2, ",", true, "0.30000000000000004"},
        {1.7976931348623157e308, ",", true, "17976931348623157" + QString(292, u'0')},
        {5e-324, ",", true, "0." + QString(323, u'0') + "5"},
    };
    for (const Case& c : cases) {
        // The prefix proves that encoding appends to the output and leaves the text already there
        // alone.
        QString out = "prefix:";
        D::encodeExportString(c.cell, c.delimiter, c.excel, out);
        EXPECT_EQ(out, "prefix:" + c.expected) << c.cell.toString().toStdString();
    }
}

TEST(DelimitedTextTest, NumbersIgnoreTheUserLocale)
{
    // German writes 1.5 with a comma and groups thousands with dots, so a locale-aware conversion
    // would fail here.
    qvtest::PinnedLocale locale("de_DE", "Europe/Berlin");
    EXPECT_EQ(row({1.5, 1234567}, ";", true), "1.5;1234567\n");
}

TEST(DelimitedTextTest, RowsAndLineEndings)
{
    EXPECT_EQ(row({"a", "b", "c"}, ",", true, "CRLF"), "a,b,c\r\n");
    EXPECT_EQ(row({"a", "b"}, ",", true, "CR"), "a,b\r");
    EXPECT_EQ(row({"a", "b"}, ",", true, "Unicode"), QString("a,b") + QChar(0x2028));
    // A null line-ending name falls back to a line feed.
    EXPECT_EQ(row({"a", "b"}, ",", true, QString()), "a,b\n");
    // A row with no cells still ends its line, which keeps the row count intact.
    EXPECT_EQ(row({}, ",", true, "CRLF"), "\r\n");
    // Empty and null cells both write nothing, but their delimiters remain: three cells give two
    // commas.
    EXPECT_EQ(row({"", QVariant(), ""}, ",", true), ",,\n");
    EXPECT_EQ(D::lineEndingFor("LF"), "\n");
}

TEST(DelimitedTextTest, RowsFromObjectsByKeyPath)
{
    // Each object lacks a different key. Ann has no age, so her row ends in a comma; Bo has no
    // address, so the nested path gives an empty cell between two commas.
    const QVariantList objects{
        QVariantMap{{"name", "Ann"}, {"address", QVariantMap{{"city", "Oslo, NO"}}}},
        QVariantMap{{"name", "Bo"}, {"age", 7}},
    };
    QString out;
    D::generateExportStringUsingObjects(objects, {"name", "address.city", "age"}, ",", true, out);
    EXPECT_EQ(out, "Ann,\"Oslo, NO\",\nBo,,7\n");

    auto& defaults = qv::ApplicationDefaults::standardUserDefaults();
    ASSERT_TRUE(defaults.setObject(QString("CRLF"), "export_line_ending"));
    // Without this the second export would be added after the first one's rows.
    out.clear();
    D::generateExportStringUsingObjects(objects, {"name"}, ",", true, out);
    // Storing an invalid value takes the setting back out, so later tests in this process don't
    // inherit CRLF.
    defaults.setObject(QVariant(), "export_line_ending");
    EXPECT_EQ(out, "Ann\r\nBo\r\n");
}

// Writes rows with the encoder and reads them back with Python's csv module: every cell must
// come back as it went in (line feeds inside cells as carriage returns in spreadsheet mode).
TEST(DelimitedTextTest, PythonCsvReadsRowsBack)
{
    if (!qvtest::haveProgram("python3"))
        GTEST_SKIP() << "python3 is not installed";
    const QList<QVariantList> rows{
        {"Name", "Notes", "Amount"},          {"Smith, Jane", "said \"hello\"", 1.5},
        {"multi\nline", "cr\r\nlf", ""},      {"", "tab\there", "semi;colon"},
        {"ünïcödé 🙂", "'single'", -3}, {"\"", "\"\"", ","},
    };
    struct Mode
    {
        QString delimiter;
        bool excel;
        QString lineEnding;
        QJsonObject dialect; // keyword arguments of csv.reader
    } modes[] = {
        {",", true, "CRLF", {}},
        {",", true, "LF", {}},
        {"\t", true, "CR", {{"delimiter", "\t"}}},
        {";", false, "LF", {{"delimiter", ";"}, {"doublequote", false}, {"escapechar", "\\"}}},
    };
    // One Python run reads every mode's text: starting Python is the slow part.
    QJsonArray inputs;
    for (const Mode& mode : modes) {
        QString text;
        // The rows collect in one string, each call adding its own line ending.
        for (const QVariantList& cells : rows)
            D::generateExportStringUsingArray(cells, mode.delimiter, mode.lineEnding, mode.excel,
                                              text);
        inputs.append(QJsonObject{{"text", text}, {"dialect", mode.dialect}});
    }
    // The empty newline argument stops Python from translating line endings, so the csv reader
    // sees CR, LF and CRLF just as they were written.
    const QString script =
        QStringLiteral("import csv, io, json, sys\n"
                       "inputs = json.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
                       "out = [list(csv.reader(io.StringIO(i['text'], newline=''), "
                       "**i['dialect'])) for i in inputs]\n"
                       "sys.stdout.write(json.dumps(out))\n");
    QString out;
    ASSERT_EQ(qvtest::runProgram("python3", {"-c", script}, &out,
                                 QJsonDocument(inputs).toJson(QJsonDocument::Compact)),
              0)
        << out.toStdString();
    const QJsonArray results = QJsonDocument::fromJson(out.toUtf8()).array();
    // Results are matched to modes by position, so a differing count has to stop the test before
    // modes is indexed.
    ASSERT_EQ(results.size(), inputs.size()) << out.toStdString();
    for (qsizetype m = 0; m < results.size(); ++m) {
        const QJsonArray parsed = results.at(m).toArray();
        const std::string mode = QJsonDocument(modes[m].dialect).toJson().toStdString();
        ASSERT_EQ(parsed.size(), rows.size()) << mode;
        for (qsizetype r = 0; r < rows.size(); ++r) {
            const QJsonArray cells = parsed.at(r).toArray();
            // This and the row count check are assertions because the loops below use the parsed
            // sizes to index rows.
            ASSERT_EQ(cells.size(), rows[r].size()) << mode << " row " << r;
            for (qsizetype c = 0; c < cells.size(); ++c) {
                // Python returns every cell as a string, so the number 1.5 is compared through its
                // cell text. The expected text does not depend on the mode.
                const QString expected = D::cellText(rows[r][c]);
                EXPECT_EQ(cells.at(c).toString(), expected)
                    << mode << " row " << r << " cell " << c;
            }
        }
    }
}

} // namespace
