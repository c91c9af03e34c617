#include "utilities/Utilities+Media.h"

#include <QtCore/QFile>
#include <QtCore/QtEndian>

#include <taglib/aifffile.h>
#include <taglib/flacfile.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

#include <cmath>
#include <cstring>

// Recording lengths from the files' own headers, read by TagLib for every container it knows
// (MPEG, MP4/M4A, AIFF, WAV, Ogg, FLAC). TagLib has no reader for the Core Audio Format that
// recorders also write, nor for a WAV file its recorder never closed, so those two are read
// here: every size read from the file is
// checked against what the file holds; a damaged header gives 0, never a read past the end.

namespace {

struct WavFormat
{
    quint16 audioFormat = 0;
    quint32 sampleRate = 0;
    quint32 byteRate = 0;
};

// A recorder that stopped without closing its file leaves the data size open (0 or
// 0xFFFFFFFF); TagLib refuses such a file, yet the recording is there up to the file's end.
double openEndedWavDuration(QFile& file)
{
    const qint64 fileSize = file.size();
    WavFormat format;
    bool haveFormat = false;
    qint64 dataSize = -1;
    qint64 factFrames = -1;

    qint64 offset = 12;
    while (offset + 8 <= fileSize && (!haveFormat || dataSize < 0)) {
        if (!file.seek(offset))
            return 0;
        const QByteArray header = file.read(8);
        if (header.size() != 8)
            return 0;
        const QByteArray id = header.left(4);
        const qint64 size = qFromLittleEndian<quint32>(header.constData() + 4);
        const qint64 body = offset + 8;
        if (id == "fmt ") {
            const QByteArray fmt = file.read(std::min<qint64>(size, 16));
            if (fmt.size() < 16)
                return 0;
            format.audioFormat = qFromLittleEndian<quint16>(fmt.constData());
            format.sampleRate = qFromLittleEndian<quint32>(fmt.constData() + 4);
            format.byteRate = qFromLittleEndian<quint32>(fmt.constData() + 8);
            haveFormat = true;
        } else if (id == "fact" && size >= 4) {
            const QByteArray fact = file.read(4);
            if (fact.size() == 4)
                factFrames = qFromLittleEndian<quint32>(fact.constData());
        } else if (id == "data") {
            // Streaming writers leave the size at 0 or 0xFFFFFFFF: the data runs to the end.
            const qint64 available = fileSize - body;
            dataSize = (size == 0 || size > available) ? available : size;
        }
        offset = body + size + (size & 1); // chunks are padded to even sizes
    }
    if (!haveFormat || dataSize < 0)
        return 0;
    // Compressed formats give their frame count in "fact"; PCM (1), float (3) and
    // extensible (0xFFFE) are measured by their byte rate.
    const bool linear =
        format.audioFormat == 1 || format.audioFormat == 3 || format.audioFormat == 0xFFFE;
    if (!linear && factFrames >= 0 && format.sampleRate > 0)
        return double(factFrames) / format.sampleRate;
    if (format.byteRate == 0)
        return 0;
    return double(dataSize) / format.byteRate;
}

double cafDuration(QFile& file)
{
    const qint64 fileSize = file.size();
    double sampleRate = 0;
    quint32 bytesPerPacket = 0;
    quint32 framesPerPacket = 0;
    bool haveDescription = false;
    qint64 validFrames = -1;
    qint64 dataSize = -1;

    qint64 offset = 8;
    while (offset + 12 <= fileSize) {
        if (!file.seek(offset))
            return 0;
        const QByteArray header = file.read(12);
        if (header.size() != 12)
            return 0;
        const QByteArray type = header.left(4);
        qint64 size = qFromBigEndian<qint64>(header.constData() + 4);
        const qint64 body = offset + 12;
        const qint64 available = fileSize - body;
        if (type == "data" && size == -1)
            size = available; // only the last chunk may leave its size open
        if (size < 0 || size > available)
            return 0;
        if (type == "desc") {
            const QByteArray desc = file.read(32);
            if (desc.size() != 32)
                return 0;
            const quint64 rateBits = qFromBigEndian<quint64>(desc.constData());
            std::memcpy(&sampleRate, &rateBits, sizeof sampleRate);
            bytesPerPacket = qFromBigEndian<quint32>(desc.constData() + 16);
            framesPerPacket = qFromBigEndian<quint32>(desc.constData() + 20);
            haveDescription = true;
        } else if (type == "pakt") {
            const QByteArray pakt = file.read(16);
            if (pakt.size() != 16)
                return 0;
            validFrames = qFromBigEndian<qint64>(pakt.constData() + 8);
        } else if (type == "data") {
            dataSize = size - 4; // the edit count comes first
        }
        offset = body + size;
    }
    if (!haveDescription || !(sampleRate > 0) || !std::isfinite(sampleRate))
        return 0;
    if (validFrames >= 0)
        return double(validFrames) / sampleRate;
    if (dataSize < 0 || bytesPerPacket == 0 || framesPerPacket == 0)
        return 0;
    const double frames = double(dataSize / bytesPerPacket) * framesPerPacket;
    return frames / sampleRate;
}

// The container is told by the file's first bytes, not its name: attachments are often kept
// under names without an extension.
template<typename File>
double tagLibDuration(const QByteArray& path)
{
    File file(path.constData(), true, TagLib::AudioProperties::Accurate);
    if (!file.isValid() || !file.audioProperties())
        return 0;
    return file.audioProperties()->lengthInMilliseconds() / 1000.0;
}

double durationByContent(const QString& path, const QByteArray& start)
{
    const QByteArray name = QFile::encodeName(path);
    if (start.startsWith("RIFF") && start.mid(8, 4) == "WAVE") {
        if (const double seconds = tagLibDuration<TagLib::RIFF::WAV::File>(name); seconds > 0)
            return seconds;
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? openEndedWavDuration(file) : 0;
    }
    if (start.startsWith("FORM") && (start.mid(8, 4) == "AIFF" || start.mid(8, 4) == "AIFC"))
        return tagLibDuration<TagLib::RIFF::AIFF::File>(name);
    if (start.mid(4, 4) == "ftyp")
        return tagLibDuration<TagLib::MP4::File>(name);
    if (start.startsWith("fLaC"))
        return tagLibDuration<TagLib::FLAC::File>(name);
    if (start.startsWith("OggS")) {
        if (const double seconds = tagLibDuration<TagLib::Ogg::Vorbis::File>(name); seconds > 0)
            return seconds;
        return tagLibDuration<TagLib::Ogg::Opus::File>(name);
    }
    const auto byte = [&start](int i) { return quint8(start.at(i)); };
    if (start.startsWith("ID3") || (byte(0) == 0xFF && (byte(1) & 0xE0) == 0xE0))
        return tagLibDuration<TagLib::MPEG::File>(name);
    return 0;
}

} // namespace

double UtilitiesMedia::getDurationForAudioFile(const QString& path)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray start = file.read(12);
    if (start.size() < 12)
        return 0;
    double seconds = 0;
    if (start.startsWith("caff") && qFromBigEndian<quint16>(start.constData() + 4) == 1) {
        seconds = cafDuration(file);
    } else {
        file.close();
        seconds = durationByContent(path, start);
    }
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}
