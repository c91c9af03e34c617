#include "formats/CSVParser.h"

#include "utilities/IcuSupport+StreamDecoder.h"

#include <QtCore/QFile>

#include <array>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const QString kCSVParserDomain = QStringLiteral("QVCSVParser");
constexpr int kDoubleQuote = 0x22;
// Values up to this many code units are copied out of the parse's value buffer.
constexpr qsizetype kValueCopyLimit = 4096;

// Reads until `size` bytes or the end of the file; -1 on an error.
qint64 readFully(int fd, char* buffer, qint64 size)
{
    qint64 total = 0;
    while (total < size) {
        const ssize_t n = ::read(fd, buffer + total, size_t(size - total));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        total += n;
    }
    return total;
}

// A value of `n` code units made in one allocation of its size. The copy is done here, eight
// bytes at a time, not by the C library: values are short, and on processors where the
// library's copy uses 512-bit registers each such call cost several times the copy itself,
// which made reading twice as slow there as elsewhere.
QString shortText(const char16_t* from, qsizetype n)
{
    QString text(n, Qt::Uninitialized);
    auto* to = reinterpret_cast<char16_t*>(text.data());
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        quint64 word;
        std::memcpy(&word, from + i, sizeof word);
        std::memcpy(to + i, &word, sizeof word);
        // Kept a loop of word moves rather than turned back into a library call.
        asm volatile("" ::: "memory");
    }
    for (; i < n; ++i)
        to[i] = from[i];
    return text;
}

} // namespace

CSVParser::CSVParser(const QString& filePath, const QString& encoding, const QString& delimiter)
    : m_filePath(filePath)
{
    chooseEncoding(encoding, delimiter);
}

CSVParser::CSVParser(MemoryTag, const QByteArray& data, const QString& encoding,
                     const QString& delimiter)
    : m_memory(data)
{
    chooseEncoding(encoding, delimiter);
}

CSVParser::CSVParser(MemoryTag, const QString& text, const QString& delimiter)
    : m_text(text)
{
    m_encoding = QStringLiteral("UTF-16");
    if (!delimiter.isEmpty())
        setDelimiterFromString(delimiter);
}

std::unique_ptr<CSVParser> CSVParser::parserWithText(const QString& text, const QString& delimiter)
{
    return std::unique_ptr<CSVParser>(new CSVParser(MemoryTag{}, text, delimiter));
}

std::unique_ptr<CSVParser> CSVParser::parserWithData(const QByteArray& data,
                                                     const QString& encoding,
                                                     const QString& delimiter)
{
    return std::unique_ptr<CSVParser>(new CSVParser(MemoryTag{}, data, encoding, delimiter));
}

void CSVParser::chooseEncoding(const QString& encoding, const QString& delimiter)
{
    // 1. A byte-order mark decides the encoding whatever the caller said.
    const auto [markEncoding, markLength] = encodingAndBomLengthForFile();
    m_bomLength = markLength;
    // 2. Otherwise the given name, or the best candidate.
    QString chosen = markEncoding;
    if (chosen.isEmpty()) {
        if (encoding.compare(QLatin1String("AUTO-DETECT"), Qt::CaseInsensitive) == 0)
            chosen = m_memory ? QString() : bestEncodingForFile();
        else
            chosen = encoding;
    }
    if (chosen.isEmpty())
        return;
    // 3. The delimiter, then the converter kept for the parse.
    if (!delimiter.isEmpty())
        setDelimiterFromString(delimiter);
    else if (!m_memory)
        m_delimiter = bestDelimiterForEncoding(chosen);
    m_decoder = IcuStreamDecoder::create(chosen, IcuStreamDecoder::Mode::Replace);
    if (m_decoder)
        m_encoding = chosen;
}

qint64 CSVParser::readInput(char* buffer, qint64 size)
{
    if (!m_memory)
        return readFully(m_fileHandle, buffer, size);
    const qint64 n = qMin(size, qint64(m_memory->size()) - m_memoryPosition);
    if (n <= 0)
        return 0;
    std::memcpy(buffer, m_memory->constData() + m_memoryPosition, size_t(n));
    m_memoryPosition += n;
    return n;
}

CSVParser::~CSVParser()
{
    closeFile();
}

void CSVParser::setDelimiterFromString(const QString& delimiter)
{
    if (!delimiter.isEmpty())
        m_delimiter = delimiter.at(0).unicode();
}

int CSVParser::fileHandle()
{
    if (m_fileHandle <= 0)
        openFile();
    return m_fileHandle;
}

