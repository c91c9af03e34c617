/*
 * Reads a file chosen for import far enough to preview it, and keeps presets of the import
 * settings. readFile() checks the file, takes column names and types from its first line and then
 * the values of one record; navigate() changes the record number and reads values again. Workbook
 * rows stay in memory, while a delimited file is parsed again for each record shown. The table
 * rows made from the header are shared: parseDataRow() fills their values, matchTypesToForm()
 * changes their types and fieldTypeMap() reads them, so the header has to be parsed first.
 */
#include "importexport/ImportFileLogic.h"

#include "formats/CSVParser.h"
#include "formats/SpreadsheetWriter.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "utilities/QVConstants.h"
#include "utilities/StringExtensions.h"
#include "utilities/QVUserDefaults.h"

#include "foundation/Localization.h"

#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtCore/QFileInfo>

#include <optional>

namespace {

// Holds a map from preset name to preset, itself a map from setting key to value.
const QString kImportConfigsKey = QStringLiteral("import-configs");
const QString kSelectedImportConfigKey = QStringLiteral("selected-import-config");

// Collects the one row a preview read asks for.
class ImportPreviewRowCollector : public CSVParserDelegate
{
public:
    void didParseRow(CSVParser*, qint64 row, QStringList content,
                     const std::shared_ptr<void>&) override
    {
        rowNumber = row;
        cells = std::move(content);
    }
    qint64 rowNumber = 0;
    QStringList cells;
};

// The delimiter chosen for imports (empty where none was).
QString importChosenDelimiter(const std::shared_ptr<QVUserDefaults>& defaults)
{
    return defaults ? defaults->objectForKey(QStringLiteral("import_delimiter")).toString()
                    : QString();
}

// The cells of line `line` (0 the header) of the delimited file at `path`, each cut to what the
// preview shows; none where the file ends before it or a row on the way runs too long
// (`tooLong` then set).
std::optional<QStringList> importDelimitedLine(const QString& path, const QString& encoding,
                                               const QString& delimiter, qint64 line,
                                               bool* tooLong = nullptr)
{
    CSVParser reader(path, encoding, delimiter);
    // The two limits act differently: too long a row ends the read with an error, while too long a
    // value is merely cut.
    reader.setMaxRowLength(ImportFileLogic::kMaxPreviewRowLength);
    reader.setMaxValueLength(ImportFileLogic::kMaxPreviewValueLength);
    auto collector = std::make_shared<ImportPreviewRowCollector>();
    reader.setDelegate(collector);
    const qint64 read = reader.parseFileAtLine(line);
    if (tooLong)
        *tooLong = read < 0 && reader.lastError().code() == CSVParser::kRowTooLongError;
    if (collector->rowNumber != line + 1)
        return std::nullopt;
    return std::move(collector->cells);
}

bool refuseLongRow(QVError* error, const QString& fileName)
{
    QVError::set(error, QStringLiteral("com.brimlow.quorvel-mac"), 6,
                 qv::localized("A line of “%1” is longer than %L2 characters. It cannot be "
                               "previewed or imported as records.")
                     .arg(StringExtensions::shortenedForMessage(fileName))
                     .arg(ImportFileLogic::kMaxPreviewRowLength));
    return false;
}

} // namespace

namespace {

// Returns false so that a caller can report and fail in one statement. The codes in use are 1 for
// a file missing or unreadable, 2 for the encoding, 3 for the first line, 4 for the column count,
// 5 for a field name and 6, from refuseLongRow(), for a long row.
bool refuseFile(QVError* error, int code, const QString& message)
{
    QVError::set(error, QStringLiteral("com.brimlow.quorvel-mac"), code, message);
    return false;
}

} // namespace

