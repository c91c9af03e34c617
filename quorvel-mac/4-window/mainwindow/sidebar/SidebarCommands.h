#pragma once

#include <QtCore/QString>

// The sidebar's commands, by the action names the menus and the context menu use.
namespace SidebarCommands {
inline const QString kAddForm = QStringLiteral("addFormAction:");
inline const QString kDeleteForm = QStringLiteral("deleteFormAction:");
inline const QString kDuplicateForm = QStringLiteral("duplicateForm:");
inline const QString kExportForm = QStringLiteral("exportForm:");
inline const QString kEditForm = QStringLiteral("editForm:");
inline const QString kCreateSearchFolder = QStringLiteral("createSearchFolder:");
inline const QString kClearAllAlerts = QStringLiteral("clearAllAlerts:");
inline const QString kSelectFormInspectorTab = QStringLiteral("selectFormInspectorTab:");
} // namespace SidebarCommands
