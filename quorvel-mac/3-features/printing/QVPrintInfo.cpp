/*
 * Holds print settings as a plain value, saves them to a property list and carries them to and
 * from a QPrinter. archive() and unarchive() mirror each other key by key, so a setting added to
 * one needs its line in the other. Reading is tolerant: only the archive's kind and version can
 * reject a map, while a missing or odd entry falls back to a usable value. applyTo() and
 * readFrom() are where a QPrinter is touched, and both treat the printer name apart from the page
 * layout.
 */
#include "printing/QVPrintInfo.h"

#include "foundation/PropertyList.h"

#include <QtCore/QLocale>
#include <QtPrintSupport/QPrinter>
#include <QtPrintSupport/QPrinterInfo>

namespace {

// The archive carries its own kind and version, so a later format can still read this one and
// anything else (an older archive of another kind) reads as none.
const QString kPrintInfoArchiveKind = QStringLiteral("QVPrintInfo");
constexpr int kPrintInfoArchiveVersion = 1;

// These words go into stored archives, so changing one makes paginationFromName() read older
// archives as Automatic.
QString paginationName(QVPrintInfo::Pagination pagination)
{
    switch (pagination) {
    case QVPrintInfo::Pagination::Fit:
        return QStringLiteral("fit");
    case QVPrintInfo::Pagination::Clip:
        return QStringLiteral("clip");
    case QVPrintInfo::Pagination::Automatic:
        break;
    }
    return QStringLiteral("auto");
}

// A missing or unknown name reads as Automatic, which is also the value a new print info starts
// with.
QVPrintInfo::Pagination paginationFromName(const QString& name)
{
    if (name == u"fit")
        return QVPrintInfo::Pagination::Fit;
    if (name == u"clip")
        return QVPrintInfo::Pagination::Clip;
    return QVPrintInfo::Pagination::Automatic;
}

} // namespace

QVPrintInfo::QVPrintInfo() : m_paper(defaultPaper()) {}

// Built on the first call and kept for the rest of the run. Callers get a reference, so a change
// made through it is seen by each later caller.
QVPrintInfo& QVPrintInfo::shared()
{
    static QVPrintInfo info;
    return info;
}

QPageSize QVPrintInfo::defaultPaper()
{
    // Only the US imperial system gives Letter; a UK locale, which Qt reports as a separate
    // imperial system, gets A4.
    return QPageSize(QLocale().measurementSystem() == QLocale::ImperialUSSystem ? QPageSize::Letter
                                                                                : QPageSize::A4);
}

// Tries Qt's standard paper keys without regard to case, so "a4" finds A4. The paper is assigned
// only on a match, which lets callers fall back to a size of their own after false.
bool QVPrintInfo::setPaperName(const QString& name)
{
    for (int id = 0; id <= int(QPageSize::LastPageSize); ++id) {
        if (QPageSize::key(QPageSize::PageSizeId(id)).compare(name, Qt::CaseInsensitive) == 0) {
            m_paper = QPageSize(QPageSize::PageSizeId(id));
            return true;
        }
    }
    return false;
}

QSizeF QVPrintInfo::paperSize() const
{
    // The stored paper is kept upright and only the result is turned: A4 is 595 by 842 points, and
    // 842 by 595 in landscape.
    const QSizeF size = m_paper.size(QPageSize::Point);
    return m_orientation == QPageLayout::Landscape ? size.transposed() : size;
}

bool QVPrintInfo::boolOption(const QString& key) const
{
    // Text counts as true only when it is exactly "1" or "true". QVariant's own conversion would
    // also take a word such as "no" for true. A missing key gives false.
    const QVariant value = m_dictionary.value(key);
    return value.typeId() == QMetaType::QString ? value.toString() == u"1" || value.toString() == u"true"
                                                : value.toBool();
}

qint64 QVPrintInfo::integerOption(const QString& key) const
{
    return m_dictionary.value(key).toLongLong();
}

