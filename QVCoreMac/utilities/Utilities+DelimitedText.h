#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVariant>
#include <QtCore/QVariantList>

// The encoder of one row of delimited text (comma, tab or any separator), as class
// operations of `Utilities` (no state; any thread). See UtilitiesIdentifiers for how
// `Utilities` takes these in.
class UtilitiesDelimitedText
{
public:
    UtilitiesDelimitedText() = delete;

    // "LF" → "\n", "CR" → "\r", "CRLF" → "\r\n", a null text → "\n", anything else → U+2028.
    static QString lineEndingFor(const QString& lineEnding);

    // Appends the cells, separated by `delimiter`, and the line ending to `exportString`.
    // A cell that is absent is empty; a number is written in its plain, locale-free form.
    //
    // Spreadsheet mode (`excelCompatible`) writes what spreadsheets and Python's csv module
    // read back: a cell holding a quote, the delimiter or a line break is quoted, inner quotes
    // are doubled, and line breaks inside cells are kept as they are. Otherwise inner quotes
    // are escaped with a backslash and only cells holding the delimiter or a line break are
    // quoted.
    static void generateExportStringUsingArray(const QVariantList& cells, const QString& delimiter,
                                               const QString& lineEnding, bool excelCompatible,
                                               QString& exportString);

    // Appends one encoded cell (no delimiter, no line ending).
    static void encodeExportString(const QVariant& value, const QString& delimiter,
                                   bool excelCompatible, QString& exportString);

    // Appends one row per object (a dictionary), each cell the value at one dotted key path
    // ("address.city"), absent values empty, every row ended by the line ending named by the
    // application setting "export_line_ending" (a line feed when it is not set).
    static void generateExportStringUsingObjects(const QVariantList& objects,
                                                 const QStringList& keyPaths,
                                                 const QString& delimiter, bool excelCompatible,
                                                 QString& exportString);

    // The text a cell value is written as: texts as they are, numbers in their plain form
    // ("1.5", "3", booleans "1" and "0"), dates as ISO 8601 UTC with milliseconds, lists
    // joined by ", ", an absent value as the empty text.
    static QString cellText(const QVariant& value);

    // A finite number as a plain decimal: every significant digit of the shortest form that
    // reads back to the same double, the exponent written out ("100000", "0.0001",
    // "-0.00000015"); never an exponent, which spreadsheets and other programs may read as
    // text. Minus zero is "0". Infinities and NaN give Qt's texts ("inf", "nan").
    static QString plainNumberText(double value);
    // True for exactly the texts plainNumberText makes ("42", "-3.5", "100000"), never for
    // "007", "1,234", "1e5", "1.50" or a number a double cannot hold digit for digit.
    static bool isPlainNumberText(QStringView text);
};
