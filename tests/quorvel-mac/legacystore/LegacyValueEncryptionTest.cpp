/*
 * Tests encryption of legacy values from the bottom up: fitting a key to an AES length, the cipher
 * text itself, the transformer registered by name, a single field value, and finally all stored
 * values of a field. The openssl program serves as an independent reference for the cipher text. A
 * decryption that fails is reported beside the result, through an outcome, a flag or a count,
 * while the stored text stays as it was. The master key and the notification centre are shared by
 * the process, so the tests that touch them undo their changes.
 */
#include "legacystore/model/Field.h"
#include "legacystore/model/FieldValue.h"
#include "legacystore/model/QVEncryptedValueTransformer.h"
#include "legacystore/store/DBUtils.h"
#include "support/LegacyModelStore.h"

#include "foundation/NotificationCenter.h"
#include "utilities/SQLiteDatabase.h"

#include "utilities/DataAccessManager.h"
#include "utilities/ValueTransformer.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

using Transformer = QVEncryptedValueTransformer;

// The Base64 cipher text `openssl enc` makes of `plain` with the fitted key bytes and a zero
// IV, on one line.
QString legacyEncryptionOpensslCipher(const QString& plain, const QString& key)
{
    const QByteArray keyBytes = Transformer::fittedKey(key);
    // The length of the fitted key picks the cipher: "abcde" is fitted to 16 bytes and gives
    // AES-128, "0123456789abcdef" to 24 and gives AES-192, and forty x are cut to 32 and give
    // AES-256. The last branch relies on fittedKey() returning no other lengths.
    const QString cipher = keyBytes.size() == 16   ? QStringLiteral("-aes-128-cbc")
                           : keyBytes.size() == 24 ? QStringLiteral("-aes-192-cbc")
                                                   : QStringLiteral("-aes-256-cbc");
    QString out;
    const int code = qvtest::runProgram(
        QStringLiteral("openssl"),
        {QStringLiteral("enc"), cipher, QStringLiteral("-K"), QString::fromLatin1(keyBytes.toHex()),
         QStringLiteral("-iv"), QString(32, u'0'), QStringLiteral("-a"), QStringLiteral("-A")},
        &out, plain.toUtf8());
    // A failed run gives a null string, which cannot equal the non-empty cipher text it is
    // compared with, so the test fails rather than passing unnoticed.
    return code == 0 ? out.trimmed() : QString();
}

TEST(LegacyValueEncryptionTest, KeysAreFittedToAnAesLength)
{
    // Lengths count UTF-8 bytes, not characters: "äöü" is 6 bytes and gets 10 zeros. A key that
    // already has 16 or 24 bytes moves up to the next length, 24 or 32, instead of staying as it
    // is, and anything beyond 32 bytes is cut. Changing this would make existing cipher texts
    // undecryptable.
    const QList<std::pair<QString, QByteArray>> keys = {
        {QStringLiteral(""), QByteArray(16, '\0')},
        {QStringLiteral("abcde"), QByteArray("abcde") + QByteArray(11, '\0')},
        {QStringLiteral("0123456789abcdef"), QByteArray("0123456789abcdef") + QByteArray(8, '\0')},
        {QString(24, u'k'), QByteArray(24, 'k') + QByteArray(8, '\0')},
        {QString(40, u'x'), QByteArray(32, 'x')},
        {QStringLiteral("äöü"), QByteArray("\xc3\xa4\xc3\xb6\xc3\xbc") + QByteArray(10, '\0')},
    };
    for (const auto& [key, bytes] : keys)
        EXPECT_EQ(Transformer::fittedKey(key), bytes) << key.toStdString();
}

TEST(LegacyValueEncryptionTest, CipherTextsMatchOpensslAndWrapAfter72Characters)
{
    if (!qvtest::haveProgram(QStringLiteral("openssl")))
        GTEST_SKIP() << "no openssl";
    // Pairs of plain and Base64 length. Padding adds 1 to 16 bytes: 47 becomes 48 bytes and 64
    // characters, 48 gains a whole block and becomes 64 bytes and 88 characters, and 0 becomes 16
    // bytes and 24 characters. The 88 alone exceeds a line of 72.
    const QList<std::pair<int, int>> lengths = {{47, 64}, {48, 88}, {0, 24}};
    for (const QString& key : {QStringLiteral("abcde"), QStringLiteral("0123456789abcdef"),
                               QString(40, u'x'), QStringLiteral("")}) {
        for (const auto& [plainLength, base64Length] : lengths) {
            const QString plain(plainLength, u'p');
            const QString cipher = Transformer::encryptedValue(plain, key);
            QString joined = cipher;
            // openssl is told to write one line, so the breaks are taken out before comparing;
            // their place is checked separately.
            joined.remove(QStringLiteral("\r\n"));
            EXPECT_EQ(joined.size(), base64Length);
            EXPECT_EQ(cipher.contains(QStringLiteral("\r\n")), base64Length > 72);
            if (base64Length > 72) {
                EXPECT_EQ(cipher.indexOf(QStringLiteral("\r\n")), 72);
            }
            EXPECT_EQ(joined, legacyEncryptionOpensslCipher(plain, key)) << key.toStdString();
            // Decryption is given the wrapped text, so it has to cope with the line breaks that
            // encryption inserts.
            EXPECT_EQ(Transformer::decryptedValue(cipher, key), plain);
        }
    }
}