bool ImportFileLogic::checkFirstLine(const QString& path, QVError* error)
{
    // The header is read whole, and then drawn: a file whose first line runs on for
    // megabytes (a binary or a sparse file of zeros) is not a list of field names, and is
    // refused before it is parsed.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refuseFile(error, 1, qv::localized("“%1” could not be read. %2")
                                        .arg(shortenedName(QFileInfo(path).fileName()),
                                             file.errorString()));
    // One byte past the limit tells a line that fits from one that does not: a line of exactly
    // kMaxHeaderLineBytes has its line break in the extra byte. A short file without a line break
    // passes, as its size stays within the limit.
    const QByteArray start = file.read(kMaxHeaderLineBytes + 1);
    if (start.size() > kMaxHeaderLineBytes && !start.contains('\n') && !start.contains('\r'))
        return refuseFile(error, 3,
                          qv::localized("The first line of “%1” is longer than %L2 bytes. The "
                                        "first line of a file to import names its fields.")
                              .arg(shortenedName(QFileInfo(path).fileName()))
                              .arg(kMaxHeaderLineBytes));
    return true;
}

// Both limits are inclusive, and a name is measured as the whole cell, with any “<type>” tag.
// Delimited cells arrive already cut to kMaxPreviewValueLength, so that limit has to stay above
// kMaxFieldNameLength for a long name to be noticed.
bool ImportFileLogic::checkHeader(const QStringList& cells, const QString& fileName,
                                  QVError* error)
{
    if (cells.size() > kMaxImportColumns)
        return refuseFile(error, 4,
                          qv::localized("“%1” has %L2 columns; at most %L3 can be imported.")
                              .arg(shortenedName(fileName))
                              .arg(cells.size())
                              .arg(kMaxImportColumns));
    for (const QString& cell : cells)
        if (cell.size() > kMaxFieldNameLength)
            return refuseFile(error, 5,
                              qv::localized("A field name in the first line of “%1” is longer "
                                            "than %L2 characters.")
                                  .arg(shortenedName(fileName))
                                  .arg(kMaxFieldNameLength));
    return true;
}

QString ImportFileLogic::shortenedName(const QString& name)
{
    return StringExtensions::shortenedForMessage(name);
}

ImportFileLogic::ImportFileLogic(std::shared_ptr<QVUserDefaults> defaults)
    : m_defaults(std::move(defaults))
{}

QString ImportFileLogic::unspecifiedTitle()
{
    return qv::localized("< Unspecified >");
}

QString ImportFileLogic::navigatorLabel() const
{
    return qv::localized("%1 of %2").arg(m_currentRecordNumber).arg(m_numberOfLinesInFile);
}

// Replaces the table with one row per column, the values unset until parseDataRow(). A cell
// “Size<T>” gives the name “Size” and the type T if T is a known type key; otherwise the type
// stays “text”.
void ImportFileLogic::parseHeaderRow(const QStringList& cells)
{
    const QStringList& typeKeys = QVField::orderedFieldTypeKeys();
    QVNameValueList rows;
    for (const QString& cell : cells) {
        const qsizetype open = cell.indexOf(QLatin1Char('<'));
        QString name = open < 0 ? cell : cell.left(open);
        // A cell that is empty or starts with “<” has no name. fieldTypeMap() later trims this
        // space away and uses the unspecified title.
        if (name.isEmpty())
            name = QStringLiteral(" ");
        QString type = QStringLiteral("text");
        if (open >= 0) {
            const qsizetype close = cell.indexOf(QLatin1Char('>'), open + 1);
            // For “Size<abc>”, open is 4 and close is 8, so three characters from index 5 are
            // taken. Without a closing bracket the length -1 makes mid() take the rest of the
            // cell.
            const QString tag = cell.mid(open + 1, close < 0 ? -1 : close - open - 1);
            if (typeKeys.contains(tag))
                type = tag;
        }
        rows.append(QVNameValue{name, QVariant(), type});
    }
    m_tableDataRows = rows;
}

void ImportFileLogic::parseDataRow(const QStringList& cells)
{
    // Cells match columns by position; those beyond the header's last column are dropped, which
    // keeps the index inside the table.
    for (qsizetype i = 0; i < qMin(cells.size(), m_tableDataRows.size()); ++i)
        m_tableDataRows[i].value = cells.at(i);
}

