#include "formats/CSVParser.h"

#include "utilities/IcuSupport+StreamDecoder.h"
#include "utilities/IcuSupport.h"

#include <algorithm>
#include <array>

#include <unistd.h>

namespace {

bool startsWith(const QByteArray& bytes, std::initializer_list<unsigned char> mark)
{
    if (bytes.size() < qsizetype(mark.size()))
        return false;
    qsizetype i = 0;
    for (unsigned char b : mark) {
        if (static_cast<unsigned char>(bytes.at(i++)) != b)
            return false;
    }
    return true;
}

// The name uchardet's guess goes by in the candidate list: plain ASCII reads as UTF-8, and
// Latin 1 as its Windows superset.
QString candidateForDetectedName(const QString& detected)
{
    const QString upper = detected.toUpper();
    if (upper == QLatin1String("ASCII") || upper == QLatin1String("US-ASCII"))
        return QStringLiteral("UTF-8");
    if (upper == QLatin1String("ISO-8859-1") || upper == QLatin1String("WINDOWS-1252"))
        return QStringLiteral("CP1252");
    if (upper == QLatin1String("SHIFT-JIS"))
        return QStringLiteral("SHIFT_JIS");
    if (upper == QLatin1String("MAC-ROMAN") || upper == QLatin1String("MACINTOSH"))
        return QStringLiteral("MacRoman");
    return upper;
}

// A sample cut at a fixed size may end inside a UTF-8 sequence; uchardet and the strict UTF-8
// check see it whole only without that tail.
QByteArray withoutCutUtf8Tail(const QByteArray& sample)
{
    const qsizetype size = sample.size();
    for (qsizetype back = 1; back <= 4 && back <= size; ++back) {
        const auto b = static_cast<unsigned char>(sample.at(size - back));
        if ((b & 0xC0) == 0x80)
            continue; // a continuation byte: keep looking for the lead
        const int needed = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        return needed > back ? sample.left(size - back) : sample;
    }
    return sample;
}

} // namespace

std::pair<QString, qint64> CSVParser::encodingAndBomLengthForFile()
{
    const QByteArray start = readStartOfFile(BOM_DETECTION_FILE_SIZE);
    if (startsWith(start, {0xEF, 0xBB, 0xBF}))
        return {QStringLiteral("UTF-8"), 3};
    if (startsWith(start, {0xFE, 0xFF}))
        return {QStringLiteral("UTF-16BE"), 2};
    if (startsWith(start, {0xFF, 0xFE, 0x00, 0x00}))
        return {QStringLiteral("UTF-32LE"), 4};
    if (startsWith(start, {0xFF, 0xFE}))
        return {QStringLiteral("UTF-16LE"), 2};
    if (startsWith(start, {0x00, 0x00, 0xFE, 0xFF}))
        return {QStringLiteral("UTF-32BE"), 4};
    if (startsWith(start, {0x2B, 0x2F, 0x76}) && start.size() >= 4) {
        const auto fourth = static_cast<unsigned char>(start.at(3));
        if (fourth == 0x38 || fourth == 0x39 || fourth == 0x2B || fourth == 0x2F)
            return {QStringLiteral("UTF-7"), 4};
    }
    // Marks of encodings no converter here reads: skipped, the caller's name decides.
    if (startsWith(start, {0x0E, 0xFE, 0xFF}) || startsWith(start, {0xF7, 0x64, 0x4C}))
        return {QString(), 3};
    if (startsWith(start, {0xDD, 0x73, 0x66, 0x73}) || startsWith(start, {0xFB, 0xEE, 0x28, 0xFF}))
        return {QString(), 4};
    if (startsWith(start, {0xFB, 0xEE, 0x28}))
        return {QString(), 3};
    return {QString(), 0};
}

const QStringList& CSVParser::encodingOptions()
{
    static const QStringList options = {
        QStringLiteral("UTF-8"),      QStringLiteral("UTF-16BE"),  QStringLiteral("UTF-16LE"),
        QStringLiteral("UTF-32BE"),   QStringLiteral("UTF-32LE"),  QStringLiteral("UCS-2BE"),
        QStringLiteral("UCS-2LE"),    QStringLiteral("UCS-4BE"),   QStringLiteral("UCS-4LE"),
        QStringLiteral("CP1252"),     QStringLiteral("ISO-8859-1"), QStringLiteral("MacRoman"),
        QStringLiteral("EUC-JP"),     QStringLiteral("SHIFT_JIS"), QStringLiteral("ASCII"),
        QStringLiteral("UTF-7"),
    };
    return options;
}

void CSVParser::incrementCharacterCount(QHash<QString, qint64>& counts, const QString& key)
{
    ++counts[key];
}