bool CSVParser::openFile()
{
    if (m_fileHandle > 0)
        return true;
    const QByteArray path = QFile::encodeName(m_filePath);
    if (path.isEmpty())
        return false;
    int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd == 0) {
        // 0 means "not open" here: keep the file on another descriptor.
        const int other = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
        ::close(fd);
        fd = other;
    }
    m_fileHandle = fd > 0 ? fd : 0;
    return m_fileHandle > 0;
}

void CSVParser::closeFile()
{
    if (m_fileHandle > 0)
        ::close(m_fileHandle);
    m_fileHandle = 0;
}

QByteArray CSVParser::readStartOfFile(qint64 size)
{
    QByteArray bytes;
    if (m_memory)
        return m_memory->left(size);
    if (!openFile())
        return bytes;
    bytes.resize(size);
    const qint64 n = ::lseek(m_fileHandle, 0, SEEK_SET) == 0
                         ? readFully(m_fileHandle, bytes.data(), size)
                         : -1;
    bytes.resize(n > 0 ? n : 0);
    closeFile();
    return bytes;
}

qint64 CSVParser::replacedCharacterCount() const
{
    return (m_decoder ? m_decoder->replacementCount() : 0) + m_replacedSurrogates;
}

bool CSVParser::isNewLineCharacter(int c)
{
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 ||
           c == 0x2029;
}

qint64 CSVParser::parseFileWithObject(const std::shared_ptr<void>& object)
{
    m_object = object;
    m_numberOfLinesToParse = 0;
    return parseFileStartingAtLine(0, false);
}

qint64 CSVParser::parseFirstValues(const std::function<void(qint64, QString)>& receive)
{
    m_numberOfLinesToParse = 0;
    return parseFileStartingAtLine(0, false, &receive);
}

qint64 CSVParser::parseFileAtLine(qint64 line)
{
    m_numberOfLinesToParse = 1;
    return parseFileStartingAtLine(line, false);
}

qint64 CSVParser::countLines()
{
    m_numberOfLinesToParse = 0;
    return parseFileStartingAtLine(0, true);
}

// Converts the next block of the file; false when the input has ended or cannot be read.
// Units not yet consumed stay in front of the new text, so a surrogate pair is never split.
bool CSVParser::fillOutputBuffer()
{
    m_consumedBefore += m_outputPosition;
    if (m_maxRowLength > 0 && m_consumedBefore - m_rowStart > m_maxRowLength) {
        m_readFailed = true;
        m_lastError = QVError(kCSVParserDomain, kRowTooLongError,
                              QStringLiteral("A row of %1 is longer than %2 characters")
                                  .arg(m_filePath)
                                  .arg(m_maxRowLength));
        return false;
    }
    m_output.remove(0, m_outputPosition);
    m_outputPosition = 0;
    const qsizetype kept = m_output.size();
    while (m_output.size() == kept) {
        if (m_inputEnded || m_readFailed)
            return false;
        if (!m_startedReading && m_text) {
            // The text is the one block: shared, not copied, and nothing left to read after it.
            m_startedReading = true;
            m_inputEnded = true;
            m_output = *m_text;
            m_outputPosition = m_output.startsWith(QChar(0xFEFF)) ? 1 : 0;
            return m_outputPosition < m_output.size();
        }
        if (!m_startedReading) {
            m_startedReading = true;
            m_fileBuffer.resize(FILE_BUFFER_SIZE_IN_BYTES + CARRY_OVER_BUFFER_SIZE + 1);
            if (m_memory) {
                m_memoryPosition = 0;
            } else if (fileHandle() <= 0 || ::lseek(m_fileHandle, 0, SEEK_SET) != 0) {
                m_readFailed = true;
                m_lastError = QVError(kCSVParserDomain, 1,
                                      QStringLiteral("The file %1 cannot be read").arg(m_filePath));
                return false;
            }
        }
        const qint64 n = readInput(m_fileBuffer.data(), FILE_BUFFER_SIZE_IN_BYTES);
        if (n < 0) {
            m_readFailed = true;
            m_lastError = QVError(kCSVParserDomain, 2,
                                  QStringLiteral("Reading %1 failed: %2")
                                      .arg(m_filePath, QString::fromLocal8Bit(strerror(errno))));
            return false;
        }
        if (n == 0) {
            // The end: a sequence still unfinished becomes a replacement character.
            m_inputEnded = true;
            m_decoder->finish(m_output);
            continue;
        }
        // The mark is skipped once, from the first block (a mark is at most 4 bytes).
        const qint64 skip = qMin(m_bomLength, n);
        m_bomLength -= skip;
        m_decoder->decode(m_fileBuffer.constData() + skip, n - skip, m_output);
    }
    return true;
}