// The setting holds a display label, but the parser is given an iconv name. With no label the
// first table entry is used, and a label without an iconv name gives “AUTO-DETECT”.
QString ImportFileLogic::encodingName() const
{
    QString label =
        m_defaults ? m_defaults->objectForKey(QStringLiteral("import_file_encoding")).toString()
                   : QString();
    if (label.isEmpty())
        label = QVConstants::allAvailableEncodings().first().label;
    const QString iconv = QVConstants::iconvEncodingNameFromLocalizedStringEncodingName(label);
    return iconv.isEmpty() ? QStringLiteral("AUTO-DETECT") : iconv;
}

// An empty URL returns false without setting `error`; the other failures set it. The suffix alone,
// in either case, decides between workbook and delimited text.
bool ImportFileLogic::readFile(const QUrl& url, QVError* error)
{
    m_isSpreadsheetFile = false;
    if (url.isEmpty())
        return false;
    const QString path = url.toLocalFile();
    if (!QFileInfo(path).isFile()) {
        QVError::set(error, QStringLiteral("com.brimlow.quorvel-mac"), 1,
                     qv::localized("“%1” could not be found.")
                         .arg(shortenedName(QFileInfo(path).fileName())));
        return false;
    }
    if (QFileInfo(path).suffix().toLower() == QLatin1String("xlsx")) {
        QVError readError;
        QList<QStringList> rows = SpreadsheetWriter::ReadWorkbook(url, &readError);
        if (readError.isSet()) {
            QVError::set(error, readError);
            return false;
        }
        if (!rows.isEmpty() && !checkHeader(rows.first(), QFileInfo(path).fileName(), error))
            return false;
        m_importFileURL = url;
        m_isSpreadsheetFile = true;
        m_spreadsheetRows = std::move(rows);
        m_numberOfLinesInFile = qMax<qint64>(m_spreadsheetRows.size() - 1, 0);
        // The record number carries over from the previous file and is pulled into range: with
        // five rows, one of them the header, 12 becomes 4. The upper end is at least 1 because
        // qBound() needs a maximum no smaller than its minimum.
        m_currentRecordNumber =
            qBound<qint64>(1, m_currentRecordNumber, qMax<qint64>(m_numberOfLinesInFile, 1));
        // A sheet with a header alone leaves the preview as it was, but can still be imported.
        if (m_spreadsheetRows.size() >= 2) {
            parseHeaderRow(m_spreadsheetRows.first());
            readDataRow();
        }
        return true;
    }
    if (!checkFirstLine(path, error))
        return false;
    const QUrl previous = m_importFileURL;
    // readDelimitedHeader() works from m_importFileURL, so the new URL is set first and put back
    // on failure.
    m_importFileURL = url;
    if (!readDelimitedHeader(error)) {
        m_importFileURL = previous;
        return false;
    }
    m_spreadsheetRows.clear();
    readDataRow();
    return true;
}

