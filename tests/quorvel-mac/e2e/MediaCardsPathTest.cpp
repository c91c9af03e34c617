/*
 * Puts two photos and two text files on one contact, switches the photo field to detail cards and
 * the file list to largest first, then closes and reopens the document to see that both choices
 * held. The first half works on rows looked up through the record editor. After the reopening, the
 * document, editor, photo view and file list are all fetched again, since the earlier pointers
 * belong to the closed document. The lookup lambdas capture the editor variable by reference, so
 * they follow its new value without being rebuilt.
 */
#include "ShippedAppFixture.h"

#include "media/PhotoDetailsCollectionCell.h"
#include "media/PhotoPreviewWindowController.h"
#include "recordeditor/FileAttachmentsViewController.h"
#include "recordeditor/FileCellController.h"
#include "recordeditor/QVPhotosCellView.h"
#include "recordeditor/RecordEditViewController.h"
#include "widgets/QVTableCellView.h"

#include <QtCore/QBuffer>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QToolButton>

// A person shows a record's photos as cards, looks at one of them larger from its card, sorts
// the record's files by size, and finds both choices again after the document is reopened.
TEST_F(ShippedAppFixture, PhotoCardsAndTheFileListSortAreKeptAcrossReopening)
{
    qvtest::ExpectWarning noSoundServer{QStringLiteral("PulseAudioService")};
    ASSERT_TRUE(openSample());
    auto contacts = fromStore<QVForm>(sample.contactsID);
    ASSERT_TRUE(contacts);
    const auto addField = [&](const QString& type, const QString& name) {
        return addSavedField(contacts, type, name);
    };
    auto photos = addField(QStringLiteral("photo"), QStringLiteral("Portrait"));
    auto papers = addField(QStringLiteral("file"), QStringLiteral("Papers"));
    // The flag is set after addSavedField has returned, so the field needs a save of its own.
    papers->setValueForKey(QStringLiteral("multiEnabled"), true);
    ASSERT_TRUE(papers->save());
    // Contacts is left and chosen again so that its selection happens after the two fields were
    // added.
    choose(sample.projectsID);
    choose(sample.contactsID);
    auto* editor = RecordEditViewController::editorForWindow(window());
    ASSERT_TRUE(editor);
    auto record = editor->selectedRecord();
    ASSERT_TRUE(record);
    // Each photo is an attachment plus an entry naming it. The entries keep this order, so
    // front.png is index 0 and side.png index 1 when the cards are checked.
    QVariantList shots;
    for (const QString& name : {QStringLiteral("front.png"), QStringLiteral("side.png")}) {
        QImage picture(90, 60, QImage::Format_RGB32);
        picture.fill(name.startsWith(u'f') ? Qt::red : Qt::blue);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        record->setAttachment(name, QStringLiteral("image/png"), png);
        shots << QVariantMap{{"filename", name}};
    }
    record->setValue(shots, photos);
    // The two files are stored big first, but by name avery.txt leads. The order shown later
    // therefore tells a sorted list from one that merely follows the stored value.
    record->setAttachment(QStringLiteral("big.txt"), QStringLiteral("text/plain"), QByteArray(900, 'b'));
    record->setAttachment(QStringLiteral("avery.txt"), QStringLiteral("text/plain"), QByteArray(10, 'a'));
    record->setValue(QVariantList{QVariantMap{{"filename", "big.txt"}, {"mimetype", "text/plain"}, {"filesize", 900}, {"isalias", false}},
                                  QVariantMap{{"filename", "avery.txt"}, {"mimetype", "text/plain"}, {"filesize", 10}, {"isalias", false}}},
                     papers);
    ASSERT_TRUE(record->save());
    // The record was changed directly and not through the editor, so the rows are rebuilt by hand.
    editor->reloadTable();
    drain();

    const auto rowOf = [&](const QString& name) {
        const auto rows = editor->rowControllers();
        for (int i = 0; i < rows.size(); ++i)
            if (rows[i]->field() && rows[i]->field()->name() == name)
                return i;
        return -1;
    };
    const auto photosView = [&] {
        auto* cell = qobject_cast<QVTableCellView*>(editor->cellWidget(rowOf("Portrait"), 1));
        return cell ? qobject_cast<QVPhotosCellView*>(cell->photoView.data()) : nullptr;
    };
    // When rowOf finds no row it gives -1, for which value() returns an empty pointer, so a
    // missing row ends as null here and fails the caller's assertion.
    const auto fileList = [&] {
        auto row = std::dynamic_pointer_cast<FileCellController>(editor->rowControllers().value(rowOf("Papers")));
        return row ? row->fileAttachmentsController() : nullptr;
    };

    auto* view = photosView();
    ASSERT_TRUE(view);
    ASSERT_FALSE(view->showsDetails());
    view->detailsButton()->click();
    drain();
    ASSERT_EQ(view->detailsCells().size(), 2);
    // The card's Quick Look tool shows that photo larger.
    QStringList previewed;
    RecordEditViewController::setPhotoPreviewer([&](const QUrl&, const QByteArray&, const QString& name, QWidget* from,
                                                    const std::shared_ptr<QVFormEntry>&, const std::shared_ptr<QVField>&) {
        previewed << name + QStringLiteral(" from ") + (from ? from->objectName() : QString());
    });
    view->detailsCells()[1]->quickLookButton()->click();
    RecordEditViewController::setPhotoPreviewer(&PhotoPreviewWindowController::previewFromCell);
    EXPECT_EQ(previewed, QStringList{QStringLiteral("side.png from PhotoItem")});

    auto* files = fileList();
    ASSERT_TRUE(files);
    ASSERT_EQ(files->rowCount(), 2);
    EXPECT_EQ(files->rowName(0), QStringLiteral("avery.txt"));
    // Size, then again for largest first.
    emit files->tableView()->horizontalHeader()->sectionClicked(3);
    emit files->tableView()->horizontalHeader()->sectionClicked(3);
    // After one click the order would be 10 bytes, then 900, with avery.txt still on top. Seeing
    // big.txt first shows that the second click reversed it.
    EXPECT_EQ(files->rowName(0), QStringLiteral("big.txt"));

    QVDocumentController::shared().closeAllDocuments();
    drain();
    app()->delegate()->openDatabaseDoc(sampleURL(), {}, {});
    drain();
    document = QVDocumentController::shared().documentForURL(sampleURL());
    ASSERT_TRUE(document);
    choose(sample.projectsID);
    choose(sample.contactsID);
    editor = RecordEditViewController::editorForWindow(window());
    ASSERT_TRUE(editor);
    drain();
    view = photosView();
    ASSERT_TRUE(view);
    // Nothing has been clicked since the reopening, so the cards and the sort order below can only
    // come from what was kept.
    EXPECT_TRUE(view->showsDetails());
    EXPECT_EQ(view->detailsCells().size(), 2);
    files = fileList();
    ASSERT_TRUE(files);
    EXPECT_EQ(files->sortKey(), QStringLiteral("filesize"));
    EXPECT_FALSE(files->sortAscending());
    ASSERT_EQ(files->rowCount(), 2);
    EXPECT_EQ(files->rowName(0), QStringLiteral("big.txt"));
}