CSVParser::Next CSVParser::nextCharacter(int* character, bool shouldPeekOnly)
{
    for (;;) {
        const qsizetype left = m_output.size() - m_outputPosition;
        // A high surrogate as the last unit waits for the block that may hold its partner.
        if (left == 0 || (left == 1 && m_output.at(m_outputPosition).isHighSurrogate() &&
                          !m_inputEnded)) {
            if (!fillOutputBuffer())
                break;
            continue;
        }
        break;
    }
    if (m_readFailed)
        return Next::Error;
    const qsizetype left = m_output.size() - m_outputPosition;
    if (left == 0)
        return Next::End;
    const QChar* data = m_output.constData() + m_outputPosition;
    int consumed = 1;
    if (data[0].isHighSurrogate() && left >= 2 && data[1].isLowSurrogate()) {
        *character = int(QChar::surrogateToUcs4(data[0], data[1]));
        consumed = 2;
    } else if (data[0].isSurrogate()) {
        m_output[m_outputPosition] = QChar(0xFFFD);
        ++m_replacedSurrogates;
        *character = 0xFFFD;
    } else {
        *character = data[0].unicode();
    }
    if (!shouldPeekOnly)
        m_outputPosition += consumed;
    return Next::Character;
}

CSVParser::Next CSVParser::skipNewLines(int* previous)
{
    for (;;) {
        int c = 0;
        const Next next = peekNextCharacter(&c);
        if (next != Next::Character)
            return next;
        if (!isNewLineCharacter(c))
            return Next::Character;
        getNextCharacter(&c);
        *previous = c;
    }
}

void CSVParser::addNextCharToValueBuffer(int character, QString& value, bool* truncated)
{
    const qsizetype units = character > 0xFFFF ? 2 : 1;
    if (value.size() + units > m_maxValueLength) {
        *truncated = true;
        return;
    }
    if (units == 2) {
        value.append(QChar::highSurrogate(char32_t(character)));
        value.append(QChar::lowSurrogate(char32_t(character)));
    } else {
        value.append(QChar(char16_t(character)));
    }
}

// Inside a value, takes the following plain characters of the converted block in one step
// (into `value` when it is given): everything up to the next character the state machine must
// see (a quote in a quoted value; the delimiter or a line break otherwise) or a surrogate.
bool CSVParser::consumeRun(bool quoted, QString* value, bool* truncated, int* previous)
{
    const QChar* data = m_output.constData();
    const qsizetype start = m_outputPosition;
    const qsizetype end = m_output.size();
    qsizetype i = start;
    const char16_t delimiter = char16_t(m_delimiter);
    while (i < end) {
        const char16_t c = data[i].unicode();
        if (quoted ? c == kDoubleQuote
                   : (c == delimiter || (c <= 0x0D && c >= 0x0A) || c == 0x85 || c == 0x2028 ||
                      c == 0x2029))
            break;
        if (QChar::isSurrogate(c))
            break;
        ++i;
    }
    const qsizetype n = i - start;
    if (n == 0)
        return false;
    if (value) {
        const qsizetype room = m_maxValueLength - value->size();
        if (n > room)
            *truncated = true;
        value->append(data + start, qMin(n, room));
    }
    *previous = data[i - 1].unicode();
    m_outputPosition = i;
    return true;
}

QList<qsizetype> CSVParser::oversizedColumnsOfRow(qint64 row) const
{
    QList<qsizetype> columns;
    for (auto it = m_oversized.crbegin(); it != m_oversized.crend() && it->first >= row; ++it)
        if (it->first == row)
            columns.prepend(it->second);
    return columns;
}

void CSVParser::returnRow(QStringList& row, qint64 lineCount)
{
    if (m_numberOfLinesToParse > 0 && lineCount >= m_numberOfLinesToParse)
        setCancelParse(true);
    // The next row is most likely as wide as this one.
    const qsizetype width = qMax<qsizetype>(row.size(), 10);
    if (auto delegate = m_delegate.lock())
        delegate->didParseRow(this, lineCount, std::move(row), m_object.lock());
    row = QStringList();
    row.reserve(width);
}

