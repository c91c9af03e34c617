/*
 * Answers questions about the machine and its printers, fits text and QR codes into a given area,
 * and opens telephone links. The machine lookups read small system files and fall through a chain
 * of sources to a fixed text. Text is fitted in two steps: it is measured at one large size, and
 * plain ratio arithmetic turns that measurement into a point size. For a QR code the encoder lays
 * out the modules and the code here maps each pixel to one. No state is kept between calls.
 */
#include "utilities/AppKitUtilities.h"

#include "foundation/Workspace.h"

#include <QtCore/QFile>
#include <QtCore/QSysInfo>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtPrintSupport/QPrinterInfo>

#include <qrencode.h>

#include <cmath>
#include <memory>

namespace {

// Reads at most the first 4096 bytes. A file that cannot be opened gives the same empty result as
// an empty file, so callers simply move on to their next source.
QByteArray readSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(4096);
}

// One value of a shell-style assignment: quotes removed, backslash escapes resolved inside
// double quotes and outside quotes.
QString unquoteShellValue(QByteArrayView raw)
{
    QByteArray out;
    char quote = 0;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        // Tested before the escape case, because a backslash inside single quotes is ordinary
        // text.
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                out.append(c);
        } else if (c == '\\' && i + 1 < raw.size()) {
            // Takes the next character literally and skips it, so "Front \"Desk\"" keeps its inner
            // quotes. A backslash at the very end has nothing to escape and is kept by the last
            // branch.
            out.append(raw[++i]);
        } else if (quote == '"' && c == '"') {
            quote = 0;
        } else if (quote == 0 && (c == '"' || c == '\'')) {
            quote = c;
        } else {
            out.append(c);
        }
    }
    return QString::fromUtf8(out).trimmed();
}

} // namespace

QStringList AppKitUtilities::printerNames()
{
    return QPrinterInfo::availablePrinterNames();
}

// The first matching line decides, even when its value is empty. The 16 given to sliced is the
// length of the key with its equals sign, so the two must change together.
QString AppKitUtilities::prettyHostNameFromMachineInfo(const QByteArray& contents)
{
    for (const QByteArray& line : contents.split('\n')) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith("PRETTY_HOSTNAME="))
            return unquoteShellValue(QByteArrayView(trimmed).sliced(16));
    }
    return {};
}

QString AppKitUtilities::computerName()
{
    QString name =
        prettyHostNameFromMachineInfo(readSmallFile(QStringLiteral("/etc/machine-info")));
    if (name.isEmpty())
        name = QSysInfo::machineHostName().trimmed();
    return name.isEmpty() ? QStringLiteral("Mac") : name;
}

QString AppKitUtilities::machineModel()
{
    for (const char* path :
         {"/sys/devices/virtual/dmi/id/product_name", "/proc/device-tree/model"}) {
        QByteArray value = readSmallFile(QString::fromLatin1(path));
        // The device tree ends its text with a NUL.
        if (const qsizetype nul = value.indexOf('\0'); nul >= 0)
            value.truncate(nul);
        const QString model = QString::fromUtf8(value).trimmed();
        if (!model.isEmpty())
            return model;
    }
    return QStringLiteral("UNKNOWN");
}

// Text of 100 × 20 in an area of 52 × 22 with padding 2 gives min(50 / 100, 20 / 20) = 0.5. An
// area smaller than the padding gives a negative factor.
float AppKitUtilities::scaleToAspectFit(QSizeF size, QSizeF area, float padding)
{
    const float horizontal = (float(area.width()) - padding) / float(size.width());
    const float vertical = (float(area.height()) - padding) / float(size.height());
    return std::min(horizontal, vertical);
}

qreal AppKitUtilities::pointSizeFittingArea(QSizeF measured, qreal measuredAtPointSize, QSizeF area)
{
    const qreal size = measuredAtPointSize * scaleToAspectFit(measured, area, 2.0f);
    // Turns the infinite, NaN and negative factors that the unguarded division can produce into 0,
    // which callers read as "does not fit".
    return std::isfinite(size) && size > 0 ? size : 0.0;
}

