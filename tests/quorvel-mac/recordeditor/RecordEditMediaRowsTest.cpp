/*
 * Tests the photo, file, audio and drawing rows of the record editor, from the user's action down
 * to what the record keeps. A test defines fields, fills and saves a record, opens an editor on it
 * and finds a row by its title. It then taps, drops or deletes, and compares the row, the stored
 * values and the attachments. Dialogs take their answers from queues in the fixture, so an answer
 * has to be enqueued before the action that asks for it. Rows are looked up again after reloads
 * and drained events, before the test goes on with them. One test covers the pure height, text and
 * file name rules and needs no editor.
 */
#include "RecordEditorFixture.h"

#include "base/AlertPresenter.h"
#include "media/PictureTaker.h"
#include "media/QVRecordAttachments.h"
#include "utilities/Utilities.h"
#include "media/SoundPlayer.h"
#include "model/QVPhotoStorage.h"
#include "recordeditor/AudioCellController.h"
#include "recordeditor/DrawCellController.h"
#include "recordeditor/FileAttachmentsViewController.h"
#include "recordeditor/FileCellController.h"
#include "media/MediaRowLogic.h"
#include "recordeditor/PhotoCellController.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QBuffer>
#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtGui/QDropEvent>
#include <QtGui/QImageWriter>
#include <QtWidgets/QApplication>

#include <cmath>
#include <tuple>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace {

// Stands in for the camera. A test sets the availability, the answer code and the picture
// beforehand, and the row under test gets them back as if a user had taken a photo.
class MediaRowsFakeCamera : public PictureTaker
{
public:
    bool isCameraAvailable() const override { return available; }
    void beginSheet(QWidget*, Completion completion) override
    {
        ++opened;
        // The completion runs inside beginSheet, before the call returns. The picture must
        // therefore be set before the camera button is tapped; one set afterwards would come too
        // late.
        completion(code, picture);
    }
    bool available = true;
    int code = 1;
    // Stays a null image until a test fills it.
    QImage picture;
    int opened = 0;
};

// A player without sound that writes what it is asked to do into a list owned by the test. A sound
// does not end by itself here: the test calls end() to choose the moment.
class MediaRowsFakeSound : public SoundPlayer
{
public:
    // The log is borrowed, not owned, so the list has to outlive the player.
    explicit MediaRowsFakeSound(QStringList* log) : m_log(log) {}
    bool play(const QByteArray& data, const QString& name) override
    {
        // The size stands in for the content: a recording of 100 bytes named memo.m4a is logged as
        // "play memo.m4a 100".
        m_log->append(QStringLiteral("play %1 %2").arg(name).arg(data.size()));
        m_underWay = true;
        return true;
    }
    // Pausing leaves m_underWay set, so a paused sound still counts as under way and can be told
    // from one that has stopped.
    void pause() override { m_log->append(QStringLiteral("pause")); }
    void resume() override { m_log->append(QStringLiteral("resume")); }
    // Stopping is neither logged nor reported as finished, so a stop leaves no trace in the list
    // the audio test compares.
    void stop() override { m_underWay = false; }
    bool isUnderWay() const override { return m_underWay; }
    QString errorText() const override { return {}; }
    void end()
    {
        // The flag is cleared before the report, so whoever is told about the end and asks
        // isUnderWay() already gets false.
        m_underWay = false;
        reportFinished();
    }

private:
    QStringList* m_log;
    bool m_underWay = false;
};

// Encodes a picture of one colour in memory. Size and colour make up its whole content, so tests
// pass different colours where they need different files and different sizes where they check
// which picture was stored.
QByteArray mediaRowsPng(QSize size, QColor colour = Qt::darkGreen)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray data;
    // The buffer writes straight into `data`, so the finished PNG can be returned without reading
    // it back.
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return data;
}

} // namespace

class RecordEditMediaRows : public RecordEditorFixture
{
protected:
    // Writes a file below the test's "files" folder and returns its URL. An existing file of that
    // name is truncated, which lets a test offer the same name with new content. The name may hold
    // path parts: "other/kept.txt" gets a subfolder, and "../run.sh" lands beside "files".
    QUrl writeFile(const QString& name, const QByteArray& data)
    {
        const QString path = QDir(temp.path()).filePath(QStringLiteral("files/") + name);
        // Creates the folder the name asks for, since opening a file for writing does not create
        // missing folders.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(data);
        // The file object closes as the function returns, so the content is flushed to disk by the
        // time the caller uses the URL.
        return QUrl::fromLocalFile(path);
    }

    // Finds a row by its field's title and hands it out as the controller type the caller expects.
    // Tests call it again after a reload to get the current controller and, through `index`, its
    // current place in the table.
    template <class Row>
    std::shared_ptr<Row> rowNamed(RecordEditViewController& editor, const QString& name, int* index = nullptr)
    {
        // The first match counts. With no row of that title the index is -1, which is also what
        // the caller's `index` receives.
        const int at = int(rowNames(editor).indexOf(name));
        if (index)
            *index = at;
        return rowAt<Row>(editor, at);
    }

    // A photo field and two file fields, one taking many files and one a single file: the
    // fields that share a record's attachments.
    std::tuple<std::shared_ptr<QVField>, std::shared_ptr<QVField>, std::shared_ptr<QVField>> sharingFields()
    {
        auto photos = field(QStringLiteral("photo"), QStringLiteral("Pictures"));
        auto many = field(QStringLiteral("file"), QStringLiteral("Papers"));
        many->setValueForKey(QStringLiteral("multiEnabled"), true);
        auto one = field(QStringLiteral("file"), QStringLiteral("Contract"));
        one->setValueForKey(QStringLiteral("multiEnabled"), false);
        // On failure the caller gets three null pointers and checks them itself. A fatal gtest
        // assertion cannot stand here because it needs a function that returns void. The photo
        // field is left out since nothing was changed on it after field() made it.
        if (!many->save() || !one->save())
            return {};
        return {photos, many, one};
    }

    // Must be declared before cameraScope: members are initialised in order of declaration, and
    // the scope is built from this pointer. Tests keep using it to change the fake's answers while
    // it is installed.
    std::shared_ptr<MediaRowsFakeCamera> camera = std::make_shared<MediaRowsFakeCamera>();
    ScopedPictureTaker cameraScope{camera};
};