qint64 CSVParser::parseFileStartingAtLine(qint64 startLine, bool performCount,
                                          const std::function<void(qint64, QString)>* firstValues)
{
    m_lastError = QVError();
    if (!hasConverter()) {
        m_lastError = QVError(kCSVParserDomain, 3,
                              QStringLiteral("No text encoding could be found for %1").arg(m_filePath));
        return -1;
    }
    enum class State { BetweenValues, Unquoted, Quoted };
    State state = State::BetweenValues;
    qint64 rows = 0;
    QStringList row;
    if (!firstValues)
        row.reserve(10);
    // Reading first values only: the row's first value and how many values it has had so far.
    QString first;
    qsizetype values = 0;
    QString value;
    value.reserve(64);
    bool truncated = false;
    int previous = -1;
    bool readAny = false;
    const int delimiter = m_delimiter;
    auto collecting = [&] { return !performCount && rows >= startLine; };
    // Whether the characters of the value being read are kept.
    auto keeping = [&] { return collecting() && (!firstValues || values == 0); };
    auto addValue = [&](QString&& text) {
        if (!firstValues)
            row.append(std::move(text));
        else if (values == 0)
            first = std::move(text);
        ++values;
    };
    auto endValue = [&] {
        if (truncated) {
            ++m_truncatedValues;
            if (collecting())
                m_oversized.append({rows + 1, firstValues ? 0 : row.size()});
        }
        if (collecting()) {
            // The value is gathered in one buffer kept from value to value, so its pieces (the
            // runs between doubled quotes) never regrow a string of its own; the value handed
            // on is one allocation of its exact size. A long one is handed on as it is rather
            // than copied, which would hold it twice.
            if (value.isEmpty())
                addValue(QString());
            else if (value.size() > kValueCopyLimit)
                addValue(std::exchange(value, QString()));
            else
                addValue(
                    shortText(reinterpret_cast<const char16_t*>(value.constData()), value.size()));
        }
        value.resize(0);
        truncated = false;
    };
    auto endRow = [&] {
        m_rowStart = m_consumedBefore + m_outputPosition;
        if (collecting() && firstValues) {
            (*firstValues)(rows + 1, values > 0 ? std::move(first) : QString());
            first = QString();
            values = 0;
        } else if (collecting()) {
            returnRow(row, rows + 1);
        } else {
            row.clear();
        }
        ++rows;
    };

    // Character classes of the common case below, for the ASCII range.
    enum : uchar { Plain, Delimiter, LineBreak };
    std::array<uchar, 128> classes{};
    for (int c = 0x0A; c <= 0x0D; ++c)
        classes[c] = LineBreak;
    const bool wholeValues = !firstValues && !performCount && delimiter > 0 && delimiter < 0x80 &&
                             delimiter != kDoubleQuote && classes[delimiter] == Plain;
    if (wholeValues)
        classes[delimiter] = Delimiter;
    const auto classOf = [&](char16_t c) -> int {
        if (c < 0x80)
            return classes[c];
        if (c == 0x85 || c == 0x2028 || c == 0x2029)
            return LineBreak;
        return QChar::isSurrogate(c) ? -1 : Plain;
    };
    // The common case without the character-by-character state machine: whole values of the
    // converted block, quoted or not, each made in one allocation of its size straight from
    // the block, up to the end of their row. Anything else (a value running past the block, a
    // character after a closing quote, a surrogate, a value over the length limit, a blank
    // first line) is left from the start of its value to the general loop below, which reads
    // it by the same rules. True when the row's line break was taken.
    const auto takeWholeValues = [&]() -> bool {
        const char16_t* const base = reinterpret_cast<const char16_t*>(m_output.constData());
        const char16_t* const end = base + m_output.size();
        const char16_t* p = base + m_outputPosition;
        bool rowEnded = false;
        while (p < end) {
            const char16_t first = *p;
            const char16_t* after = nullptr; // just past the value's text
            QString text;
            if (first == kDoubleQuote) {
                const char16_t* q = p + 1;
                qsizetype doubled = 0;
                for (;;) {
                    while (q < end && *q != kDoubleQuote)
                        ++q;
                    if (q + 1 >= end)
                        break;
                    if (q[1] != kDoubleQuote)
                        break;
                    ++doubled;
                    q += 2;
                }
                if (q + 1 >= end)
                    break;
                const qsizetype length = (q - p - 1) - doubled;
                if (length > m_maxValueLength)
                    break;
                if (length > 0) {
                    text = QString(length, Qt::Uninitialized);
                    char16_t* out = reinterpret_cast<char16_t*>(text.data());
                    bool surrogate = false;
                    for (const char16_t* r = p + 1; r < q; ++r) {
                        surrogate = surrogate || QChar::isSurrogate(*r);
                        *out++ = *r;
                        r += *r == kDoubleQuote;
                    }
                    if (surrogate)
                        break;
                }
                after = q + 1;
            } else {
                const char16_t* q = p;
                int kind = Plain;
                while (q < end && (kind = classOf(*q)) == Plain)
                    ++q;
                if (q == end || kind < 0)
                    break;
                // A line break right after a delimiter ends an empty last value; one before
                // any value (a blank first line) is the general loop's.
                if (q == p && kind == LineBreak && previous != delimiter)
                    break;
                if (q - p > m_maxValueLength)
                    break;
                if (q > p)
                    text = shortText(p, q - p);
                after = q;
            }
            if (after == end)
                break;
            const int kind = classOf(*after);
            if (kind != Delimiter && kind != LineBreak)
                break;
            addValue(std::move(text));
            previous = *after;
            p = after + 1;
            readAny = true;
            if (kind == LineBreak) {
                rowEnded = true;
                break;
            }
        }
        m_outputPosition = p - base;
        return rowEnded;
    };

    for (;;) {
        if (cancelParse())
            return rows;
        if (wholeValues && state == State::BetweenValues && collecting() &&
            m_outputPosition < m_output.size() && takeWholeValues()) {
            if (skipNewLines(&previous) == Next::Error)
                return -1;
            endRow();
            continue;
        }
        if (state != State::BetweenValues &&
            consumeRun(state == State::Quoted, keeping() ? &value : nullptr, &truncated,
                       &previous)) {
            readAny = true;
            continue;
        }
        // A plain character starting an unquoted value is left for consumeRun, which takes
        // the value's whole run into its text at once instead of one character and then the
        // rest.
        if (state == State::BetweenValues && m_outputPosition < m_output.size()) {
            const char16_t c = m_output.at(m_outputPosition).unicode();
            if (c != kDoubleQuote && c != char16_t(delimiter) && !isNewLineCharacter(c) &&
                !QChar::isSurrogate(c)) {
                state = State::Unquoted;
                continue;
            }
        }
        int c = 0;
        Next next = Next::Character;
        // A character of the block already converted, not part of a surrogate pair, is taken
        // as it is; the general path refills the block and pairs surrogates.
        if (const qsizetype at = m_outputPosition;
            at < m_output.size() && !QChar::isSurrogate(m_output.at(at).unicode())) {
            c = m_output.at(at).unicode();
            m_outputPosition = at + 1;
        } else {
            next = getNextCharacter(&c);
        }
        if (next == Next::Error)
            return -1;
        if (next == Next::End)
            break;
        readAny = true;
        switch (state) {
        case State::BetweenValues:
            if (c == kDoubleQuote) {
                state = State::Quoted;
            } else if (c == delimiter) {
                if (collecting())
                    addValue(QString());
            } else if (isNewLineCharacter(c)) {
                if (previous == delimiter && collecting())
                    addValue(QString());
                previous = c;
                if (skipNewLines(&previous) == Next::Error)
                    return -1;
                endRow();
                continue;
            } else {
                state = State::Unquoted;
                if (keeping())
                    addNextCharToValueBuffer(c, value, &truncated);
            }
            break;
        case State::Unquoted:
            if (c == delimiter) {
                endValue();
                state = State::BetweenValues;
            } else if (isNewLineCharacter(c)) {
                endValue();
                previous = c;
                if (skipNewLines(&previous) == Next::Error)
                    return -1;
                endRow();
                state = State::BetweenValues;
                continue;
            } else if (keeping()) {
                addNextCharToValueBuffer(c, value, &truncated);
            }
            break;
        case State::Quoted:
            if (c == kDoubleQuote) {
                int following = 0;
                if (const qsizetype at = m_outputPosition;
                    at < m_output.size() && !QChar::isSurrogate(m_output.at(at).unicode())) {
                    following = m_output.at(at).unicode();
                    next = Next::Character;
                } else {
                    next = peekNextCharacter(&following);
                }
                if (next == Next::Error)
                    return -1;
                if (next == Next::Character && following == kDoubleQuote) {
                    getNextCharacter(&following);
                    if (keeping())
                        addNextCharToValueBuffer(kDoubleQuote, value, &truncated);
                } else {
                    // The closing quote. Whatever follows up to the next delimiter or line
                    // break still belongs to this value ("ab"cd reads as abcd), so a stray
                    // character never becomes a column of its own and shifts the rest.
                    state = State::Unquoted;
                }
            } else if (keeping()) {
                addNextCharToValueBuffer(c, value, &truncated);
            }
            break;
        }
        previous = c;
    }

    // The end of the input.
    if (state != State::BetweenValues) {
        endValue();
        endRow();
    } else if (readAny && !isNewLineCharacter(previous)) {
        // A delimiter as the last character still ends a value: the row has the same
        // columns whether or not the file ends with a line break.
        if (previous == delimiter && collecting())
            addValue(QString());
        endRow();
    }
    return rows;
}
