// Import Contacts from the document window: the vCard folder made here, the confirmation and
// refusal alerts scripted, the Contacts form and its records read back from the store.

#include "CommandsFixture.h"

#include "DarkPalette.h"
#include "contacts/VCardFolderContactStore.h"
#include "mainwindow/MainWindowCommands.h"
#include "base/MainWindowNotifications.h"
#include "mainwindow/sidebar/SourceListViewController.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"

#include <QtCore/QBuffer>
#include <QtWidgets/QMessageBox>

namespace {

namespace C = MainWindowCommands;
namespace MWN = QVMainWindowNotifications;

// Encodes a picture of one colour in memory, so the cards need no image file. The sizes asked for
// decide the scaling checks: 400 by 300 is over a width of 100 on both sides, 400 by 80 on one
// only.
QByteArray contactsTestJpegBase64(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG");
    return jpeg.toBase64();
}

// The order counts: the lists are compared position by position with the fields of the form, and
// the second import is checked against the same list with one key moved to the end.
const QStringList kTopLevelKeys{
    "namePrefix", "familyName", "middleName", "givenName", "nameSuffix", "nickname", "jobTitle",
    "contactType", "organizationName", "departmentName", "note", "birthday", "emailAddresses",
    "dates", "phoneNumbers", "socialProfiles", "instantMessageAddresses", "postalAddresses",
    "imageData"};

// The folder store as it is when the user has not let the program read it.
class RefusingFolderStore : public qv::VCardFolderContactStore
{
public:
    using qv::VCardFolderContactStore::VCardFolderContactStore;
    // Only the answer about permission changes. The folder stays that of the base class, so the
    // alert can still name it.
    qv::ContactAuthorization authorizationStatus() const override
    {
        return qv::ContactAuthorization::Denied;
    }
};

// Path steps, slashes and a quote in an identifier. None of them may reach a record identifier,
// which the first test checks by pattern.
const QString kHostileUID = QStringLiteral("../../etc/passwd\"x");

// Runs the command against a folder of cards in the fixture's temporary directory. The folder
// store is shared before the document opens, and a test changes the address book by rewriting or
// removing card files between imports.
class ContactsImportTest : public CommandsFixture
{
protected:
    void SetUp() override
    {
        CommandsFixture::SetUp();
        folder = temp.filePath(QStringLiteral("Contacts"));
        QDir().mkpath(folder);
        // Three kinds of card: a person with nearly every property, a company with a wide and low
        // picture, and a person whose identifier is unfit for use as it stands.
        writeCard(QStringLiteral("ann.vcf"), annCard(contactsTestJpegBase64(400, 300)));
        writeCard(QStringLiteral("acme.vcf"),
                  "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ACME-0002\r\nN:;;;;\r\nFN:Acme\r\n"
                  "ORG:Acme Corp;Sales\r\nX-ABShowAs:COMPANY\r\n"
                  "PHOTO;ENCODING=b;TYPE=JPEG:" + contactsTestJpegBase64(400, 80) + "\r\n"
                  "END:VCARD\r\n");
        writeCard(QStringLiteral("odd.vcf"),
                  "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:" + kHostileUID.toUtf8() +
                      "\r\nN:Odd;Bob;;;\r\nFN:Bob Odd\r\nEND:VCARD\r\n");
        store = std::make_shared<qv::VCardFolderContactStore>(folder);
        // Keeps the store that was shared before, because the setting outlives the test.
        previousStore = qv::ContactStore::setShared(store);
        document = open(QStringLiteral("Contacts"));
        ASSERT_TRUE(document);
        w = windowOf(document);
    }
    void TearDown() override
    {
        // The base class cleans up first, while a store of this test is still shared. Putting the
        // former one back afterwards also undoes any store a test has swapped in itself.
        CommandsFixture::TearDown();
        qv::ContactStore::setShared(previousStore);
    }

