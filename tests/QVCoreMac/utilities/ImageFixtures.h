#pragma once

#include <QtCore/QBuffer>
#include <QtCore/QByteArray>
#include <QtCore/QtEndian>
#include <QtGui/QImage>
#include <QtGui/QImageWriter>
#include <QtGui/QPainter>

namespace imagefixtures {

// Left half red, right half blue: after a quarter turn the halves end up on top and bottom,
// which shows whether an orientation was applied.
inline QImage halves(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QPainter painter(&image);
    painter.fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
    return image;
}

inline QByteArray encode(const QImage& image, const char* format)
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(95);
    writer.write(image);
    return data;
}

// A JPEG whose EXIF block holds one tag, the orientation (1 to 8), big-endian TIFF.
inline QByteArray jpegWithOrientation(const QImage& image, quint16 orientation)
{
    QByteArray jpeg = encode(image, "jpeg");
    QByteArray tiff("MM\x00\x2A\x00\x00\x00\x08", 8);
    auto append16 = [&tiff](quint16 v) {
        char b[2];
        qToBigEndian(v, b);
        tiff.append(b, 2);
    };
    auto append32 = [&tiff](quint32 v) {
        char b[4];
        qToBigEndian(v, b);
        tiff.append(b, 4);
    };
    append16(1);      // one entry
    append16(0x0112); // Orientation
    append16(3);      // SHORT
    append32(1);      // one value
    append16(orientation);
    append16(0); // value padding
    append32(0); // no next IFD
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    char length[2];
    qToBigEndian<quint16>(quint16(payload.size() + 2), length);
    segment.append(length, 2);
    segment.append(payload);
    jpeg.insert(2, segment); // right after the start-of-image marker
    return jpeg;
}

inline bool near(QRgb a, QColor b, int tolerance = 40)
{
    return std::abs(qRed(a) - b.red()) <= tolerance &&
           std::abs(qGreen(a) - b.green()) <= tolerance &&
           std::abs(qBlue(a) - b.blue()) <= tolerance;
}

} // namespace imagefixtures
