/*
 * Converts between bytes and text in a named encoding, and guesses the encoding when the name is
 * "AUTO-DETECT". Decoding and encoding take the same path: first the automatic name, then the two
 * built-in Mac tables, then an ICU converter opened for that one call. The converters are strict,
 * so bad input fails instead of being replaced, and detectEncoding builds on this by trying a
 * guess and seeing whether it decodes. The tables are constant and no converter outlives its call.
 */
#include "utilities/IcuSupport.h"

#include "utilities/IcuConverterNames.h"

#include <QtCore/QHash>

#include <uchardet.h>
#include <unicode/ucnv.h>

#include <array>
#include <memory>

// Converters for the encoding table. ICU serves every entry except Mac Arabic and Mac Hebrew,
// which neither ICU's data nor the C library carry: those two are single-byte tables of our
// own (the standard vendor mappings; the lower half is ASCII).

namespace {

// Codes used in this domain: 1 for a name no converter answers to, 2 for bytes that are not valid
// in the encoding, 3 for text that cannot be written in it.
const QString kDomain = QStringLiteral("QVTextEncoding");

// One to three UTF-16 units for one byte. Shorter entries are filled up with zeros by the
// initialiser; one with three units has no zero at its end, so its length must be taken with
// entryLength.
struct MacEntry
{
    char16_t units[3];
};

// Bytes 0x80 to 0xFF. The upper half repeats some ASCII punctuation (in its right-to-left
// form on the original system); encoding prefers the ASCII byte for those.
const std::array<MacEntry, 128> kMacArabic = {{
    {0x00C4}, {0x00A0}, {0x00C7}, {0x00C9}, {0x00D1}, {0x00D6}, {0x00DC}, {0x00E1}, {0x00E0},
    {0x00E2}, {0x00E4}, {0x06BA}, {0x00AB}, {0x00E7}, {0x00E9}, {0x00E8}, {0x00EA}, {0x00EB},
    {0x00ED}, {0x2026}, {0x00EE}, {0x00EF}, {0x00F1}, {0x00F3}, {0x00BB}, {0x00F4}, {0x00F6},
    {0x00F7}, {0x00FA}, {0x00F9}, {0x00FB}, {0x00FC}, {0x0020}, {0x0021}, {0x0022}, {0x0023},
    {0x0024}, {0x066A}, {0x0026}, {0x0027}, {0x0028}, {0x0029}, {0x002A}, {0x002B}, {0x060C},
    {0x002D}, {0x002E}, {0x002F}, {0x0660}, {0x0661}, {0x0662}, {0x0663}, {0x0664}, {0x0665},
    {0x0666}, {0x0667}, {0x0668}, {0x0669}, {0x003A}, {0x061B}, {0x003C}, {0x003D}, {0x003E},
    {0x061F}, {0x274A}, {0x0621}, {0x0622}, {0x0623}, {0x0624}, {0x0625}, {0x0626}, {0x0627},
    {0x0628}, {0x0629}, {0x062A}, {0x062B}, {0x062C}, {0x062D}, {0x062E}, {0x062F}, {0x0630},
    {0x0631}, {0x0632}, {0x0633}, {0x0634}, {0x0635}, {0x0636}, {0x0637}, {0x0638}, {0x0639},
    {0x063A}, {0x005B}, {0x005C}, {0x005D}, {0x005E}, {0x005F}, {0x0640}, {0x0641}, {0x0642},
    {0x0643}, {0x0644}, {0x0645}, {0x0646}, {0x0647}, {0x0648}, {0x0649}, {0x064A}, {0x064B},
    {0x064C}, {0x064D}, {0x064E}, {0x064F}, {0x0650}, {0x0651}, {0x0652}, {0x067E}, {0x0679},
    {0x0686}, {0x06D5}, {0x06A4}, {0x06AF}, {0x0688}, {0x0691}, {0x007B}, {0x007C}, {0x007D},
    {0x0698}, {0x06D2},
}};

// Mac Hebrew maps a few bytes to short sequences (a ligature with its point, a character with
// a private-use variant selector).
const std::array<MacEntry, 128> kMacHebrew = {{
    {0x00C4}, {0x05F2, 0x05B7}, {0x00C7}, {0x00C9}, {0x00D1},
    {0x00D6}, {0x00DC},         {0x00E1}, {0x00E0}, {0x00E2},
    {0x00E4}, {0x00E3},         {0x00E5}, {0x00E7}, {0x00E9},
    {0x00E8}, {0x00EA},         {0x00EB}, {0x00ED}, {0x00EC},
    {0x00EE}, {0x00EF},         {0x00F1}, {0x00F3}, {0x00F2},
    {0x00F4}, {0x00F6},         {0x00F5}, {0x00FA}, {0x00F9},
    {0x00FB}, {0x00FC},         {0x0020}, {0x0021}, {0x0022},
    {0x0023}, {0x0024},         {0x0025}, {0x20AA}, {0x0027},
    {0x0029}, {0x0028},         {0x002A}, {0x002B}, {0x002C},
    {0x002D}, {0x002E},         {0x002F}, {0x0030}, {0x0031},
    {0x0032}, {0x0033},         {0x0034}, {0x0035}, {0x0036},
    {0x0037}, {0x0038},         {0x0039}, {0x003A}, {0x003B},
    {0x003C}, {0x003D},         {0x003E}, {0x003F}, {0xF86A, 0x05DC, 0x05B9},
    {0x201E}, {0xF89B},         {0xF89C}, {0xF89D}, {0xF89E},
    {0x05BC}, {0xFB4B},         {0xFB35}, {0x2026}, {0x00A0},
    {0x05B8}, {0x05B7},         {0x05B5}, {0x05B6}, {0x05B4},
    {0x2013}, {0x2014},         {0x201C}, {0x201D}, {0x2018},
    {0x2019}, {0xFB2A},         {0xFB2B}, {0x05BF}, {0x05B0},
    {0x05B2}, {0x05B1},         {0x05BB}, {0x05B9}, {0x05B8, 0xF87F},
    {0x05B3}, {0x05D0},         {0x05D1}, {0x05D2}, {0x05D3},
    {0x05D4}, {0x05D5},         {0x05D6}, {0x05D7}, {0x05D8},
    {0x05D9}, {0x05DA},         {0x05DB}, {0x05DC}, {0x05DD},
    {0x05DE}, {0x05DF},         {0x05E0}, {0x05E1}, {0x05E2},
    {0x05E3}, {0x05E4},         {0x05E5}, {0x05E6}, {0x05E7},
    {0x05E8}, {0x05E9},         {0x05EA}, {0x007D}, {0x005D},
    {0x007B}, {0x005B},         {0x007C},
}};

// Expects the name in capitals, which the callers see to with toUpper. Null means that the name is
// one for ICU; the tables are static, so the pointer is not to be freed.
const std::array<MacEntry, 128>* macTable(const QString& name)
{
    if (name == QLatin1String("MACARABIC"))
        return &kMacArabic;
    if (name == QLatin1String("MACHEBREW"))
        return &kMacHebrew;
    return nullptr;
}

int entryLength(const MacEntry& entry)
{
    int n = 0;
    // The bound is tested first, so a full entry is not read past its third unit.
    while (n < 3 && entry.units[n] != 0)
        ++n;
    return n;
}

QString decodeMac(const QByteArray& bytes, const std::array<MacEntry, 128>& table)
{
    QString out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        // char may be signed: without the cast a byte such as 0xA0 would be negative, pass as
        // ASCII and miss the table. With it, 0xA0 gives index 0x20.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out.append(QChar(b));
            continue;
        }
        const MacEntry& entry = table[b - 0x80];
        out.append(reinterpret_cast<const QChar*>(entry.units), entryLength(entry));
    }
    return out;
}

