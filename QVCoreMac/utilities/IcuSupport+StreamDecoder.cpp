#include "utilities/IcuSupport+StreamDecoder.h"

#include "utilities/IcuConverterNames.h"
#include "utilities/IcuSupport.h"

#include <QtCore/QHash>

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <cstring>

namespace {

const QString kDomainStreamDecoder = QStringLiteral("QVTextEncoding");

// The converter names, and the UCS spellings of iconv: UCS-2 is UTF-16 without pairs and UCS-4
// is UTF-32 for every text a file can hold; a pair in "UCS-2" text is read as the character.
QString icuNameStreamDecoder(const QString& iconvName)
{
    static const QHash<QString, QString> ucsNames = {
        {QStringLiteral("UCS-2BE"), QStringLiteral("UTF-16BE")},
        {QStringLiteral("UCS-2LE"), QStringLiteral("UTF-16LE")},
        {QStringLiteral("UCS-4BE"), QStringLiteral("UTF-32BE")},
        {QStringLiteral("UCS-4LE"), QStringLiteral("UTF-32LE")},
    };
    return ucsNames.value(iconvName.toUpper(), icuConverterName(iconvName));
}

bool isMacTable(const QString& iconvName)
{
    const QString upper = iconvName.toUpper();
    return upper == QLatin1String("MACARABIC") || upper == QLatin1String("MACHEBREW");
}

struct CallbackState
{
    bool strict = false;
    qint64* replacements = nullptr;
};

// Replaces each invalid or unassigned sequence by U+FFFD (ICU's own substitute is U+001A for
// many single-byte tables) and counts it; in strict mode leaves the error in place.
void U_CALLCONV replaceAndCount(const void* context, UConverterToUnicodeArgs* args,
                                const char*, int32_t, UConverterCallbackReason reason,
                                UErrorCode* status)
{
    if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR)
        return;
    const auto* state = static_cast<const CallbackState*>(context);
    if (state->strict)
        return;
    *status = U_ZERO_ERROR;
    ++*state->replacements;
    const UChar replacement = 0xFFFD;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, status);
}

} // namespace

struct IcuStreamDecoder::Converter
{
    UConverter* handle = nullptr;
    CallbackState state;
    bool utf8 = false;
    ~Converter()
    {
        if (handle)
            ucnv_close(handle);
    }
};

std::unique_ptr<IcuStreamDecoder> IcuStreamDecoder::create(const QString& iconvName, Mode mode,
                                                           QVError* error)
{
    std::unique_ptr<IcuStreamDecoder> decoder(new IcuStreamDecoder);
    decoder->m_name = iconvName;
    decoder->m_mode = mode;
    if (isMacTable(iconvName))
        return decoder;
    const QByteArray name = icuNameStreamDecoder(iconvName).toLatin1();
    UErrorCode status = U_ZERO_ERROR;
    auto converter = std::make_unique<Converter>();
    if (!iconvName.isEmpty() && !iconvName.contains(u'\0'))
        converter->handle = ucnv_open(name.constData(), &status);
    if (!converter->handle || U_FAILURE(status)) {
        QVError::set(error, kDomainStreamDecoder, 1,
                     QStringLiteral("No converter for the encoding %1").arg(iconvName));
        return nullptr;
    }
    converter->state.strict = mode == Mode::Strict;
    converter->state.replacements = &decoder->m_replacements;
    ucnv_setToUCallBack(converter->handle, replaceAndCount, &converter->state, nullptr, nullptr,
                        &status);
    if (U_FAILURE(status)) {
        QVError::set(error, kDomainStreamDecoder, 1,
                     QStringLiteral("No converter for the encoding %1").arg(iconvName));
        return nullptr;
    }
    converter->utf8 = ucnv_getType(converter->handle) == UCNV_UTF8;
    decoder->m_converter = std::move(converter);
    return decoder;
}

IcuStreamDecoder::~IcuStreamDecoder() = default;

