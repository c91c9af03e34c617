#include "ShippedAppFixture.h"

#include "media/PictureTaker.h"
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
#include <QtWidgets/QAbstractButton>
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
    auto factory = document->modelFactory();
    const auto addField = [&](const QString& type, const QString& name) {
        auto field = factory->newModel<QVField>();
        field->setFieldType(type);
        field->setName(name);
        field->setForm(contacts);
        field->setSortOrder(double(contacts->fields().size()));
        contacts->addField(field);
        EXPECT_TRUE(field->save());
        return field;
    };
    auto photos = addField(QStringLiteral("photo"), QStringLiteral("Portrait"));
    auto papers = addField(QStringLiteral("file"), QStringLiteral("Contract"));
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
    QImage drawn(60, 40, QImage::Format_RGB32);
    drawn.fill(Qt::white);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    drawn.save(&buffer, "PNG");
    record->setAttachment(QStringLiteral("sketch.png"), QStringLiteral("image/png"), png);
    record->setValue(QStringLiteral("sketch.png"), sketch);
    ASSERT_TRUE(record->save());
    editor->reloadTable();
    drain();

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
    ASSERT_TRUE(std::dynamic_pointer_cast<PhotoCellController>(editor->rowControllers().value(rowOf("Portrait"))))
        << "the shipped editor has photo rows";

    QTemporaryDir files;
    const auto write = [&](const QString& name, const QByteArray& data) {
        QFile out(files.filePath(name));
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(data);
        return QUrl::fromLocalFile(out.fileName());
    };
    QImage picture(30, 20, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QByteArray jpeg;
    QBuffer jpegBuffer(&jpeg);
    jpegBuffer.open(QIODevice::WriteOnly);
    picture.save(&jpegBuffer, "JPEG");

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
    chooser->enqueue({write(QStringLiteral("lease.txt"), "signed lease")});
    fileCell->showTextButton->click();
    drain();
    fileCell = cellOf("Contract");
    ASSERT_TRUE(fileCell && fileCell->fileButton);
    fileCell->fileButton->click();
    ASSERT_EQ(urls->openedURLs().size(), 1);
    EXPECT_TRUE(urls->openedURLs()[0].toLocalFile().endsWith(QStringLiteral("/lease.txt")));
    auto* drawCell = cellOf("Sketch");
    ASSERT_TRUE(drawCell && drawCell->deleteButton && drawCell->deleteButton->isEnabled());
    alerts->enqueue(kAlertFirstButtonReturn);
    drawCell->deleteButton->click();
    drain();
    editor->cancelEditRecord();
    drain();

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
    EXPECT_EQ(QVPhotoStorage::entryName(shown[0]), QStringLiteral("face.jpg"));
    EXPECT_EQ(reopened->attachmentContent(QStringLiteral("face.jpg")), jpeg);
    const QVariantList attached = reopened->valueForField(fromStore<QVField>(papers->documentID())).toList();
    ASSERT_EQ(attached.size(), 1);
    EXPECT_EQ(reopened->attachmentContent(QStringLiteral("lease.txt")), QByteArray("signed lease"));
    EXPECT_FALSE(reopened->hasAttachment(QStringLiteral("sketch.png")));
    EXPECT_FALSE(reopened->valueForField(fromStore<QVField>(sketch->documentID())).isValid() &&
                 !reopened->valueForField(fromStore<QVField>(sketch->documentID())).toString().isEmpty());
}
