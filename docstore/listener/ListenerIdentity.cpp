/*
 * Makes the listener's TLS identity, keeps it between runs and checks it before reuse.
 * loadOrCreate reads the private key from the keychain and the certificate from a PEM file, and
 * returns that pair only when both parse, the certificate has not expired and the two belong
 * together. Otherwise it calls generate, which builds a key and a self-signed certificate with
 * OpenSSL and hands them to Qt's types as PEM, and then stores the certificate before the key. A
 * step that is checked and fails ends the call with nullopt.
 */
#include "docstore/listener/ListenerIdentity.h"

#include "foundation/QVError.h"
#include "keychain/Keychain.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QSaveFile>
#include <QtCore/QFile>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace docstore {

namespace {

const QString kIdentityErrorDomain = QStringLiteral("docstore.listener");
const QString kKeyAccount = QStringLiteral("private-key");

// The free function is a template argument, so the deleter holds no state and each early return in
// generate still releases what was made so far.
template <typename T, void (*Free)(T*)>
struct OpenSSLDeleter
{
    void operator()(T* p) const { Free(p); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, OpenSSLDeleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, OpenSSLDeleter<X509, X509_free>>;
using BIOPtr = std::unique_ptr<BIO, OpenSSLDeleter<BIO, BIO_free_all>>;

// The pointer from BIO_get_mem_data leads into the BIO's own buffer; the QByteArray copies it, so
// the result outlives the BIO.
QByteArray identityBioBytes(BIO* bio)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(length));
}

// The certificate is passed as both issuer and subject because it signs itself. X509_add_ext
// stores a copy, at the end for -1, so the extension is freed here whether or not it was added.
bool addIdentityExtension(X509* cert, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext)
        return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

} // namespace

// The 32 hash bytes become 64 lowercase hex digits without separators.
QByteArray ListenerIdentity::digest() const
{
    return certificate.digest(QCryptographicHash::Sha256).toHex();
}

std::optional<ListenerIdentity> ListenerIdentity::generate(const QString& commonName, QVError* error)
{
    auto fail = [error](const QString& what) -> std::optional<ListenerIdentity> {
        QVError::set(error, kIdentityErrorDomain, 500,
                     QStringLiteral("The listener's identity could not be made: %1").arg(what));
        return std::nullopt;
    };
    PKeyPtr key(EVP_EC_gen("P-256"));
    if (!key)
        return fail(QStringLiteral("no key"));
    X509Ptr cert(X509_new());
    // The version field counts from zero: 2 means X.509 v3, the version that allows the extensions
    // added below.
    if (!cert || X509_set_version(cert.get(), 2) != 1)
        return fail(QStringLiteral("no certificate"));
    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        return fail(QStringLiteral("no random serial"));
    // For example 0x9c becomes 0x1c, so the DER integer needs no leading zero byte and stays
    // within 16 bytes.
    serial[0] &= 0x7f; // a positive serial number
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    // This is 315,360,000 seconds; leap days are not counted, so the end falls a few days short of
    // ten calendar years.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 365 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    // The name still belongs to the certificate: it is edited in place and must not be freed.
    X509_NAME* name = X509_get_subject_name(cert.get());
    const QByteArray cn = commonName.toUtf8().left(64);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(cn.constData()), int(cn.size()), -1, 0);
    X509_set_issuer_name(cert.get(), name);
    // Its own authority, so a client may trust exactly this certificate as a root.
    if (!addIdentityExtension(cert.get(), NID_basic_constraints, "critical,CA:TRUE") ||
        !addIdentityExtension(cert.get(), NID_key_usage, "critical,digitalSignature,keyCertSign") ||
        !addIdentityExtension(cert.get(), NID_ext_key_usage, "serverAuth") ||
        !addIdentityExtension(cert.get(), NID_subject_alt_name,
                              "DNS:localhost,IP:127.0.0.1,IP:::1"))
        return fail(QStringLiteral("no extensions"));
    // Signing comes last because the signature covers every field set above. X509_sign returns the
    // signature's length, hence the test against zero.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
        return fail(QStringLiteral("not signed"));

    // The key is written without a cipher, so QSslKey can read it back with no passphrase.
    BIOPtr keyBio(BIO_new(BIO_s_mem()));
    BIOPtr certBio(BIO_new(BIO_s_mem()));
    if (!keyBio || !certBio ||
        PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        PEM_write_bio_X509(certBio.get(), cert.get()) != 1)
        return fail(QStringLiteral("not encoded"));
    ListenerIdentity identity;
    identity.privateKey = QSslKey(identityBioBytes(keyBio.get()), QSsl::Ec, QSsl::Pem);
    identity.certificate = QSslCertificate(identityBioBytes(certBio.get()), QSsl::Pem);
    // Qt's constructors report no error; PEM they cannot read shows only as a null object.
    if (identity.privateKey.isNull() || identity.certificate.isNull())
        return fail(QStringLiteral("not readable by the TLS backend"));
    return identity;
}

