/*
 * Chooses the keychain the process shares, on first request, and keeps it until
 * setDefaultKeychain() swaps it; callers holding the old pointer keep the old store alive.
 */
#include "keychain/Keychain.h"

#include <QtCore/QStandardPaths>

#include <mutex>

namespace qv {
namespace {

std::mutex g_defaultMutex;
std::shared_ptr<Keychain> g_default;

std::shared_ptr<Keychain> chooseKeychain()
{
    // Spaces and case do not matter: " File " selects the file store.
    const QByteArray choice = qgetenv("QV_KEYCHAIN").trimmed().toLower();
    if (choice == "memory")
        return Keychain::makeMemoryKeychain();
    if (choice == "file")
        return Keychain::makeFileKeychain();
    // Any other value, even a misspelt one, ends up here.
    if (auto secret = Keychain::makeSecretServiceKeychain())
        return secret;
    return Keychain::makeFileKeychain();
}

} // namespace

std::shared_ptr<Keychain> Keychain::defaultKeychain()
{
    // Choosing under the lock keeps two first callers from building two keychains.
    std::lock_guard lock(g_defaultMutex);
    if (!g_default)
        g_default = chooseKeychain();
    return g_default;
}

void Keychain::setDefaultKeychain(std::shared_ptr<Keychain> keychain)
{
    std::lock_guard lock(g_defaultMutex);
    g_default = std::move(keychain);
}

QString Keychain::defaultFilePath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                 QStringLiteral("/Quorvel");
    return folder + QStringLiteral("/keychain.dat");
}

} // namespace qv
