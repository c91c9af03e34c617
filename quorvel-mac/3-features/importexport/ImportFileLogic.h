#pragma once

#include "utilities/QVNameValue.h"

using QVNameValueList = QList<QVNameValue>;

#include "foundation/QVError.h"

#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

#include <memory>

class QVForm;
class QVUserDefaults;

// What the import window decides without a widget: the preview of the chosen file (its header
// as one row per column with the field type a new form gives it, and one data row at a time),
// the row navigator, matching the columns to an existing form's fields, the field-type map of
// a new form, and the document's named import presets. Main thread.
class ImportFileLogic
{
public:
    explicit ImportFileLogic(std::shared_ptr<QVUserDefaults> defaults);

    const std::shared_ptr<QVUserDefaults>& defaults() const { return m_defaults; }

    // --- The preview ---
    const QVNameValueList& tableDataRows() const { return m_tableDataRows; }
    QVNameValueList& mutableTableDataRows() { return m_tableDataRows; }
    qint64 currentRecordNumber() const { return m_currentRecordNumber; }
    qint64 numberOfLinesInFile() const { return m_numberOfLinesInFile; }
    bool isSpreadsheetFile() const { return m_isSpreadsheetFile; }
    const QUrl& importFileURL() const { return m_importFileURL; }
    // "%li of %li" with the current row and the number of data rows.
    QString navigatorLabel() const;

    // One preview row per cell: the name is the text before the first "<" (a single space when
    // that is empty), the type the tag between "<" and ">" when it names a field type, else
    // "text". Replaces the preview.
    void parseHeaderRow(const QStringList& cells);
    // Each cell becomes the value of the preview row of its index; extra cells are ignored.
    void parseDataRow(const QStringList& cells);

    // Makes `url` the chosen file and reads its header and current data row: an "xlsx" file
    // through the workbook reader, anything else through the delimited-text reader with the
    // "import_file_encoding" and "import_delimiter" settings. The current row is kept where
    // the new file has it and clamped to its rows otherwise. False with the reason when the
    // file cannot be read or its header is refused (see kMaxHeaderLineBytes); the preview
    // then stays as it was.
    bool readFile(const QUrl& url, QVError* error = nullptr);
    // Reads the current data row again (after a change of row, encoding or delimiter).
    void readDataRow();
    // Segment 0 steps back, segment 2 forward, within 1 … numberOfLinesInFile.
    void navigate(int segment);

    // The type of each preview row whose name matches exactly one field of `form`, case
    // ignored.
    void matchTypesToForm(const std::shared_ptr<QVForm>& form);
    // Name (trimmed; "< Unspecified >" when blank) → type, a later row winning.
    QVariantMap fieldTypeMap() const;

    // --- Presets ("import-configs", "selected-import-config") ---
    static const QStringList& presetValueKeys();
    static const QStringList& presetBookmarkKeys();
    QVariantMap importConfigurations() const;
    QStringList presetNames() const;
    QString selectedPresetName() const;
    // Saves the settings under `name` and remembers it.
    bool saveConfiguration(const QString& name);
    bool renameConfiguration(const QString& oldName, const QString& newName);
    // Removes the preset; "import-configs" goes when it is the last.
    void deleteConfiguration(const QString& name);
    // Writes the preset's settings (absent ones removed); a name without a preset, such as
    // "< Unspecified >", removes them all so the reader detects encoding and delimiter.
    // Returns the preset (empty for none).
    QVariantMap applyConfiguration(const QString& name);

    static QString unspecifiedTitle();

    // Far beyond any genuine file: a first line longer than this many bytes, more columns
    // than a spreadsheet has, a field name of over a thousand characters. A file past them
    // is refused with the reason before anything is shown of it.
    static constexpr qint64 kMaxHeaderLineBytes = 1024 * 1024;
    static constexpr qsizetype kMaxImportColumns = 16384;
    static constexpr qsizetype kMaxFieldNameLength = 1024;
    // Every row the preview reads (its header, the row shown, the rows it counts) ends within
    // this many characters, or the file is refused: a carriage return or a quoted line break
    // gets a file of gigabytes past the first-line check. Values shown are cut to the second.
    static constexpr qint64 kMaxPreviewRowLength = qint64(16) << 20;
    static constexpr qsizetype kMaxPreviewValueLength = 64 * 1024;
    // False, with the reason, for a file whose first line passes kMaxHeaderLineBytes.
    static bool checkFirstLine(const QString& path, QVError* error);
    // False, with the reason, for a header of too many columns or too long a name.
    static bool checkHeader(const QStringList& cells, const QString& fileName, QVError* error);
    // A name cut in its middle for a message ("first…last"), whole when short.
    static QString shortenedName(const QString& name);

private:
    bool readDelimitedHeader(QVError* error);
    QString encodingName() const;

    std::shared_ptr<QVUserDefaults> m_defaults;
    QVNameValueList m_tableDataRows;
    qint64 m_currentRecordNumber = 1;
    qint64 m_numberOfLinesInFile = 0;
    bool m_isSpreadsheetFile = false;
    QList<QStringList> m_spreadsheetRows;
    QUrl m_importFileURL;
};
