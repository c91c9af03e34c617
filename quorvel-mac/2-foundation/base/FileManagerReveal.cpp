/*
 * Asks the desktop's file manager to select an item and falls back to opening the folder that
 * holds it. The request goes through the dbus-send program in a child process, and the caller is
 * blocked while it runs, up to about three and a half seconds.
 */
#include "base/FileManagerReveal.h"

#include "foundation/Workspace.h"

#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>

namespace FileManagerReveal {

bool reveal(const QUrl& item)
{
    auto workspace = qv::Workspace::shared();
    // Only the real desktop is asked over the session bus; a test's workspace records the
    // folder it would open.
    if (dynamic_cast<qv::DesktopWorkspace*>(workspace.get()) &&
        !QStandardPaths::findExecutable(QStringLiteral("dbus-send")).isEmpty()) {
        QProcess process;
        process.start(QStringLiteral("dbus-send"),
                      {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                       QStringLiteral("--dest=org.freedesktop.FileManager1"), QStringLiteral("--type=method_call"),
                       QStringLiteral("/org/freedesktop/FileManager1"),
                       QStringLiteral("org.freedesktop.FileManager1.ShowItems"),
                       QStringLiteral("array:string:") + QString::fromUtf8(item.toEncoded()),
                       QStringLiteral("string:")});
        // --print-reply makes dbus-send wait for the answer, so exit code 0 means the service
        // accepted the call. A program that fails to start lands below as well.
        if (process.waitForFinished(3000) && process.exitStatus() == QProcess::NormalExit &&
            process.exitCode() == 0)
            return true;
        // Ends a child still waiting for its reply before the QProcess is destroyed.
        process.kill();
        process.waitForFinished(500);
    }
    const QString folder = QFileInfo(item.toLocalFile()).absolutePath();
    return workspace->openURL(QUrl::fromLocalFile(folder));
}

} // namespace FileManagerReveal