QFont AppKitUtilities::fontSizedForAreaSize(QSizeF area, const QString& text, const QFont& font)
{
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return font;
    // Measured large: at a few points the font engine rounds to whole pixels and hints the
    // advances, so a tiny probe overstates how far the text scales.
    constexpr qreal probeSize = 100.0;
    QFont probe = font;
    probe.setPointSizeF(probeSize);
    const QSizeF measured = QFontMetricsF(probe).size(Qt::TextSingleLine, text);
    const qreal pointSize = pointSizeFittingArea(measured, probeSize, area);
    if (pointSize <= 0)
        return font;
    QFont fitted = font;
    fitted.setPointSizeF(pointSize);
    return fitted;
}

QImage AppKitUtilities::createQRImageForString(const QString& text, const QColor& background,
                                               const QColor& foreground, QSizeF size)
{
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets the encoder pick the smallest symbol that holds the bytes. The deleter frees
    // the symbol on every return path below.
    const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(utf8.size()),
                          reinterpret_cast<const unsigned char*>(utf8.constData()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!code) {
        qInfo("QR code: the text cannot be encoded");
        return {};
    }

    // One light module around the symbol, as the image's own quiet zone; callers place it on
    // a light background.
    constexpr int margin = 1;
    const int modules = code->width;
    const int extent = modules + 2 * margin;
    const double scale = std::min(size.width() / extent, size.height() / extent);
    // With 21 modules the extent is 23, so a size of 92 × 120 gives scale 4 and 92 pixels. The
    // finite and positive test comes before the conversion to int, which is undefined for NaN or
    // infinity.
    const int pixels = std::isfinite(scale) && scale > 0 ? int(extent * scale) : 0;
    if (pixels < extent) {
        qInfo("QR code: %d pixels cannot hold %d modules", pixels, extent);
        return {};
    }

    // The row stride comes from the image's own width, so any size is safe.
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        qInfo("QR code: no memory for %d × %d pixels", pixels, pixels);
        return {};
    }
    // The image format is premultiplied, so a translucent colour must be multiplied by its alpha
    // before it is stored directly. Invalid colours fall back to black and white.
    const QRgb dark = foreground.isValid() ? qPremultiply(foreground.rgba()) : qRgb(0, 0, 0);
    const QRgb light = background.isValid() ? qPremultiply(background.rgba()) : qRgb(255, 255, 255);

    // Nearest-neighbour mapping of pixels to modules keeps the modules sharp-edged.
    std::vector<int> moduleOfPixel(pixels);
    // At scale 4 with 21 modules, pixels 0 to 3 map to -1 (the margin), 4 to module 0, and 88 to
    // 91 to 21 (the far margin). The min keeps rounding from passing the last column.
    for (int p = 0; p < pixels; ++p)
        moduleOfPixel[p] = std::min(int(p / scale), extent - 1) - margin;

    for (int y = 0; y < pixels; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        const int my = moduleOfPixel[y];
        for (int x = 0; x < pixels; ++x) {
            const int mx = moduleOfPixel[x];
            const bool inside = mx >= 0 && my >= 0 && mx < modules && my < modules;
            row[x] = inside && (code->data[my * modules + mx] & 1) ? dark : light;
        }
    }
    return image;
}

QString AppKitUtilities::dialableCharacters(const QString& number)
{
    QString out;
    for (const QChar c : number) {
        const char16_t u = c.unicode();
        if ((u >= '0' && u <= '9') || u == '+' || u == '*' || u == '#' || u == ',')
            out.append(c);
    }
    return out;
}

bool AppKitUtilities::dialPhoneNumber(const QString& number)
{
    if (number.isEmpty())
        return true;
    const QString dialable = dialableCharacters(number);
    // Text was given but nothing in it can be dialled, which counts as a failure, unlike the empty
    // number above.
    if (dialable.isEmpty())
        return false;
    // "#" would start a fragment in a URL; the number must carry it encoded.
    const QByteArray encoded = dialable.toLatin1().replace("#", "%23");
    const std::shared_ptr<qv::Workspace> workspace = qv::Workspace::shared();
    // "555-0100 #2" is opened as "tel:5550100%232". StrictMode takes the text as already encoded,
    // so the percent sequence stays as written.
    if (workspace->openURL(QUrl::fromEncoded("tel:" + encoded, QUrl::StrictMode)))
        return true;
    if (workspace->isApplicationInstalled(QStringLiteral("com.skype.skype")))
        return workspace->openURL(
            QUrl::fromEncoded("skype:" + encoded + "?call", QUrl::StrictMode));
    return false;
}
