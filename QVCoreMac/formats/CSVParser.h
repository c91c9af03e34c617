#pragma once

#include "foundation/QVError.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class IcuStreamDecoder;

// Sizes of the delimited-text reader, exported for its callers.
inline constexpr qint64 FILE_BUFFER_SIZE_IN_BYTES = 16384;
inline constexpr qint64 CARRY_OVER_BUFFER_SIZE = 20;
// Bytes of UTF-16 a value may take: the longest text the document store always keeps (its
// documents hold up to 1,000,000,000 bytes of UTF-8, at most three bytes a code unit).
inline constexpr qint64 VALUE_BUFFER_MAX_SIZE = 2 * (1000000000LL / 3);
inline constexpr qint64 BOM_DETECTION_FILE_SIZE = 12;
inline constexpr qint64 WCHAR_MAX_SIZE = 4;
inline constexpr qint64 DETECT_ENCODING_BUFFER_SIZE = 16384;
inline constexpr const char* ICONV_TO_ENCODING = "UTF-16LE";

class CSVParser;

// Receives each row as soon as it is complete, on the parsing thread, before the next
// character is read. The content is the delegate's from then on.
class CSVParserDelegate
{
public:
    virtual ~CSVParserDelegate() = default;
    // `row` is the 1-based number of the row in the file; `object` what the parse was given
    // (null if none or gone).
    virtual void didParseRow(CSVParser* parser, qint64 row, QStringList content,
                             const std::shared_ptr<void>& object) = 0;
};

// Reads a delimited text file (any one-character delimiter, quoted values, any encoding
// IcuSupport converts) as a stream of rows handed to a delegate. Construction finds the
// byte-order mark, the encoding ("AUTO-DETECT" tries a list of candidates) and, when none is
// given, the delimiter. One parser parses its file once: make a new one for each count,
// preview or import.
//
// Bytes invalid in the encoding and lone surrogates are read as U+FFFD and counted
// (`replacedCharacterCount`). Values are read whole up to `maxValueLength` code units (by
// default what the store keeps, VALUE_BUFFER_MAX_SIZE / 2); a longer one keeps only its start,
// is counted (`truncatedValueCount`) and is listed with its row and column (`oversizedValues`),
// so that an import can refuse it rather than store a cut value. A read error ends the parse
// with -1.
class CSVParser
{
public:
    // `delimiter`: its first code unit is the delimiter; a null or empty text detects it.
    CSVParser(const QString& filePath, const QString& encoding, const QString& delimiter = {});
    // Reads `data` instead of a file (text the user typed or pasted). The encoding must be
    // named; detection of either the encoding or the delimiter needs a file.
    static std::unique_ptr<CSVParser> parserWithData(const QByteArray& data, const QString& encoding,
                                                     const QString& delimiter);
    // Reads text already in memory as it is, with no conversion (its encoding is "UTF-16"); a
    // leading byte-order mark (U+FEFF) is skipped, as it is from bytes.
    static std::unique_ptr<CSVParser> parserWithText(const QString& text, const QString& delimiter);
    ~CSVParser();
    CSVParser(const CSVParser&) = delete;
    CSVParser& operator=(const CSVParser&) = delete;

    // Every row, delivered with `object`; the number of rows, or -1 without a converter or on a
    // read error.
    qint64 parseFileWithObject(const std::shared_ptr<void>& object);
    // The first value of every row only, read by the same rules as parseFileWithObject, with no
    // list made per row: `receive` gets the 1-based row number and the value, empty for a row
    // with no value at all (a line break as the very first character). The other values are
    // read past without being kept, so only first values count as truncated. The delegate is
    // not called. The number of rows, or -1.
    qint64 parseFirstValues(const std::function<void(qint64 row, QString value)>& receive);
    // Delivers only the row at the 0-based index; returns index + 1, the number of rows when
    // the index lies beyond the end, or -1.
    qint64 parseFileAtLine(qint64 line);
    // The number of rows, without collecting values or calling the delegate; or -1.
    qint64 countLines();

    std::shared_ptr<CSVParserDelegate> delegate() const { return m_delegate.lock(); }
    void setDelegate(const std::shared_ptr<CSVParserDelegate>& delegate) { m_delegate = delegate; }
    // May be set from any thread; the parse stops before its next character.
    bool cancelParse() const { return m_cancelParse.load(std::memory_order_relaxed); }
    void setCancelParse(bool cancel) { m_cancelParse.store(cancel, std::memory_order_relaxed); }
    qint64 numberOfLinesToParse() const { return m_numberOfLinesToParse; }
    void setNumberOfLinesToParse(qint64 lines) { m_numberOfLinesToParse = lines; }
    std::shared_ptr<void> object() const { return m_object.lock(); }
    void setObject(const std::shared_ptr<void>& object) { m_object = object; }

    int delimiter() const { return m_delimiter; }
    void setDelimiter(int delimiter) { m_delimiter = delimiter; }
    void setDelimiterFromString(const QString& delimiter);
    const QString& filePath() const { return m_filePath; }
    void setFilePath(const QString& filePath) { m_filePath = filePath; }
    // Opens the file when it is not open; 0 when it cannot be opened.
    int fileHandle();
    void setFileHandle(int handle) { m_fileHandle = handle; }
    bool openFile();
    void closeFile();