TEST(LegacyValueEncryptionTest, FailedDecryptionsKeepTheTextAndSaySo)
{
    Transformer::Outcome outcome;
    EXPECT_EQ(Transformer::decryptedValue(QStringLiteral("hello"), QStringLiteral("k"), &outcome),
              u"hello");
    EXPECT_EQ(outcome, Transformer::Outcome::Failed);
    const QString cipher = Transformer::encryptedValue(QStringLiteral("secret"), QStringLiteral("right"));
    const auto wrong = Transformer::decryptedValue(cipher, QStringLiteral("wrong"), &outcome);
    EXPECT_EQ(outcome, Transformer::Outcome::Failed);
    // Both having no result and getting the cipher text back are accepted for a wrong key; what
    // may not come back is some other text. The outcome is Failed in either case.
    EXPECT_TRUE(!wrong || *wrong == cipher);
    // A null key means that no attempt is made, which is told apart from a failure: the text
    // returns unchanged with NotTried. Encryption with a null key likewise hands back its input.
    EXPECT_EQ(Transformer::decryptedValue(cipher, QString(), &outcome), cipher);
    EXPECT_EQ(outcome, Transformer::Outcome::NotTried);
    EXPECT_EQ(Transformer::encryptedValue(QStringLiteral("x"), QString()), u"x");

    // Registered by name (as at launch), with the master key of the shared store.
    Transformer::registerByName();
    const auto transformer = ValueTransformer::valueTransformerForName(Transformer::name);
    ASSERT_TRUE(transformer);
    auto& manager = DataAccessManager::sharedManager();
    const QString savedKey = manager.masterKey();
    // The key is set after the transformer was registered and fetched, so this also shows that the
    // master key is read at the time of a conversion and not stored at registration.
    manager.setMasterKey(QStringLiteral("right"));
    EXPECT_EQ(transformer->transformedValue(cipher).toString(), u"secret");
    EXPECT_EQ(transformer->transformedValue(transformer->reverseTransformedValue(QStringLiteral("again"))).toString(),
              u"again");
    manager.setMasterKey(savedKey);
}

TEST(LegacyValueEncryptionTest, ValuesOfEncryptedFieldsReadAndWriteThroughTheKey)
{
    auto field = std::make_shared<legacy::Field>();
    field->setType(QStringLiteral("text"));
    field->setIsLocked(true);
    auto value = std::make_shared<legacy::FieldValue>();
    value->setField(field);
    // The second argument names the property that receives the cipher text; reading it back needs
    // the same name and the same key.
    value->setEncryptedValue(QStringLiteral("Ada"), QStringLiteral("textValue"), QStringLiteral("key"));
    EXPECT_TRUE(value->isEncrypted());
    EXPECT_NE(value->textValue(), u"Ada");
    EXPECT_EQ(value->decryptedValueForKey(QStringLiteral("textValue"), QStringLiteral("key")), u"Ada");
    EXPECT_FALSE(value->lastDecryptionFailed());
    // A wrong key gives the stored text back, and the caller can tell.
    EXPECT_EQ(value->decryptedValueForKey(QStringLiteral("textValue"), QStringLiteral("nope")),
              value->textValue());
    // The flag was false after the right key a moment ago: it describes the latest attempt, so a
    // caller has to read it before decrypting again.
    EXPECT_TRUE(value->lastDecryptionFailed());
    // Dates and locations are never encrypted: their source is the number text.
    value->setNumberValue(QStringLiteral("42"));
    EXPECT_EQ(value->decryptedValueForKey(QStringLiteral("dateValue"), QStringLiteral("key")), u"42");

    // Styled notes: encrypted as our archive, read back with their text.
    qv::LegacyAttributedString note;
    note.text = QStringLiteral("Bold note");
    value->setEncryptedAttributedValue(note, QStringLiteral("key"));
    ASSERT_TRUE(value->attributedTextValue());
    EXPECT_NE(value->attributedTextValue()->text, note.text);
    const auto back = value->decryptedAttributedValueWithEncryptionKey(QStringLiteral("key"));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->text, u"Bold note");
    value->decryptedAttributedValueWithEncryptionKey(QStringLiteral("nope"));
    EXPECT_TRUE(value->lastDecryptionFailed());
}

