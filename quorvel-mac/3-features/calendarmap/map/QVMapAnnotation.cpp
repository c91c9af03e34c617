/*
 * Reads and writes the dictionary of one location value. Coordinates are written as texts and
 * camera values as numbers, and numericValue reads either form. The setters here also mark the
 * value as present, so writing after clearLocationData brings it back with just the keys written
 * since. coordinate() turns an unreadable number into 0, while pinCoordinateForValue refuses the
 * value.
 */
#include "calendarmap/map/QVMapAnnotation.h"

#include "foundation/Localization.h"

#include <QtCore/QLocale>

#include <cmath>

namespace {

const QString kMapAnnotationLat = QStringLiteral("lat");
const QString kMapAnnotationLon = QStringLiteral("lon");
const QString kMapAnnotationTitle = QStringLiteral("title");

} // namespace

QVMapAnnotation::QVMapAnnotation(QVariantMap locationData, const std::shared_ptr<QVFormEntry>& record)
    : m_locationData(std::move(locationData)), m_hasLocationData(true), m_record(record)
{}

void QVMapAnnotation::clearLocationData()
{
    m_locationData.clear();
    m_hasLocationData = false;
}

// A missing key arrives as an invalid variant and gives nullopt, as do a bool and an empty text.
// Spaces around a number are dropped first.
std::optional<double> QVMapAnnotation::numericValue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
        return value.toDouble();
    case QMetaType::QString: {
        bool ok = false;
        const double number = QLocale::c().toDouble(value.toString().trimmed(), &ok);
        return ok ? std::optional<double>(number) : std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<MapCoordinate> QVMapAnnotation::pinCoordinateForValue(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = value.toMap();
    const auto lon = numericValue(map.value(kMapAnnotationLon));
    // The isfinite test is needed for NaN, which the comparisons after it would let through. The
    // limits themselves are allowed: 180 passes, 180.5 does not.
    if (!lon || !std::isfinite(*lon) || *lon == 0 || *lon < -180 || *lon > 180)
        return std::nullopt;
    const auto lat = numericValue(map.value(kMapAnnotationLat));
    if (!lat || !std::isfinite(*lat) || *lat == 0 || *lat < -90 || *lat > 90)
        return std::nullopt;
    return MapCoordinate{*lat, *lon};
}

// 51.5 becomes "51.500000"; the sixth decimal is about 0.1 m of latitude.
QString QVMapAnnotation::formatDegrees(double degrees)
{
    // QString::asprintf formats numbers in the C locale, unlike the user's locale of arg().
    return QString::asprintf("%f", degrees);
}

MapCoordinate QVMapAnnotation::coordinate() const
{
    if (!m_hasLocationData)
        return {};
    // Each axis falls back on its own: a latitude of 12.5 with an unreadable longitude gives
    // (12.5, 0).
    return {numericValue(m_locationData.value(kMapAnnotationLat)).value_or(0),
            numericValue(m_locationData.value(kMapAnnotationLon)).value_or(0)};
}

// Other keys stay, so an old title remains until the caller replaces it.
void QVMapAnnotation::setCoordinate(const MapCoordinate& coordinate)
{
    m_hasLocationData = true;
    m_locationData.insert(kMapAnnotationLat, formatDegrees(coordinate.latitude));
    m_locationData.insert(kMapAnnotationLon, formatDegrees(coordinate.longitude));
}

void QVMapAnnotation::setAltitude(double altitude)
{
    m_altitude = altitude;
    m_hasLocationData = true;
    m_locationData.insert(QStringLiteral("altitude"), altitude);
}

void QVMapAnnotation::setPitch(double pitch)
{
    m_pitch = pitch;
    m_hasLocationData = true;
    m_locationData.insert(QStringLiteral("pitch"), pitch);
}

void QVMapAnnotation::setHeading(double heading)
{
    m_heading = heading;
    m_hasLocationData = true;
    m_locationData.insert(QStringLiteral("heading"), heading);
}

// Whitespace counts as blank, but a stored title is returned untrimmed. The lone space keeps the
// result non-empty when a coordinate key is absent.
QString QVMapAnnotation::title() const
{
    const QString stored = m_locationData.value(kMapAnnotationTitle).toString();
    if (!stored.trimmed().isEmpty())
        return stored;
    if (m_locationData.contains(kMapAnnotationLat) && m_locationData.contains(kMapAnnotationLon))
        return subtitle();
    return QStringLiteral(" ");
}

void QVMapAnnotation::setTitle(const QString& title)
{
    m_hasLocationData = true;
    m_locationData.insert(kMapAnnotationTitle, title);
}

// Both texts go in with one arg call, so a percent sign in the first is not taken for a place
// marker.
QString QVMapAnnotation::subtitle() const
{
    return qv::localized("%1, %2").arg(m_locationData.value(kMapAnnotationLat).toString(),
                                        m_locationData.value(kMapAnnotationLon).toString());
}
