/*
 * These tests feed hand-written vCard text to a reader and compare the contacts it returns, field
 * by field. Most of them work purely in memory: bytes and a source name go in, a list of contacts
 * comes out, and small PNG pictures are generated on the spot. The last part of the path, from
 * files on disk to lookups, is covered by a store built over a temporary folder. That test
 * replaces the scheduler with a manual clock, which has to be in place before the store is
 * created.
 */
#include "contacts/VCardFolderContactStore.h"
#include "contacts/VCardReader.h"
#include "foundation/Scheduler.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QThread>
#include <QtGui/QImage>

using namespace std::chrono_literals;

namespace {

// The PNG is written into memory through the buffer and returned as base64 without line breaks, so
// it can be pasted into a card as a single property line.
QByteArray pngBase64(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png.toBase64();
}

// Opening with WriteOnly replaces earlier content, and the destructor closes the file, so the
// bytes are written out on return. A failed ASSERT_TRUE leaves only this helper; the calling test
// carries on.
void writeVcf(const QString& path, const QByteArray& content)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

TEST(VCardReader, ReadsEveryVersionsSpelling)
{
    const QByteArray photo = pngBase64(600, 300);
    struct Case
    {
        const char* name;
        QByteArray card;
        QString fullName;
        // The card's UID if it has one, otherwise the source name, "#" and the card's position
        // counted from 1, as in "book#1".
        QString identifier;
        bool isCompany;
    };
    // Unfolding removes the line break and one space, so the second space before "Lee" survives
    // and gives "Ann Lee, Jr.". In the 2.1 card, =FC and =F6 are ü and ö in Latin-1, the "=" at
    // the line end joins "Müll" to "er", and the full name is put together from N as given name,
    // then family name. That card also uses bare LF line ends. In ORG the escaped semicolon
    // belongs to the first part, while the plain one separates "Sales", which stays out of the
    // name.
    const Case cases[] = {
        {"3.0 with folding and escapes",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:abc-1\r\nFN:Ann\r\n  Lee\\, Jr.\r\nN:Lee;Ann;;;Jr.\r\n"
         "END:VCARD\r\n",
         "Ann Lee, Jr.", "abc-1", false},
        {"2.1 quoted-printable in Latin-1 with a soft break",
         "BEGIN:VCARD\nVERSION:2.1\nN;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCll=\ner;J=F6rg\n"
         "END:VCARD\n",
         QString::fromUtf8("Jörg Müller"), "book#1", false},
        {"4.0 organisation without FN",
         "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:org\r\nORG:Acme\\; Sons;Sales\r\nEND:VCARD\r\n",
         "Acme; Sons", "book#1", true},
        {"company shown as such",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Globex\r\nX-ABShowAs:COMPANY\r\nEND:VCARD\r\n", "Globex",
         "book#1", true},
        {"no name at all", "BEGIN:VCARD\r\nVERSION:3.0\r\nTEL:123\r\nEND:VCARD\r\n", QString(),
         "book#1", false},
    };
    for (const Case& c : cases) {
        const QList<qv::Contact> read = qv::VCardReader::read(c.card, QStringLiteral("book"));
        ASSERT_EQ(read.size(), 1) << c.name;
        EXPECT_EQ(read[0].fullName(), c.fullName) << c.name;
        EXPECT_EQ(read[0].identifier, c.identifier) << c.name;
        EXPECT_EQ(read[0].isCompany, c.isCompany) << c.name;
    }

    // Values with their labels, and the picture in each version's spelling.
    const QByteArray full = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bo\r\n"
                            "item1.TEL;TYPE=CELL,VOICE:+41 79 000\r\nTEL;WORK:044 1\r\n"
                            "EMAIL;TYPE=INTERNET,HOME:bo@example.org\r\n"
                            "ADR;TYPE=HOME:;;Main St 1;Bern;;3000;CH\r\nBDAY:1990-02-03\r\n"
                            "NOTE:line one\\nline two\r\nPHOTO;ENCODING=b;TYPE=PNG:" +
                            photo + "\r\nEND:VCARD\r\n"
                            "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Cy\r\nPHOTO:data:image/png;base64," +
                            photo + "\r\nEND:VCARD\r\n"
                            "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Di\r\nPHOTO;PNG;BASE64:\r\n " +
                            photo + "\r\n\r\nEND:VCARD\r\n"
                            "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Ed\r\n"
                            "PHOTO:https://example.org/ed.png\r\nEND:VCARD\r\n";
    // Four cards in one input must come back in their order, since the checks below pick them by
    // index.
    const QList<qv::Contact> read = qv::VCardReader::read(full, QStringLiteral("full"));
    ASSERT_EQ(read.size(), 4);
    const qv::Contact& bo = read[0];
    // A label comes out in lower case, whether written as TYPE=CELL or as the bare 2.1 form WORK;
    // VOICE is not used as one. The "item1." prefix does not hide the property name.
    EXPECT_EQ(bo.phoneNumbers, (QList<qv::ContactLabeledValue>{{"cell", "+41 79 000"}, {"work", "044 1"}}));
    EXPECT_EQ(bo.emailAddresses, (QList<qv::ContactLabeledValue>{{"home", "bo@example.org"}}));
    // The empty region between Bern and 3000 leaves no blank line.
    EXPECT_EQ(bo.postalAddresses.value(0).value, QStringLiteral("Main St 1\nBern\n3000\nCH"));
    EXPECT_EQ(bo.birthday, QDate(1990, 2, 3));
    EXPECT_EQ(bo.note, QStringLiteral("line one\nline two"));
    // The thumbnail keeps the proportions with its longer side at 256, so 600 x 300 becomes 256 x
    // 128. The third card starts its picture on a folded line and ends it with an empty one.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(read[i].thumbnail.size(), QSize(256, 128)) << read[i].fullName().toStdString();
    }
    EXPECT_TRUE(read[3].thumbnail.isNull()) << "an address is never fetched";
}