    // An empty `photo` leaves the PHOTO line out altogether, which is how a test takes Ann's
    // picture away. The telephone numbers stand as cell, work, home, so the card's order differs
    // from the sorted one that rowsOf gives.
    static QByteArray annCard(const QByteArray& photo)
    {
        QByteArray card =
            "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:1A2B-3C4D\r\nN:Lee;Ann;Marie;Dr.;PhD\r\n"
            "FN:Ann Lee\r\nNICKNAME:Annie\r\nTITLE:Engineer\r\nBDAY:1980-05-17\r\n"
            "NOTE:Met at the fair\r\nEMAIL;TYPE=INTERNET,WORK:ann@example.org\r\n"
            "TEL;TYPE=CELL:555 0001\r\nTEL;TYPE=WORK:555 0002\r\nTEL;TYPE=HOME:555 0003\r\n"
            "item1.X-ABDATE:2005-09-10\r\nitem1.X-ABLabel:_$!<Anniversary>!$_\r\n"
            "X-SOCIALPROFILE;type=twitter:https://twitter.com/annlee\r\n"
            "IMPP;X-SERVICE-TYPE=Jabber;TYPE=HOME:xmpp:ann@example.org\r\n"
            "ADR;TYPE=HOME:;;1 Main St;Springfield;IL;62701;USA\r\n"
            "ADR;TYPE=WORK:;;9 Mill Rd;Shelbyville;IL;62565;USA\r\n";
        if (!photo.isEmpty())
            card += "PHOTO;ENCODING=b;TYPE=JPEG:" + photo + "\r\n";
        return card + "END:VCARD\r\n";
    }

    // Opening for writing truncates, so a card written again under the same name replaces the
    // earlier one. A failed assertion here leaves only this helper; the calling test goes on.
    void writeCard(const QString& name, const QByteArray& data)
    {
        QFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    }

    // Performs the command as its menu item does and answers the question with Import.
    void importConfirmed()
    {
        // The answer has to be queued before the command runs, since the question is asked while
        // it is being performed and drained.
        alerts->enqueue(kAlertFirstButtonReturn);
        ASSERT_TRUE(w->performCommand(C::importContacts));
        drain();
    }

    // Null until an import has made the form. It is looked up afresh on each call, so it also
    // serves after commit has reset the caches.
    std::shared_ptr<QVForm> contactsForm()
    {
        return document->modelFactory()->modelForDocumentID<QVForm>(QVDatabaseDocument::contactsFormID);
    }
    std::shared_ptr<QVFormEntry> record(const QString& id)
    {
        return document->modelFactory()->modelForDocumentID<QVFormEntry>(id);
    }
    // Reads the contact key stored on each field and not its visible name, keeping the order of
    // the fields.
    QStringList keysOf(const QList<std::shared_ptr<QVField>>& fields)
    {
        QStringList keys;
        for (const auto& f : fields)
            keys << f->valueForKey(QStringLiteral("contactFieldType")).toString();
        return keys;
    }
    // Gives a null pointer when no field has the key, because value(0) of an empty list is a
    // default value.
    std::shared_ptr<QVField> fieldFor(const QString& key)
    {
        return contactsForm()->fieldsForContactFieldType(key).value(0);
    }
    QStringList recordIds()
    {
        QStringList ids;
        for (const auto& row : document->currentDatabase()->allDocuments())
            if (row.documentID.startsWith(QLatin1String("rec-")))
                ids << row.documentID;
        // Sorted, so that two lists can be compared whatever order the store returns its documents
        // in.
        ids.sort();
        return ids;
    }
    // The rows of a table field of `parent`, each its sub-field values as text, by position.
    QList<QStringList> rowsOf(const std::shared_ptr<QVFormEntry>& parent, const QString& key)
    {
        const auto table = fieldFor(key);
        QList<std::pair<QString, QStringList>> rows;
        for (const auto& row : document->currentDatabase()->allDocuments()) {
            // Walks the whole store and keeps the entries whose parent record and table field both
            // match. Identifiers are compared, not pointers, so two objects for the same document
            // count as equal. Documents that give no entry, and records without a parent, are
            // passed over.
            auto r = record(row.documentID);
            if (!r || !r->parentRecord() || r->parentRecord()->documentID() != parent->documentID() ||
                !r->tableField() || r->tableField()->documentID() != table->documentID())
                continue;
            QStringList values;
            for (const auto& sub : table->tableFields())
                values << r->valueForField(sub).toString();
            // The joined text serves as the sort key: "home|555 0003" comes before "mobile|555
            // 0001", and that before "work|555 0002". Tests can then name a row by its index.
            rows.append({values.join(u'|'), values});
        }
        std::sort(rows.begin(), rows.end());
        QList<QStringList> out;
        for (const auto& [_, values] : rows)
            out << values;
        return out;
    }
    QString photoDimensions(const std::shared_ptr<QVFormEntry>& r)
    {
        // The value is a list of dictionaries, one for each picture, and the first is read. If the
        // list, the entry or the key is missing, the chain ends in an empty string and does not
        // fail.
        return r->valueForField(fieldFor(QStringLiteral("imageData")))
            .toList()
            .value(0)
            .toMap()
            .value(QStringLiteral("dimensions"))
            .toString();
    }