// Follows four photos through one editor: three chosen files and one camera picture are stored
// during an edit that is then cancelled, sorted by name, and one of them is exported. The later
// steps build on the stored order left by the earlier ones.
TEST_F(RecordEditMediaRows, PhotosFromFilesAndCameraExportSortAndCancel)
{
    auto photos = field(QStringLiteral("photo"), QStringLiteral("Pictures"));
    settings()->setBool(true, QStringLiteral("show-edit-button"));
    auto r = record({});
    auto editor = editorFor(r);
    int index = -1;
    auto row = rowNamed<PhotoCellController>(*editor, QStringLiteral("Pictures"), &index);
    ASSERT_TRUE(row);
    // The height without photos; the same row is expected at 320 once it shows pictures.
    EXPECT_EQ(row->heightOfRow(editor->tableView(), index), 65);

    // An edit that is cancelled keeps the photos: they were stored as they came.
    editor->saveEditRecord();
    // Without a running edit the later cancelEditRecord() would prove nothing about photos
    // surviving a cancel.
    ASSERT_TRUE(editor->isEditing());
    chooser->enqueue({writeFile("one 2.png", mediaRowsPng({8, 8}, Qt::red)),
                      writeFile("one 10.png", mediaRowsPng({8, 8}, Qt::green)),
                      writeFile("three.png", mediaRowsPng({8, 8}, Qt::blue))});
    row->didTapSelectPhoto(nullptr);
    drainEvents();
    // value(0) yields a default request if no panel was opened, so the checks below fail in the
    // ordinary way instead of reading past the end of the list.
    const FileChooserRequest asked = chooser->requests().value(0);
    EXPECT_TRUE(asked.allowsMultipleSelection);
    EXPECT_EQ(asked.message, QStringLiteral("Locate Photo:"));
    EXPECT_EQ(asked.prompt, QStringLiteral("Select Photo"));
    EXPECT_TRUE(asked.allowedTypes.contains(QStringLiteral("JPEG")) && asked.allowedTypes.contains(QStringLiteral("pdf")));

    // Twice as wide as high and yellow, unlike the three chosen files. It is filled before the tap
    // because the fake answers at once.
    camera->picture = QImage(16, 8, QImage::Format_RGB32);
    camera->picture.fill(Qt::yellow);
    // The chosen photos were stored in between, so the row is fetched anew before its camera
    // button is used.
    row = rowNamed<PhotoCellController>(*editor, QStringLiteral("Pictures"), &index);
    row->didTapCamera(nullptr);
    drainEvents();
    editor->cancelEditRecord();
    drainEvents();

    // Newest first: the files came as "one 2", "one 10", "three" and then the camera picture, so
    // the list reads camera, "three", "one 10", "one 2".
    QVariantList stored = storedValues(r).value(photos->documentID()).toList();
    // Fatal on a wrong count, because the entries are read by index below.
    ASSERT_EQ(stored.size(), 4);
    const QVariantMap taken = stored[0].toMap();
    // The fake hands over a bare image without a name, so the stored name is made up by the code
    // under test. The ending is all that can be foretold.
    EXPECT_TRUE(taken.value("filename").toString().endsWith(QStringLiteral(".jpg")));
    EXPECT_EQ(taken.value("mimetype").toString(), QStringLiteral("image/jpeg"));
    // Stored without a digest; the row fills one in when it makes the picture's preview, so
    // whatever is there names the stored content.
    if (taken.contains("digest")) {
        EXPECT_EQ(taken.value("digest").toString(), r->attachmentDigest(taken.value("filename").toString()));
    }
    EXPECT_EQ(QVPhotoStorage::entryName(stored[1]), QStringLiteral("three.png"));
    EXPECT_EQ(QVPhotoStorage::entryName(stored[3]), QStringLiteral("one 2.png"));
    row = rowNamed<PhotoCellController>(*editor, QStringLiteral("Pictures"), &index);
    ASSERT_TRUE(row);
    // Having pictures is enough for the taller height, even though the edit was cancelled.
    EXPECT_EQ(row->heightOfRow(editor->tableView(), index), 320);
    ASSERT_TRUE(row->photosView());
    EXPECT_EQ(row->photosView()->mediaPreviewView()->imageItems().size(), 4);

    // Sorting orders names as a file manager does and is stored.
    row->didTapSortAscending(nullptr);
    // Read back from the stored values rather than from the view, which shows that the new order
    // was saved.
    stored = storedValues(r).value(photos->documentID()).toList();
    QStringList names;
    for (const QVariant& e : stored)
        names.append(QVPhotoStorage::entryName(e));
    // The camera picture's name is made at run time and its place in the sorted list cannot be
    // foretold, so it is taken out before comparing.
    names.removeOne(taken.value("filename").toString());
    // Numbers inside names compare by value, so 2 comes before 10. A plain text comparison would
    // put "one 10.png" first, because the character 1 sorts before 2.
    EXPECT_EQ(names, (QStringList{"one 2.png", "one 10.png", "three.png"}));

    // Export: the folder is remembered; a cancelled export leaves it alone.
    const QString target = QDir(temp.path()).filePath(QStringLiteral("out/copy.png"));
    // The chosen file may not exist yet, but its folder has to, or the export could not open it
    // for writing.
    QDir().mkpath(QFileInfo(target).absolutePath());
    chooser->enqueue({QUrl::fromLocalFile(target)});
    // The index is searched by name since the camera picture may stand before or after this one.
    // If the name were missing, the loop would stop at the list's size, which is out of range.
    int tenth = 0;
    while (tenth < stored.size() && QVPhotoStorage::entryName(stored[tenth]) != u"one 10.png")
        ++tenth;
    row->didTapExportPhoto(nullptr, tenth);
    // The panel suggests the photo's own name; the queued answer then saves it under another one,
    // "copy.png".
    EXPECT_EQ(chooser->requests().last().nameFieldStringValue, QStringLiteral("one 10.png"));
    EXPECT_EQ(chooser->requests().last().message, QStringLiteral("Choose a location to save your Photo:"));
    QFile exported(target);
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    // The export is compared byte for byte with the attachment, so a picture that was decoded and
    // encoded again could fail here even if it looked the same.
    EXPECT_EQ(exported.readAll(), r->attachmentContent(QStringLiteral("one 10.png")));
    const QString folder = QFileInfo(target).absolutePath();
    EXPECT_EQ(settings()->objectForKey(QStringLiteral("last-export-photos-folder")).toString(), folder);
    row->didTapShowInFinder(nullptr); // cancelled: nothing scripted
    // Nothing was queued for this panel, so it counts as cancelled, but its request is still
    // recorded. It starts in the folder remembered from the export, which shows that the setting
    // is read as well as written.
    EXPECT_EQ(chooser->requests().last().directoryURL, QUrl::fromLocalFile(folder));
    EXPECT_EQ(settings()->objectForKey(QStringLiteral("last-export-photos-folder")).toString(), folder);
    row->didTapExportPhoto(nullptr, 99); // out of range: no panel
    // Choosing photos, exporting and the cancelled panel make three requests; index 99 adds none.
    EXPECT_EQ(chooser->requests().size(), 3);
}

// Covers the ways in which no photo arrives: a missing file, a drop without a picture and a
// machine without a camera. The failures the user caused directly must be told, and the record
// must stay as it was.
TEST_F(RecordEditMediaRows, PhotoFailuresAreToldAndNoCameraIsNoCrash)
{
    field(QStringLiteral("photo"), QStringLiteral("Pictures"));
    auto r = record({});
    auto editor = editorFor(r);
    auto row = rowNamed<PhotoCellController>(*editor, QStringLiteral("Pictures"));
    ASSERT_TRUE(row);
    // The file was never written, so the method has to answer false and explain itself with an
    // alert attached to the editor's window.
    EXPECT_FALSE(row->savePhotoAtUrl(QUrl::fromLocalFile(temp.path() + "/missing.png")));
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests()[0].messageText, QStringLiteral("The photo could not be added."));
    EXPECT_EQ(alerts->requests()[0].sheetParent, editor->view()->window());

    // A drop without a picture is no photo; one with a picture is stored like a chosen file.
    const QUrl dropped = writeFile("dropped.png", mediaRowsPng({12, 12}));
    row->dropComplete(dropped.toLocalFile(), QImage());
    // The dropped file exists and is a valid PNG, yet the null image passed with it decides that
    // nothing is stored.
    EXPECT_TRUE(r->valueForField(row->field()).toList().isEmpty());
    row->dropComplete(dropped.toLocalFile(), QImage::fromData(mediaRowsPng({12, 12})));
    EXPECT_EQ(QVPhotoStorage::entryName(storedValues(r).value(row->field()->documentID()).toList().value(0)),
              QStringLiteral("dropped.png"));
    // Drops the message about the missing file, so the camera message read below cannot be
    // confused with it.
    alerts->clear();

    camera->available = false;
    // The table is rebuilt after the camera goes away, and the photos view found afterwards has to
    // show its camera button switched off.
    editor->reloadTable();
    drainEvents();
    row = rowNamed<PhotoCellController>(*editor, QStringLiteral("Pictures"));
    ASSERT_TRUE(row && row->photosView());
    EXPECT_FALSE(row->photosView()->cameraButton()->isEnabled());

    // The real camera layer without any camera: a message, an answer of 0, nothing added.
    // Looking for cameras starts the sound system too; test machines have no sound server.
    qvtest::ExpectWarning noSoundServer{QStringLiteral("PulseAudioService")};
    // Replaces the fake with the real camera class, so cameraAction() below runs through the real
    // code.
    ScopedPictureTaker real(std::make_shared<CameraPictureTaker>());
    // The expectations hold just where no camera is found, so on a machine that has one this part
    // is passed over.
    if (!CameraPictureTaker().isCameraAvailable()) {
        row->cameraAction();
        drainEvents();
        EXPECT_EQ(alerts->requests().last().messageText, QStringLiteral("No camera is available."));
        // The one photo is the picture dropped earlier; the camera attempt added nothing.
        EXPECT_EQ(r->valueForField(row->field()).toList().size(), 1);
    }
}