TEST(VCardReader, DamagedAndOversizedInputGivesWhatItCanAndNoMore)
{
    qv::VCardReader::Limits limits;
    limits.maxFileBytes = 4096;
    limits.maxPhotoBytes = 1024;
    // The second card has no END:VCARD, so only the first is returned.
    const QByteArray truncated = "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Whole\r\nEND:VCARD\r\n"
                                 "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Cut off";
    EXPECT_EQ(qv::VCardReader::read(truncated, "t", limits).size(), 1);
    EXPECT_TRUE(qv::VCardReader::read(QByteArray(5000, 'x'), "big", limits).isEmpty());
    // A picture over the limit is left out; the card stays.
    QImage noise(64, 64, QImage::Format_RGB32);
    // The uneven pixel pattern compresses badly, which pushes the PNG above the 1024-byte picture
    // limit; a plain fill could stay below it.
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            noise.setPixel(x, y, qRgb((x * 97 + y * 31) % 256, (x * y * 13) % 256, (x ^ y) * 7 % 256));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    noise.save(&buffer, "PNG");
    // Without this guard, the test could go on with a picture that is within the limit.
    ASSERT_GT(png.size(), limits.maxPhotoBytes);
    const QByteArray bigPhoto =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:P\r\nPHOTO;ENCODING=b:" + png.toBase64() + "\r\nEND:VCARD\r\n";
    // The file limit is raised to 1 MiB so that the picture limit alone decides the result; the
    // base64 text might not fit in 4096 bytes.
    limits.maxFileBytes = 1 << 20;
    const auto kept = qv::VCardReader::read(bigPhoto, "p", limits);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(kept[0].thumbnail.isNull());
    // Garbage where a picture should be, and lines without a colon.
    const auto garbage = qv::VCardReader::read(
        "BEGIN:VCARD\r\nno colon here\r\nFN:G\r\nPHOTO;ENCODING=b:!!!!\r\nEND:VCARD\r\n", "g");
    // The line without a colon is passed over and the unreadable picture dropped, yet the name
    // between them is still read.
    ASSERT_EQ(garbage.size(), 1);
    EXPECT_EQ(garbage[0].fullName(), QStringLiteral("G"));
    EXPECT_TRUE(garbage[0].thumbnail.isNull());
}