QByteArray QVPrintInfo::archive() const
{
    // The upright size, not paperSize(): orientation has its own entry, and a turned size would be
    // turned twice after reading.
    const QSizeF size = m_paper.size(QPageSize::Point);
    QVariantMap plist{
        {QStringLiteral("kind"), kPrintInfoArchiveKind},
        {QStringLiteral("version"), kPrintInfoArchiveVersion},
        {QStringLiteral("paper"), m_paper.key()},
        {QStringLiteral("paperName"), m_paper.name()},
        {QStringLiteral("paperWidth"), size.width()},
        {QStringLiteral("paperHeight"), size.height()},
        {QStringLiteral("orientation"),
         m_orientation == QPageLayout::Landscape ? QStringLiteral("landscape") : QStringLiteral("portrait")},
        {QStringLiteral("margins"),
         QVariantList{m_margins.left(), m_margins.top(), m_margins.right(), m_margins.bottom()}},
        {QStringLiteral("printer"), m_printerName},
        {QStringLiteral("horizontalPagination"), paginationName(m_horizontalPagination)},
        {QStringLiteral("verticalPagination"), paginationName(m_verticalPagination)},
        {QStringLiteral("horizontallyCentered"), m_horizontallyCentered},
        {QStringLiteral("verticallyCentered"), m_verticallyCentered},
        {QStringLiteral("scalingFactor"), m_scalingFactor},
        {QStringLiteral("options"), m_dictionary},
    };
    return qv::PropertyList::toData(plist, qv::PropertyList::Format::Binary);
}

std::optional<QVPrintInfo> QVPrintInfo::unarchive(const QByteArray& data)
{
    if (data.isEmpty())
        return std::nullopt;
    const QVariant read = qv::PropertyList::fromData(data);
    if (read.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap plist = read.toMap();
    // A missing version reads as 0 and is refused. Higher versions pass, so the keys known here
    // must keep their meaning in later formats.
    if (plist.value(QStringLiteral("kind")).toString() != kPrintInfoArchiveKind ||
        plist.value(QStringLiteral("version")).toInt() < 1)
        return std::nullopt;
    QVPrintInfo info;
    const QString key = plist.value(QStringLiteral("paper")).toString();
    // The key is tried first; the stored size serves papers that are not standard ones. Without a
    // positive width and height the region's default paper from the constructor stays.
    if (!info.setPaperName(key)) {
        const QSizeF size(plist.value(QStringLiteral("paperWidth")).toDouble(),
                          plist.value(QStringLiteral("paperHeight")).toDouble());
        if (size.width() > 0 && size.height() > 0)
            info.m_paper = QPageSize(size, QPageSize::Point, plist.value(QStringLiteral("paperName")).toString(),
                                     QPageSize::ExactMatch);
    }
    info.m_orientation = plist.value(QStringLiteral("orientation")).toString() == u"landscape"
                             ? QPageLayout::Landscape
                             : QPageLayout::Portrait;
    const QVariantList margins = plist.value(QStringLiteral("margins")).toList();
    // The order is left, top, right, bottom, as archive() writes it. A list of another length
    // keeps the default of 36 points a side.
    if (margins.size() == 4)
        info.m_margins = QMarginsF(margins[0].toDouble(), margins[1].toDouble(), margins[2].toDouble(),
                                   margins[3].toDouble());
    info.m_printerName = plist.value(QStringLiteral("printer")).toString();
    info.m_horizontalPagination = paginationFromName(plist.value(QStringLiteral("horizontalPagination")).toString());
    info.m_verticalPagination = paginationFromName(plist.value(QStringLiteral("verticalPagination")).toString());
    info.m_horizontallyCentered = plist.value(QStringLiteral("horizontallyCentered")).toBool();
    info.m_verticallyCentered = plist.value(QStringLiteral("verticallyCentered")).toBool();
    const double scale = plist.value(QStringLiteral("scalingFactor")).toDouble();
    // A missing or unreadable factor converts to 0, which would shrink the print to nothing, so it
    // becomes 1.0.
    info.m_scalingFactor = scale > 0 ? scale : 1.0;
    info.m_dictionary = plist.value(QStringLiteral("options")).toMap();
    return info;
}

void QVPrintInfo::applyTo(QPrinter& printer) const
{
    // The name is set only for native output and an installed printer. A PDF printer, such as the
    // panel's preview, keeps its output as it is.
    if (!m_printerName.isEmpty() && printer.outputFormat() == QPrinter::NativeFormat &&
        QPrinterInfo::availablePrinterNames().contains(m_printerName))
        printer.setPrinterName(m_printerName);
    printer.setFullPage(true);
    // The layout carries zero margins; m_margins is not handed to the printer.
    printer.setPageLayout(QPageLayout(m_paper, m_orientation, QMarginsF(), QPageLayout::Point));
}

void QVPrintInfo::readFrom(const QPrinter& printer)
{
    const QPageLayout layout = printer.pageLayout();
    m_paper = layout.pageSize();
    m_orientation = layout.orientation();
    // Output to a file names no real printer, so the remembered name survives it.
    if (printer.outputFormat() == QPrinter::NativeFormat && !printer.printerName().isEmpty())
        m_printerName = printer.printerName();
}
