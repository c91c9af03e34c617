/*
 * Encrypts and decrypts single field values as Base64 text, with OpenSSL doing the AES work. Both
 * directions fit the key text to an AES length and meet in one cipher routine; the text functions
 * add the UTF-8 and Base64 steps around it. The transformer methods wrap those with the shared
 * store's master key, fetched on each call.
 */
#include "legacystore/model/QVEncryptedValueTransformer.h"

#include "utilities/Base64Additions.h"
#include "utilities/DataAccessManager.h"

#include <QtCore/QStringDecoder>

#include <openssl/evp.h>

#include <memory>

namespace {

// OpenSSL reads as many key bytes as the cipher asks for, so the cipher must match the key's size.
// fittedKey() gives only 16, 24 or 32 bytes, which leaves 32 for the default.
const EVP_CIPHER* legacyValueCipherForKeyLength(qsizetype length)
{
    switch (length) {
    case 16:
        return EVP_aes_128_cbc();
    case 24:
        return EVP_aes_192_cbc();
    default:
        return EVP_aes_256_cbc();
    }
}

std::optional<QByteArray> legacyValueCipherRun(const QByteArray& input, const QString& key,
                                               bool encrypt)
{
    const QByteArray keyBytes = QVEncryptedValueTransformer::fittedKey(key);
    const unsigned char iv[16] = {};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                            &EVP_CIPHER_CTX_free);
    if (!context ||
        EVP_CipherInit_ex(context.get(), legacyValueCipherForKeyLength(keyBytes.size()), nullptr,
                          reinterpret_cast<const unsigned char*>(keyBytes.constData()), iv,
                          encrypt ? 1 : 0) != 1)
        return std::nullopt;
    // Padding adds 1 to 16 bytes, so 32 spare bytes are enough. Encrypting 20 bytes gives 32: the
    // update writes 16 and the final step the padded last block of 16.
    QByteArray output(input.size() + 32, Qt::Uninitialized);
    int written = 0;
    int finalWritten = 0;
    if (EVP_CipherUpdate(context.get(), reinterpret_cast<unsigned char*>(output.data()), &written,
                         reinterpret_cast<const unsigned char*>(input.constData()),
                         int(input.size())) != 1)
        return std::nullopt;
    // When decrypting, this step checks the padding, so a wrong key normally fails here.
    if (EVP_CipherFinal_ex(context.get(),
                           reinterpret_cast<unsigned char*>(output.data()) + written,
                           &finalWritten) != 1)
        return std::nullopt;
    output.resize(written + finalWritten);
    return output;
}

} // namespace

void QVEncryptedValueTransformer::registerByName()
{
    // Must have run before anything looks the transformer up by its name.
    ValueTransformer::setValueTransformerForName(std::make_shared<QVEncryptedValueTransformer>(),
                                                 name);
}

QByteArray QVEncryptedValueTransformer::fittedKey(const QString& key)
{
    QByteArray bytes = key.toUtf8();
    // Counts UTF-8 bytes, not characters, and an exact 16 or 24 moves up a size: 5 bytes become
    // 16, 16 become 24, 24 become 32, and 40 are cut to 32. Values already stored depend on these
    // limits.
    const qsizetype length = bytes.size() < 16 ? 16 : bytes.size() < 24 ? 24 : 32;
    bytes.resize(length, '\0');
    return bytes;
}

std::optional<QByteArray> QVEncryptedValueTransformer::encryptBytes(const QByteArray& plain,
                                                                     const QString& key)
{
    return legacyValueCipherRun(plain, key, true);
}

std::optional<QByteArray> QVEncryptedValueTransformer::decryptBytes(const QByteArray& cipher,
                                                                     const QString& key)
{
    // Padded CBC output is at least one whole block, even for empty text, so any other size cannot
    // be a cipher text.
    if (cipher.isEmpty() || cipher.size() % 16 != 0)
        return std::nullopt;
    return legacyValueCipherRun(cipher, key, false);
}

std::optional<QString> QVEncryptedValueTransformer::decryptedValue(const QString& value,
                                                                   const QString& key,
                                                                   Outcome* outcome)
{
    if (outcome)
        *outcome = Outcome::NotTried;
    // Nothing stored (or no key) is nothing to decrypt, not a failure.
    if (value.isEmpty() || key.isNull())
        return value;
    const QByteArray cipher = Base64Additions::decodeBase64ForString(value);
    const auto plain = decryptBytes(cipher, key);
    if (!plain) {
        if (outcome)
            *outcome = Outcome::Failed;
        // The stored text comes back as if it were the value; only `outcome` tells the two apart.
        return value;
    }
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Assigning to a QString is what runs the decoding, so hasError() means something only after
    // this line. Being stateless, the decoder also reports a character cut off at the end as an
    // error.
    QString text = decoder.decode(*plain);
    if (decoder.hasError()) {
        if (outcome)
            *outcome = Outcome::Failed;
        return std::nullopt;
    }
    if (outcome)
        *outcome = Outcome::Decrypted;
    return text;
}

QString QVEncryptedValueTransformer::encryptedValue(const QString& value, const QString& key)
{
    // Only null text is passed through; empty text that is not null is encrypted to one block.
    if (value.isNull() || key.isNull())
        return value;
    const auto cipher = encryptBytes(value.toUtf8(), key);
    return cipher ? Base64Additions::encodeBase64ForData(*cipher) : value;
}

QVariant QVEncryptedValueTransformer::transformedValue(const QVariant& value) const
{
    if (!value.isValid() || value.isNull())
        return {};
    // No outcome is asked for, so a value the cipher refuses comes out as its stored text, while
    // bytes that are not UTF-8 give an invalid QVariant.
    const auto text =
        decryptedValue(value.toString(), DataAccessManager::sharedManager().masterKey());
    return text ? QVariant(*text) : QVariant();
}

QVariant QVEncryptedValueTransformer::reverseTransformedValue(const QVariant& value) const
{
    if (!value.isValid() || value.isNull())
        return {};
    return encryptedValue(value.toString(), DataAccessManager::sharedManager().masterKey());
}