// A quoted-printable note of many soft line breaks under a long header: each break once
// rescanned the header, so this card (about 640 KB) took minutes; read in one pass it takes
// milliseconds, and the bound below leaves room for any machine.
TEST(VCardReader, QuotedPrintableSoftBreaksAreReadInOnePass)
{
    const int breaks = 100000;
    QByteArray card = "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Long\r\nNOTE;X-PAD=" +
                      QByteArray(200000, 'p') + ";ENCODING=QUOTED-PRINTABLE:";
    // Each round below adds 6 bytes: "=41", the closing "=", CR and LF. The extra 64 leave room
    // for the ending.
    card.reserve(card.size() + breaks * 6 + 64);
    for (int i = 0; i < breaks; ++i)
        card += "=41=\r\n";
    // The last round ends in a soft break, which joins the next line to the note. The leading CRLF
    // makes that an empty line; without it, END:VCARD would become part of the value.
    card += "\r\nEND:VCARD\r\n";
    QElapsedTimer timer;
    timer.start();
    const auto cards = qv::VCardReader::read(card, "qp");
    EXPECT_LT(timer.elapsed(), 10000);
    ASSERT_EQ(cards.size(), 1);
    // =41 decodes to "A" and the soft breaks vanish, so one letter remains per round.
    EXPECT_EQ(cards[0].note, QString(breaks, u'A'));
}

TEST(VCardFolderContactStore, ReadsTheFolderFindsByNameAndFollowsChanges)
{
    qvtest::TempDir dir;
    const QString folder = dir.filePath(QStringLiteral("Contacts"));
    ASSERT_TRUE(QDir().mkpath(folder));
    writeVcf(folder + "/a.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u-zoe\r\nFN:Zoë Adams\r\n"
                                "N:Adams;Zoë;;;\r\nEND:VCARD\r\n"
                                "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Baker\r\nEND:VCARD\r\n");
    writeVcf(folder + "/notes.txt", "BEGIN:VCARD\r\nFN:Not a card file\r\nEND:VCARD\r\n");

    qv::ManualScheduler clock;
    // Installed before the store is built and, as locals are destroyed in reverse order, removed
    // only after the store is gone.
    qv::SchedulerOverride useClock(clock);
    qv::VCardFolderContactStore store(folder);
    const QList<qv::Contact> all = store.allContacts();
    // Both cards in a.vcf count; notes.txt holds a card too but is left out by its extension.
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].fullName(), QStringLiteral("Ann Baker")) << "sorted by full name";
    QStringList names;
    // The search ignores case and accents: "zoe" finds "Zoë Adams" from part of the name.
    ASSERT_TRUE(store.fullNamesMatchingName(QStringLiteral("zoe"), &names));
    EXPECT_EQ(names, QStringList{QString::fromUtf8("Zoë Adams")});
    ASSERT_TRUE(store.contactWithIdentifier(QStringLiteral("u-zoe")));
    // The card without a UID is named after its file's base name and its position there. The first
    // card counts even though it has its own UID, hence "a#2".
    EXPECT_EQ(store.contactWithIdentifier(QStringLiteral("a#2"))->fullName(), "Ann Baker");
    EXPECT_FALSE(store.contactWithIdentifier(QStringLiteral("nobody")));
    EXPECT_EQ(store.contactsWithFullName(QStringLiteral("ann baker")).size(), 1);

    // A new file: read again once the burst is over.
    writeVcf(folder + "/b.vcf", "BEGIN:VCARD\r\nVERSION:4.0\r\nFN:Cleo\r\nEND:VCARD\r\n");
    // The order matters: processing events lets the change notice arrive, and advancing the clock
    // then lets the delayed reload run. The notice comes in real time, so a round without result
    // sleeps 10 ms, for at most 50 rounds.
    for (int i = 0; i < 50 && store.allContacts().size() == 2; ++i) {
        QCoreApplication::processEvents();
        clock.advance(qv::VCardFolderContactStore::kReloadDelay);
        if (store.allContacts().size() == 2)
            QThread::msleep(10); // the file system's notice comes from the kernel
    }
    EXPECT_EQ(store.allContacts().size(), 3);
}