// The reverse of decodeMac by search: for each unit outside ASCII the whole table is scanned. The
// round trip need not give the same bytes: 0xA0 decodes to a space, which is written back as 0x20.
// `failedAt` is set only on failure.
std::optional<QByteArray> encodeMac(const QString& text, const std::array<MacEntry, 128>& table,
                                    qsizetype* failedAt)
{
    // Sequences first (longest match), then single units; ASCII wins over the upper half.
    QByteArray out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        const char16_t u = text.at(i).unicode();
        if (u < 0x80) {
            out.append(static_cast<char>(u));
            ++i;
            continue;
        }
        int bestByte = -1;
        int bestLength = 0;
        for (int b = 0; b < 128; ++b) {
            const MacEntry& entry = table[b];
            const int length = entryLength(entry);
            // Only a strictly longer match replaces the best one. If one entry is A and another A
            // followed by B, the text AB takes the second, whichever comes first in the table;
            // among equal lengths the lower byte wins. The second test keeps the comparison inside
            // the text.
            if (length <= bestLength || i + length > text.size())
                continue;
            bool match = true;
            for (int k = 0; k < length && match; ++k)
                match = text.at(i + k).unicode() == entry.units[k];
            if (match) {
                bestByte = b + 0x80;
                bestLength = length;
            }
        }
        // A single unit without an entry fails the whole text, and the bytes gathered so far are
        // dropped.
        if (bestByte < 0) {
            *failedAt = i;
            return std::nullopt;
        }
        out.append(static_cast<char>(bestByte));
        // Skips all units the byte stands for, so the second half of a sequence is not written
        // again.
        i += bestLength;
    }
    return out;
}

