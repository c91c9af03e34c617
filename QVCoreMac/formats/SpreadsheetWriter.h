#pragma once

#include "foundation/QVError.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantList>

#include <functional>
#include <optional>

// Spreadsheet files from and to rows. A row is a list of values, the first row the header;
// the XLSX and ODS writers type dates (QDate, QDateTime) and numbers, the XML 2004 writer
// writes every value as text. Readers yield texts only.
//
// Every operation works in memory on its own data (no shared work folder), so calls may
// overlap on any threads. Destinations are replaced atomically: a failed write leaves
// nothing behind and says why in `error`. Nothing read from a file is trusted: only the named
// parts are inflated, each below ZipPackage::kMaxEntrySize, and XML entities are not expanded.
class SpreadsheetWriter
{
public:
    using Rows = QList<QVariantList>;

    SpreadsheetWriter() = delete;

    // Read rows are as long as their own last cell: a short row (a title, a header narrower
    // than the data) drops nothing from the others, and a missing trailing value is empty.
    // A sheet that would expand to more than kMaxCells values (repeats, far-away references)
    // is refused with `error` instead of exhausting memory.
    //
    // The rows of the workbook's first sheet (found through the workbook part and its
    // relationships). Empty, with `error` set, when the workbook cannot be read.
    static QList<QStringList> ReadWorkbook(const QUrl& url, QVError* error = nullptr);
    // The first table of an ODS file; repeated cells and rows are repeated.
    static QList<QStringList> ReadODS(const QUrl& url, QVError* error = nullptr);
    // The first worksheet of an XML Spreadsheet 2004 file.
    static QList<QStringList> ReadWorksheetXML2004(const QUrl& url, QVError* error = nullptr);

    // `hasTitleRow` is accepted for callers and does not change the file.
    static bool WriteWorkbook(const QUrl& url, const Rows& rows, bool hasTitleRow,
                              QVError* error = nullptr);
    // Fills in the next row; false once there are no more.
    using NextRow = std::function<bool(QVariantList& row)>;
    // The same workbook from rows handed over one at a time, so however many there are only
    // one is held (texts beyond the first 65,536 distinct ones are written in their cells
    // rather than the shared table). `columnCount` and `rowCount` are what the sheet says it
    // spans. `isCancelled` is asked between rows; once true the write stops, nothing is left
    // at the destination and `error` has the code kWriteCancelled.
    static bool WriteWorkbook(const QUrl& url, qint64 columnCount, qint64 rowCount,
                              const NextRow& nextRow, const std::function<bool()>& isCancelled,
                              QVError* error = nullptr);
    static constexpr int kWriteCancelled = 8;
    // Both keep carriage returns; characters XML 1.0 cannot carry at all (control characters,
    // lone surrogates) are written as U+FFFD and counted in `replacedCharacters`.
    static bool WriteWorksheetXML2004(const QUrl& url, const Rows& rows, QVError* error = nullptr,
                                      qint64* replacedCharacters = nullptr);
    // ODS types numbers (number values, and texts isPlainNumber accepts) as float cells, or
    // as currency cells in the columns `columnCurrencies` names an ISO code for ("EUR"; an
    // empty entry for a column of plain numbers).
    static bool WriteODS(const QUrl& url, const Rows& rows, bool hasTitleRow,
                         QVError* error = nullptr, qint64* replacedCharacters = nullptr,
                         const QStringList& columnCurrencies = {});
    // A workbook part ("xl/workbook.xml") naming one sheet, related as "rId1".
    static bool WriteWorkbookXML(const QUrl& url, const QString& sheetName,
                                 QVError* error = nullptr);

    // 1 → "A", 26 → "Z", 27 → "AA", 703 → "AAA"; empty below 1.
    static QString ColumnIndexToName(qint64 index);
    // The column number of a cell reference ("AB12" → 28); digits and other characters are
    // skipped, lower-case letters read as upper-case. Saturates instead of overflowing.
    static qint64 columnNameToIndex(const QString& reference);

    // ---- Parts, built in memory (SpreadsheetWriter+XLSX.cpp, +ODS.cpp, +XML2004.cpp) --------
    // "xl/worksheets/sheet1.xml"; appends the string cells' texts to `sharedStrings`.
    static QByteArray WriteWorksheetData(const Rows& rows, QStringList* sharedStrings);
    static QByteArray WriteSharedStringsXML(const QStringList& sharedStrings);
    static QByteArray WriteODSData(const Rows& rows, qint64* replacedCharacters = nullptr,
                                   const QStringList& columnCurrencies = {});
    static QByteArray worksheetXML2004Data(const Rows& rows, qint64* replacedCharacters = nullptr);
    static QByteArray workbookXMLData(const QString& sheetName);
    // The texts of a shared-string part; none, with `error`, when it does not parse.
    static QStringList ReadSharedStrings(const QByteArray& part, QVError* error = nullptr);
    // What a workbook says about its dates: whether serials count from 1904 (the workbook
    // part's workbookPr/@date1904) and which cell styles (indexes into the styles part's
    // cellXfs) show dates.
    struct WorkbookDates
    {
        bool date1904 = false;
        QSet<qint64> dateStyles;
    };
    static WorkbookDates ReadWorkbookDates(const QByteArray& workbookPart,
                                           const QByteArray& stylesPart);
    // The rows of a worksheet part; none, with `error`, when it does not parse. Dates of a
    // workbook counting from 1904 are read as serials counting from 1900, like every other.
    static std::optional<QList<QStringList>> ReadData(const QByteArray& part,
                                                      const QStringList& sharedStrings,
                                                      QVError* error = nullptr);
    static std::optional<QList<QStringList>> ReadData(const QByteArray& part,
                                                      const QStringList& sharedStrings,
                                                      QVError* error, const WorkbookDates& dates);

    // True for a plain decimal number that a spreadsheet reads back to the same text
    // ("42", "-3.5"), never for "007", "1,234", "12abc" or "1.50".
    static bool isPlainNumber(const QString& text);

    // The widest sheet read: cells beyond this column are dropped.
    static constexpr qint64 kMaxColumns = 16384;
    // The most values (empty ones between cells included) a read sheet may expand to.
    static constexpr qint64 kMaxCells = qint64(1) << 24;
};
