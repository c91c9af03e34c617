/*
 * Turns a name the user typed into the one used on disk, or into the reason it is refused.
 */
#include "base/DocumentNames.h"

#include "base/QVDatabaseDocument.h"
#include "foundation/Localization.h"
#include "utilities/StringExtensions.h"

#include <QtCore/QFileInfo>

namespace DocumentNames {

NameCheck checkName(const QString& entered, NameKind kind)
{
    if (!StringExtensions::isNotEmptyString(entered))
        return {};
    const QString& packageExtension = QVDatabaseDocument::packageExtension;
    QString name = entered.trimmed();
    if (kind == NameKind::Duplicate) {
        const QFileInfo typed(name);
        if (!typed.suffix().isEmpty() && !typed.completeBaseName().isEmpty())
            name = typed.completeBaseName();
    }
    // The order matters: "a/b:c" becomes "a/b-c" and then "a:b-c". The other way round, the colon
    // made from the slash would turn into a dash too.
    name.replace(QLatin1Char(':'), QLatin1Char('-')).replace(QLatin1Char('/'), QLatin1Char(':'));
    if (name.contains(QChar(0)))
        return {{}, qv::localized("A name cannot contain a null character.")};
    if (name.startsWith(QLatin1Char('.')))
        return {{}, qv::localized("A name cannot begin with a period.")};
    if (kind == NameKind::Folder && name.endsWith(QStringLiteral(".") + packageExtension, Qt::CaseInsensitive))
        return {{}, qv::localized("A folder name cannot end with “.%1”.").arg(packageExtension)};
    const QString onDisk = kind == NameKind::Folder ? name : name + QLatin1Char('.') + packageExtension;
    // The limit counts UTF-8 bytes with the extension included, not characters: a precomposed "é"
    // takes two.
    if (onDisk.toUtf8().size() > 255)
        return {{}, qv::localized("The name is too long.")};
    return {name, {}};
}

} // namespace DocumentNames