struct ConverterCloser
{
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// ICU's default is to put a substitute in place of what it cannot convert. The stop callbacks turn
// that into an error, on which both the error messages and detectEncoding depend. `status` must
// come in as U_ZERO_ERROR, since ICU calls do nothing when handed a failure.
ConverterPtr openStrict(const QString& iconvName, UErrorCode& status)
{
    ConverterPtr converter(ucnv_open(icuConverterName(iconvName).toLatin1().constData(), &status));
    if (U_FAILURE(status))
        return nullptr;
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                        &status);
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &status);
    return U_FAILURE(status) ? nullptr : std::move(converter);
}

bool isAutoDetect(const QString& name)
{
    return name.compare(QLatin1String("AUTO-DETECT"), Qt::CaseInsensitive) == 0;
}

std::optional<QString> decodeWithIcu(const QByteArray& bytes, const QString& name, QVError* error)
{
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr converter = openStrict(name, status);
    if (!converter) {
        QVError::set(error, kDomain, 1,
                     QStringLiteral("No converter for the encoding %1").arg(name));
        return std::nullopt;
    }
    // Tested after the converter is opened, so an unknown encoding is reported even for empty
    // input.
    if (bytes.isEmpty())
        return QString();
    // Measure first: some converters map one byte to more than one UTF-16 unit.
    const int32_t needed = ucnv_toUChars(converter.get(), nullptr, 0, bytes.constData(),
                                         static_cast<int32_t>(bytes.size()), &status);
    // Measuring with no buffer reports an overflow by design. It has to be cleared or the second
    // call would do nothing; a real error, such as an invalid byte, stays in `status` and is
    // reported below.
    if (status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING)
        status = U_ZERO_ERROR;
    ucnv_resetToUnicode(converter.get());
    // One unit more than needed leaves room for ICU's closing zero: 3 units take a buffer of 4,
    // cut back to 3 at the end.
    QString out(U_SUCCESS(status) ? needed + 1 : 0, Qt::Uninitialized);
    int32_t length = 0;
    if (U_SUCCESS(status))
        length = ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(out.data()),
                               static_cast<int32_t>(out.size()), bytes.constData(),
                               static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) {
        QVError::set(
            error, kDomain, 2,
            QStringLiteral("The text is not valid %1 (%2)").arg(name, u_errorName(status)));
        return std::nullopt;
    }
    out.truncate(length);
    return out;
}

} // namespace

bool IcuSupport::canConvert(const QString& iconvName)
{
    // decode and encode handle these names without ICU, so no converter is looked for.
    if (isAutoDetect(iconvName) || macTable(iconvName.toUpper()))
        return true;
    UErrorCode status = U_ZERO_ERROR;
    return openStrict(iconvName, status) != nullptr;
}

