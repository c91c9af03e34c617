#pragma once

// What the files of BTCloudKitSync share: its log category and the short name of its
// notifications. Only BTCloudKitSync*.cpp include it.

#include "sync/BTCloudKitSyncNotifications.h"

#include <QtCore/QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcCloudSync)

namespace N = BTCloudKitSyncNotifications;