bool IcuStreamDecoder::decode(const char* bytes, qsizetype length, QString& out)
{
    return run(bytes, length, false, out);
}

bool IcuStreamDecoder::finish(QString& out)
{
    return run(nullptr, 0, true, out);
}

bool IcuStreamDecoder::hasPendingBytes() const
{
    if (!m_converter)
        return false;
    UErrorCode status = U_ZERO_ERROR;
    return ucnv_toUCountPending(m_converter->handle, &status) > 0;
}

void IcuStreamDecoder::reset()
{
    if (m_converter)
        ucnv_resetToUnicode(m_converter->handle);
    m_replacements = 0;
}

bool IcuStreamDecoder::run(const char* bytes, qsizetype length, bool flush, QString& out)
{
    // UTF-8 text is mostly ASCII, whose bytes are its characters and never part of another
    // sequence: runs of them are widened directly, and only the bytes between them go through
    // the converter, which then sees the same sequences it would have seen whole.
    if (!m_converter || !m_converter->utf8 || flush)
        return runConverter(bytes, length, flush, out);
    const auto* u = reinterpret_cast<const uchar*>(bytes);
    qsizetype i = 0;
    while (i < length) {
        if (hasPendingBytes())
            return runConverter(bytes + i, length - i, false, out);
        qsizetype ascii = i;
        // Eight bytes at a time while none has its high bit set.
        for (quint64 word; ascii + 8 <= length; ascii += 8) {
            std::memcpy(&word, u + ascii, sizeof word);
            if (word & 0x8080808080808080ULL)
                break;
        }
        while (ascii < length && u[ascii] < 0x80)
            ++ascii;
        if (ascii > i)
            out.append(QLatin1StringView(bytes + i, ascii - i));
        qsizetype other = ascii;
        while (other < length && u[other] >= 0x80)
            ++other;
        if (other > ascii && !runConverter(bytes + ascii, other - ascii, false, out))
            return false;
        i = other;
    }
    return true;
}

bool IcuStreamDecoder::runConverter(const char* bytes, qsizetype length, bool flush,
                                    QString& out)
{
    const qsizetype start = out.size();
    if (!m_converter) {
        if (length > 0) {
            const auto text = IcuSupport::decode(QByteArray::fromRawData(bytes, length), m_name);
            if (text)
                out.append(*text);
        }
        return true;
    }
    const char* source = bytes ? bytes : "";
    const char* const sourceLimit = source + length;
    bool ok = true;
    for (;;) {
        // Room for every byte as one unit plus what the converter holds; grows on overflow.
        const qsizetype before = out.size();
        const qsizetype room = length + 32;
        out.resize(before + room);
        UChar* target = reinterpret_cast<UChar*>(out.data()) + before;
        UChar* const targetStart = target;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_toUnicode(m_converter->handle, &target, targetStart + room, &source, sourceLimit,
                       nullptr, flush, &status);
        out.resize(before + (target - targetStart));
        if (status == U_BUFFER_OVERFLOW_ERROR)
            continue;
        if (U_FAILURE(status)) {
            ucnv_resetToUnicode(m_converter->handle);
            ok = false;
        }
        break;
    }
    // A lone surrogate (from a converter that passes them through) is as invalid as a bad byte.
    // A high surrogate ending an unflushed piece may still be paired by the next piece.
    QChar* data = out.data();
    const qsizetype end = out.size();
    for (qsizetype i = start; i < end; ++i) {
        const QChar c = data[i];
        if (c.isHighSurrogate() && i + 1 < end && data[i + 1].isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isHighSurrogate() && i + 1 == end && !flush)
            continue;
        if (c.isLowSurrogate() && i == start && i > 0 && data[i - 1].isHighSurrogate())
            continue;
        if (c.isSurrogate()) {
            if (m_mode == Mode::Strict) {
                out.truncate(i);
                return false;
            }
            data[i] = QChar(0xFFFD);
            ++m_replacements;
        }
    }
    return ok;
}
