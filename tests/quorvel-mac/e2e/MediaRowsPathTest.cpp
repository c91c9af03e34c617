/*
 * Drives the photo, file and drawing rows of the record editor with clicks, drops and queued
 * answers, then reopens the document and reads the stored record. In the first test media are
 * added and removed during an edit that is then cancelled; in the second they arrive by drag and
 * drop. Cells and views are looked up again after most changes, as a pointer from before a change
 * may no longer be the one on screen. File choosers and alerts are answered from queues, so each
 * answer is queued before the click that asks for it. After the reopening, records and fields are
 * fetched by their IDs from the new document.
 */
#include "ShippedAppFixture.h"

#include "media/PhotoPreviewWindowController.h"
#include "media/PictureTaker.h"
#include "media/QVImageView.h"
#include "media/QVMediaPreviewView.h"
#include "DarkPalette.h"
#include "model/QVPhotoStorage.h"
#include "recordeditor/DrawCellController.h"
#include "recordeditor/FileCellController.h"
#include "recordeditor/PhotoCellController.h"
#include "recordeditor/RecordEditViewController.h"
#include "utilities/QVUserDefaults.h"
#include "widgets/QVTableCellView.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QMimeData>
#include <QtGui/QDropEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>

// A person adds a photo and a file to a contact in the shipped program, opens the file,
// removes a drawing, cancels the edit, and finds everything as they left it after the
// document is opened again.
TEST_F(ShippedAppFixture, PhotosFilesAndDrawingsOfARecordSurviveCancelAndReopening)
{
    // Looking for a camera starts the sound system too; test machines have no sound server.
    qvtest::ExpectWarning noSoundServer{QStringLiteral("PulseAudioService")};
    ASSERT_TRUE(openSample());
    auto contacts = fromStore<QVForm>(sample.contactsID);
    ASSERT_TRUE(contacts);
    const auto addField = [&](const QString& type, const QString& name) {
        return addSavedField(contacts, type, name);
    };
    auto photos = addField(QStringLiteral("photo"), QStringLiteral("Portrait"));
    auto papers = addField(QStringLiteral("file"), QStringLiteral("Contract"));
    // The flag is set after addSavedField has returned, so it needs another save to reach the
    // store.
    papers->setValueForKey(QStringLiteral("multiEnabled"), false);
    ASSERT_TRUE(papers->save());
    auto sketch = addField(QStringLiteral("draw"), QStringLiteral("Sketch"));
    // Records open for viewing; Edit starts an edit that Cancel takes back.
    document->documentDefaults()->setBool(true, QStringLiteral("show-edit-button"));
    choose(sample.projectsID);
    choose(sample.contactsID);
    auto* editor = RecordEditViewController::editorForWindow(window());
    ASSERT_TRUE(editor);
    auto record = editor->selectedRecord();
    ASSERT_TRUE(record);
    // The drawing is stored before the edit begins, so that there is something to remove during
    // it. Its value is the plain attachment name.
    QImage drawn(60, 40, QImage::Format_RGB32);
    drawn.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    drawn.save(&buffer, "PNG");
    record->setAttachment(QStringLiteral("sketch.png"), QStringLiteral("image/png"), png);
    record->setValue(QStringLiteral("sketch.png"), sketch);
    ASSERT_TRUE(record->save());
    // The drawing was set on the record directly, so the editor's rows are rebuilt to show it.
    editor->reloadTable();
    drain();

    // Rows may have no field, hence the null check before the name is compared. If no row matches,
    // the result is -1.
    const auto rowOf = [&](const QString& name) {
        const auto rows = editor->rowControllers();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i]->field() && rows[i]->field()->name() == name)
                return i;
        return -1;
    };
    // Looks the cell up afresh on each call, so callers get the one now in the table and not one
    // from before a reload.
    const auto cellOf = [&](const QString& name) {
        return qobject_cast<QVTableCellView*>(editor->cellWidget(rowOf(name), 1));
    };
    ASSERT_TRUE(std::dynamic_pointer_cast<PhotoCellController>(editor->rowControllers().value(rowOf("Portrait"))))
        << "the shipped editor has photo rows";

    // The folder and its files are deleted when this object goes out of scope, so it must outlive
    // each step that reads from it.
    QTemporaryDir files;
    // The file closes as the lambda returns, so its data is written out before anyone opens the
    // URL. The check is EXPECT because ASSERT cannot be used in a function that returns a value.
    const auto write = [&](const QString& name, const QByteArray& data) {
        QFile out(files.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(data);
        return QUrl::fromLocalFile(out.fileName());
    };
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // These exact bytes are kept to compare with the stored attachment at the end, which shows
    // that the photo was not encoded again on its way in.
    QByteArray jpeg;
    QBuffer jpegBuffer(&jpeg);
    jpegBuffer.open(QIODevice::WriteOnly);
    picture.save(&jpegBuffer, "JPEG");

    // Called while the record is only being viewed, saveEditRecord starts an edit, as the next
    // check confirms.
    editor->saveEditRecord();
    ASSERT_TRUE(editor->isEditing());
    // The photo row's own tool, as a person clicks it.
    auto* photoCell = cellOf("Portrait");
    ASSERT_TRUE(photoCell && photoCell->photoView);
    auto* add = photoCell->photoView->findChild<QToolButton*>(QStringLiteral("addPhotoButton"));
    ASSERT_TRUE(add);
    chooser->enqueue({write(QStringLiteral("face.jpg"), jpeg)});
    add->click();
    drain();
    auto* fileCell = cellOf("Contract");
    ASSERT_TRUE(fileCell && fileCell->showTextButton);
    // While the field holds no file, the cell's text button is the one that asks for a file; once
    // a file is there, fileButton opens it.
    chooser->enqueue({write(QStringLiteral("lease.txt"), "signed lease")});
    fileCell->showTextButton->click();
    drain();
    // The cell is fetched again because the added file may have given the row a new one.
    fileCell = cellOf("Contract");
    ASSERT_TRUE(fileCell && fileCell->fileButton);
    fileCell->fileButton->click();
    ASSERT_EQ(urls->openedURLs().size(), 1);
    // Only the end of the path is compared, so the folder from which the file is opened may be
    // any.
    EXPECT_TRUE(urls->openedURLs()[0].toLocalFile().endsWith(QStringLiteral("/lease.txt")));
    auto* drawCell = cellOf("Sketch");
    ASSERT_TRUE(drawCell && drawCell->deleteButton);
    // The drawing's tools show while the pointer is over it.
    auto* drawingView = qobject_cast<QVImageView*>(drawCell->photoView.data());
    ASSERT_TRUE(drawingView);
    // The event is sent straight to the view, so the test does not depend on where the real
    // pointer is.
    QEnterEvent hover(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(drawingView, &hover);
    ASSERT_TRUE(drawCell->deleteButton->isEnabled());
    // Deleting asks for confirmation; the first button is queued as the answer.
    alerts->enqueue(kAlertFirstButtonReturn);
    drawCell->deleteButton->click();
    drain();
    // Cancel ends the edit, yet the checks below expect the added photo and file to be there and
    // the drawing to be gone: these changes outlast the cancelled edit.
    editor->cancelEditRecord();
    drain();

    // The ID is taken before closing, because the record has to be found again in the newly opened
    // document.
    const QString id = record->documentID();
    QVDocumentController::shared().closeAllDocuments();
    drain();
    app()->delegate()->openDatabaseDoc(sampleURL(), {}, {});
    drain();
    document = QVDocumentController::shared().documentForURL(sampleURL());
    ASSERT_TRUE(document);
    auto reopened = fromStore<QVFormEntry>(id);
    ASSERT_TRUE(reopened);
    // The old field objects serve only to supply their IDs; the value is read with the field from
    // the reopened document.
    const QVariantList shown = QVPhotoStorage::photoEntries(reopened->valueForField(fromStore<QVField>(photos->documentID())));
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(QVPhotoStorage::entryName(shown[0]), QStringLiteral("face.jpg"));
    EXPECT_EQ(reopened->attachmentContent(QStringLiteral("face.jpg")), jpeg);
    const QVariantList attached = reopened->valueForField(fromStore<QVField>(papers->documentID())).toList();
    ASSERT_EQ(attached.size(), 1);
    EXPECT_EQ(reopened->attachmentContent(QStringLiteral("lease.txt")), QByteArray("signed lease"));
    EXPECT_FALSE(reopened->hasAttachment(QStringLiteral("sketch.png")));
    // Passes if the value is either missing or an empty string, so both ways of clearing the
    // drawing count as removed.
    EXPECT_FALSE(reopened->valueForField(fromStore<QVField>(sketch->documentID())).isValid() &&
                 !reopened->valueForField(fromStore<QVField>(sketch->documentID())).toString().isEmpty());
}

// A person drops a photo on the photo field's strip and a picture on the drawing, looks at the
// photo larger, saves the drawing to a file with its tool, and finds both after the document
// is opened again.
TEST_F(ShippedAppFixture, PicturesDroppedOnThePhotoStripAndTheDrawingAreKept)
{
    qvtest::ExpectWarning noSoundServer{QStringLiteral("PulseAudioService")};
    ASSERT_TRUE(openSample());
    auto contacts = fromStore<QVForm>(sample.contactsID);
    ASSERT_TRUE(contacts);
    const auto addField = [&](const QString& type, const QString& name) {
        return addSavedField(contacts, type, name);
    };
    auto photos = addField(QStringLiteral("photo"), QStringLiteral("Portrait"));
    auto sketch = addField(QStringLiteral("draw"), QStringLiteral("Sketch"));
    choose(sample.projectsID);
    choose(sample.contactsID);
    auto* editor = RecordEditViewController::editorForWindow(window());
    ASSERT_TRUE(editor);
    auto record = editor->selectedRecord();
    ASSERT_TRUE(record);
    const auto rowOf = [&](const QString& name) {
        const auto rows = editor->rowControllers();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i]->field() && rows[i]->field()->name() == name)
                return i;
        return -1;
    };
    const auto cellOf = [&](const QString& name) {
        return qobject_cast<QVTableCellView*>(editor->cellWidget(rowOf(name), 1));
    };
    // Sends the two events of a drop to the middle of the target. Acceptance of the enter event is
    // checked because in a real drag Qt does not deliver a drop to a widget that refused it. The
    // mime data stays with the caller and must live until the call returns.
    const auto dropOn = [&](QWidget* target, QMimeData* data) {
        const QPoint at(target->width() / 2, target->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        drain();
    };

    QTemporaryDir files;
    // The size identifies this picture later: the preview must report a width of 120, and the
    // stored attachment must measure 120 by 160.
    QImage portrait(120, 160, QImage::Format_RGB32);
    portrait.fill(QColor(70, 130, 180));
    const QString portraitPath = files.filePath(QStringLiteral("portrait.png"));
    ASSERT_TRUE(portrait.save(portraitPath, "PNG"));
    auto* photoCell = cellOf("Portrait");
    ASSERT_TRUE(photoCell && photoCell->photoView);
    auto* strip = photoCell->photoView->findChild<QVMediaPreviewView*>();
    ASSERT_TRUE(strip) << "the photo row shows the preview strip";
    QMimeData photoDrop;
    photoDrop.setUrls({QUrl::fromLocalFile(portraitPath)});
    dropOn(strip, &photoDrop);
    // The drop may have rebuilt the row, so the strip is looked up again before its items are
    // counted.
    strip = cellOf("Portrait")->photoView->findChild<QVMediaPreviewView*>();
    ASSERT_TRUE(strip);
    ASSERT_EQ(strip->imageItems().size(), 1);
    // The tile's preview is made away from the main thread and shows when it comes back.
    EXPECT_TRUE(waitFor([&] {
        // Each poll fetches the strip again and stores it in the outer variable, so the clicks
        // that follow go to the strip that was last on screen. Index 0 exists because one item was
        // asserted above.
        strip = cellOf("Portrait")->photoView->findChild<QVMediaPreviewView*>();
        return strip && !strip->mediumViews()[0]->image().isNull();
    })) << "the photo shows in its tile";

    // A click on the tile opens the photo browser on it; a second click raises that window.
    const QPoint tileAt = strip->mediumViews()[0]->geometry().center();
    // Press and release go to the strip itself, at the centre of its first tile. The release
    // reports no button as held, as Qt does when the last one goes up.
    const auto clickTile = [&] {
        QMouseEvent press(QEvent::MouseButtonPress, tileAt, strip->mapToGlobal(tileAt), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, tileAt, strip->mapToGlobal(tileAt), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(strip, &press);
        QApplication::sendEvent(strip, &release);
        // The browser opens once no second click can make it a double click.
        QTest::qWait(QApplication::doubleClickInterval() + 100);
        drain();
    };
    // Searches all top-level widgets by object name and skips hidden ones, so a browser that was
    // closed but not yet deleted is not counted.
    const auto browserWindows = [] {
        QList<QWidget*> found;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == u"QVMediaBrowserWindow" && w->isVisible())
                found << w;
        return found;
    };
    clickTile();
    clickTile();
    ASSERT_EQ(browserWindows().size(), 1);
    EXPECT_EQ(browserWindows().first()->windowTitle(), QStringLiteral("portrait.png"));
    browserWindows().first()->close();
    drain();

    // A double click shows the photo larger, in the quick preview.
    QStringList previewed;
    // The photo may arrive as bytes or as a local file, so the recorder reads the file when the
    // bytes are empty. It notes name, decoded width and field; data that cannot be decoded would
    // give a width of 0, so 120 shows that the real picture was passed on.
    RecordEditViewController::setPhotoPreviewer([&](const QUrl& url, const QByteArray& data, const QString& name, QWidget*, const std::shared_ptr<QVFormEntry>&,
            const std::shared_ptr<QVField>& previewedField) {
        QByteArray bytes = data;
        if (bytes.isEmpty() && url.isLocalFile()) {
            QFile f(url.toLocalFile());
            if (f.open(QIODevice::ReadOnly))
                bytes = f.readAll();
        }
        previewed << name + QStringLiteral(":") + QString::number(QImage::fromData(bytes).width()) +
                         QStringLiteral(":") + (previewedField ? previewedField->name() : QString());
    });
    QMouseEvent twice(QEvent::MouseButtonDblClick, tileAt, strip->mapToGlobal(tileAt), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &twice);
    // The recorder refers to local variables of this test, so the real previewer is put back as
    // soon as the double click has been handled.
    RecordEditViewController::setPhotoPreviewer(&PhotoPreviewWindowController::previewFromCell);
    EXPECT_EQ(previewed, QStringList{QStringLiteral("portrait.png:120:Portrait")});

    // A picture without a file (as from a web page) dropped on the drawing becomes the drawing.
    auto* drawingView = qobject_cast<QVImageView*>(cellOf("Sketch")->photoView.data());
    ASSERT_TRUE(drawingView);
    QImage scribble(90, 60, QImage::Format_RGB32);
    scribble.fill(Qt::white);
    // Draws a sawtooth: y is 30 + (x % 20) - 10, so x = 5 gives 25, x = 19 gives 39 and x = 20
    // falls back to 20. All points stay within the 60 pixel height.
    for (int x = 5; x < 85; ++x)
        scribble.setPixel(x, 30 + (x % 20) - 10, qRgb(200, 40, 40));
    QMimeData pictureDrop;
    pictureDrop.setImageData(scribble);
    dropOn(drawingView, &pictureDrop);
    // Fetched again, as the drop may have given the row another view.
    drawingView = qobject_cast<QVImageView*>(cellOf("Sketch")->photoView.data());
    ASSERT_TRUE(drawingView && drawingView->hasImage());
    QEnterEvent hover(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(drawingView, &hover);
    // Whatever its name says, on a drawing this button asks for a path and writes the picture
    // there.
    auto* save = drawingView->toolsView()->showInFinderButton();
    ASSERT_TRUE(save->isEnabled());
    const QString savedPath = files.filePath(QStringLiteral("saved drawing.png"));
    chooser->enqueue({QUrl::fromLocalFile(savedPath)});
    save->click();
    drain();
    // A missing or unreadable file loads as a null image of size 0 by 0, so this check also fails
    // if nothing was written.
    EXPECT_EQ(QImage(savedPath).size(), QSize(90, 60));
    saveLightAndDarkScreenshots(qvWindow(), QStringLiteral("e2e-photo-strip-and-drawing"));

    const QString id = record->documentID();
    QVDocumentController::shared().closeAllDocuments();
    drain();
    app()->delegate()->openDatabaseDoc(sampleURL(), {}, {});
    drain();
    document = QVDocumentController::shared().documentForURL(sampleURL());
    ASSERT_TRUE(document);
    auto reopened = fromStore<QVFormEntry>(id);
    ASSERT_TRUE(reopened);
    const QVariantList shown = QVPhotoStorage::photoEntries(reopened->valueForField(fromStore<QVField>(photos->documentID())));
    ASSERT_EQ(shown.size(), 1);
    // Sizes are compared and not bytes, so the check does not depend on how the pictures were
    // encoded when stored.
    EXPECT_EQ(QImage::fromData(reopened->attachmentContent(QVPhotoStorage::entryName(shown[0]))).size(), QSize(120, 160));
    // The drawing's value is the name of its attachment. If the value were empty or the attachment
    // gone, no image would load and the size check would fail.
    const QString drawingName = reopened->valueForField(fromStore<QVField>(sketch->documentID())).toString();
    EXPECT_EQ(QImage::fromData(reopened->attachmentContent(drawingName)).size(), QSize(90, 60));
}
