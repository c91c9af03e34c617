/*
 * Prepares a database whose forms, records and attachments fill an archive, and an empty second
 * database to import into. The helpers call the document class's archive reader and writer
 * directly, without a window or a background queue. Results can then be examined through the
 * archive's JSON, the documents' content or the temporary folder, and zips can also be built entry
 * by entry. TMPDIR points to a folder of the test's own from SetUp until TearDown puts it back.
 */
#pragma once

#include "../../QVCoreMac/model/DesignFixture.h"

#include "base/QVDatabaseDocument.h"
#include "docstore/Attachment.h"
#include "docstore/CanonicalJSON.h"
#include "docstore/Revision.h"
#include "docstore/UnsavedRevision.h"
#include "foundation/Progress.h"
#include "model/QVLinkRecord.h"
#include "utilities/Utilities.h"

#include <QtCore/QDirIterator>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QFile>

#include <sys/stat.h>
#include <zip.h>

// GoogleTest picks up this overload when it prints a value, so a failed comparison shows readable
// text.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QVariant& value, std::ostream* os)
{
    // A value that cannot be encoded as JSON is printed through its plain string conversion
    // instead.
    bool ok = false;
    const QByteArray json = docstore::CanonicalJSON::encode(value, &ok);
    *os << (ok ? json.toStdString() : value.toString().toStdString());
}

