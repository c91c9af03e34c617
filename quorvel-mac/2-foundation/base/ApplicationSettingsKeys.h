#pragma once

#include <QtCore/QString>

// Keys of the application's own settings (qv::ApplicationDefaults) that more than the
// application shell reads or writes.
namespace ApplicationSettingsKeys {
// On while a migration from the previous version's store runs: the documents folder
// operations then point into the migration's folder. The launch turns it off again.
inline const QString migratingToDocstore = QStringLiteral("is-migrating-to-docstore");
} // namespace ApplicationSettingsKeys