// These rules are functions of the values passed in, so a plain TEST without document, editor or
// fixture is enough.
TEST(RecordEditMediaRowLogic, HeightsAndAudioText)
{
    struct FileCase
    {
        int files, aliases;
        double height;
    };
    // An empty list and a list of one share the height of 100, three files with one alias take
    // 240, and both 5+1 and 9+3 give 300, so the expected height stops growing there. The printed
    // counts tell which case failed.
    for (const FileCase& c : QList<FileCase>{{0, 0, 100}, {1, 0, 100}, {3, 1, 240}, {5, 1, 300}, {9, 3, 300}})
        EXPECT_EQ(MediaRowLogic::fileRowHeight(true, c.files, c.aliases, 28), c.height) << c.files << "+" << c.aliases;
    // For a field that takes a single file the counts do not matter: the height passed in, 28,
    // comes back.
    EXPECT_EQ(MediaRowLogic::fileRowHeight(false, 5, 5, 28), 28);
    // Drawings and signatures differ in height just while there is a picture, 285 against 105.
    // Without one both fall back to 45.
    EXPECT_EQ(MediaRowLogic::drawRowHeight(QStringLiteral("draw"), true), 285);
    EXPECT_EQ(MediaRowLogic::drawRowHeight(QStringLiteral("signature"), true), 105);
    EXPECT_EQ(MediaRowLogic::drawRowHeight(QStringLiteral("draw"), false), 45);
    EXPECT_EQ(MediaRowLogic::drawRowHeight(QStringLiteral("signature"), false), 45);

    // Goes through both steps the way a stored value would: first the raw value is parsed, then
    // the parsed value is turned into text.
    const auto text = [](const QVariant& v) { return MediaRowLogic::audioText(MediaRowLogic::audioValue(v)); };
    // 125 seconds are two minutes and five seconds; the seconds are padded to two digits, giving
    // 2:05. The note follows after a comma.
    EXPECT_EQ(text(QVariantMap{{"filename", "a.m4a"}, {"duration", 125}, {"note", "Kitchen"}}),
              QStringLiteral("duration: 2:05, Kitchen"));
    // A note of nothing but spaces counts as no note, so no comma is left at the end.
    EXPECT_EQ(text(QVariantMap{{"filename", "a.m4a"}, {"duration", 0}, {"note", "  "}}),
              QStringLiteral("duration: 0:00"));
    // A value may also be a bare file name instead of a dictionary. It carries no duration, which
    // reads as 0:00.
    EXPECT_EQ(text(QStringLiteral("bare.m4a")), QStringLiteral("duration: 0:00"));
    EXPECT_FALSE(MediaRowLogic::audioValue(QStringLiteral("bare.m4a")).isDictionary);

    struct OpenCase
    {
        QString name, mime;
        QByteArray content;
        bool refused;
    };
    // Name and content can each cause a refusal. "run.sh" is refused although its content is a
    // plain word, and "innocent.txt" although its name and type say text, because it starts with a
    // script line. "program" has no extension and is known by its ELF header, whose seven bytes
    // are given with their length. The literal is split after \x7f because the E that follows is a
    // hex digit and would be read as part of the escape.
    for (const OpenCase& c : QList<OpenCase>{
             {"report.pdf", "application/pdf", "%PDF-1.4", false},
             {"notes.txt", "text/plain", "hello", false},
             {"run.sh", "text/plain", "echo", true},
             {"launcher.desktop", "text/plain", "[Desktop Entry]", true},
             {"tool.exe", "application/octet-stream", "MZ", true},
             {"innocent.txt", "text/plain", "#!/bin/sh\nrm -rf ~\n", true},
             {"program", "application/octet-stream", QByteArray("\x7f" "ELF\x02\x01\x01", 7), true}})
        EXPECT_EQ(MediaRowLogic::isRefusedForOpening(c.name, c.mime, c.content), c.refused) << c.name.toStdString();
    // Two steps: the folders are cut off, leaving ".bashrc", and then the leading dot goes, so the
    // result is neither a path nor a hidden file.
    EXPECT_EQ(MediaRowLogic::plainFileName(QStringLiteral("../../.bashrc")), QStringLiteral("bashrc"));
    EXPECT_EQ(MediaRowLogic::plainFileName(QStringLiteral("a\\b/c.txt")), QStringLiteral("c.txt"));
}

// Takes a list field and a single-file field of one record through attaching, dropping, replacing,
// opening and deleting. The single field's part reuses the same alert and settings state
// throughout, so its steps depend on their order.
TEST_F(RecordEditMediaRows, FilesAttachReplaceOpenSafelyAndDetach)
{
    auto many = field(QStringLiteral("file"), QStringLiteral("Papers"));
    many->setValueForKey(QStringLiteral("multiEnabled"), true);
    ASSERT_TRUE(many->save());
    auto one = field(QStringLiteral("file"), QStringLiteral("Contract"));
    one->setValueForKey(QStringLiteral("multiEnabled"), false);
    ASSERT_TRUE(one->save());
    auto r = record({});
    auto editor = editorFor(r);
    int index = -1;
    auto list = rowNamed<FileCellController>(*editor, QStringLiteral("Papers"), &index);
    ASSERT_TRUE(list && list->fileAttachmentsController());
    EXPECT_EQ(list->heightOfRow(editor->tableView(), index), 100);

    // The same name twice: one entry, refreshed.
    ASSERT_TRUE(list->copySelectedFileToAttachments(writeFile("report.pdf", "%PDF first")));
    ASSERT_TRUE(list->copySelectedFileToAttachments(writeFile("b.txt", "b")));
    ASSERT_TRUE(list->copySelectedFileToAttachments(writeFile("report.pdf", "%PDF the second, longer")));
    // Three files were attached, but "report.pdf" came twice, so two entries remain and the
    // refreshed one keeps its first place.
    QVariantList stored = storedValues(r).value(many->documentID()).toList();
    ASSERT_EQ(stored.size(), 2);
    // The length of the second text, "%PDF the second, longer", is 23 bytes. The old size would
    // mean that the content was replaced but the entry was not.
    EXPECT_EQ(stored[0].toMap().value("filesize").toLongLong(), 23);
    EXPECT_EQ(r->attachmentContent(QStringLiteral("report.pdf")), QByteArray("%PDF the second, longer"));
    // A file dropped on the list is attached the same way.
    QMimeData dropped;
    // The events below keep just a pointer to this object, so it has to live until the drop has
    // been handled.
    dropped.setUrls({writeFile("c.txt", "c")});
    auto* dropTarget = list->fileAttachmentsController()->view();
    QDragEnterEvent enterList(QPoint(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dropTarget, &enterList);
    // In a real drag Qt delivers the drop to a widget that accepted the enter, so a refused enter
    // is fatal here.
    ASSERT_TRUE(enterList.isAccepted());
    QDropEvent dropList(QPointF(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(dropTarget, &dropList);
    EXPECT_EQ(r->attachmentContent(QStringLiteral("c.txt")), QByteArray("c"));
    // Files in this folder are listed as aliases beside the attached copies. Putting one there by
    // hand gives the list a fourth row without touching the field's value.
    const QString aliases = document->attachmentsFolderPathForField(many, r);
    ASSERT_TRUE(QDir().mkpath(aliases));
    QFile alias(QDir(aliases).filePath(QStringLiteral("kept.txt")));
    ASSERT_TRUE(alias.open(QIODevice::WriteOnly));
    // Closed before the reload so that the file is complete when the list reads the folder.
    alias.close();
    editor->reloadTable();
    drainEvents();
    list = rowNamed<FileCellController>(*editor, QStringLiteral("Papers"), &index);
    // Three copies, "report.pdf", "b.txt" and "c.txt", and the alias "kept.txt" give four rows and
    // the height of 240.
    EXPECT_EQ(list->heightOfRow(editor->tableView(), index), 240);
    EXPECT_EQ(list->fileAttachmentsController()->rowCount(), 4);

    // One file: choosing another takes its place, attachment and all.
    auto single = rowNamed<FileCellController>(*editor, QStringLiteral("Contract"));
    ASSERT_TRUE(single);
    chooser->enqueue({writeFile("draft.txt", "draft")});
    single->accessoryButtonAction();
    chooser->enqueue({writeFile("signed.txt", "signed")});
    // Looked up again because attaching the first file has changed the row's value.
    single = rowNamed<FileCellController>(*editor, QStringLiteral("Contract"));
    single->accessoryButtonAction();
    stored = storedValues(r).value(one->documentID()).toList();
    // Still one entry after two choices; the checks below make sure that it is the later file and
    // that the earlier attachment has left the record too.
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(QVPhotoStorage::entryName(stored[0]), QStringLiteral("signed.txt"));
    EXPECT_FALSE(r->hasAttachment(QStringLiteral("draft.txt")));

    // Opening: a private copy under the plain name, never executable; programs refused.
    r->setAttachment(QStringLiteral("../../x/notes.txt"), QStringLiteral("text/plain"), "hello");
    r->setAttachment(QStringLiteral("../../evil.desktop"), QStringLiteral("text/plain"), "[Desktop Entry]");
    // Writes two entries into the single-file field, past the row's own replacing. viewFile() then
    // works on the first one, and the delete steps below remove them one after the other.
    r->setValue(QVariantList{QVariantMap{{"filename", "../../x/notes.txt"}}, QVariantMap{{"filename", "../../evil.desktop"}}}, one);
    ASSERT_TRUE(r->save());
    single = rowNamed<FileCellController>(*editor, QStringLiteral("Contract"));
    single->viewFile();
    ASSERT_EQ(workspace->openedURLs().size(), 1);
    const QString opened = workspace->openedURLs()[0].toLocalFile();
    // The attachment's name climbs two folders up, but the opened file carries just its last part.
    EXPECT_EQ(QFileInfo(opened).fileName(), QStringLiteral("notes.txt"));
    EXPECT_TRUE(QFileInfo(opened).absolutePath().startsWith(QDir::tempPath()));
    // The mask holds the execute bits of owner, group and others, so one of them being set is
    // enough to fail.
    EXPECT_FALSE(QFileInfo(opened).permissions() & (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther));
    QFile copy(opened);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), QByteArray("hello"));
    alerts->clear();
    single->openAttachedFile(QStringLiteral("../../evil.desktop"));
    // The count is unchanged: the refused file was not handed to the workspace at all.
    EXPECT_EQ(workspace->openedURLs().size(), 1);
    ASSERT_EQ(alerts->requests().size(), 1);
    // The message also uses the plain name, without the folders in front.
    EXPECT_EQ(alerts->requests()[0].messageText, QStringLiteral("“evil.desktop” was not opened."));

    // Delete: Cancel with the box ticked stores nothing; Delete with it detaches and stores it.
    alerts->clear();
    // The buttons are Delete and Cancel in this order, so the first button's code plus one is
    // Cancel. The `true` stands for the ticked box.
    alerts->enqueue(AlertResponse{kAlertFirstButtonReturn + 1, true, {}});
    single->deleteAction();
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests()[0].messageText, QStringLiteral("Delete File?"));
    EXPECT_EQ(alerts->requests()[0].buttons, (QStringList{"Delete", "Cancel"}));
    EXPECT_TRUE(alerts->requests()[0].showsSuppressionButton);
    // The ticked box has no effect on its own: it is kept just when the deletion is confirmed.
    EXPECT_FALSE(settings()->boolForKey(QStringLiteral("DeleteFilesAlertSuppress")));
    EXPECT_EQ(r->valueForField(one).toList().size(), 2);
    alerts->enqueue(AlertResponse{kAlertFirstButtonReturn, true, {}});
    // Deletes the first of the two entries, "notes.txt", and this time stores the ticked box.
    single->deleteAction();
    EXPECT_TRUE(settings()->boolForKey(QStringLiteral("DeleteFilesAlertSuppress")));
    stored = storedValues(r).value(one->documentID()).toList();
    // What is left is the entry for "evil.desktop"; its turn comes with the next deletion.
    ASSERT_EQ(stored.size(), 1);
    EXPECT_FALSE(r->hasAttachment(QStringLiteral("../../x/notes.txt")));
    single = rowNamed<FileCellController>(*editor, QStringLiteral("Contract"));
    single->deleteAction(); // no question any more
    // The two requests are the cancelled and the confirmed question. The third deletion adds none,
    // since the ticked box is now stored.
    EXPECT_EQ(alerts->requests().size(), 2);
    EXPECT_TRUE(storedValues(r).value(one->documentID()).toList().isEmpty());
}