// The design of DesignFixture made into everything an archive carries: the two forms linked
// both ways, a pick list shared by a field and a table sub-field, a picture on the layout,
// records with photos, table sub-records and link records. A second, empty database of the
// same process receives imports.
class ArchiveFixture : public DesignFixture
{
protected:
    void SetUp() override
    {
        // A temporary folder of this test's own, so what the program leaves in it is seen
        // apart from other tests running at the same time.
        m_savedTmp = qgetenv("TMPDIR");
        QDir().mkpath(temp.filePath(QStringLiteral("tmp")));
        // Set before the base SetUp runs, so that whatever the base class creates already sees the
        // new folder.
        qputenv("TMPDIR", QFile::encodeName(temp.filePath(QStringLiteral("tmp"))));
        DesignFixture::SetUp();
        // A failed ASSERT in the base SetUp leaves only that function, so it is checked here
        // before the base's objects are used.
        if (HasFatalFailure())
            return;
        QVError error;
        target = manager->databaseNamed(QStringLiteral("db-fedcba9876543210fedcba9876543210"), {}, &error);
        ASSERT_TRUE(target) << error.description().toStdString();
        // Model classes are registered with the factory of one database, so the second database
        // needs its own registration.
        registerModelClasses(*docstore::ModelFactory::forDatabase(target));

        back = addField(authors, QStringLiteral("form"), QStringLiteral("Books"));
        back->setToOne(QStringLiteral("linkToForm"), books);
        authorName->setSortOrder(0);
        back->setSortOrder(1);
        photo = addField(books, QStringLiteral("photo"), QStringLiteral("Cover"));
        photo->setSortOrder(5);
        qty->setToOne(QStringLiteral("pickList"), picks);
        picture = newModel<QVLayoutItem>();
        picture->setLayout(layout);
        picture->setObjectType(QStringLiteral("ImageLayoutItem"));
        // The sort order matches the index 2 at which the item is inserted below.
        picture->setValueForKey(QStringLiteral("sortOrder"), 2);
        picture->setAttachment(QStringLiteral("image"), QStringLiteral("image/png"), QByteArray("PNG-bytes"));
        ASSERT_TRUE(layout->insertObject(picture, 2));
        books->setAttachment(QStringLiteral("icon"), QStringLiteral("image/png"), QByteArray("icon"));

        // The names are deliberately easy to tell from sorted order: creation gives Cherry, Apple,
        // Banana, while sorting by title gives Apple, Banana, Cherry.
        for (const char* name : {"Cherry", "Apple", "Banana"}) {
            auto record = newRecord(books);
            record->setValue(QString::fromLatin1(name), title);
            record->setValue(QString::fromLatin1(name).size(), price);
            const QString file = QString::fromLatin1(name) + QStringLiteral(".jpg");
            // The field stores only the file name; the bytes are an attachment of the same name on
            // the record.
            record->setValue(QVariantList{file}, photo);
            // Each picture has its own bytes and so its own digest: Cherry's is 5000 times "C"
            // followed by "Cherry", 5006 bytes in all.
            record->setAttachment(file, QStringLiteral("image/jpeg"),
                                  QByteArray(5000, name[0]) + QByteArray(name));
            records.append(record);
        }
        author = newRecord(authors);
        author->setValue(QStringLiteral("Ann"), authorName);
        sub = newRecord(books);
        // Replaces the type given by newRecord with the table field's ID, which together with the
        // parent makes this a row of the first record's table.
        sub->setType(items->documentID());
        sub->setTableField(items);
        sub->setParentRecord(records.first());
        sub->setValue(3, qty);
        // The first save stores the design and the records; the link record is created afterwards
        // and needs the second.
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db, &error)) << error.description().toStdString();
        linkRecord = QVLinkRecord::create(*factory, books, link, records.first(), author, &error);
        ASSERT_TRUE(linkRecord) << error.description().toStdString();
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db, &error)) << error.description().toStdString();
        // The link view exists once something has asked for links.
        ASSERT_TRUE(QVLinkRecord::linkRecordsQuery(db));
        // Done after the last save, so the database keeps the fields and layouts while the lists
        // held in memory are dropped and have to be loaded again.
        books->clearFields();
        authors->clearFields();
        books->setLayouts(std::nullopt);
        layout->clearLayoutItems();
    }

    QString archivePath(const QString& name = QStringLiteral("Books.qvarc")) const
    {
        return temp.filePath(name);
    }

    // Default arguments are evaluated at each call, so every export without an explicit progress
    // gets a fresh one.
    bool exportArchive(const QString& path, const std::shared_ptr<QVSearch>& search = nullptr,
                       const QString& recordID = {}, QVError* error = nullptr,
                       const std::shared_ptr<qv::Progress>& progress = std::make_shared<qv::Progress>())
    {
        return QVDatabaseDocument::writeJSONSerializedForm(books, search, recordID,
                                                           QUrl::fromLocalFile(path), progress, db,
                                                           error);
    }

    // Imports inside one transaction, committed only on success, as the commands do.
    bool importArchive(const QString& path, const std::shared_ptr<docstore::Database>& into,
                       QVDatabaseDocument::ArchiveImportResult* result = nullptr,
                       QVError* error = nullptr,
                       const std::shared_ptr<qv::Progress>& progress = std::make_shared<qv::Progress>())
    {
        // The reader's result also decides the transaction: on false, the documents already read
        // from the archive are not kept.
        return into->inTransaction([&] {
            return QVDatabaseDocument::readJSONSerializedArchiveURL(QUrl::fromLocalFile(path),
                                                                    progress, into, result, error);
        });
    }

    // The "data.json" of an archive, read with Python's zipfile (which checks every entry).
    QJsonArray dataOf(const QString& path)
    {
        // With "-c", the path arrives as sys.argv[1]. testzip returns None when every entry passes
        // its checksum, and a failed assert ends Python with a nonzero exit code, which the caller
        // checks. Exactly one entry must end in "/data.json", so the file has to lie inside a
        // folder of the archive.
        static const QByteArray script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    names = z.namelist()
    data = [n for n in names if n.endswith("/data.json")]
    assert len(data) == 1, names
    sys.stdout.write(z.read(data[0]).decode("utf-8"))
)";
        QString out;
        EXPECT_EQ(qvtest::runProgram(qvtest::python(), {QStringLiteral("-c"), script, path}, &out), 0)
            << out.toStdString();
        QJsonParseError parseError;
        const QJsonDocument json = QJsonDocument::fromJson(out.toUtf8(), &parseError);
        EXPECT_EQ(parseError.error, QJsonParseError::NoError) << out.left(300).toStdString();
        // Gives an empty array when the text did not parse or holds no array at its top level.
        return json.array();
    }

    static QStringList idsOf(const QJsonArray& array)
    {
        QStringList ids;
        for (const auto& value : array)
            ids << value.toObject().value(QStringLiteral("_id")).toString();
        return ids;
    }

    // What a document holds, for comparing copies: its properties and its attachments' digests.
    static QVariantMap contentOf(const std::shared_ptr<docstore::Database>& database, const QString& id)
    {
        const auto document = database->existingDocument(id);
        // An existing document yields at least the "_digests" key, so an empty map means that the
        // document was not found. Two missing documents would compare as equal.
        if (!document)
            return {};
        QVariantMap content = document->userProperties();
        QVariantMap digests;
        for (const auto& attachment : document->currentRevision()->attachments())
            digests.insert(attachment.name(), attachment.digest());
        content.insert(QStringLiteral("_digests"), digests);
        return content;
    }

    static QStringList liveIDs(const std::shared_ptr<docstore::Database>& database)
    {
        QStringList ids;
        for (const auto& row : database->allDocuments())
            ids << row.documentID;
        return ids;
    }

    // What lies in the program's temporary folder: an import or export leaves nothing there.
    static QStringList temporaryLeftovers()
    {
        QStringList names;
        // Makes sure the listing below looks inside the folder TMPDIR names, not in one shared
        // with other tests.
        EXPECT_TRUE(Utilities::processTemporaryDirectoryPath().startsWith(QDir::tempPath()));
        // Lists the top level only, hidden entries included; what lies inside a leftover folder is
        // not named.
        QDirIterator it(Utilities::processTemporaryDirectoryPath(),
                        QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        while (it.hasNext())
            names << QFileInfo(it.next()).fileName();
        return names;
    }

    struct RawEntry
    {
        QByteArray name;
        QByteArray data;
        // Unix file type and permissions, by default a regular file with 0644; another type bit
        // makes a different kind of entry.
        unsigned mode = S_IFREG | 0644;
    };
    // A zip holding exactly these entries, as a hostile sender could make it.
    static bool writeRawZip(const QString& path, const QList<RawEntry>& entries)
    {
        zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
        if (!zip)
            return false;
        bool ok = true;
        for (const RawEntry& e : entries) {
            zip_fileinfo zi{};
            zi.tmz_date.tm_year = 2020;
            zi.tmz_date.tm_mday = 1;
            // The Unix mode sits in the upper 16 bits of the external attributes: S_IFREG | 0644
            // is 0x81A4, stored as 0x81A40000.
            zi.external_fa = uLong(e.mode) << 16;
            // The "made by" value (3 << 8) | 30 names Unix as the host system, which tells readers
            // to take the attributes as a Unix mode. The chain stops at the first failure and
            // later entries are then skipped. Empty data is not written, but its entry is still
            // opened and closed.
            ok = ok &&
                 zipOpenNewFileInZip4_64(zip, e.name.constData(), &zi, nullptr, 0, nullptr, 0, nullptr,
                                         Z_DEFLATED, 6, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                         Z_DEFAULT_STRATEGY, nullptr, 0, (3u << 8) | 30u, 0, 0) == ZIP_OK &&
                 (e.data.isEmpty() ||
                  zipWriteInFileInZip(zip, e.data.constData(), unsigned(e.data.size())) == ZIP_OK) &&
                 zipCloseFileInZip(zip) == ZIP_OK;
        }
        // zipClose stands first so that the handle is closed even when an entry has failed.
        return zipClose(zip, nullptr) == ZIP_OK && ok;
    }

    void TearDown() override
    {
        // The base class cleans up while TMPDIR still names the test's folder.
        DesignFixture::TearDown();
        // A null value means the variable was not set before, so it is removed instead of being
        // left as an empty string.
        if (m_savedTmp.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_savedTmp);
    }

    QByteArray m_savedTmp;
    std::shared_ptr<docstore::Database> target;
    std::shared_ptr<QVField> back, photo;
    std::shared_ptr<QVLayoutItem> picture;
    // In creation order, so first() is Cherry, the parent of the table row and one end of the link
    // record. The author and the table row are held separately.
    QList<std::shared_ptr<QVFormEntry>> records;
    std::shared_ptr<QVFormEntry> author, sub;
    std::shared_ptr<QVLinkRecord> linkRecord;
};