std::optional<QHash<QString, qint64>>
CSVParser::countOfCommonCharactersForEncoding(const QString& encoding, const QByteArray& sample)
{
    auto decoder = IcuStreamDecoder::create(encoding, IcuStreamDecoder::Mode::Strict);
    if (!decoder)
        return std::nullopt;
    QString text;
    // Not finished: a sequence cut by the end of the sample is set aside.
    if (!decoder->decode(sample.constData(), sample.size(), text))
        return std::nullopt;
    static const QString tab = QStringLiteral("tab"), lineFeed = QStringLiteral("lineFeed"),
                         anyNewLine = QStringLiteral("anyNewLineCharacter"),
                         formFeed = QStringLiteral("formFeed"),
                         carriageReturn = QStringLiteral("carriageReturn"),
                         space = QStringLiteral("space"), doubleQuote = QStringLiteral("doubleQuote"),
                         comma = QStringLiteral("comma"), colon = QStringLiteral("colon"),
                         semi = QStringLiteral("semi"), pipe = QStringLiteral("pipe"),
                         nextLine = QStringLiteral("nextLine"),
                         lineSeparator = QStringLiteral("lineSeparator"),
                         paragraphSeparator = QStringLiteral("paragraphSeparator"),
                         nul = QStringLiteral("nul");
    QHash<QString, qint64> counts;
    counts.insert(QStringLiteral("characters"), text.size());
    for (const QChar ch : std::as_const(text)) {
        switch (ch.unicode()) {
        // A NUL hints that the bytes were read with the wrong width (UTF-16 as UTF-8), but one
        // stray NUL in real text must not rule the right candidate out: it only ranks a
        // candidate lower among equal scores.
        case 0x0000: incrementCharacterCount(counts, nul); break;
        case 0x0009: incrementCharacterCount(counts, tab); break;
        case 0x000A:
            incrementCharacterCount(counts, lineFeed);
            incrementCharacterCount(counts, anyNewLine);
            break;
        case 0x000C:
            incrementCharacterCount(counts, formFeed);
            incrementCharacterCount(counts, anyNewLine);
            break;
        case 0x000D:
            incrementCharacterCount(counts, carriageReturn);
            incrementCharacterCount(counts, anyNewLine);
            break;
        case 0x0020: incrementCharacterCount(counts, space); break;
        case 0x0022: incrementCharacterCount(counts, doubleQuote); break;
        case 0x002C: incrementCharacterCount(counts, comma); break;
        case 0x003A: incrementCharacterCount(counts, colon); break;
        case 0x003B: incrementCharacterCount(counts, semi); break;
        case 0x007C: incrementCharacterCount(counts, pipe); break;
        case 0x0085:
            incrementCharacterCount(counts, nextLine);
            incrementCharacterCount(counts, anyNewLine);
            break;
        case 0x2028:
            incrementCharacterCount(counts, lineSeparator);
            incrementCharacterCount(counts, anyNewLine);
            break;
        case 0x2029:
            incrementCharacterCount(counts, paragraphSeparator);
            incrementCharacterCount(counts, anyNewLine);
            break;
        default: break;
        }
    }
    return counts;
}

QString CSVParser::bestEncodingForFile()
{
    const QByteArray sample = readStartOfFile(DETECT_ENCODING_BUFFER_SIZE);
    if (sample.isEmpty())
        return {};
    // The score is the number of spaces; candidates that do not convert have none and rank
    // below every other. Equal scores say nothing about the encoding: a candidate whose text
    // is riddled with NULs (read with the wrong width) goes last among them, the statistical
    // guess first, then the candidate with fewer NULs, then the list order.
    struct Ranked
    {
        QString candidate;
        qint64 score;
        bool guessed;
        qint64 nuls;
        qsizetype order;
        bool nulHeavy() const { return nuls * 4 > characters; }
        qint64 characters;
    };
    QList<Ranked> ranked;
    QString guess;
    bool guessed = false;
    const QStringList& options = encodingOptions();
    for (qsizetype i = 0; i < options.size(); ++i) {
        const auto counts = countOfCommonCharactersForEncoding(options.at(i), sample);
        if (!counts)
            continue;
        ranked.append({options.at(i), counts->value(QStringLiteral("space")), false,
                       counts->value(QStringLiteral("nul")), i,
                       counts->value(QStringLiteral("characters"))});
    }
    if (ranked.isEmpty())
        return {};
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const Ranked& a, const Ranked& b) { return a.score > b.score; });
    if (ranked.size() > 1 && ranked.at(0).score == ranked.at(1).score) {
        guess = candidateForDetectedName(IcuSupport::detectEncoding(withoutCutUtf8Tail(sample)));
        guessed = true;
    }
    for (Ranked& r : ranked)
        r.guessed = guessed && r.candidate.compare(guess, Qt::CaseInsensitive) == 0;
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
        if (a.score != b.score)
            return a.score > b.score;
        if (a.nulHeavy() != b.nulHeavy())
            return b.nulHeavy();
        if (a.guessed != b.guessed)
            return a.guessed;
        if (a.nuls != b.nuls)
            return a.nuls < b.nuls;
        return a.order < b.order;
    });
    // The start of a file may be plain ASCII while an accented name further on is not valid
    // in the first choice: later windows have a say before the choice is settled.
    const QList<QByteArray> later = laterWindows();
    for (const Ranked& r : std::as_const(ranked)) {
        if (decodesAll(r.candidate, later))
            return r.candidate;
    }
    return ranked.first().candidate;
}