// Goes from the surest sign to the weakest: byte order marks, strict UTF-8, the detector's guess,
// then a fixed fallback. Plain ASCII and empty input both pass as UTF-8, because the test is
// whether decoding succeeded and not whether it gave any text.
QString IcuSupport::detectEncoding(const QByteArray& bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QStringLiteral("UTF-8");
    if (bytes.startsWith("\xFF\xFE"))
        return QStringLiteral("UTF-16LE");
    if (bytes.startsWith("\xFE\xFF"))
        return QStringLiteral("UTF-16BE");
    if (decodeWithIcu(bytes, QStringLiteral("UTF-8"), nullptr))
        return QStringLiteral("UTF-8");

    uchardet_t detector = uchardet_new();
    QString found;
    // Zero means success. The charset is asked for after the end of data is announced, and copied
    // into a QString before the detector that owns it is deleted.
    if (uchardet_handle_data(detector, bytes.constData(), static_cast<size_t>(bytes.size())) == 0) {
        uchardet_data_end(detector);
        found = QString::fromLatin1(uchardet_get_charset(detector));
    }
    uchardet_delete(detector);
    // ASCII is passed over because the bytes have already failed as UTF-8, which includes it. Any
    // other guess counts only if the bytes really decode with it.
    if (!found.isEmpty() && found.compare(QLatin1String("ASCII"), Qt::CaseInsensitive) != 0 &&
        decodeWithIcu(bytes, found, nullptr))
        return found.toUpper();
    // Every byte means something in Windows Latin 1, so this last guess never fails.
    return QStringLiteral("CP1252");
}

std::optional<QString> IcuSupport::decode(const QByteArray& bytes, const QString& iconvName,
                                          QVError* error)
{
    if (isAutoDetect(iconvName)) {
        const QString detected = detectEncoding(bytes);
        QByteArray body = bytes;
        // UTF-8 can be detected without a mark, so the mark is looked for again before three bytes
        // are cut. The two UTF-16 names are given for their marks, hence the two bytes. A caller
        // who names the encoding skips this step and hands over the bytes whole.
        if (detected == QLatin1String("UTF-8") && body.startsWith("\xEF\xBB\xBF"))
            body.remove(0, 3);
        else if (detected.startsWith(QLatin1String("UTF-16")))
            body.remove(0, 2);
        return decode(body, detected, error);
    }
    // A Mac table has an entry for each upper byte, so this path returns text and leaves `error`
    // alone.
    if (const auto* table = macTable(iconvName.toUpper()))
        return decodeMac(bytes, *table);
    return decodeWithIcu(bytes, iconvName, error);
}

std::optional<QByteArray> IcuSupport::encode(const QString& text, const QString& iconvName,
                                             QVError* error)
{
    // There are no bytes to judge by when writing, so the automatic name means UTF-8, without a
    // byte order mark.
    if (isAutoDetect(iconvName))
        return text.toUtf8();
    if (const auto* table = macTable(iconvName.toUpper())) {
        qsizetype failedAt = 0;
        auto out = encodeMac(text, *table, &failedAt);
        if (!out)
            QVError::set(error, kDomain, 3,
                         QStringLiteral("The character %1 cannot be written in %2")
                             .arg(text.mid(failedAt, 1), iconvName));
        return out;
    }
    UErrorCode status = U_ZERO_ERROR;
    ConverterPtr converter = openStrict(iconvName, status);
    if (!converter) {
        QVError::set(error, kDomain, 1,
                     QStringLiteral("No converter for the encoding %1").arg(iconvName));
        return std::nullopt;
    }
    if (text.isEmpty())
        return QByteArray();
    // Room for the worst case, so no measuring pass is needed as in decoding: the macro adds 10 to
    // the length before multiplying, so 5 units at 2 bytes each reserve 30 bytes.
    const int32_t capacity =
        UCNV_GET_MAX_BYTES_FOR_STRING(text.size(), ucnv_getMaxCharSize(converter.get()));
    QByteArray out(capacity, Qt::Uninitialized);
    const int32_t length = ucnv_fromUChars(converter.get(), out.data(), capacity,
                                           reinterpret_cast<const UChar*>(text.utf16()),
                                           static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) {
        QVError::set(error, kDomain, 3,
                     QStringLiteral("The text cannot be written in %1 (%2)")
                         .arg(iconvName, u_errorName(status)));
        return std::nullopt;
    }
    // Cuts the worst-case buffer back to the bytes written.
    out.truncate(length);
    return out;
}