    QString folder;
    std::shared_ptr<qv::VCardFolderContactStore> store;
    std::shared_ptr<qv::ContactStore> previousStore;
    std::shared_ptr<QVDatabaseDocument> document;
    MainWindowController* w = nullptr;
};

// Imports three times into one document. The first run makes the form and the records, the second
// must respect what the user changed since, and the third brings a picture back under the new
// photo width.
TEST_F(ContactsImportTest, FirstImportMakesTheFormAndLaterOnesFindItAgain)
{
    // Listens before the import starts, so the single notification expected below cannot be
    // missed.
    Recorder refreshed(MWN::customizedForm, document.get());
    importConfirmed();
    const QStringList asked = alerts->messages();
    ASSERT_EQ(asked.size(), 1) << asked.join(u',').toStdString();
    EXPECT_EQ(asked.first(), QStringLiteral("Import Contacts from the Contacts Folder?"));
    EXPECT_EQ(alerts->requests().first().sheetParent, w->window());
    EXPECT_EQ(refreshed.posts.size(), 1);

    auto form = contactsForm();
    ASSERT_TRUE(form);
    EXPECT_EQ(form->name(), QStringLiteral("Contacts"));
    EXPECT_EQ(form->type(), QStringLiteral("QVForm"));
    EXPECT_EQ(keysOf(form->fields()), kTopLevelKeys);
    EXPECT_EQ(form->listViewFieldsCount(), 3);
    EXPECT_EQ(form->sortField1(), fieldFor(QStringLiteral("familyName")));
    EXPECT_EQ(form->sortField2(), fieldFor(QStringLiteral("givenName")));
    EXPECT_FALSE(form->icon().isEmpty());
    EXPECT_TRUE(form->hasAttachment(QStringLiteral("icon")));
    // These positions are relied on further down, where a row's values are read by index: 0 is the
    // label, 1 the formatted address, 2 the street and 4 the city.
    EXPECT_EQ(keysOf(fieldFor(QStringLiteral("postalAddresses"))->tableFields()),
              (QStringList{"address-label", "formatted-address-value", "street", "subLocality", "city",
                           "subAdministrativeArea", "state", "postalCode", "country"}));

    // A plain identifier keeps its letters; one a card could abuse becomes a digest.
    const QString annID = QStringLiteral("rec-1A2B3C4D");
    // The hyphen is dropped as well: ACME-0002 becomes ACME0002 after the prefix, just as
    // 1A2B-3C4D becomes 1A2B3C4D.
    const QString acmeID = QStringLiteral("rec-ACME0002");
    const QString oddID = QVDatabaseDocument::contactRecordIdentifier(kHostileUID);
    // The whole identifier is matched from start to end, so nothing of the original text can
    // remain beside the 32 hexadecimal digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^rec-[0-9a-f]{32}$")).match(oddID).hasMatch()) << oddID.toStdString();
    auto ann = record(annID);
    auto acme = record(acmeID);
    auto odd = record(oddID);
    ASSERT_TRUE(ann && acme && odd);
    EXPECT_EQ(ann->type(), QVDatabaseDocument::contactsFormID);
    EXPECT_EQ(ann->valueForField(fieldFor(QStringLiteral("familyName"))).toString(), "Lee");
    EXPECT_EQ(ann->valueForField(fieldFor(QStringLiteral("namePrefix"))).toString(), "Dr.");
    const QVariant birthday = ann->valueForField(fieldFor(QStringLiteral("birthday")));
    // Stored as a date value (a dictionary holding the JSON date).
    const QString birthdayText = birthday.toMap().isEmpty() ? birthday.toString()
                                                            : birthday.toMap().first().toString();
    // Only the start is compared, so a date moved from the 17th to the 16th by a time zone still
    // passes.
    EXPECT_TRUE(birthdayText.startsWith(QLatin1String("1980-05-1"))) << birthdayText.toStdString();
    // The number tells people from companies: 0 for Ann, and 1 for Acme, whose card carries
    // X-ABShowAs:COMPANY.
    EXPECT_EQ(ann->valueForField(fieldFor(QStringLiteral("contactType"))).toInt(), 0);
    EXPECT_EQ(acme->valueForField(fieldFor(QStringLiteral("contactType"))).toInt(), 1);
    EXPECT_EQ(acme->valueForField(fieldFor(QStringLiteral("departmentName"))).toString(), "Sales");
    // CELL on the card is stored under the label "mobile". The rows are in sorted order, not in
    // that of the card.
    EXPECT_EQ(rowsOf(ann, QStringLiteral("phoneNumbers")),
              (QList<QStringList>{{"home", "555 0003"}, {"mobile", "555 0001"}, {"work", "555 0002"}}));
    EXPECT_EQ(rowsOf(ann, QStringLiteral("socialProfiles")),
              (QList<QStringList>{{"Twitter", "annlee", "https://twitter.com/annlee"}}));
    EXPECT_EQ(rowsOf(ann, QStringLiteral("instantMessageAddresses")),
              (QList<QStringList>{{"home", "Jabber", "ann@example.org"}}));
    const auto addresses = rowsOf(ann, QStringLiteral("postalAddresses"));
    ASSERT_EQ(addresses.size(), 2);
    // Only the first three values are compared. The formatted address is one text with line
    // breaks: street, then city, state and postal code, then country.
    EXPECT_EQ(addresses[0].mid(0, 3),
              (QStringList{"home", "1 Main St\nSpringfield IL 62701\nUSA", "1 Main St"}));
    // Row 1 is the work address, since "home" sorts before "work"; index 4 is the city.
    EXPECT_EQ(addresses[1][4], "Shelbyville");
    EXPECT_EQ(rowsOf(ann, QStringLiteral("dates")).value(0).value(0), "anniversary");
    // No photo width yet: the picture is kept at its size.
    EXPECT_EQ(photoDimensions(ann), "{400, 300}");
    EXPECT_TRUE(ann->hasAttachment(QStringLiteral("contact-photo.jpg")));
    // The field value refers to the attachment by digest, so the two must agree or the record
    // would point at another picture than the one it holds.
    EXPECT_EQ(ann->valueForField(fieldFor(QStringLiteral("imageData"))).toList().value(0).toMap().value("digest"),
              ann->attachmentDigest(QStringLiteral("contact-photo.jpg")));

    // The user renames the form, deletes a field and sets a photo width; Ann's picture is
    // removed and Bob leaves the address book.
    const QStringList recordsBefore = recordIds();
    form->setName(QStringLiteral("People"));
    ASSERT_TRUE(form->deleteField(fieldFor(QStringLiteral("nickname"))));
    fieldFor(QStringLiteral("imageData"))->setValueForKey(QStringLiteral("photoWidth"), qlonglong(100));
    // Saved and reloaded, so that the next import meets the user's changes as stored data.
    commit(document);
    writeCard(QStringLiteral("ann.vcf"), annCard({}));
    ASSERT_TRUE(QFile::remove(QDir(folder).filePath(QStringLiteral("odd.vcf"))));
    alerts->clear();
    importConfirmed();

    // Fetched again because commit has reset the document's caches; the old pointer need not be
    // the form now in use.
    form = contactsForm();
    EXPECT_EQ(form->name(), QStringLiteral("People"));
    // The expected order is the original one with "nickname" taken from its place and put last.
    QStringList expected = kTopLevelKeys;
    expected.removeOne(QStringLiteral("nickname"));
    expected.append(QStringLiteral("nickname"));
    EXPECT_EQ(keysOf(form->fields()), expected) << "the deleted field comes back last";
    EXPECT_EQ(recordIds(), recordsBefore) << "no record twice, and Bob's is kept";
    EXPECT_TRUE(record(oddID));
    // A card without a picture must clear the value completely; an empty list would not equal the
    // invalid variant.
    EXPECT_EQ(record(annID)->valueForField(fieldFor(QStringLiteral("imageData"))), QVariant());
    // Both sides above 100: scaled into the square keeping proportions; a thin one is not.
    EXPECT_EQ(photoDimensions(record(acmeID)), "{400, 80}");
    writeCard(QStringLiteral("ann.vcf"), annCard(contactsTestJpegBase64(400, 300)));
    importConfirmed();
    // The factor is 100 / 400 = 0.25, which takes 400 by 300 to 100 by 75. The attachment is
    // decoded next to show that the bytes were scaled too, not just the recorded dimensions.
    EXPECT_EQ(photoDimensions(record(annID)), "{100, 75}");
    const QImage stored = QImage::fromData(record(annID)->attachmentContent(QStringLiteral("contact-photo.jpg")));
    EXPECT_EQ(stored.size(), QSize(100, 75));
}

// Goes through three ways an import can end early, each with its own alerts. The alerts are
// cleared between them, so the counts and indexes belong to one case alone.
TEST_F(ContactsImportTest, RefusalCancelAndAnUnreadableFolderAreSaidAndWriteNothing)
{
    // Cancelled: nothing is made.
    ASSERT_TRUE(w->performCommand(C::importContacts));
    // No answer was queued, so the scripted presenter does not confirm the question.
    drain();
    EXPECT_FALSE(contactsForm());
    EXPECT_EQ(alerts->messages().size(), 1);

    // A store that refuses: its alert names where the contacts are, and nothing is asked.
    qv::ContactStore::setShared(std::make_shared<RefusingFolderStore>(folder));
    alerts->clear();
    w->performCommand(C::importContacts);
    drain();
    // Comparing the whole list shows that the refusal is the only alert, with no question before
    // it.
    ASSERT_EQ(alerts->messages(), QStringList{QStringLiteral("Contacts Access Unauthorized")});
    EXPECT_EQ(alerts->requests().first().style, AlertRequest::Critical);
    EXPECT_TRUE(alerts->requests().first().informativeText.contains(folder));
    EXPECT_FALSE(contactsForm());

    // A folder that cannot be listed: what could be read is kept, and the user is told why
    // the rest is not there instead of seeing a quiet success.
    const QString blocked = temp.filePath(QStringLiteral("NotAFolder"));
    // An ordinary file at the folder's path: it exists, yet it has no entries to list.
    QFile file(blocked);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    qv::ContactStore::setShared(std::make_shared<qv::VCardFolderContactStore>(blocked));
    alerts->clear();
    importConfirmed();
    // The question comes first and the failure second, which is why the failure is read at index
    // 1.
    ASSERT_EQ(alerts->messages().size(), 2);
    EXPECT_EQ(alerts->messages().at(1), QStringLiteral("Contacts Not Imported"));
    EXPECT_TRUE(alerts->requests().at(1).informativeText.contains(blocked));
}

// Shows the question as a real message box, to check its buttons and to picture it in light and
// dark.
TEST_F(ContactsImportTest, TheQuestionOnScreen)
{
    {
        // Takes the place of the scripted alerts until the end of this block. The command has to
        // return while the question is still open, because the box is looked up afterwards.
        ScopedAlertPresenter real{std::make_shared<WidgetAlertPresenter>()};
        w->performCommand(C::importContacts);
        drain();
        QMessageBox* box = nullptr;
        for (auto* candidate : w->window()->findChildren<QMessageBox*>())
            if (candidate->isVisible())
                box = candidate;
        ASSERT_TRUE(box);
        EXPECT_EQ(box->buttons().size(), 2);
        saveLightAndDarkScreenshots(box, QStringLiteral("contacts-import-question"));
        // Answers the question with a refusal, so that no box is left open when the presenter goes
        // out of scope.
        box->reject();
        drain();
    }
}

} // namespace