// A file larger than the store can keep is refused before it is read, with the reason: the
// record keeps what it held and no entry points at content that was never stored. The sparse
// file costs no disk.
TEST_F(RecordEditMediaRows, AFileTooLargeToStoreIsRefusedWithTheReason)
{
    auto papers = field(QStringLiteral("file"), QStringLiteral("Papers"));
    papers->setValueForKey(QStringLiteral("multiEnabled"), true);
    ASSERT_TRUE(papers->save());
    auto r = record({});
    auto editor = editorFor(r);
    auto list = rowNamed<FileCellController>(*editor, QStringLiteral("Papers"));
    ASSERT_TRUE(list);
    // Gives the record something to lose, so the refusal below can be shown to leave earlier
    // content alone.
    ASSERT_TRUE(list->copySelectedFileToAttachments(writeFile("small.txt", "small")));
    const QUrl over = writeFile("over.bin", {});
    {
        QFile sparse(over.toLocalFile());
        ASSERT_TRUE(sparse.open(QIODevice::ReadWrite));
        // One byte more than 1,000,000,000. Resizing sets the length without writing that many
        // bytes. Where the file system refuses, the test is skipped rather than failed.
        if (!sparse.resize(1'000'000'001))
            GTEST_SKIP() << "the file system holds no sparse file of a gigabyte";
    }
    // Leaves exactly one request to be counted after the refusal.
    alerts->clear();
    EXPECT_FALSE(list->copySelectedFileToAttachments(over));
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests()[0].messageText, QStringLiteral("The file could not be attached."));
    const QString why = alerts->requests()[0].informativeText;
    // The text is checked up to "999" and again from "bytes" on, so the digits and separators in
    // between are left open.
    EXPECT_TRUE(why.startsWith(QStringLiteral("“over.bin” is larger than 999")) &&
                why.endsWith(QStringLiteral("bytes, more than a record can store.")))
        << why.toStdString();
    const QVariantList stored = storedValues(r).value(papers->documentID()).toList();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(QVPhotoStorage::entryName(stored[0]), QStringLiteral("small.txt"));
    // The names of the whole record are compared, not just this field's entries, so content stored
    // without an entry would show up too.
    EXPECT_EQ(r->attachmentNames(), QStringList{QStringLiteral("small.txt")});
}

// A record's attachments are shared by its fields: a file attached under a name another
// field already uses gets a free name instead of overwriting that field's content, while a
// file of a name the field itself lists still refreshes it.
TEST_F(RecordEditMediaRows, AFileNamedAsAnotherFieldsAttachmentGetsAFreeName)
{
    const auto [photos, many, one] = sharingFields();
    ASSERT_TRUE(photos && many && one);
    auto r = record({});
    // The photo takes "scan.png" before any file arrives, so both file fields have to step aside.
    r->setAttachment(QStringLiteral("scan.png"), QStringLiteral("image/png"), "the photo");
    r->setValue(QVariantList{QVariantMap{{"filename", "scan.png"}}}, photos);
    ASSERT_TRUE(r->save());
    auto editor = editorFor(r);

    struct Case
    {
        const char* row;
        const char* file;
        const char* content;
        const char* storedAs;
    };
    // The cases run in this order on one record, and the later ones depend on the earlier. With
    // "scan.png" held by the photo, Papers gets "scan-1.png"; Contract then finds both names in
    // use and gets "scan-2.png". The number goes before the extension, or at the end when there is
    // none, as in "notes-1".
    const Case cases[] = {
        {"Papers", "scan.png", "paper one", "scan-1.png"},
        {"Contract", "scan.png", "contract", "scan-2.png"},
        {"Papers", "scan-1.png", "paper one again", "scan-1.png"}, // its own: refreshed
        {"Papers", "notes", "no extension", "notes"},
        {"Contract", "notes", "taken without extension", "notes-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto row = rowNamed<FileCellController>(*editor, QString::fromLatin1(c.row));
        ASSERT_TRUE(row);
        // The same path is rewritten with new content for a repeated name, so the content checked
        // next shows which attempt was stored.
        ASSERT_TRUE(row->copySelectedFileToAttachments(writeFile(QString::fromLatin1(c.file), c.content)));
        EXPECT_EQ(r->attachmentContent(QString::fromLatin1(c.storedAs)), QByteArray(c.content));
        const auto& rowField = QString::fromLatin1(c.row) == u"Papers" ? many : one;
        QStringList listed;
        for (const QVariant& entry : storedValues(r).value(rowField->documentID()).toList())
            listed.append(QVPhotoStorage::entryName(entry));
        EXPECT_TRUE(listed.contains(QString::fromLatin1(c.storedAs))) << listed.join(", ").toStdString();
        // Checked after each case, because any one of them could have overwritten the photo.
        EXPECT_EQ(r->attachmentContent(QStringLiteral("scan.png")), QByteArray("the photo"));
    }
    // Papers was given three files, but the third refreshed its own "scan-1.png", which leaves
    // that one and "notes".
    EXPECT_EQ(storedValues(r).value(many->documentID()).toList().size(), 2);
}

// Values written before names were kept apart may have a photo and files of several fields
// name one attachment: a field letting go of it leaves the content to the fields still naming it.
TEST_F(RecordEditMediaRows, AnAttachmentAnotherFieldStillNamesKeepsItsContent)
{
    const auto [photos, many, one] = sharingFields();
    ASSERT_TRUE(photos && many && one);
    // The two ways in which a field lets go of a name: detaching it outright, or taking another
    // file in its place.
    enum class Act
    {
        DetachFromList,
        ReplaceSingle
    };
    struct Case
    {
        const char* name;
        Act act;
    };
    const Case cases[] = {
        {"a file detached from a list", Act::DetachFromList},
        {"a single file replaced", Act::ReplaceSingle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for each case, since the first case has already changed one of the three
        // fields.
        auto r = record({});
        r->setAttachment(QStringLiteral("shared.png"), QStringLiteral("image/png"), "shared");
        // One list is set on three fields, so they name the same attachment, and it serves below
        // as the expected value of the photo field.
        const QVariantList naming{QVariantMap{{"filename", "shared.png"}}};
        r->setValue(naming, photos);
        r->setValue(naming, many);
        r->setValue(naming, one);
        ASSERT_TRUE(r->save());
        auto editor = editorFor(r);
        // Either way two fields still name "shared.png": the photo and Contract after detaching
        // from Papers, the photo and Papers after the replacement in Contract.
        if (c.act == Act::DetachFromList)
            rowNamed<FileCellController>(*editor, QStringLiteral("Papers"))->detatchFile(QStringLiteral("shared.png"));
        else
            ASSERT_TRUE(rowNamed<FileCellController>(*editor, QStringLiteral("Contract"))
                            ->copySelectedFileToAttachments(writeFile("other.txt", "other")));
        EXPECT_EQ(r->valueForField(photos).toList(), naming);
        EXPECT_EQ(r->attachmentContent(QStringLiteral("shared.png")), QByteArray("shared"));
        // The rows save on their own: no change is left waiting for a later save.
        EXPECT_FALSE(r->needsSave());
    }
}

// Drives one audio row through its button and its delete question. The button's image shows the
// state to the user, and the fake's log shows what the player was told to do.
TEST_F(RecordEditMediaRows, AudioPlaysPausesResumesEndsAndDeletes)
{
    QStringList played;
    // Points at the player made last without owning it; the unique pointer returned by the factory
    // does. It stays null until a sound is first played.
    MediaRowsFakeSound* last = nullptr;
    // The address is noted before the player is handed over, so the test can end the sound later.
    // The earlier factory is kept in order to put it back.
    const auto previous = SoundPlayer::setFactory([&] {
        auto made = std::make_unique<MediaRowsFakeSound>(&played);
        last = made.get();
        return made;
    });
    auto sound = field(QStringLiteral("audio"), QStringLiteral("Memo"));
    auto r = record({});
    r->setAttachment(QStringLiteral("memo.m4a"), QStringLiteral("audio/mp4"), QByteArray(100, 'a'));
    r->setValue(QVariantMap{{"filename", "memo.m4a"}, {"duration", 125}, {"note", "Kitchen"}}, sound);
    ASSERT_TRUE(r->save());
    auto editor = editorFor(r);
    int index = -1;
    auto row = rowNamed<AudioCellController>(*editor, QStringLiteral("Memo"), &index);
    ASSERT_TRUE(row);
    auto* cell = valueCell(*editor, index);
    ASSERT_TRUE(cell && cell->textField && cell->quickLookButton);
    EXPECT_EQ(cell->textField->text(), QStringLiteral("duration: 2:05, Kitchen"));
    // Reads the button through `cell` at each call, so it reports the current image and not the
    // one from when the lambda was made.
    const auto image = [&] { return cell->quickLookButton->property("imageName").toString(); };
    EXPECT_EQ(image(), QStringLiteral("acc-play"));

    // One button does three things in turn: the first click plays, the second pauses, the third
    // resumes. Its image names what the next click will do, so a playing sound shows the pause
    // image.
    cell->quickLookButton->click();
    EXPECT_EQ(image(), QStringLiteral("acc-pause"));
    cell->quickLookButton->click();
    EXPECT_TRUE(row->isPaused());
    EXPECT_EQ(image(), QStringLiteral("acc-play"));
    cell->quickLookButton->click();
    EXPECT_EQ(image(), QStringLiteral("acc-pause"));
    ASSERT_TRUE(last);
    // Simulates the sound running out. The row has to go back to its first state, with the play
    // image and not paused.
    last->end();
    EXPECT_EQ(image(), QStringLiteral("acc-play"));
    EXPECT_FALSE(row->isPaused());
    // A single "play" shows that the third click continued the paused sound instead of starting it
    // again.
    EXPECT_EQ(played, (QStringList{"play memo.m4a 100", "pause", "resume"}));

    // Cancel first, then Delete.
    alerts->enqueue(kAlertFirstButtonReturn);
    row->deleteAction();
    // The order here is Cancel before Delete, the reverse of the file row's question, so the first
    // button's code keeps the recording and the code plus one deletes it.
    EXPECT_EQ(alerts->requests().last().buttons, (QStringList{"Cancel", "Delete"}));
    EXPECT_EQ(alerts->requests().last().messageText, QStringLiteral("Delete Audio Recording?"));
    EXPECT_TRUE(r->hasAttachment(QStringLiteral("memo.m4a")));
    alerts->enqueue(kAlertFirstButtonReturn + 1);
    row->deleteAction();
    EXPECT_FALSE(r->hasAttachment(QStringLiteral("memo.m4a")));
    // The field's key is gone from the stored values, not left behind with an empty value.
    EXPECT_FALSE(storedValues(r).contains(sound->documentID()));
    drainEvents();
    row = rowNamed<AudioCellController>(*editor, QStringLiteral("Memo"), &index);
    // The old cell pointer may not outlive the drained events, so the cell is fetched again before
    // it is read.
    cell = valueCell(*editor, index);
    ASSERT_TRUE(cell && cell->textField);
    EXPECT_FALSE(cell->quickLookButton->isEnabled());
    EXPECT_EQ(cell->textField->placeholderText(),
              QStringLiteral("Record using Quorvel on iOS, then sync to play it back here"));
    // The installed factory refers to this test's local variables, so the earlier one goes back
    // before they end.
    SoundPlayer::setFactory(previous);
}

// One field names a drawing the record holds and the other names one it lacks. Height, buttons and
// preview have to follow the picture itself, not the mere presence of a value.
TEST_F(RecordEditMediaRows, DrawingsShowAtTheirHeightAndDeleteForGood)
{
    auto drawing = field(QStringLiteral("draw"), QStringLiteral("Sketch"));
    auto signature = field(QStringLiteral("signature"), QStringLiteral("Signed"));
    auto r = record({});
    r->setAttachment(QStringLiteral("sketch.png"), QStringLiteral("image/png"), mediaRowsPng({300, 200}));
    r->setValue(QStringLiteral("sketch.png"), drawing);
    // No attachment of this name is added, so the signature has a value but no picture.
    r->setValue(QStringLiteral("missing.png"), signature);
    ASSERT_TRUE(r->save());
    auto editor = editorFor(r);
    int sketchRow = -1, signedRow = -1;
    auto sketch = rowNamed<DrawCellController>(*editor, QStringLiteral("Sketch"), &sketchRow);
    auto signedBy = rowNamed<DrawCellController>(*editor, QStringLiteral("Signed"), &signedRow);
    ASSERT_TRUE(sketch && signedBy);
    EXPECT_EQ(sketch->heightOfRow(editor->tableView(), sketchRow), 285);
    // Without content to show, the signature gets the same 45 as an empty row instead of its
    // picture height of 105.
    EXPECT_EQ(signedBy->heightOfRow(editor->tableView(), signedRow), 45);
    auto* cell = valueCell(*editor, signedRow);
    ASSERT_TRUE(cell && cell->dropImageLabel);
    EXPECT_FALSE(cell->deleteButton->isEnabled());

    QStringList previewed;
    // The previewer is shared by the editors and set through a static call. This one opens nothing
    // and just notes what it was given.
    RecordEditViewController::setPhotoPreviewer(
        [&](const QUrl&, const QByteArray& data, const QString& name, QWidget*, const std::shared_ptr<QVFormEntry>&,
            const std::shared_ptr<QVField>&) {
            // Adds 1 if the bytes decode to a picture and 0 if not, so "sketch.png:1" proves that
            // real content arrived and not just a name.
            previewed.append(name + QStringLiteral(":") + QString::number(!QImage::fromData(data).isNull()));
        });
    sketch->quickLookAction(nullptr);
    // Removed at once, because the lambda refers to the local list.
    RecordEditViewController::setPhotoPreviewer({});
    EXPECT_EQ(previewed, QStringList{"sketch.png:1"});

    alerts->enqueue(kAlertFirstButtonReturn);
    sketch->deleteAction();
    EXPECT_EQ(alerts->requests().last().messageText, QStringLiteral("Delete Drawing?"));
    EXPECT_FALSE(r->hasAttachment(QStringLiteral("sketch.png")));
    EXPECT_FALSE(storedValues(r).contains(drawing->documentID())) << "saved without the value";
    // The deletion was saved by the row itself, with nothing left to store.
    EXPECT_FALSE(r->needsSave());
    drainEvents();
    sketch = rowNamed<DrawCellController>(*editor, QStringLiteral("Sketch"), &sketchRow);
    // With the drawing gone the row shrinks from 285 to the empty height.
    EXPECT_EQ(sketch->heightOfRow(editor->tableView(), sketchRow), 45);
}

// Fills one record with a file, a recording, an empty audio field, a drawing and two photos, and
// saves screenshots of the whole editor in light and dark. A few checks make sure that the file
// row shows what it should.
TEST_F(RecordEditMediaRows, ScreensOfFileAudioDrawingAndPhotoRows)
{
    ScopedPictureTaker noCamera(std::make_shared<MediaRowsFakeCamera>());
    auto contract = field(QStringLiteral("file"), QStringLiteral("Contract"));
    contract->setValueForKey(QStringLiteral("multiEnabled"), false);
    ASSERT_TRUE(contract->save());
    auto memo = field(QStringLiteral("audio"), QStringLiteral("Memo"));
    // Gets no value, so the screenshots show an empty audio row beside a filled one.
    auto empty = field(QStringLiteral("audio"), QStringLiteral("Reminder"));
    auto sketch = field(QStringLiteral("draw"), QStringLiteral("Sketch"));
    auto photos = field(QStringLiteral("photo"), QStringLiteral("Pictures"));
    auto r = record({});
    r->setAttachment(QStringLiteral("lease agreement.pdf"), QStringLiteral("application/pdf"), "%PDF-1.4");
    r->setValue(QVariantList{QVariantMap{{"filename", "lease agreement.pdf"}, {"mimetype", "application/pdf"}}}, contract);
    r->setAttachment(QStringLiteral("memo.m4a"), QStringLiteral("audio/mp4"), QByteArray(10, 'a'));
    r->setValue(QVariantMap{{"filename", "memo.m4a"}, {"duration", 125}, {"note", "Kitchen"}}, memo);
    QImage drawn(360, 240, QImage::Format_RGB32);
    drawn.fill(Qt::white);
    // Draws a sine wave four pixels thick from x = 20 to 339. The middle line swings 60 pixels
    // around 120, so y stays between 60 and 183 and inside the 240 rows. At x = 20 the sine is
    // about 0.62, which puts the stroke at 157 to 160.
    for (int i = 20; i < 340; ++i)
        for (int t = 0; t < 4; ++t)
            drawn.setPixel(i, 120 + int(60 * std::sin(i / 30.0)) + t, qRgb(30, 60, 160));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    drawn.save(&buffer, "PNG");
    r->setAttachment(QStringLiteral("sketch.png"), QStringLiteral("image/png"), png);
    r->setValue(QStringLiteral("sketch.png"), sketch);
    ASSERT_TRUE(r->save());
    // Despite its name this holds the editor, made 620 by 760 in size; the rows are looked up from
    // it below.
    auto row = [&] {
        auto editor = editorFor(r, {620, 760});
        return editor;
    }();
    auto photoRow = rowNamed<PhotoCellController>(*row, QStringLiteral("Pictures"));
    ASSERT_TRUE(photoRow);
    // The photos are added through the row after the editor was opened, unlike the other values,
    // which were in the record before. One is wide and one is tall.
    photoRow->savePhotoAtUrl(writeFile("pear.png", mediaRowsPng({240, 160}, QColor(200, 170, 40))));
    photoRow->savePhotoAtUrl(writeFile("apple.png", mediaRowsPng({160, 200}, QColor(180, 40, 40))));
    drainEvents();
    int index = -1;
    // Called just for the index, with which the cell is fetched next.
    rowNamed<FileCellController>(*row, QStringLiteral("Contract"), &index);
    auto* file = valueCell(*row, index);
    ASSERT_TRUE(file && file->detailTextLabel);
    EXPECT_EQ(file->detailTextLabel->text(), QStringLiteral("lease agreement.pdf"));
    EXPECT_TRUE(file->deleteButton->isEnabled());
    saveLightAndDarkScreenshots(row->view(), QStringLiteral("recordeditor-media-rows"));
}

// Sends real drag events to the drawing view and the photo strip, then follows the picture to the
// stored attachment. In between, the drawing is replaced and saved to a file, so its stored name
// changes on the way.
TEST_F(RecordEditMediaRows, PicturesDroppedOnTheDrawingViewAndThePhotoStripAreStored)
{
    auto drawing = field(QStringLiteral("draw"), QStringLiteral("Sketch"));
    auto photos = field(QStringLiteral("photo"), QStringLiteral("Pictures"));
    auto r = record({});
    auto editor = editorFor(r);
    int sketchRow = -1;
    auto sketch = rowNamed<DrawCellController>(*editor, QStringLiteral("Sketch"), &sketchRow);
    ASSERT_TRUE(sketch && sketch->imageView());
    EXPECT_FALSE(sketch->imageView()->toolsView()->deleteButton()->isEnabled()) << "nothing to delete yet";

    // A picture dropped on the empty drawing view becomes the drawing, saved at once.
    const QUrl drawn = writeFile("drawn.png", mediaRowsPng({50, 30}, Qt::blue));
    // Has to outlive both events below, which refer to it without copying it.
    QMimeData file;
    file.setUrls({drawn});
    auto* view = sketch->imageView();
    const QPoint at(view->width() / 2, 5);
    QDragEnterEvent enter(at, Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(at), Qt::CopyAction, &file, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view, &drop);
    drainEvents();
    const QString name = storedValues(r).value(drawing->documentID()).toString();
    // The drawing is stored under a name of its own, not under that of the dropped file,
    // "drawn.png".
    EXPECT_EQ(name, QStringLiteral("Drawing.png"));
    // The size of 50 by 30 identifies the dropped picture, since its name no longer does.
    EXPECT_EQ(QImage::fromData(r->attachmentContent(name)).size(), QSize(50, 30));
    sketch = rowNamed<DrawCellController>(*editor, QStringLiteral("Sketch"), &sketchRow);
    EXPECT_EQ(sketch->heightOfRow(editor->tableView(), sketchRow), 285);
    ASSERT_TRUE(sketch->imageView());
    EXPECT_TRUE(sketch->imageView()->hasImage());
    EXPECT_FALSE(sketch->imageView()->showToolsInitially()) << "tools show on hover over a picture";
    // No mouse moves in the test, so the enter event is made by hand. After it the delete button
    // must be usable, unlike on the empty view at the start.
    QEnterEvent hover(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(sketch->imageView(), &hover);
    EXPECT_TRUE(sketch->imageView()->toolsView()->deleteButton()->isEnabled());
    // The picture of the strip as it ends after its fade.
    sketch->imageView()->setShowToolsInitially(true);
    saveLightAndDarkScreenshots(editor->view(), QStringLiteral("recordeditor-drawing-tools"));

    // A second picture replaces the first; the old attachment goes.
    sketch->dropComplete({}, QImage::fromData(mediaRowsPng({20, 20}, Qt::red)));
    drainEvents();
    const QString replaced = storedValues(r).value(drawing->documentID()).toString();
    // The new picture gets a different name, so the check that the old attachment is gone cannot
    // be confused by a reused one.
    EXPECT_NE(replaced, name);
    EXPECT_FALSE(r->hasAttachment(name));
    EXPECT_EQ(QImage::fromData(r->attachmentContent(replaced)).size(), QSize(20, 20));

    // Saving to a file writes the stored picture.
    const QString target = QDir(temp.path()).filePath(QStringLiteral("saved.png"));
    chooser->enqueue({QUrl::fromLocalFile(target)});
    sketch = rowNamed<DrawCellController>(*editor, QStringLiteral("Sketch"), &sketchRow);
    // Enabled by hand first, because click() does nothing on a disabled button.
    sketch->imageView()->toolsView()->showInFinderButton()->setEnabled(true);
    sketch->imageView()->toolsView()->showInFinderButton()->click();
    drainEvents();
    QFile saved(target);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), r->attachmentContent(replaced));

    // Files dropped on the photo strip are stored as photos.
    auto photoRow = rowNamed<PhotoCellController>(*editor, QStringLiteral("Pictures"));
    ASSERT_TRUE(photoRow && photoRow->photosView());
    QMimeData photoFiles;
    // A picture and a text file are dropped together: the drop as a whole is accepted, but just
    // the picture is stored.
    photoFiles.setUrls({writeFile("one.png", mediaRowsPng({30, 20}, Qt::green)),
                        writeFile("notes.txt", "not a picture")});
    auto* strip = photoRow->photosView()->mediaPreviewView();
    QDragEnterEvent stripEnter(QPoint(5, 5), Qt::CopyAction, &photoFiles, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &stripEnter);
    ASSERT_TRUE(stripEnter.isAccepted());
    QDropEvent stripDrop(QPointF(5, 5), Qt::CopyAction, &photoFiles, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &stripDrop);
    drainEvents();
    const QVariantList stored = storedValues(r).value(photos->documentID()).toList();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(QVPhotoStorage::entryName(stored[0]), QStringLiteral("one.png"));
    photoRow = rowNamed<PhotoCellController>(*editor, QStringLiteral("Pictures"));
    const QVariantList items = photoRow->photosView()->mediaPreviewView()->imageItems();
    ASSERT_EQ(items.size(), 1);
    // The dimensions are kept as text, width first, for the picture made as 30 by 20.
    EXPECT_EQ(items[0].toMap().value(QStringLiteral("dimensions")).toString(), QStringLiteral("{30, 20}"));
    // The preview is made away from the main thread and shows when it comes back.
    EXPECT_TRUE(waitFor([&] {
        // Fetched anew at each try, so the check follows the row that is in the table at that
        // moment.
        photoRow = rowNamed<PhotoCellController>(*editor, QStringLiteral("Pictures"));
        return photoRow && photoRow->photosView() &&
               !photoRow->photosView()->mediaPreviewView()->mediumViews()[0]->image().isNull();
    }));
}

// Content is written to a file named by its digest and not by an attachment name. The test shows
// that this works after the attachment has left the record, that the file is closed to other
// users, and that an encrypted database gives no such file.
TEST_F(RecordEditMediaRows, ContentFilesArePrivateOutliveTheRevisionAndRefuseEncryption)
{
    auto r = record({});
    r->setAttachment(QStringLiteral("a.bin"), QStringLiteral("application/octet-stream"), "first content");
    ASSERT_TRUE(r->save());
    // Noted while the attachment still exists; after its removal the digest is the one way left to
    // ask for the content.
    const QString digest = r->attachmentDigest(QStringLiteral("a.bin"));
    ASSERT_FALSE(digest.isEmpty());
    r->removeAttachment(QStringLiteral("a.bin"));
    // This save makes a newer state of the record without the attachment, so the content below has
    // to come from what the document still keeps.
    ASSERT_TRUE(r->save());

    QVError error;
    const auto path = QVRecordAttachments::contentFileForDigest(*document, digest, &error);
    ASSERT_TRUE(path) << error.message().toStdString();
    QFile file(*path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("first content"));
    // Neither the group nor other users may read or write the file. The owner's bits are not part
    // of the mask.
    EXPECT_EQ(QFileInfo(*path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther), 0);
    EXPECT_TRUE(path->startsWith(Utilities::temporaryDirectoryPath()));
    // A second request gives the same path.
    EXPECT_EQ(QVRecordAttachments::contentFileForDigest(*document, digest), path) << "reused";
    EXPECT_FALSE(QVRecordAttachments::contentFileForDigest(*document, QStringLiteral("sha1-AAAAAAAAAAAAAAAAAAAAAAAAAAA=")));

    document->setIsDatabaseEncrypted(true);
    // The file from the earlier calls is still on disk at this point, so the refusal must come
    // before any reuse of it.
    EXPECT_FALSE(QVRecordAttachments::contentFileForDigest(*document, digest, &error));
    EXPECT_FALSE(error.message().isEmpty());
    document->setIsDatabaseEncrypted(false);
    // The file stays after the calls that made it, so the test removes it itself.
    QFile::remove(*path);
}

namespace {

// Selects the list's rows whose names are in `names` (aliases listed by their own name).
void selectFileListRows(FileAttachmentsViewController& files, const QStringList& names)
{
    // Sets each row to selected or not, so an empty list of names clears the selection. A copy and
    // an alias of the same name are both selected.
    for (int row = 0; row < files.rowCount(); ++row)
        files.setRowSelected(row, names.contains(files.rowName(row)));
}

// Lists the rows in their order and marks aliases with "@", so a copy "kept.txt" and an alias
// "kept.txt@" can be told apart in a comparison.
QStringList fileListRowNames(FileAttachmentsViewController& files)
{
    QStringList names;
    for (int row = 0; row < files.rowCount(); ++row)
        names.append(files.rowName(row) + (files.rowIsAlias(row) ? QStringLiteral("@") : QString()));
    return names;
}

} // namespace

// A copy and two aliases compete for the name "kept.txt". Linking and deleting an alias must touch
// neither the copy in the record nor the original on disk, and a failed removal must not hold up
// the rest.
TEST_F(RecordEditMediaRows, FileListLinksAndDeletesAliasesApartFromCopies)
{
    auto papers = field(QStringLiteral("file"), QStringLiteral("Papers"));
    papers->setValueForKey(QStringLiteral("multiEnabled"), true);
    ASSERT_TRUE(papers->save());
    auto r = record({});
    auto editor = editorFor(r);
    auto row = rowNamed<FileCellController>(*editor, QStringLiteral("Papers"));
    ASSERT_TRUE(row && row->fileAttachmentsController());
    FileAttachmentsViewController& files = *row->fileAttachmentsController();

    // A copy named "kept.txt", and aliases of two different files both named so: the second
    // alias gets a name of its own instead of replacing the first.
    ASSERT_TRUE(row->copySelectedFileToAttachments(writeFile("kept.txt", "copy")));
    // A value entry a peer left for an alias of that name, beside the copy's.
    QVariantList value = storedValues(r).value(papers->documentID()).toList();
    // Same file name as the copy's entry, told apart by the alias mark alone; the deletion below
    // has to pick the right one.
    value.append(QVariantMap{{"filename", "kept.txt"}, {"isalias", true}});
    r->setValue(value, papers);
    ASSERT_TRUE(r->save());
    // Rewrites the very file that was attached above. The attachment must still read "copy" at the
    // end, which shows that the record holds its own content.
    const QUrl first = writeFile("kept.txt", "original");
    const QUrl second = writeFile("other/kept.txt", "another");
    ASSERT_TRUE(files.linkFile(first));
    ASSERT_TRUE(files.linkFile(second));
    const QDir aliases(document->attachmentsFolderPathForField(papers, r));
    // The alias file holds a bookmark, which is resolved here. It still leads to the first
    // original, so the second link has not overwritten it.
    EXPECT_EQ(Utilities::urlFromBookmark([&] {
                  QFile f(aliases.filePath(QStringLiteral("kept.txt")));
                  f.open(QIODevice::ReadOnly);
                  return f.readAll();
              }()),
              first);
    EXPECT_TRUE(aliases.exists(QStringLiteral("kept-1.txt")));
    EXPECT_EQ(storedValues(r).value(papers->documentID()).toList().size(), 2); // linking leaves the value
    // Sorted before comparing, because the order of the rows does not matter here.
    QStringList listed = fileListRowNames(files);
    listed.sort();
    EXPECT_EQ(listed, (QStringList{"kept-1.txt@", "kept.txt", "kept.txt@"}));
    files.setRowSelected(0, true);
    saveLightAndDarkScreenshots(editor->view(), QStringLiteral("recordeditor-file-list"));

    // Deleting the alias removes its file and its own value entry; the copy stays whole,
    // and the original is never touched.
    selectFileListRows(files, {});
    // Picks the row by its "@" mark. Selecting by name alone would take the copy as well.
    for (int i = 0; i < files.rowCount(); ++i)
        if (fileListRowNames(files).at(i) == u"kept.txt@")
            files.setRowSelected(i, true);
    alerts->enqueue(AlertResponse{kAlertFirstButtonReturn + 1, true, {}}); // Cancel, box ticked
    // Cancelled with the box ticked: the alias stays, and the next call still asks.
    files.deleteFile();
    EXPECT_TRUE(aliases.exists(QStringLiteral("kept.txt")));
    alerts->enqueue(AlertResponse{kAlertFirstButtonReturn, true, {}});
    files.deleteFile();
    EXPECT_EQ(alerts->messages().last(), u"Do you want to delete the selected file?");
    EXPECT_FALSE(aliases.exists(QStringLiteral("kept.txt")));
    // What was deleted is the link; the file it led to is still in its place.
    EXPECT_TRUE(QFile::exists(first.toLocalFile()));
    const QVariantList after = storedValues(r).value(papers->documentID()).toList();
    ASSERT_EQ(after.size(), 1);
    EXPECT_FALSE(after.first().toMap().value("isalias").toBool());
    EXPECT_EQ(r->attachmentContent(QStringLiteral("kept.txt")), QByteArray("copy"));

    // Once told not to ask, it no longer asks. An alias whose file is gone goes quietly; an
    // alias that cannot be removed is told and keeps its row.
    ASSERT_TRUE(QDir().mkpath(aliases.filePath(QStringLiteral("stuck/inside"))));
    // Refreshed before "kept-1.txt" is removed, so the list still shows a row whose file then
    // disappears. "stuck" is a folder with another folder inside, which removing a plain file
    // cannot get rid of.
    files.refreshFiles();
    ASSERT_TRUE(QFile::remove(aliases.filePath(QStringLiteral("kept-1.txt"))));
    const qsizetype asked = alerts->requests().size();
    selectFileListRows(files, {QStringLiteral("kept-1.txt")});
    files.deleteFile();
    // No new question, since the box was ticked in the confirmed deletion above.
    EXPECT_EQ(alerts->requests().size(), asked);
    EXPECT_EQ(fileListRowNames(files), (QStringList{"kept.txt", "stuck@"}));
    selectFileListRows(files, {QStringLiteral("stuck"), QStringLiteral("kept.txt")});
    // Both rows are removed in one call. The alias that fails is reported and keeps its row, while
    // the copy is removed all the same.
    files.moveToTrash();
    EXPECT_EQ(alerts->messages().last(), u"Error deleting alias");
    EXPECT_EQ(fileListRowNames(files), (QStringList{"stuck@"}));
    EXPECT_FALSE(r->hasAttachment(QStringLiteral("kept.txt")));
}

// Covers what leaves the list: copies saved into a folder, copies opened in other programs, and
// originals reached through an alias. An edit comes back into the record just for the copy opened
// last.
TEST_F(RecordEditMediaRows, FileListSavesBaseNamesAndWatchesOnlyTheLastOpenedCopy)
{
    auto papers = field(QStringLiteral("file"), QStringLiteral("Papers"));
    papers->setValueForKey(QStringLiteral("multiEnabled"), true);
    ASSERT_TRUE(papers->save());
    auto r = record({});
    auto editor = editorFor(r);
    auto row = rowNamed<FileCellController>(*editor, QStringLiteral("Papers"));
    ASSERT_TRUE(row && row->fileAttachmentsController());
    FileAttachmentsViewController& files = *row->fileAttachmentsController();
    ASSERT_TRUE(row->copySelectedFileToAttachments(writeFile("a.txt", "a")));
    ASSERT_TRUE(row->copySelectedFileToAttachments(writeFile("b.txt", "b")));
    ASSERT_TRUE(files.linkFile(writeFile("linked.txt", "linked")));
    // A name from a peer that climbs out of the folder.
    r->setAttachment(QStringLiteral("../../escape.txt"), QStringLiteral("text/plain"), "out");

    // Saving: base names only, inside the chosen folder; aliases are not written.
    const QString target = QDir(temp.path()).filePath(QStringLiteral("saved/deep"));
    // The folder lies two levels below the test's own, so a name climbing two levels would end up
    // right there.
    ASSERT_TRUE(QDir().mkpath(target));
    EXPECT_TRUE(files.saveCopies({QStringLiteral("../../escape.txt"), QStringLiteral("a.txt")}, target).isEmpty());
    EXPECT_TRUE(QFile::exists(QDir(target).filePath(QStringLiteral("escape.txt"))));
    // This is where "../../escape.txt" would land if its folders were followed from "saved/deep".
    EXPECT_FALSE(QFile::exists(QDir(temp.path()).filePath(QStringLiteral("escape.txt"))));
    struct SaveCase
    {
        QStringList selected;
        QString prompt;
        QStringList written;
    };
    // With nothing selected the button reads "Save File" and no file is written. With two rows
    // selected it reads "Save Files", but only "b.txt" is written, because "linked.txt" is an
    // alias.
    for (const SaveCase& c : {SaveCase{{}, "Save File", {}},
                              SaveCase{{"linked.txt", "b.txt"}, "Save Files", {"b.txt"}}}) {
        // The selection's size gives each case a folder of its own, "out-0" and "out-2", so
        // neither sees the other's files.
        const QString folder = QDir(temp.path()).filePath(QStringLiteral("out-%1").arg(c.selected.size()));
        ASSERT_TRUE(QDir().mkpath(folder));
        selectFileListRows(files, c.selected);
        chooser->enqueue({QUrl::fromLocalFile(folder)});
        files.showFile();
        EXPECT_EQ(chooser->requests().last().prompt, c.prompt);
        // The panel is for choosing a folder, as several files may go into it.
        EXPECT_FALSE(chooser->requests().last().canChooseFiles);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), c.written) << c.prompt.toStdString();
    }
    // One alias alone is shown where it is, not saved.
    selectFileListRows(files, {QStringLiteral("linked.txt")});
    // Counted beforehand, so that the check shows no panel was opened for the alias.
    const qsizetype panels = chooser->requests().size();
    files.showFile();
    EXPECT_EQ(chooser->requests().size(), panels);

    // Opening two copies watches the second only; its saved edit comes back as the copy.
    selectFileListRows(files, {QStringLiteral("a.txt"), QStringLiteral("b.txt")});
    const qsizetype handed = workspace->openedURLs().size();
    files.openFile();
    // Two more files than before, so both selected copies were handed over.
    ASSERT_EQ(workspace->openedURLs().size(), handed + 2);
    const QString opened = workspace->openedURLs().last().toLocalFile();
    // Of the two opened copies, the one handed over last is the one being watched.
    EXPECT_EQ(files.watchedFilePath(), opened);
    EXPECT_EQ(QFileInfo(opened).fileName(), u"b.txt");
    EXPECT_FALSE(QFileInfo(opened).isExecutable());
    {
        // The inner block closes the file, so the edit is completely written before events run.
        QFile edit(opened);
        ASSERT_TRUE(edit.open(QIODevice::WriteOnly | QIODevice::Truncate));
        edit.write("b, edited");
    }
    // The change is noticed through the event loop, so events are processed until the record has
    // the new text, for at most 200 rounds. The check after the loop then decides.
    for (int i = 0; i < 200 && r->attachmentContent(QStringLiteral("b.txt")) != "b, edited"; ++i)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    EXPECT_EQ(r->attachmentContent(QStringLiteral("b.txt")), QByteArray("b, edited"));
    // The other opened copy was neither watched nor edited, and its attachment is as before.
    EXPECT_EQ(r->attachmentContent(QStringLiteral("a.txt")), QByteArray("a"));

    // An alias opens its original, which is not watched; a refused program is told.
    selectFileListRows(files, {QStringLiteral("linked.txt")});
    files.openFile();
    // The URL is the original's own path and not that of a private copy.
    EXPECT_EQ(workspace->openedURLs().last(), QUrl::fromLocalFile(QDir(temp.path()).filePath("files/linked.txt")));
    // Opening an original does not end the watch on "b.txt".
    EXPECT_EQ(files.watchedFilePath(), opened);
    // The file is written beside the "files" folder, but it is attached as "run.sh", under which
    // it is selected next.
    ASSERT_TRUE(row->copySelectedFileToAttachments(writeFile("../run.sh", "#!/bin/sh\n")));
    selectFileListRows(files, {QStringLiteral("run.sh")});
    files.openFile();
    EXPECT_TRUE(alerts->messages().last().contains(u"was not opened"));
}
