// The browser's info pane: what it shows of a package or folder, renaming, and icons.
#include "AppFixture.h"
#include "DarkPalette.h"

#include "base/QVAppNotifications.h"
#include "base/QVDatabaseDocument.h"
#include "browser/DatabasesListModel.h"
#include "browser/DocumentInfoViewController.h"
#include "foundation/NotificationCenter.h"
#include "foundation/PropertyList.h"
#include "widgets/QVDoubleClickImageView.h"

#include <QtGui/QImage>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

namespace {

// Runs the browser's info pane against packages and folders on disk, and checks both what it shows
// and what it changes there. setFileURL() fills the pane, and changeFileName() is a toggle: the
// first call starts renaming, the second ends it and applies the typed name. After a successful
// rename the pane follows the item to its new URL, so later actions start from there. Alerts and
// file choices go through recorders of the fixture, which lets a test tell a silent refusal from a
// reported one.
class DocumentInfoPaneTest : public AppFixture
{
protected:
    static inline const QString kDocID = QStringLiteral("db-0123456789abcdef0123456789abcdef");

    // Just enough for the pane to recognise a package: the folders and a property list with the
    // identifier and the encryption flag. There is no database inside, so a test that opens its
    // document has to save a real one instead.
    QUrl makePackage(const QString& fileName, bool encrypted = false, const QString& docID = kDocID)
    {
        const QString path = docsPath(fileName);
        EXPECT_TRUE(QDir().mkpath(path + "/Attachments"));
        EXPECT_TRUE(
            qv::PropertyList::writeFile(path + "/DocumentProperties.plist",
                                        QVariantMap{{"QVDocID", docID}, {"encrypted", encrypted}},
                                        qv::PropertyList::Format::Xml));
        return QUrl::fromLocalFile(path);
    }
    QUrl makeFolder(const QString& name)
    {
        EXPECT_TRUE(QDir().mkpath(docsPath(name)));
        return QUrl::fromLocalFile(docsPath(name));
    }
    // The format follows the extension of the name, so "chosen.jpg" really is a JPEG file.
    QString makeImage(const QString& name, int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = QDir(trash.path()).filePath(name);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    // Types `name` into the pane and ends renaming, as the user does with the toggle.
    void rename(const QString& name)
    {
        // The field is filled only after the toggle is on, because outside renaming it is
        // read-only.
        pane.changeFileName();
        ASSERT_TRUE(pane.isRenaming());
        pane.filenameTextField()->setText(name);
        pane.changeFileName();
        EXPECT_FALSE(pane.isRenaming());
    }
    QImage storedIcon(const QUrl& url) { return DocumentInfoViewController::customIconForURL(url); }

    DocumentInfoViewController pane;
};

TEST_F(DocumentInfoPaneTest, ShowsAPackageAFolderAndNothing)
{
    // Without an item the pane turns to its second page, the one for no selection.
    pane.setFileURL({});
    EXPECT_EQ(pane.infoTabView()->currentIndex(), 1);

    const QUrl package = makePackage("A:B.quorvel", true);
    pane.setFileURL(package);
    EXPECT_EQ(pane.infoTabView()->currentIndex(), 0);
    // The extension is dropped, and a colon on disk is shown as a slash, as the Finder does.
    EXPECT_EQ(pane.filenameTextField()->text(), "A/B");
    EXPECT_TRUE(pane.filenameTextField()->isReadOnly());
    EXPECT_EQ(pane.documentIDTextField()->text(), kDocID);
    EXPECT_EQ(pane.encryptionStatusTextField()->text(), "Encrypted");
    EXPECT_FALSE(pane.fileSizeTextField()->text().isEmpty());
    EXPECT_FALSE(pane.dateCreatedTextField()->text().isEmpty());
    EXPECT_FALSE(pane.dateModifiedTextField()->text().isEmpty());
    EXPECT_TRUE(pane.editFilenameButton()->isEnabled());
    // The pane itself is not on screen yet, so isVisible() would be false either way.
    // isVisibleTo() tells whether the button would show along with the pane.
    EXPECT_FALSE(pane.clearIconButton()->isVisibleTo(pane.view()));
    pane.view()->resize(300, 480);
    saveLightAndDarkScreenshots(pane.view(), QStringLiteral("document-info-pane"));
    // A pane too narrow for the identifier shortens it with an ellipsis rather than cutting
    // it: the label stays inside the pane, and the whole identifier is its text and tooltip.
    pane.setFileURL(makePackage("Long.quorvel", false, QStringLiteral("db-") + QString(60, u'7')));
    QLabel* id = pane.documentIDTextField();
    // The identifier has 63 characters. If the label asked for its full width, this minimum would
    // be at least as wide as the text.
    const int narrow = pane.view()->minimumSizeHint().width();
    EXPECT_LT(narrow, id->fontMetrics().horizontalAdvance(id->text()))
        << "a long identifier widens the pane";
    pane.view()->resize(narrow, 480);
    pane.view()->show();
    // The labels get their final geometry only once the pane is shown and its events have run, so
    // the positions below would be stale without this.
    QCoreApplication::processEvents();
    EXPECT_EQ(id->text(), QStringLiteral("db-") + QString(60, u'7'));
    EXPECT_EQ(id->toolTip(), id->text());
    // The label's right edge in the coordinates of the pane, which must not pass the pane's width.
    EXPECT_LE(id->mapTo(pane.view(), QPoint(id->width(), 0)).x(), narrow)
        << "the label is cut by the pane";
    pane.view()->hide();

    // Nothing of the package stays on screen for a folder.
    pane.setFileURL(makeFolder("Projects"));
    EXPECT_EQ(pane.filenameTextField()->text(), "Projects");
    EXPECT_TRUE(pane.documentIDTextField()->text().isEmpty());
    EXPECT_TRUE(pane.encryptionStatusTextField()->text().isEmpty());
}

TEST_F(DocumentInfoPaneTest, RenamingFollowsTheNameRules)
{
    // A slash is stored as a colon, and a package gets its extension whether or not it was typed.
    // A blank name puts the old one back without a word. Names that start with a dot, a plain
    // folder taking the package extension, and names already in use are refused with an alert.
    // "Taken" collides because it becomes "Taken.quorvel".
    const struct
    {
        const char* start;
        bool package;
        const char* typed;
        const char* result; // on disk; empty when refused
        bool alert;
    } cases[] = {
        {"A:B.quorvel", true, "C/D", "C:D.quorvel", false},
        {"One.quorvel", true, "Two.quorvel", "Two.quorvel", false},
        {"One.quorvel", true, "Two", "Two.quorvel", false},
        {"Box", false, "Box.v2", "Box.v2", false},
        {"One.quorvel", true, "   ", "", false},
        {"One.quorvel", true, ".hidden", "", true},
        {"Box", false, "..", "", true},
        {"Box", false, ".", "", true},
        {"Box", false, "Box.quorvel", "", true},
        {"One.quorvel", true, "Taken", "", true},
        {"Box", false, "Empty", "", true}, // an empty folder is never replaced
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Successful cases move items, so the folder is built anew for each case and no name is
        // left over from the one before.
        QDir(docsPath()).removeRecursively();
        QDir().mkpath(docsPath());
        makePackage("Taken.quorvel");
        // A POSIX rename replaces an empty folder without an error, so this collision does not
        // show up as a failed rename.
        makeFolder("Empty");
        const QUrl start = c.package ? makePackage(c.start) : makeFolder(c.start);
        alerts->clear();
        pane.setFileURL(start);
        // Kept for the refused cases, where the field has to return to this text rather than keep
        // what was typed.
        const QString shown = pane.filenameTextField()->text();
        rename(c.typed);
        EXPECT_EQ(alerts->requests().size(), c.alert ? 1 : 0);
        // Refused: the item is still at its old path and the pane still points at it.
        if (QString(c.result).isEmpty()) {
            EXPECT_TRUE(QFileInfo::exists(start.toLocalFile()));
            EXPECT_EQ(pane.filenameTextField()->text(), shown);
            EXPECT_EQ(pane.fileURL(), start);
        } else {
            // Renamed: the old path must be gone, so a copy would not pass.
            EXPECT_FALSE(QFileInfo::exists(start.toLocalFile()));
            EXPECT_TRUE(QFileInfo(docsPath(c.result)).isDir());
            EXPECT_EQ(pane.fileURL(), QUrl::fromLocalFile(docsPath(c.result)));
        }
    }
}

TEST_F(DocumentInfoPaneTest, ASecondRenameStartsFromTheNewName)
{
    const QUrl start = makePackage("First.quorvel");
    int renamed = 0;
    const QObject observer;
    // Counts the announcements, which other parts of the program depend on to follow a renamed
    // document.
    qv::NotificationCenter::defaultCenter().addObserver(
        &observer, QVAppNotifications::databaseDocumentRenamed, nullptr,
        [&](const qv::Notification&) { ++renamed; });
    pane.setFileURL(start);
    // The list listing its folder again hands the same item: typing goes on.
    pane.changeFileName();
    pane.filenameTextField()->setText("Half typed");
    pane.setFileURL(start);
    EXPECT_TRUE(pane.isRenaming());
    EXPECT_EQ(pane.filenameTextField()->text(), "Half typed");
    // A different item ends renaming and drops the text. Coming back shows "First", so "Half
    // typed" was not applied on the way out.
    pane.setFileURL(QUrl::fromLocalFile(docsPath()));
    EXPECT_FALSE(pane.isRenaming());
    pane.setFileURL(start);
    EXPECT_EQ(pane.filenameTextField()->text(), "First");

    rename("Second");
    // Works only if the pane moved on to "Second.quorvel"; starting from the first URL again, it
    // would find nothing to rename.
    rename("Third");
    EXPECT_TRUE(QFileInfo(docsPath("Third.quorvel")).isDir());
    EXPECT_FALSE(QFileInfo::exists(docsPath("Second.quorvel")));
    EXPECT_EQ(pane.filenameTextField()->text(), "Third");
    // One for each completed rename, none for the one that was given up.
    EXPECT_EQ(renamed, 2);
    EXPECT_TRUE(alerts->requests().isEmpty());
    qv::NotificationCenter::defaultCenter().removeObserver(&observer);
}

TEST_F(DocumentInfoPaneTest, ADocumentOpenedSinceTheSelectionIsNotRenamed)
{
    // A real saved document, since the test opens it later.
    auto fresh = QVDatabaseDocument::initWithFileURL(QUrl::fromLocalFile(docsPath("Busy.quorvel")));
    ASSERT_TRUE(fresh);
    QVError error;
    fresh->saveToURL(QUrl::fromLocalFile(docsPath("Busy.quorvel")),
                     [&](const QVError& e) { error = e; });
    ASSERT_FALSE(error.isSet());
    fresh->close();
    const QUrl url = QUrl::fromLocalFile(docsPath("Busy.quorvel"));
    pane.setFileURL(url);
    // The document is closed at this point, so the pane allows renaming to start.
    ASSERT_TRUE(pane.editFilenameButton()->isEnabled());
    pane.changeFileName();
    pane.filenameTextField()->setText("Renamed");

    auto opened = QVDocumentController::shared().makeDocWithContentsOfURL(
        url, QVDatabaseDocument::documentType, &error);
    ASSERT_TRUE(opened);
    // Now it counts as open while the name is being typed, so the answer the pane got at selection
    // is out of date.
    QVDocumentController::shared().addDocument(opened);
    // Whether the document is open has to be asked again here. Moving the package now would take
    // the files away from under an open database.
    pane.changeFileName();
    EXPECT_TRUE(QFileInfo(url.toLocalFile()).isDir());
    EXPECT_FALSE(QFileInfo::exists(docsPath("Renamed.quorvel")));
    EXPECT_EQ(pane.filenameTextField()->text(), "Busy");
    EXPECT_EQ(alerts->requests().size(), 1);
    // The refusal also brings the toggle up to date, without a new selection.
    EXPECT_FALSE(pane.editFilenameButton()->isEnabled());

    // Filled while open: the toggle is off from the start.
    pane.setFileURL(url);
    EXPECT_FALSE(pane.editFilenameButton()->isEnabled());
}

TEST_F(DocumentInfoPaneTest, DroppedAndChosenIconsAreSquaresOfBoundedSize)
{
    const QUrl package = makePackage("Icons.quorvel");
    pane.setFileURL(package);
    int changed = 0;
    QObject::connect(&pane, &DocumentInfoViewController::iconChanged, [&] { ++changed; });

    // The side is the longer edge, limited to 1024: 2000 by 3000 gives 1024, and 300 by 200 stays
    // at 300 because small pictures are not enlarged.
    const struct
    {
        int width, height, side;
    } drops[] = {{2000, 3000, 1024}, {3000, 500, 1024}, {300, 200, 300}};
    for (const auto& d : drops) {
        pane.dropIconAction(QUrl::fromLocalFile(makeImage("drop.png", d.width, d.height)));
        const QImage icon = storedIcon(package);
        EXPECT_EQ(icon.size(), QSize(d.side, d.side)) << d.width << "x" << d.height;
    }
    EXPECT_EQ(changed, 3);
    // The icon is kept inside the package, and the leading dot hides it from ordinary listings.
    EXPECT_TRUE(QFileInfo(package.toLocalFile() + "/.quorvel-icon.png").isHidden());

    // A file that is no picture changes nothing.
    QFile junk(QDir(trash.path()).filePath("junk.png"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not an image");
    junk.close();
    pane.dropIconAction(QUrl::fromLocalFile(junk.fileName()));
    // Still the icon of the last good drop, 300 by 200 made square.
    EXPECT_EQ(storedIcon(package).size(), QSize(300, 300));
    EXPECT_EQ(alerts->requests().size(), 1);

    // Choosing goes through the open panel with the picture types.
    chooser->enqueue({QUrl::fromLocalFile(makeImage("chosen.jpg", 640, 480))});
    pane.chooseIconAction();
    ASSERT_EQ(chooser->requests().size(), 1);
    const FileChooserRequest request = chooser->requests().constFirst();
    EXPECT_EQ(request.message, "Locate Icon:");
    EXPECT_EQ(request.prompt, "Select Icon");
    EXPECT_EQ(request.allowedTypes, QStringList({"png", "PNG", "tiff", "tif", "TIFF", "TIF", "jpg",
                                                 "jpeg", "JPG", "JPEG"}));
    EXPECT_FALSE(request.allowsMultipleSelection);
    // A chosen picture is stored at 128, where a drop of 640 by 480 would have kept a side of 640.
    EXPECT_EQ(storedIcon(package).size(), QSize(128, 128));
    // The list shows the chosen icon before the theme's.
    EXPECT_EQ(DatabasesListModel::iconForItem(package.toLocalFile())
                  .pixmap(128)
                  .toImage()
                  .pixelColor(64, 64),
              storedIcon(package).pixelColor(64, 64));

    pane.changeFileName(); // renaming shows the clear-icon button
    EXPECT_TRUE(pane.clearIconButton()->isVisibleTo(pane.view()));
    pane.view()->resize(300, 480);
    saveLightAndDarkScreenshots(pane.view(), QStringLiteral("document-info-pane-renaming"));
    // Ends renaming with the name untouched. The package's own name must not count as a collision
    // or move it.
    pane.changeFileName();
    EXPECT_TRUE(QFileInfo(package.toLocalFile()).isDir());

    // Clearing deletes the file as well, so the old icon cannot come back at the next selection.
    pane.clearIcon();
    EXPECT_TRUE(storedIcon(package).isNull());
    EXPECT_FALSE(QFileInfo::exists(package.toLocalFile() + "/.quorvel-icon.png"));
}

} // namespace