    // What construction found: the encoding used (empty when none), the mark bytes skipped.
    const QString& encoding() const { return m_encoding; }
    qint64 bomLength() const { return m_bomLength; }
    bool hasConverter() const { return m_decoder != nullptr || m_text.has_value(); }
    qint64 replacedCharacterCount() const;
    qint64 truncatedValueCount() const { return m_truncatedValues; }
    // The longest value kept whole, in UTF-16 code units.
    qsizetype maxValueLength() const { return m_maxValueLength; }
    void setMaxValueLength(qsizetype units) { m_maxValueLength = qMax<qsizetype>(units, 1); }
    // The values longer than maxValueLength, as (1-based row, 0-based column), in file order.
    // While a row is handed to the delegate, its own entries are already here.
    const QList<std::pair<qint64, qsizetype>>& oversizedValues() const { return m_oversized; }
    // The columns of `row` whose values were too long.
    QList<qsizetype> oversizedColumnsOfRow(qint64 row) const;
    // Why the last parse returned -1.
    const QVError& lastError() const { return m_lastError; }
    // The longest row read, in UTF-16 code units (0, the default: no bound). A row running
    // longer ends the parse with -1 and kRowTooLongError, within a block of the bound, before
    // the rest of it is read: a preview must not read a file of one endless row.
    qint64 maxRowLength() const { return m_maxRowLength; }
    void setMaxRowLength(qint64 units) { m_maxRowLength = qMax<qint64>(units, 0); }
    static constexpr int kRowTooLongError = 4;

    // ---- Detection steps (CSVParser+Detection.cpp) ------------------------------------------
    // The encoding a byte-order mark names (empty when it names none) and the mark's length.
    std::pair<QString, qint64> encodingAndBomLengthForFile();
    static const QStringList& encodingOptions();
    // Empty when the file is empty or unreadable.
    QString bestEncodingForFile();
    // Counts of the characters detection looks at, by key ("space", "comma", ..., "nul" for
    // U+0000, and "characters" for all); none when the sample does not convert.
    static std::optional<QHash<QString, qint64>>
    countOfCommonCharactersForEncoding(const QString& encoding, const QByteArray& sample);
    static void incrementCharacterCount(QHash<QString, qint64>& counts, const QString& key);
    int bestDelimiterForEncoding(const QString& encoding);

    static bool isNewLineCharacter(int c);

    // Windows of the file beyond the first detection sample (none for a small file), and
    // whether an encoding converts all of them (checked from each window's first line feed).
    QList<QByteArray> laterWindows();
    static bool decodesAll(const QString& encoding, const QList<QByteArray>& windows);

private:
    enum class Next { Character, End, Error };

    QByteArray readStartOfFile(qint64 size);
    qint64 parseFileStartingAtLine(
        qint64 startLine, bool performCount,
        const std::function<void(qint64, QString)>* firstValues = nullptr);
    bool fillOutputBuffer();
    Next nextCharacter(int* character, bool shouldPeekOnly);
    Next peekNextCharacter(int* character) { return nextCharacter(character, true); }
    Next getNextCharacter(int* character) { return nextCharacter(character, false); }
    Next skipNewLines(int* previous);
    void addNextCharToValueBuffer(int character, QString& value, bool* truncated);
    bool consumeRun(bool quoted, QString* value, bool* truncated, int* previous);
    void returnRow(QStringList& row, qint64 lineCount);

    struct MemoryTag {};
    CSVParser(MemoryTag, const QByteArray& data, const QString& encoding, const QString& delimiter);
    CSVParser(MemoryTag, const QString& text, const QString& delimiter);
    void chooseEncoding(const QString& encoding, const QString& delimiter);
    qint64 readInput(char* buffer, qint64 size);

    QString m_filePath;
    // Set for a parser over text in memory; the read position is m_memoryPosition.
    std::optional<QByteArray> m_memory;
    qint64 m_memoryPosition = 0;
    // Set for a parser over text: it becomes the converted block whole at the first read.
    std::optional<QString> m_text;
    QString m_encoding;
    int m_fileHandle = 0;
    int m_delimiter = ',';
    qint64 m_bomLength = 0;
    std::unique_ptr<IcuStreamDecoder> m_decoder;

    // The converted text of the current block and the read position in it.
    QString m_output;
    qsizetype m_outputPosition = 0;
    QByteArray m_fileBuffer;
    bool m_startedReading = false;
    bool m_inputEnded = false;
    bool m_readFailed = false;
    qint64 m_replacedSurrogates = 0;
    qint64 m_truncatedValues = 0;
    qsizetype m_maxValueLength = VALUE_BUFFER_MAX_SIZE / 2;
    QList<std::pair<qint64, qsizetype>> m_oversized;
    QVError m_lastError;
    qint64 m_maxRowLength = 0;
    // Units of converted text consumed before the current block, and where the row being read
    // began (both counted from the start of the text).
    qint64 m_consumedBefore = 0;
    qint64 m_rowStart = 0;

    std::atomic<bool> m_cancelParse{false};
    qint64 m_numberOfLinesToParse = 0;
    std::weak_ptr<CSVParserDelegate> m_delegate;
    std::weak_ptr<void> m_object;
};
