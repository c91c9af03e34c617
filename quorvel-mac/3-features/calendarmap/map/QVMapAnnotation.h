#pragma once

#include "calendarmap/map/MapViewport.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>
#include <optional>

class QVFormEntry;

// One location value on a map: it reads its coordinate and callout texts from the value's
// dictionary ("lat", "lon", "altitude", "heading", "pitch", "title") and writes moved
// coordinates, camera values and a title back into it. The record is held weakly: a pin of a
// deleted record draws in the default colour until the pins are reloaded.
class QVMapAnnotation
{
public:
    QVMapAnnotation() = default;
    explicit QVMapAnnotation(QVariantMap locationData, const std::shared_ptr<QVFormEntry>& record = {});

    const QVariantMap& locationData() const { return m_locationData; }
    void setLocationData(const QVariantMap& data) { m_locationData = data; }
    bool hasLocationData() const { return m_hasLocationData; }
    // Forgets the value (the editor's Clear).
    void clearLocationData();

    std::shared_ptr<QVFormEntry> record() const { return m_record.lock(); }
    void setRecord(const std::shared_ptr<QVFormEntry>& record) { m_record = record; }

    // (lat, lon) as numbers; (0, 0) without location data.
    MapCoordinate coordinate() const;
    // Writes "lat" and "lon" as six-decimal texts, whatever the user's locale.
    void setCoordinate(const MapCoordinate& coordinate);

    double altitude() const { return m_altitude; }
    double pitch() const { return m_pitch; }
    double heading() const { return m_heading; }
    void setAltitude(double altitude);
    void setPitch(double pitch);
    void setHeading(double heading);

    // The value's title when it is not blank; else "lat, lon" as stored; else one space.
    QString title() const;
    void setTitle(const QString& title);
    // "lat, lon" as stored.
    QString subtitle() const;

    // A plain pin has no members; clusters are made by the map.
    QList<std::shared_ptr<QVMapAnnotation>> memberAnnotations() const { return {}; }

    // The numeric value of a stored "lat" or "lon": numbers as they are, texts read in the C
    // locale; nullopt for anything else or a text that is not a number.
    static std::optional<double> numericValue(const QVariant& value);
    // Where a record's location value puts a pin: a dictionary whose "lat" and "lon" are
    // finite numbers, not 0 (an unset value reads as 0), within ±90 and ±180. Anything else
    // gets no pin.
    static std::optional<MapCoordinate> pinCoordinateForValue(const QVariant& value);
    // Six decimals with a dot.
    static QString formatDegrees(double degrees);

private:
    QVariantMap m_locationData;
    bool m_hasLocationData = false;
    std::weak_ptr<QVFormEntry> m_record;
    double m_altitude = 0;
    double m_pitch = 0;
    double m_heading = 0;
};

using QVMapAnnotationPtr = std::shared_ptr<QVMapAnnotation>;
