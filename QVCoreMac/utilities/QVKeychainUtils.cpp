/*
 * Stores, reads and deletes password texts through the process's default keychain, which each
 * operation asks for anew. Nothing is cached here, so the operations need no set order. A failure
 * to store or delete is first caught in a local QVError, so it can be logged even when the caller
 * passes no error pointer.
 */
#include "utilities/QVKeychainUtils.h"

#include "keychain/Keychain.h"

#include <QtCore/QDebug>
#include <QtCore/QLoggingCategory>
#include <QtCore/QStringDecoder>

namespace {
Q_LOGGING_CATEGORY(lcKeychain, "quorvel.keychain", QtWarningMsg)
}

bool QVKeychainUtils::setPassword(const QString& password, const QString& service,
                                  const QString& account, QVError* error)
{
    const auto keychain = qv::Keychain::defaultKeychain();
    // Looked up before the write, because afterwards the item would exist in both cases. The
    // result only picks the wording of the log line.
    const bool existed = copyItemRefForService(service, account).has_value();
    QVError failure;
    const bool ok = keychain->setPassword(service, account, password.toUtf8(), &failure);
    // A failure that carries code 0 is logged as -1, so it does not read as success.
    const int status = ok ? 0 : (failure.code() ? failure.code() : -1);
    if (existed)
        qCInfo(lcKeychain, "update Password status: %i", status);
    else
        qCInfo(lcKeychain, "add Password status: %i", status);
    if (!ok) {
        qCWarning(lcKeychain).noquote() << "Storing a password failed:" << failure.message();
        return QVError::set(error, failure);
    }
    return true;
}

QString QVKeychainUtils::passwordForService(const QString& service, const QString& account)
{
    const auto data = qv::Keychain::defaultKeychain()->password(service, account);
    if (!data)
        return QString();
    // Stateless treats the bytes as the whole text, so a sequence cut off at the end counts as an
    // error.
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(*data);
    if (decoder.hasError())
        return QString();
    if (text.isNull())
        text = QLatin1String(""); // an empty password is a password, not "none"
    return text;
}

bool QVKeychainUtils::removePasswordForService(const QString& service, const QString& account,
                                               QVError* error)
{
    QVError failure;
    if (qv::Keychain::defaultKeychain()->removePassword(service, account, nullptr, &failure))
        return true;
    qCWarning(lcKeychain, "Error: %s failed with error code: %ld msg: %s",
              "QVKeychainUtils::removePasswordForService", long(failure.code()),
              qUtf8Printable(failure.message()));
    return QVError::set(error, failure);
}

std::optional<QVKeychainUtils::ItemRef>
QVKeychainUtils::copyItemRefForService(const QString& service, const QString& account)
{
    if (!qv::Keychain::defaultKeychain()->password(service, account))
        return std::nullopt;
    return ItemRef{service, account};
}