TEST(LegacyValueConversionTest, EncryptingTwiceIsRefusedAndAWrongKeyChangesNothing)
{
    legacytest::LegacyModelStore store;
    ASSERT_TRUE(store.isOpen());
    // The store already holds one value of FIELD-1, "Ada". This row makes two, which the counts of
    // 2 below rest on, and its id sorts after the first.
    store.exec(QStringLiteral("INSERT INTO field_value (id, form_id, form_entry_id, field_id, "
                              "text_value) VALUES ('VALUE-2', 'FORM-1', 'ENTRY-1', 'FIELD-1', 'Bob')"));
    std::shared_ptr<legacy::Field> field;
    store.inDatabase([&](qv::SQLiteDatabase& db) {
        field = std::dynamic_pointer_cast<legacy::Field>(legacy::DBUtils::objectWithPrimaryKey(
            QStringLiteral("FIELD-1"), QStringLiteral("Field"), db));
    });
    ASSERT_TRUE(field);
    QStringList posted;
    QList<QVariantMap> infos;
    int owner = 0;
    auto& center = qv::NotificationCenter::defaultCenter();
    for (const char* name : {"PostEncryptionUpdate", "FieldEncryptionComplete", "FieldDecryptionComplete"}) {
        center.addObserver(&owner, QString::fromLatin1(name), nullptr, [&](const qv::Notification& n) {
            // Each notice is noted as name and number: fieldNumber where the notice has one,
            // otherwise failedCount. Thus "PostEncryptionUpdate:2" is the second value and
            // "FieldEncryptionComplete:0" means no failures. The list is compared without running
            // an event loop, so the notices have to arrive during the call.
            posted.append(n.name + u':' + n.userInfo.value("fieldNumber", n.userInfo.value("failedCount")).toString());
            infos.append(n.userInfo);
        });
    }
    const auto storedTexts = [&] {
        QStringList texts;
        store.inDatabase([&](qv::SQLiteDatabase& db) {
            // Reads the column itself and not through the model, so cipher text shows up as
            // stored; the fixed order makes two readings comparable.
            db.executeQuery(QStringLiteral("SELECT text_value FROM field_value WHERE field_id = "
                                           "'FIELD-1' ORDER BY id"),
                            {}, [&](const qv::SQLiteRow& row) {
                                texts.append(row.stringForColumn(0));
                                return true;
                            });
        });
        return texts;
    };

    auto result = field->encryptValuesWithKey(QStringLiteral("key"));
    EXPECT_EQ(result.converted, 2);
    EXPECT_EQ(posted, (QStringList{"PostEncryptionUpdate:1", "PostEncryptionUpdate:2",
                                   "FieldEncryptionComplete:0"}));
    const QStringList encrypted = storedTexts();
    ASSERT_EQ(encrypted.size(), 2);
    EXPECT_NE(encrypted.first(), u"Ada");

    // A second run leaves the cipher texts alone.
    result = field->encryptValuesWithKey(QStringLiteral("key"));
    EXPECT_EQ(result.skipped, 2);
    EXPECT_EQ(storedTexts(), encrypted);

    // A wrong key keeps every row, marked, and the completion counts them.
    posted.clear();
    result = field->decryptValuesWithKey(QStringLiteral("wrong"));
    EXPECT_EQ(result.failed, 2);
    EXPECT_EQ(posted.last(), u"FieldDecryptionComplete:2");
    EXPECT_EQ(storedTexts(), encrypted);
    // The mark has to survive the failed run, since the rows still hold cipher text and the run
    // with the right key below must convert them.
    EXPECT_EQ(store.count(QStringLiteral("SELECT count(*) FROM field_value WHERE field_id = "
                                         "'FIELD-1' AND is_encrypted = 1")),
              2);

    result = field->decryptValuesWithKey(QStringLiteral("key"));
    EXPECT_EQ(result.converted, 2);
    EXPECT_EQ(storedTexts(), (QStringList{"Ada", "Bob"}));
    center.removeObserver(&owner);
}

} // namespace