// Parses the file twice, first for the header and then to count its lines. The table rows are
// replaced only after both passes succeed, so a refused file leaves them as they were.
bool ImportFileLogic::readDelimitedHeader(QVError* error)
{
    const QString path = m_importFileURL.toLocalFile();
    const QString delimiter = importChosenDelimiter(m_defaults);
    // The header first: a file with too many columns or too long a field name is refused
    // before its lines are counted, and before the preview makes a row per column.
    bool tooLong = false;
    const std::optional<QStringList> header =
        importDelimitedLine(path, encodingName(), delimiter, 0, &tooLong);
    if (tooLong)
        return refuseLongRow(error, QFileInfo(path).fileName());
    if (header && !checkHeader(*header, QFileInfo(path).fileName(), error))
        return false;
    CSVParser counter(path, encodingName(), delimiter);
    // The limit applies to the count too, so a long row anywhere refuses the file, even one the
    // preview would not reach.
    counter.setMaxRowLength(kMaxPreviewRowLength);
    const qint64 lines = counter.countLines();
    // Tested before the general case, which would report a long row as an encoding problem.
    if (lines < 0 && counter.lastError().code() == CSVParser::kRowTooLongError)
        return refuseLongRow(error, QFileInfo(path).fileName());
    if (lines < 0) {
        QVError::set(error, QStringLiteral("com.brimlow.quorvel-mac"), 2,
                     qv::localized("“%1” cannot be read in the chosen encoding.")
                         .arg(shortenedName(m_importFileURL.fileName())));
        return false;
    }
    m_numberOfLinesInFile = qMax<qint64>(lines - 1, 0);
    m_currentRecordNumber =
        qBound<qint64>(1, m_currentRecordNumber, qMax<qint64>(m_numberOfLinesInFile, 1));
    if (header)
        parseHeaderRow(*header);
    return true;
}

void ImportFileLogic::readDataRow()
{
    if (m_isSpreadsheetFile) {
        // The header sits at index 0, so a record's number is also its index.
        if (m_currentRecordNumber >= 0 && m_currentRecordNumber < m_spreadsheetRows.size())
            parseDataRow(m_spreadsheetRows.at(m_currentRecordNumber));
        return;
    }
    const QString path = m_importFileURL.toLocalFile();
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    // Encoding and delimiter are looked up at each read, so a changed setting counts from the next
    // one.
    const std::optional<QStringList> row = importDelimitedLine(
        path, encodingName(), importChosenDelimiter(m_defaults), m_currentRecordNumber);
    if (row)
        parseDataRow(*row);
}

// Segment 0 steps back and 2 steps forward. Other segments, and steps past the first or last
// record, return before anything is read.
void ImportFileLogic::navigate(int segment)
{
    if (segment == 0 && m_currentRecordNumber > 1)
        --m_currentRecordNumber;
    else if (segment == 2 && m_currentRecordNumber < m_numberOfLinesInFile)
        ++m_currentRecordNumber;
    else
        return;
    readDataRow();
}

// A match overrides the type given by a header tag; columns without one keep theirs.
void ImportFileLogic::matchTypesToForm(const std::shared_ptr<QVForm>& form)
{
    if (!form)
        return;
    // Fields by name, case ignored; a name two fields share matches neither. Looked up by
    // hash: a search of the fields per column made a wide file quadratic.
    QHash<QString, std::shared_ptr<QVField>> byName;
    QSet<QString> shared;
    for (const auto& field : form->fields()) {
        // “Name” and “NAME” both fold to “name”: the first stays in byName, but the entry in
        // `shared` keeps it from being used.
        const QString key = field->name().toCaseFolded();
        if (byName.contains(key))
            shared.insert(key);
        else
            byName.insert(key, field);
    }
    for (QVNameValue& row : m_tableDataRows) {
        const QString key = row.name.toCaseFolded();
        if (const auto match = byName.value(key); match && !shared.contains(key))
            row.type = match->fieldType();
    }
}

// Columns with equal trimmed names share one key, and the later column's type wins; nameless
// columns likewise meet under the unspecified title.
QVariantMap ImportFileLogic::fieldTypeMap() const
{
    QVariantMap map;
    for (const QVNameValue& row : m_tableDataRows) {
        QString key = row.name.trimmed();
        if (key.isEmpty())
            key = unspecifiedTitle();
        map.insert(key, row.type);
    }
    return map;
}

// --- Presets ---

const QStringList& ImportFileLogic::presetValueKeys()
{
    // Saving and applying both walk this list and presetBookmarkKeys(). A key added here is
    // therefore also removed from the settings when a preset saved without it is applied.
    static const QStringList keys = {
        QStringLiteral("import_number_format"), QStringLiteral("import_date_format"),
        QStringLiteral("import_time_format"),   QStringLiteral("import_delimiter"),
        QStringLiteral("import_file_encoding"), QStringLiteral("import-selected-form"),
        QStringLiteral("add_missing_fields")};
    return keys;
}

