/*
 * Goes through a form's records and writes new revisions in which oversized photos of one field
 * are shrunk and the field's photo list is rebuilt. The settings are read from the field once,
 * then the records are handled one by one inside a single database transaction, with counts posted
 * to the main queue along the way. A record that fails is noted and passed over, so the commit
 * keeps what the others gained and the errors are reported after it. The observer is the one piece
 * of shared state; it has its own mutex and is copied at the start of a run.
 */
#include "model/AppKitUtilities+PhotoResize.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVPhotoStorage.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/StringExtensions.h"

#include "docstore/Attachment.h"
#include "docstore/Database.h"
#include "docstore/DocstoreError.h"
#include "docstore/Document.h"
#include "docstore/Query.h"
#include "docstore/Revision.h"
#include "docstore/UnsavedRevision.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Progress.h"
#include "foundation/QVError.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtGui/QImageReader>

#include <mutex>

namespace {

const QString kValues = QStringLiteral("values");
const QString kFilename = QStringLiteral("filename");

// Guards g_observer, which may be set from one thread while a resize on another is about to copy
// it.
std::mutex g_observerMutex;
std::function<void(qint64)> g_observer;

QString sizeText(QSize size)
{
    return QStringLiteral("{%1, %2}").arg(size.width()).arg(size.height());
}

// The picture's size upright, read from its header without decoding it.
QSize imageSize(const QByteArray& content)
{
    QBuffer buffer;
    buffer.setData(content);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer);
    // QImageReader::size() gives the stored size whatever this setting says, so the quarter turn
    // is applied by hand below. The Rotate90 flag is also part of the 270 degree turn: a picture
    // stored as 4000 x 3000 with either turn is reported as 3000 x 4000.
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (size.isValid() && reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
        size.transpose();
    return size;
}

// Needed for shrunk content, because the attachment object still describes the bytes of the old
// revision. The 20 bytes of the hash become 28 Base64 characters after the prefix.
QString digestOf(const QByteArray& data)
{
    return QStringLiteral("sha1-") +
           QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toBase64());
}

// Read once before the transaction, so all records of a run are treated alike. The defaults, width
// 0 and quality 1, ask for no measuring at all.
struct Settings
{
    QString fieldID;
    float width = 0;
    double quality = 1;
};

// The caller acts on Failed alone; an Unchanged record still counts as progress.
enum class Outcome
{
    Unchanged,
    Rewritten,
    Failed
};

// One record: a new revision with the shrunk attachments and the new list, or nothing. The
// record's temporaries (pictures, data, property copies) end with this call.
Outcome rewriteRecord(docstore::Document& document, const Settings& settings, QVError* error)
{
    // A deleted record has no photos to rewrite, and a new revision on top of the deletion would
    // be wrong here.
    const auto revision = document.currentRevision();
    if (!revision || revision->isDeletion())
        return Outcome::Unchanged;
    QVariantMap properties = revision->userProperties();
    QVariantMap values = properties.value(kValues).toMap();
    const QVariant oldValue = values.value(settings.fieldID);
    if (properties.isEmpty() || oldValue.typeId() != QMetaType::QVariantList)
        return Outcome::Unchanged;

    const auto newRevision = revision->createRevision();
    QVariantList newList;
    // Names already taken over, so that a name listed twice is neither shrunk twice nor listed
    // twice.
    QSet<QString> seen;
    for (const QVariant& oldEntry : oldValue.toList()) {
        QVariantMap entry;
        // An entry may be a dictionary or a bare file name; a bare "a.jpg" becomes a dictionary
        // with that filename. Entries of another type are left out of the new list.
        if (oldEntry.typeId() == QMetaType::QVariantMap)
            entry = oldEntry.toMap();
        else if (oldEntry.typeId() == QMetaType::QString)
            entry.insert(kFilename, oldEntry.toString());
        else
            continue;
        const QString name = entry.value(kFilename).toString();
        if (seen.contains(name))
            continue;
        seen.insert(name);

        const auto attachment = revision->attachmentNamed(name);
        if (!attachment || !attachment->isContentAvailable()) {
            // Not here yet (sync): nothing to measure, and nothing to lose by waiting.
            newList.append(oldEntry);
            continue;
        }
        const QString mimetype = attachment->contentType();
        QString digest = attachment->digest();
        // Stays {0, 0} when the picture is not measured, cannot be measured, or could not be
        // shrunk.
        QSize newSize(0, 0);
        // The content is loaded only if a setting asks for it, which spares reading each photo
        // when neither does.
        if (settings.width > 0 || settings.quality < 1) {
            const QByteArray content = attachment->content();
            const QSize size = imageSize(content);
            if (QVPhotoStorage::shrinksPicture(size, settings.width)) {
                QSize made;
                const QByteArray shrunk = AppKitUtilities::scaledImageDataFromImageData(
                    content, QSizeF(settings.width, settings.width), &made);
                if (!shrunk.isEmpty()) {
                    // The same name and type are used again, so the entry's filename still leads
                    // to its picture. Size and digest are taken from the new bytes together, since
                    // the list must describe what is stored.
                    newRevision->setAttachment(name, mimetype, shrunk);
                    newSize = made;
                    digest = digestOf(shrunk);
                }
            } else if (size.isValid()) {
                // The photo already fits: its bytes stay, and just the measured size goes into the
                // entry.
                newSize = size;
            }
        }
        entry.insert(QStringLiteral("dimensions"), sizeText(newSize));
        entry.insert(QStringLiteral("mimetype"), mimetype);
        entry.insert(QStringLiteral("digest"), digest);
        newList.append(entry);
    }

    // Qt maps are copied by value, so the change has to be put back from the inside out: the list
    // into the values, the values into the properties, the properties into the revision. Leaving
    // out one step would lose the new list.
    values.insert(settings.fieldID, newList);
    properties.insert(kValues, values);
    newRevision->setUserProperties(properties);
    // The revision is saved even when no photo had to shrink, since the entries themselves may
    // have been completed. Running the resize again therefore adds another revision to such a
    // record.
    return newRevision->save(error) ? Outcome::Rewritten : Outcome::Failed;
}

} // namespace

