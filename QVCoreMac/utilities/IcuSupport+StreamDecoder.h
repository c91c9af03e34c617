#pragma once

#include "foundation/QVError.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <memory>

// Decodes text that arrives in pieces (file blocks) into UTF-16. A multibyte sequence cut at
// the end of a piece is held by the decoder and completed by the next piece; only `finish`
// declares the input complete. Serves every name IcuSupport converts (the iconv names of the
// encoding table, "MACARABIC" and "MACHEBREW" included) plus the UCS names of iconv.
//
// In replacing mode every invalid or unassigned sequence, and every lone surrogate, becomes
// U+FFFD and is counted; in strict mode the first one fails the call. One decoder belongs to
// one thread at a time.
class IcuStreamDecoder
{
public:
    enum class Mode { Replace, Strict };

    // Null, with `error` set, when no converter exists for the name.
    static std::unique_ptr<IcuStreamDecoder> create(const QString& iconvName,
                                                    Mode mode = Mode::Replace,
                                                    QVError* error = nullptr);
    ~IcuStreamDecoder();
    IcuStreamDecoder(const IcuStreamDecoder&) = delete;
    IcuStreamDecoder& operator=(const IcuStreamDecoder&) = delete;

    // Appends the text of `length` bytes to `out`. False only in strict mode, on the first
    // invalid sequence (what was converted before it is appended).
    bool decode(const char* bytes, qsizetype length, QString& out);
    // Ends the input: a sequence still unfinished is invalid (U+FFFD, or false in strict mode).
    bool finish(QString& out);
    // True when bytes of an unfinished sequence are held.
    bool hasPendingBytes() const;
    // Forgets held bytes and the replacement count.
    void reset();

    qint64 replacementCount() const { return m_replacements; }
    const QString& name() const { return m_name; }

private:
    IcuStreamDecoder() = default;
    bool run(const char* bytes, qsizetype length, bool flush, QString& out);
    bool runConverter(const char* bytes, qsizetype length, bool flush, QString& out);

    struct Converter;
    std::unique_ptr<Converter> m_converter; // null for our own single-byte tables
    QString m_name;
    Mode m_mode = Mode::Replace;
    qint64 m_replacements = 0;
};