// What the contacts import maps besides names: dates, social and messaging accounts, labels
// given in a group's "X-ABLabel" (before or after the value), address parts and the picture
// as the card holds it.
TEST(VCardReader, ReadsDatesAccountsGroupLabelsAddressPartsAndThePicture)
{
    const QByteArray photo = pngBase64(40, 30);
    const QByteArray card =
        "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:u1\r\nN:Lee;Ann;;;\r\n"
        "ANNIVERSARY:2001-06-02\r\n"
        "item1.X-ABDATE:2010-03-04\r\nitem1.X-ABLabel:_$!<Anniversary>!$_\r\n"
        "item2.X-ABLabel:First met\r\nitem2.X-ABDATE;type=pref:2012-01-05\r\n"
        "X-SOCIALPROFILE;type=twitter:https://twitter.com/annlee\r\n"
        "X-SOCIALPROFILE;TYPE=mastodon;x-user=ann:https://example.social/@ann\r\n"
        "IMPP;X-SERVICE-TYPE=Skype;TYPE=HOME:skype:ann.lee\r\n"
        "IMPP:xmpp:ann@example.org\r\n"
        "item3.TEL:555 1\r\nitem3.X-ABLabel:Boat\r\n"
        "ADR;TYPE=WORK:;Suite 4;1 Main St;Springfield;IL;62701;USA\r\n"
        "PHOTO;ENCODING=b;TYPE=PNG:" + photo + "\r\n"
        "END:VCARD\r\n";
    const auto contacts = qv::VCardReader::read(card, QStringLiteral("book"));
    ASSERT_EQ(contacts.size(), 1);
    const qv::Contact& c = contacts.first();
    // Dates keep the order of the card. The wrapped label of item1 is reduced to "anniversary",
    // while the custom "First met" keeps its spelling, and type=pref does not become a label.
    EXPECT_EQ(c.dates, (QList<qv::ContactDate>{{"anniversary", QDate(2001, 6, 2)},
                                               {"anniversary", QDate(2010, 3, 4)},
                                               {"First met", QDate(2012, 1, 5)}}));
    // The user name comes from the end of the address, "annlee", unless x-user supplies it, as
    // with "ann".
    EXPECT_EQ(c.socialProfiles,
              (QList<qv::ContactSocialProfile>{{"twitter", "annlee", "https://twitter.com/annlee"},
                                               {"mastodon", "ann", "https://example.social/@ann"}}));
    // The scheme is cut from the address. Without a service type, xmpp is reported as "Jabber",
    // and a missing TYPE gives an empty label.
    EXPECT_EQ(c.instantMessageAddresses,
              (QList<qv::ContactInstantMessageAddress>{{"home", "Skype", "ann.lee"},
                                                       {"", "Jabber", "ann@example.org"}}));
    EXPECT_EQ(c.phoneNumbers, (QList<qv::ContactLabeledValue>{{"Boat", "555 1"}}));
    ASSERT_EQ(c.postalAddressComponents.size(), 1);
    const qv::ContactPostalAddress& a = c.postalAddressComponents.first();
    EXPECT_EQ(a.label, "work");
    // ADR parts are positional: the empty first one adds nothing, and the second, "Suite 4", goes
    // on its own line above the street.
    EXPECT_EQ(a.street, "Suite 4\n1 Main St");
    EXPECT_EQ(a.city, "Springfield");
    EXPECT_EQ(a.state, "IL");
    EXPECT_EQ(a.postalCode, "62701");
    EXPECT_EQ(a.country, "USA");
    // City, state and postal code share one line here, unlike the one-part-per-line text checked
    // for Bo's address.
    EXPECT_EQ(a.mailingAddress(), "Suite 4\n1 Main St\nSpringfield IL 62701\nUSA");
    EXPECT_EQ(c.postalAddresses.size(), 1);
    // The stored picture keeps its own 40 x 30 size, separate from the scaled thumbnail.
    EXPECT_EQ(QImage::fromData(c.imageData).size(), QSize(40, 30));
}
