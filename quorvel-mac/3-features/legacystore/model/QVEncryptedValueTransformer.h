#pragma once

#include "utilities/ValueTransformer.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <optional>

// The previous version's per-field value encryption: the value's UTF-8 bytes under AES-CBC
// with a zero initialisation vector and PKCS#7 padding, keyed by the store's key text fitted
// to 16, 24 or 32 bytes, stored as Base64 text with a CR LF after every 72 characters.
//
// As a value transformer ("QVEncryptedValueTransformer") it decrypts forward and encrypts in
// reverse with the master key of the shared store (DataAccessManager). No state; any thread.
class QVEncryptedValueTransformer : public ValueTransformer
{
public:
    static inline const QString name = QStringLiteral("QVEncryptedValueTransformer");
    // Registers one instance under `name` (done at launch).
    static void registerByName();

    // Text in, text (or nothing) out.
    QVariant transformedValue(const QVariant& value) const override;
    QVariant reverseTransformedValue(const QVariant& value) const override;
    bool allowsReverseTransformation() const override { return true; }

    // How a decryption ended: not tried (no value or no key), done, or failed (not Base64,
    // wrong key or damaged cipher text).
    enum class Outcome
    {
        NotTried,
        Decrypted,
        Failed,
    };

    // The plain text of an encrypted value text (an empty text or no key: the text as it is,
    // not tried). A value that does not decrypt comes back
    // unchanged, as the previous version returned it, and `outcome` says so; bytes that
    // decrypt but are no UTF-8 text give none.
    static std::optional<QString> decryptedValue(const QString& value, const QString& key,
                                                 Outcome* outcome = nullptr);
    // The encrypted value text; the value unchanged without a value or a key (null text).
    static QString encryptedValue(const QString& value, const QString& key);

    // The key text's UTF-8 bytes fitted to an AES key length: under 16 bytes padded with
    // zeros to 16, 16 to 23 padded to 24, 24 and more cut or padded to 32.
    static QByteArray fittedKey(const QString& key);
    // The cipher bytes of `plain`, and back; none when the cipher refuses (a wrong key
    // normally fails the padding check).
    static std::optional<QByteArray> encryptBytes(const QByteArray& plain, const QString& key);
    static std::optional<QByteArray> decryptBytes(const QByteArray& cipher, const QString& key);
};