const QStringList& ImportFileLogic::presetBookmarkKeys()
{
    static const QStringList keys = {QStringLiteral("import_photos_folder_path"),
                                     QStringLiteral("import_attachments_folder_path"),
                                     QStringLiteral("import_csv_file_path")};
    return keys;
}

QVariantMap ImportFileLogic::importConfigurations() const
{
    return m_defaults ? m_defaults->dictionaryForKey(kImportConfigsKey) : QVariantMap();
}

QStringList ImportFileLogic::presetNames() const
{
    QStringList names = importConfigurations().keys();
    // Map keys come in case-sensitive order, with “Zoo” before “apple”; comparing in lower case
    // puts “apple” first.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::localeAwareCompare(a.toLower(), b.toLower()) < 0;
    });
    return names;
}

QString ImportFileLogic::selectedPresetName() const
{
    return m_defaults ? m_defaults->objectForKey(kSelectedImportConfigKey).toString() : QString();
}

// Copies the current settings into a preset, replacing one of the same name. Settings without a
// value are left out, which applyConfiguration() turns into a removal. A blank name is refused;
// others are stored untrimmed.
bool ImportFileLogic::saveConfiguration(const QString& name)
{
    if (!m_defaults || name.trimmed().isEmpty())
        return false;
    QVariantMap preset;
    for (const QString& key : presetValueKeys() + presetBookmarkKeys())
        if (const QVariant value = m_defaults->objectForKey(key); value.isValid())
            preset.insert(key, value);
    QVariantMap configurations = importConfigurations();
    configurations.insert(name, preset);
    // The name is selected only after the presets are stored, so a failed store does not change
    // the selection.
    if (!m_defaults->setDictionary(configurations, kImportConfigsKey))
        return false;
    m_defaults->setObject(name, kSelectedImportConfigKey);
    return true;
}

// The values saved under the new name are the current settings, not a copy of the old preset. With
// an unchanged name the removal is skipped and the preset is saved again.
bool ImportFileLogic::renameConfiguration(const QString& oldName, const QString& newName)
{
    if (!m_defaults || newName.trimmed().isEmpty())
        return false;
    if (newName != oldName) {
        QVariantMap configurations = importConfigurations();
        configurations.remove(oldName);
        if (configurations.isEmpty())
            m_defaults->removeObjectForKey(kImportConfigsKey);
        else
            m_defaults->setDictionary(configurations, kImportConfigsKey);
    }
    return saveConfiguration(newName);
}

void ImportFileLogic::deleteConfiguration(const QString& name)
{
    if (!m_defaults)
        return;
    QVariantMap configurations = importConfigurations();
    configurations.remove(name);
    // Deleting the last preset removes the key itself instead of storing an empty map.
    if (configurations.isEmpty())
        m_defaults->removeObjectForKey(kImportConfigsKey);
    else
        m_defaults->setDictionary(configurations, kImportConfigsKey);
}

// Writes the preset over the current settings and removes those it lacks, so nothing from an
// earlier preset lingers. An unknown name gives an empty preset, which removes all the covered
// settings and the selection. The file is not read again here.
QVariantMap ImportFileLogic::applyConfiguration(const QString& name)
{
    if (!m_defaults)
        return {};
    const QVariantMap preset = importConfigurations().value(name).toMap();
    for (const QString& key : presetValueKeys() + presetBookmarkKeys()) {
        const QVariant value = preset.value(key);
        if (value.isValid() && !value.isNull())
            m_defaults->setObject(value, key);
        else
            m_defaults->removeObjectForKey(key);
    }
    if (preset.isEmpty())
        m_defaults->removeObjectForKey(kSelectedImportConfigKey);
    else
        m_defaults->setObject(name, kSelectedImportConfigKey);
    return preset;
}