void AppKitUtilitiesPhotoResize::setRecordCountedObserver(std::function<void(qint64)> observer)
{
    std::lock_guard lock(g_observerMutex);
    g_observer = std::move(observer);
}

bool AppKitUtilitiesPhotoResize::resizeAllPhotosForForm(
    const std::shared_ptr<QVForm>& form, const std::shared_ptr<QVField>& field,
    qv::Progress* progress, const std::shared_ptr<docstore::Database>& database, QVError* error)
{
    if (!form || !field || !database) {
        QVError::set(error, docstore::kErrorDomain, docstore::kBadRequest,
                     QStringLiteral("A form, its photo field and a database are needed."));
        return false;
    }
    const auto query = form->recordsQuery();
    if (!query) {
        QVError::set(error, docstore::kErrorDomain, docstore::kInternalError,
                     QStringLiteral("The form's records cannot be listed."));
        return false;
    }
    query->setMapOnly(true);
    const auto rows = query->run(error);
    if (!rows)
        return false;

    // The progress lives on the main thread; only its own thread-safe flag is read here.
    const QPointer<qv::Progress> shown(progress);
    const qint64 total = rows->size();
    // The task may run after the progress object is gone; the QPointer is then null and the update
    // is dropped.
    qv::DispatchQueue::main().async([shown, total] {
        if (shown)
            shown->setTotalUnitCount(total);
    });

    Settings settings;
    settings.fieldID = field->documentID();
    settings.width = float(StringExtensions::doubleValue(field->valueForKey(QStringLiteral("photoWidth"))));
    const QVariant quality = field->valueForKey(QStringLiteral("photoQuality"));
    // A field without a quality setting counts as 1.
    settings.quality = quality.isValid() && !quality.isNull() ? quality.toDouble() : 1.0;

    // The copy lets the observer be called without holding the lock, so an observer may itself set
    // or remove the observer without a deadlock. A change made during a run takes effect with the
    // next run.
    std::function<void(qint64)> observer;
    {
        std::lock_guard lock(g_observerMutex);
        observer = g_observer;
    }

    QVError firstError;
    qint64 failed = 0;
    const bool committed = database->inTransaction([&] {
        qint64 counted = 0;
        for (const auto& row : *rows) {
            {
                // The inner block lets go of the document before the record is counted, so that
                // pictures of many records do not pile up in memory. A row whose document cannot
                // be found is passed over uncounted.
                const auto document = database->existingDocument(row.documentID);
                if (!document)
                    continue;
                // Each record has its own error object, so that a failure does not touch the
                // caller's error while later records may still succeed.
                QVError recordError;
                if (rewriteRecord(*document, settings, &recordError) == Outcome::Failed) {
                    if (!firstError.isSet())
                        firstError = recordError;
                    ++failed;
                }
            }
            ++counted;
            // The count is captured by value because the loop has moved on by the time the main
            // queue runs this.
            qv::DispatchQueue::main().async([shown, counted] {
                if (shown)
                    shown->setCompletedUnitCount(counted);
            });
            if (observer)
                observer(counted);
            // This reads the plain pointer, so the caller has to keep the progress alive until the
            // call returns. Leaving the loop still commits the records done so far.
            if (progress && progress->isCancelled())
                break;
        }
        // What was rewritten stays, also when a later record failed.
        return true;
    }, error);
    if (!committed)
        return false;
    if (failed > 0) {
        // Domain and code come from the first failure, so callers can test them as for a single
        // record; the number of failures is in the message only.
        QVError::set(error, firstError.domain(), firstError.code(),
                     QStringLiteral("%1 record(s) kept their photos unchanged: %2")
                         .arg(failed)
                         .arg(firstError.message()));
        return false;
    }
    return true;
}
