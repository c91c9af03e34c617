#include "utilities/Field.h"

#include "foundation/Localization.h"

#include <QtCore/QCoreApplication>

#include <array>
#include <utility>

namespace {

constexpr std::array<std::pair<const char*, const char*>, 23> kLegacyFieldTypes = {{
    {"text", QT_TRANSLATE_NOOP("Quorvel", "Text")},
    {"number", QT_TRANSLATE_NOOP("Quorvel", "Number")},
    {"date", QT_TRANSLATE_NOOP("Quorvel", "Date")},
    {"time", QT_TRANSLATE_NOOP("Quorvel", "Time")},
    {"date_time", QT_TRANSLATE_NOOP("Quorvel", "Date & Time")},
    {"audio", QT_TRANSLATE_NOOP("Quorvel", "Audio Recording")},
    {"calc", QT_TRANSLATE_NOOP("Quorvel", "Calculation")},
    {"check_mark", QT_TRANSLATE_NOOP("Quorvel", "Check Mark")},
    {"contact", QT_TRANSLATE_NOOP("Quorvel", "Contact")},
    {"draw", QT_TRANSLATE_NOOP("Quorvel", "Drawing")},
    {"email", QT_TRANSLATE_NOOP("Quorvel", "Email")},
    {"file", QT_TRANSLATE_NOOP("Quorvel", "File Attachment")},
    {"form", QT_TRANSLATE_NOOP("Quorvel", "Link to Form")},
    {"from_form", QT_TRANSLATE_NOOP("Quorvel", "Link from Form")},
    {"location", QT_TRANSLATE_NOOP("Quorvel", "Location")},
    {"note", QT_TRANSLATE_NOOP("Quorvel", "Note")},
    {"phone", QT_TRANSLATE_NOOP("Quorvel", "Phone Number")},
    {"photo", QT_TRANSLATE_NOOP("Quorvel", "Photo")},
    {"rating", QT_TRANSLATE_NOOP("Quorvel", "Rating")},
    {"section", QT_TRANSLATE_NOOP("Quorvel", "Section Heading")},
    {"web_site", QT_TRANSLATE_NOOP("Quorvel", "Web Site")},
    {"date_created", QT_TRANSLATE_NOOP("Quorvel", "Date Created")},
    {"date_modified", QT_TRANSLATE_NOOP("Quorvel", "Date Modified")},
}};

} // namespace

const QMap<QString, QString>& Field::fieldTypeNames()
{
    // Translated once: a change of language while running is not picked up.
    static const QMap<QString, QString> names = [] {
        QMap<QString, QString> map;
        for (const auto& [key, name] : kLegacyFieldTypes)
            map.insert(QString::fromLatin1(key), qv::localized(name));
        return map;
    }();
    return names;
}