std::optional<ListenerIdentity> ListenerIdentity::loadOrCreate(const QString& label,
                                                               qv::Keychain& keychain,
                                                               const QString& certificateFolder,
                                                               QVError* error)
{
    const QString certPath = QDir(certificateFolder).filePath(label + QStringLiteral(".pem"));
    QVError readError;
    const std::optional<QByteArray> storedKey = keychain.password(label, kKeyAccount, &readError);
    // No key together with an error means the keychain could not be read, not that it is empty.
    // Going on would replace an identity that peers may have pinned.
    if (!storedKey && readError)
        return QVError::set(error, readError), std::nullopt;
    if (storedKey) {
        ListenerIdentity identity;
        identity.privateKey = QSslKey(*storedKey, QSsl::Ec, QSsl::Pem);
        QFile file(certPath);
        // A file that cannot be opened leaves the certificate null, which leads to a new identity
        // below.
        if (file.open(QIODevice::ReadOnly))
            identity.certificate = QSslCertificate(file.readAll(), QSsl::Pem);
        if (!identity.privateKey.isNull() && !identity.certificate.isNull() &&
            identity.certificate.expiryDate() > QDateTime::currentDateTimeUtc()) {
            // The certificate must carry the stored key's public half; a stray file is replaced.
            PKeyPtr pkey;
            {
                // The BIO reads storedKey's bytes in place, so it must not outlive them.
                BIOPtr bio(BIO_new_mem_buf(storedKey->constData(), int(storedKey->size())));
                pkey.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
            }
            const QByteArray der = identity.certificate.toDer();
            // d2i_X509 moves the pointer it is given, so it gets this separate one.
            const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
            X509Ptr x(d2i_X509(nullptr, &p, long(der.size())));
            if (pkey && x && X509_check_private_key(x.get(), pkey.get()) == 1)
                return identity;
        }
    }
    // Reached when there is no stored key or the stored pair was rejected. The new certificate has
    // a new digest, so pins on the old one stop matching.
    auto identity = generate(label, error);
    if (!identity)
        return std::nullopt;
    if (!QDir().mkpath(certificateFolder))
        return QVError::set(error, kIdentityErrorDomain, 500,
                            QStringLiteral("The folder %1 cannot be made").arg(certificateFolder)),
               std::nullopt;
    // QSaveFile replaces the target only on commit, so a failed write leaves an earlier
    // certificate intact.
    QSaveFile file(certPath);
    if (!file.open(QIODevice::WriteOnly) || file.write(identity->certificate.toPem()) < 0 ||
        !file.commit())
        return QVError::set(error, kIdentityErrorDomain, 500,
                            QStringLiteral("The certificate cannot be written to %1").arg(certPath)),
               std::nullopt;
    // If this fails, the new certificate lies beside an old key or none; the next call finds no
    // matching pair and generates again.
    if (!keychain.setPassword(label, kKeyAccount, identity->privateKey.toPem(), error))
        return std::nullopt;
    return identity;
}

} // namespace docstore