QList<QByteArray> CSVParser::laterWindows()
{
    QList<QByteArray> windows;
    if (!openFile())
        return windows;
    const qint64 size = ::lseek(m_fileHandle, 0, SEEK_END);
    // Up to three windows spread over what lies beyond the first sample.
    constexpr int kWindows = 3;
    for (int k = 1; k <= kWindows && size > DETECT_ENCODING_BUFFER_SIZE; ++k) {
        const qint64 span = size - DETECT_ENCODING_BUFFER_SIZE;
        const qint64 offset = qMax<qint64>(DETECT_ENCODING_BUFFER_SIZE - 4, span * k / kWindows);
        QByteArray bytes(DETECT_ENCODING_BUFFER_SIZE, Qt::Uninitialized);
        if (::lseek(m_fileHandle, offset, SEEK_SET) != offset)
            break;
        ssize_t n = 0;
        qint64 total = 0;
        while (total < bytes.size() &&
               (n = ::read(m_fileHandle, bytes.data() + total, size_t(bytes.size() - total))) > 0)
            total += n;
        bytes.resize(total);
        if (windows.isEmpty() || windows.last() != bytes)
            windows.append(bytes);
    }
    closeFile();
    return windows;
}

bool CSVParser::decodesAll(const QString& encoding, const QList<QByteArray>& windows)
{
    // Only encodings whose line feed is the byte 0A (never part of another character) can be
    // checked from the middle of a file: each window starts after its first line feed.
    static const QStringList wide = {QStringLiteral("UTF-16BE"), QStringLiteral("UTF-16LE"),
                                     QStringLiteral("UTF-32BE"), QStringLiteral("UTF-32LE"),
                                     QStringLiteral("UCS-2BE"),  QStringLiteral("UCS-2LE"),
                                     QStringLiteral("UCS-4BE"),  QStringLiteral("UCS-4LE"),
                                     QStringLiteral("UTF-7")};
    if (wide.contains(encoding, Qt::CaseInsensitive))
        return true;
    for (const QByteArray& window : windows) {
        const qsizetype lineFeed = window.indexOf('\n');
        if (lineFeed < 0)
            continue;
        auto decoder = IcuStreamDecoder::create(encoding, IcuStreamDecoder::Mode::Strict);
        QString text;
        if (!decoder ||
            !decoder->decode(window.constData() + lineFeed + 1, window.size() - lineFeed - 1, text))
            return false;
    }
    return true;
}

int CSVParser::bestDelimiterForEncoding(const QString& encoding)
{
    const QByteArray sample = readStartOfFile(DETECT_ENCODING_BUFFER_SIZE);
    QHash<QString, qint64> counts;
    // Bytes invalid in the encoding count as replacement characters, so one bad byte does not
    // hide the delimiters of the whole sample.
    if (auto decoder = IcuStreamDecoder::create(encoding, IcuStreamDecoder::Mode::Replace)) {
        QString text;
        decoder->decode(sample.constData(), sample.size(), text);
        for (const QChar ch : std::as_const(text)) {
            switch (ch.unicode()) {
            case 0x002C: ++counts[QStringLiteral("comma")]; break;
            case 0x0009: ++counts[QStringLiteral("tab")]; break;
            case 0x003B: ++counts[QStringLiteral("semi")]; break;
            case 0x003A: ++counts[QStringLiteral("colon")]; break;
            case 0x007C: ++counts[QStringLiteral("pipe")]; break;
            default: break;
            }
        }
    }
    static const std::array<std::pair<const char*, int>, 5> candidates = {{
        {"comma", ','}, {"tab", '\t'}, {"semi", ';'}, {"colon", ':'}, {"pipe", '|'}}};
    int delimiter = ',';
    qint64 most = counts.value(QStringLiteral("comma"));
    for (const auto& [key, character] : candidates) {
        const qint64 count = counts.value(QLatin1String(key));
        if (count > most) {
            most = count;
            delimiter = character;
        }
    }
    return delimiter;
}
