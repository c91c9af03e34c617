#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtNetwork/QSslCertificate>
#include <QtNetwork/QSslKey>

#include <optional>

class QVError;

namespace qv {
class Keychain;
}

namespace docstore {

// The listener's TLS identity: an ECDSA P-256 key and a self-signed certificate for it. The key
// is a secret and lives in the keychain (service = the label, account "private-key"); the
// certificate is public and lives beside the application's data as "<label>.pem". Peers pin
// the certificate's digest, so one identity is kept for as long as the key is.
struct ListenerIdentity
{
    QSslCertificate certificate;
    QSslKey privateKey;

    // The hexadecimal SHA-256 digest of the certificate (DER), which peers pin.
    QByteArray digest() const;

    // A fresh identity whose certificate names `commonName`, "localhost", 127.0.0.1 and ::1,
    // valid from an hour ago for ten years.
    static std::optional<ListenerIdentity> generate(const QString& commonName,
                                                    QVError* error = nullptr);
    // The identity kept under `label`, made and kept when there is none (or the stored
    // certificate does not belong to the stored key). Fails when the keychain cannot be
    // written or the folder cannot hold the certificate.
    static std::optional<ListenerIdentity> loadOrCreate(const QString& label, qv::Keychain& keychain,
                                                        const QString& certificateFolder,
                                                        QVError* error = nullptr);
};

} // namespace docstore
