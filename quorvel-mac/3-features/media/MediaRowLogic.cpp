#include "media/MediaRowLogic.h"

#include "model/QVPhotoStorage.h"

#include "utilities/JSONDateTransformers.h"
#include "utilities/Utilities.h"

#include "foundation/Localization.h"

#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>

#include <algorithm>

namespace MediaRowLogic {

double photoRowHeight(int photoCount)
{
    return photoCount > 0 ? 320 : 65;
}

double fileRowHeight(bool multiEnabled, int files, int aliases, double singleHeight)
{
    if (!multiEnabled)
        return singleHeight;
    return std::clamp((files + aliases) * 50.0 + 40.0, 100.0, 300.0);
}

double drawRowHeight(const QString& fieldType, bool hasImage)
{
    if (!hasImage)
        return 45;
    return fieldType == u"signature" ? 105 : 285;
}

AudioValue audioValue(const QVariant& value)
{
    AudioValue audio;
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        audio.isDictionary = true;
        audio.name = map.value(QStringLiteral("filename")).toString();
        audio.note = map.value(QStringLiteral("note")).toString();
        audio.duration = map.value(QStringLiteral("duration")).toLongLong();
    } else if (value.typeId() == QMetaType::QString) {
        audio.name = value.toString();
    }
    return audio;
}

QString audioText(const AudioValue& value)
{
    const QString minutes =
        Utilities::secondsToMinutesAndSeconds(value.duration).value_or(QStringLiteral("0:00"));
    QString text = qv::localized("duration: %1").arg(minutes);
    const QString note = value.note.trimmed();
    if (!note.isEmpty())
        text = QStringLiteral("%1, %2").arg(text, note);
    return text;
}

QVariantMap fileEntry(const QFileInfo& file)
{
    QVariantMap entry{{QStringLiteral("filename"), file.fileName()},
                      {QStringLiteral("mimetype"),
                       Utilities::mimeTypeForFileURL(QUrl::fromLocalFile(file.absoluteFilePath()))},
                      {QStringLiteral("filesize"), file.size()}};
    const QVJSONDateTimeValueTransformer dates;
    const QDateTime created = file.birthTime();
    if (created.isValid())
        entry.insert(QStringLiteral("creationdate"), dates.transformedValue(created));
    const QDateTime modified = file.lastModified();
    if (modified.isValid())
        entry.insert(QStringLiteral("modifieddate"), dates.transformedValue(modified));
    return entry;
}

QVariantList listWithFileEntry(const QVariantList& list, const QVariantMap& entry,
                               bool multiEnabled, QString* replaced)
{
    QVariantList result = list;
    const QString name = entry.value(QStringLiteral("filename")).toString();
    if (!multiEnabled) {
        if (!result.isEmpty()) {
            const QVariant& first = result.first();
            const QString firstName = first.typeId() == QMetaType::QVariantMap
                                          ? first.toMap().value(QStringLiteral("filename")).toString()
                                          : first.toString();
            if (replaced && firstName != name)
                *replaced = firstName;
            result[0] = entry;
        } else {
            result.append(entry);
        }
        return result;
    }
    for (QVariant& item : result) {
        if (item.typeId() == QMetaType::QVariantMap &&
            item.toMap().value(QStringLiteral("filename")).toString() == name) {
            QVariantMap updated = item.toMap();
            for (auto it = entry.cbegin(); it != entry.cend(); ++it)
                updated.insert(it.key(), it.value());
            // Dates the new file lacks are not left over from the old one.
            for (const QString& key : {QStringLiteral("creationdate"), QStringLiteral("modifieddate")})
                if (!entry.contains(key))
                    updated.remove(key);
            item = updated;
            return result;
        }
    }
    result.append(entry);
    return result;
}

bool namedAfterFirstEntry(const QVariantList& entries, const QString& name)
{
    bool named = false;
    for (int i = 1; i < entries.size(); ++i)
        named = named || QVPhotoStorage::entryName(entries.at(i)) == name;
    return named;
}

QString attachmentNameForFile(const QString& fileName, const QVariantList& fieldEntries,
                              const QStringList& attachmentNames)
{
    if (!attachmentNames.contains(fileName))
        return fileName;
    for (const QVariant& entry : fieldEntries) {
        const bool alias = entry.toMap().value(QStringLiteral("isalias")).toBool();
        if (!alias && QVPhotoStorage::entryName(entry) == fileName)
            return fileName;
    }
    const QFileInfo info(fileName);
    QString base = info.completeBaseName();
    QString extension = info.suffix();
    if (base.isEmpty()) {
        base = fileName;
        extension.clear();
    }
    for (int n = 1;; ++n) {
        QString candidate = base + u'-' + QString::number(n);
        if (!extension.isEmpty())
            candidate += u'.' + extension;
        if (!attachmentNames.contains(candidate))
            return candidate;
    }
}

QString plainFileName(const QString& attachmentName)
{
    QString name = attachmentName.section(u'/', -1).section(u'\\', -1);
    QString cleaned;
    for (const QChar c : std::as_const(name))
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f)
            cleaned += c;
    while (cleaned.startsWith(u'.'))
        cleaned.remove(0, 1);
    cleaned = cleaned.trimmed();
    return cleaned.isEmpty() ? QStringLiteral("file") : cleaned;
}

bool isRefusedForOpening(const QString& fileName, const QString& mimeType, const QByteArray& content)
{
    static const QStringList refusedSuffixes{
        QStringLiteral("desktop"), QStringLiteral("sh"),    QStringLiteral("bash"),
        QStringLiteral("zsh"),     QStringLiteral("csh"),   QStringLiteral("ksh"),
        QStringLiteral("py"),      QStringLiteral("pl"),    QStringLiteral("rb"),
        QStringLiteral("run"),     QStringLiteral("bin"),   QStringLiteral("appimage"),
        QStringLiteral("exe"),     QStringLiteral("msi"),   QStringLiteral("bat"),
        QStringLiteral("cmd"),     QStringLiteral("com"),   QStringLiteral("jar"),
        QStringLiteral("deb"),     QStringLiteral("rpm"),   QStringLiteral("flatpakref"),
        QStringLiteral("command"), QStringLiteral("so"),    QStringLiteral("elf"),
        QStringLiteral("js"),      QStringLiteral("vbs"),   QStringLiteral("ps1"),
        QStringLiteral("app"),     QStringLiteral("snap")};
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (refusedSuffixes.contains(suffix))
        return true;
    QMimeDatabase mimes;
    const QMimeType byName = mimes.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    for (const QMimeType& type :
         {byName, mimes.mimeTypeForName(mimeType), mimes.mimeTypeForData(content)}) {
        if (!type.isValid())
            continue;
        for (const QString& refused :
             {QStringLiteral("application/x-executable"), QStringLiteral("application/x-sharedlib"),
              QStringLiteral("application/x-shellscript"), QStringLiteral("application/x-desktop"),
              QStringLiteral("application/x-ms-dos-executable"),
              QStringLiteral("application/x-msdownload"), QStringLiteral("text/x-script"),
              QStringLiteral("application/x-executable-script")})
            if (type.inherits(refused))
                return true;
    }
    return false;
}

} // namespace MediaRowLogic
