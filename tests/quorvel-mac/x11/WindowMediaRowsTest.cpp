// The main window and the photos on the real display: the sidebar's badges count what the
// forms hold, showing photos in every view that shows them leaves the records as stored, the
// photo windows open inside the screen, and a deleted photo leaves no cached picture behind.
#include "RealDisplayFixture.h"
#include "WindowManagerFrames.h"

#include "grid/SGTableGrid.h"
#include "layout/CanvasTransform.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutViewController.h"
#include "mainwindow/MainWindowCommands.h"
#include "mainwindow/sidebar/SourceListModel.h"
#include "mainwindow/sidebar/SourceListViewController.h"
#include "base/QVDatabaseDocument.h"
#include "media/PhotoPreviewWindowController.h"
#include "media/QVMediaPreviewView.h"
#include "media/QVMediaViewController.h"
#include "media/QVMediaWindowController.h"
#include "model/QVLayoutItem.h"
#include "printing/PrintAccessoryViewController.h"
#include "printing/QVPrintPanel.h"
#include "recordeditor/QVPhotosCellView.h"
#include "recordlist/FormEntryListViewController.h"
#include "recordlist/FormEntrySingleColumnViewController.h"
#include "widgets/QVBatchedTableView.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QDir>
#include <QtCore/QProcess>
#include <QtCore/QtEndian>
#include <QtCore/QTemporaryDir>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

namespace {

// The average colour of `rect` (the whole picture when empty) of `image`.
QColor averageColour(const QImage& image, QRect rect = {})
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    rect = rect.isEmpty() ? rgb.rect() : rect.intersected(rgb.rect());
    qint64 r = 0, g = 0, b = 0, n = 0;
    const int step = std::max(1, std::max(rect.width(), rect.height()) / 64);
    for (int y = rect.top(); y <= rect.bottom(); y += step)
        for (int x = rect.left(); x <= rect.right(); x += step) {
            const QRgb p = rgb.pixel(x, y);
            r += qRed(p), g += qGreen(p), b += qBlue(p), ++n;
        }
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

bool nearColour(const QColor& a, const QColor& b)
{
    return a.isValid() && std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

// A picture as it should show: its size, the colour of its top quarter and of its bottom one.
struct ShownPicture
{
    const char* name;
    QStringList drawing; // ImageMagick's arguments
    QSize shown;
    QColor top, bottom;
};

// What is wrong with `image` as a showing of `picture`: its proportions or its colours.
// A picture of a few pixels, as a grid cell draws it, keeps its proportions only roughly.
std::string pictureProblem(const QImage& image, const ShownPicture& picture, double proportionSlack = 0.08)
{
    if (image.isNull())
        return "nothing is shown";
    const double want = double(picture.shown.width()) / picture.shown.height();
    const double got = double(image.width()) / image.height();
    if (std::abs(got - want) > want * proportionSlack)
        return QStringLiteral("%1×%2 is not the proportion of %3×%4")
            .arg(image.width()).arg(image.height()).arg(picture.shown.width()).arg(picture.shown.height())
            .toStdString();
    const int h = image.height();
    const QColor top = averageColour(image, QRect(0, 0, image.width(), std::max(1, h / 4)));
    const QColor bottom = averageColour(image, QRect(0, h - std::max(1, h / 4), image.width(), std::max(1, h / 4)));
    if (!nearColour(top, picture.top) || !nearColour(bottom, picture.bottom))
        return QStringLiteral("coloured %1 over %2, not %3 over %4")
            .arg(top.name(), bottom.name(), picture.top.name(), picture.bottom.name())
            .toStdString();
    return {};
}

// The part of `cell` drawn in other colours than its background (its corner's colour).
QImage drawnPart(const QImage& cell)
{
    if (cell.isNull())
        return {};
    const QRgb background = cell.pixel(1, 1);
    QRect drawn;
    for (int y = 2; y < cell.height() - 2; ++y)
        for (int x = 2; x < cell.width() - 2; ++x)
            if (!nearColour(QColor(cell.pixel(x, y)), QColor(background)))
                drawn |= QRect(x, y, 1, 1);
    return drawn.isEmpty() ? QImage() : cell.copy(drawn);
}

// Puts a camera's orientation tag into the JPEG at `path`: its pixels are to be turned a
// quarter clockwise to be seen (orientation 6), as a phone held upright writes them.
bool tagTurnedClockwise(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray jpeg = file.readAll();
    file.close();
    // "Exif", then a little-endian TIFF header and one directory entry: 0x0112 SHORT 1 = 6.
    QByteArray exif("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 32);
    QByteArray segment("\xff\xe1", 2);
    segment.append(char((exif.size() + 2) >> 8)).append(char((exif.size() + 2) & 0xff)).append(exif);
    if (!jpeg.startsWith("\xff\xd8") || !file.open(QIODevice::WriteOnly))
        return false;
    return file.write(jpeg.left(2) + segment + jpeg.mid(2)) > 0;
}

} // namespace

class WindowMediaRows : public RealDisplayFixture
{
protected:
    QString badgeOf(const QString& formID) const
    {
        SourceListModel* model = sidebar() ? sidebar()->model() : nullptr;
        const QModelIndex index = model ? model->indexForId(formID) : QModelIndex();
        return index.isValid() ? index.data(SourceListModel::BadgeTextRole).toString() : QString();
    }

    // Every contact as the store holds it, its revision and attachments included.
    QMap<QString, QVariantMap> storedContacts() const
    {
        QMap<QString, QVariantMap> stored;
        for (const QString& id : sample.contactIDs)
            stored.insert(id, storedBody(id));
        return stored;
    }

    // The first visible top-level window named `name`, or null.
    static QWidget* shownWindowNamed(const QString& name)
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->objectName() == name)
                return w;
        return nullptr;
    }

    // A layout "Pictures" of `form` holding one photo item of `photos`, not yet stored.
    std::shared_ptr<QVFormLayout> photoItemLayout(const std::shared_ptr<QVForm>& form,
                                                  const std::shared_ptr<QVField>& photos) const
    {
        auto layout = newLayout(form, QStringLiteral("Pictures"));
        auto item = document->modelFactory()->newModel<QVLayoutItem>();
        item->setObjectType(QStringLiteral("PhotoFieldLayoutItem"));
        item->setField(photos);
        item->setName(photos->name());
        item->setBounds(QRectF(20, 20, 300, 220));
        item->setLayout(layout);
        layout->insertObject(item, 0);
        return layout;
    }

    // Clicks the shown layout's photo item at (170, 130) on its page, which takes the focus,
    // then presses Space; the media browser that opens, or null.
    QWidget* openBrowserFromPhotoItem()
    {
        LayoutDisplayView* canvas = layoutPane() ? layoutPane()->canvas() : nullptr;
        if (!canvas)
            return nullptr;
        input().click(canvas->mapToGlobal(canvas->canvasTransform().pageToWidget(QPointF(170, 130)).toPoint()));
        EXPECT_TRUE(waitFor([&] {
            const QWidget* focus = QApplication::focusWidget();
            return focus && focus->objectName() == u"layoutPhotoView";
        })) << "the click gives the photo item the focus";
        input().key(Qt::Key_Space);
        QWidget* browser = nullptr;
        EXPECT_TRUE(waitFor([&] { return (browser = shownWindowNamed(QStringLiteral("QVMediaBrowserWindow"))); }, 5000))
            << "Space opens the media window";
        input().settle(400);
        return browser;
    }

    // The record editor's photo row shown now, once its first tile shows when `withPhoto`.
    QVPhotosCellView* shownPhotoRow(bool withPhoto)
    {
        QVPhotosCellView* row = nullptr;
        waitFor([&] {
            row = nullptr;
            for (QVPhotosCellView* cell : qvWindow()->findChildren<QVPhotosCellView*>())
                if (cell->isVisible())
                    row = cell;
            return row && (!withPhoto || (row->mediaPreviewView()->mediumViews()[0] &&
                                          row->mediaPreviewView()->mediumViews()[0]->isVisible()));
        }, 5000);
        return row;
    }

    // A new photo field "Pictures" of the contacts (its photos kept at their original size,
    // "Photo Size: Original"), and Ann's record shown in the single-column list: its photo row,
    // or null.
    QVPhotosCellView* showAnnsNewPhotoRow(std::shared_ptr<QVField>* made = nullptr)
    {
        auto photos = addSavedField(fromStore<QVForm>(sample.contactsID), QStringLiteral("photo"),
                                    QStringLiteral("Pictures"));
        if (made)
            *made = photos;
        choose(sample.projectsID);
        choose(sample.contactsID);
        input().key(Qt::Key_1, Qt::ControlModifier);
        return clickListRow(sample.contactIDs[0]) ? shownPhotoRow(false) : nullptr;
    }

    // A picture made by ImageMagick: `arguments` draw it into `name` in the test's folder.
    QString madePicture(const QTemporaryDir& folder, const char* name, const QStringList& arguments)
    {
        const QString path = folder.filePath(QString::fromLatin1(name));
        EXPECT_EQ(QProcess::execute(QStringLiteral("convert"), arguments + QStringList{path}), 0) << name;
        return path;
    }

    // Waits until the window manager has drawn the frame of `top` and keeps it where it is; the
    // frame, read from the X server.
    static QRect settledFrame(const QWidget* top)
    {
        QRect frame;
        waitFor([&] {
            const QRect now = WindowManagerFrames::frameOf(top);
            const bool settled = !now.isEmpty() && now == frame;
            frame = now;
            input().settle(100);
            return settled;
        }, 5000);
        return frame;
    }

    // What keeps `top` from lying whole in the screen's free area, as the window manager drew it.
    static std::string frameProblem(const QWidget* top)
    {
        const QRect frame = settledFrame(top);
        const QRect area = WindowManagerFrames::workArea();
        if (!frame.isEmpty() && area.contains(frame))
            return {};
        return QStringLiteral("the frame %1 lies beyond the free area %2")
            .arg(WindowManagerFrames::describe(frame), WindowManagerFrames::describe(area))
            .toStdString();
    }

    // The whole screen as a PNG named `name` in QV_SCREENSHOT_DIR, when that is set.
    static void shootScreen(const QString& name)
    {
        if (qEnvironmentVariableIsSet("QV_SCREENSHOT_DIR"))
            QProcess::execute(QStringLiteral("import"),
                              {"-window", "root", qEnvironmentVariable("QV_SCREENSHOT_DIR") + u'/' + name});
    }

    // Clicks the row of `recordID` in the single-column list.
    bool clickListRow(const QString& recordID)
    {
        auto* single = dynamic_cast<FormEntrySingleColumnViewController*>(list());
        QVBatchedTableView* table = single ? single->aTableView() : nullptr;
        if (!table || !waitFor([&] { return table->model() && table->model()->rowCount() > 1; }))
            return false;
        const auto& rows = single->sortedFormEntries();
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (rows[i].isRecord() && rows[i].text == recordID) {
                const QModelIndex index = table->model()->index(int(i), 0);
                table->scrollTo(index);
                input().click(table->viewport()->mapToGlobal(table->visualRect(index).center()));
                return waitFor([&] {
                    return selection() && selection()->selectedFormEntry() &&
                           selection()->selectedFormEntry()->documentID() == recordID;
                });
            }
        return false;
    }
};

// The badge beside a form shows how many records it holds, also when the list shows hundreds
// of them, and follows a record added and one deleted.
TEST_F(WindowMediaRows, TheSidebarBadgeCountsTheFormsRecords)
{
    ASSERT_TRUE(openSampleWindow());
    ASSERT_TRUE(addContacts(294));
    choose(sample.projectsID);
    choose(sample.contactsID);
    ASSERT_TRUE(waitFor([&] { return listedIDs().size() >= 300; }));
    input().settle(300);
    const auto listed = [&] { return QString::number(listedIDs().size()); };
    EXPECT_EQ(badgeOf(sample.contactsID), listed()) << "as listed";
    EXPECT_EQ(badgeOf(sample.projectsID), QString::number(sample.projectIDs.size()));

    input().key(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return listedIDs().size() == 301; }));
    input().settle(300);
    EXPECT_EQ(badgeOf(sample.contactsID), QStringLiteral("301")) << "after a record was added";

    QPushButton* deleteButton = list() ? list()->deleteButton() : nullptr;
    ASSERT_TRUE(deleteButton && deleteButton->isEnabled());
    alerts->enqueue(kAlertFirstButtonReturn); // "Delete"
    input().click(deleteButton);
    ASSERT_TRUE(waitFor([&] { return listedIDs().size() == 300; }));
    input().settle(300);
    EXPECT_EQ(badgeOf(sample.contactsID), QStringLiteral("300")) << "after a record was deleted";
}

// Photos whose stored entries lack their details, carry odd ones, or list a name twice, shown
// in every view that shows photos: the record editor's photo row and its preview window, the
// photo grid, and a layout's photo item and its media window. Showing writes nothing.
TEST_F(WindowMediaRows, ShowingPhotosLeavesEveryRecordAsStored)
{
    ASSERT_TRUE(openSampleWindow());
    QTemporaryDir made;
    ASSERT_TRUE(made.isValid());
    const auto picture = [&](const char* name, const QStringList& arguments) {
        const QString path = made.filePath(QString::fromLatin1(name));
        EXPECT_EQ(QProcess::execute(QStringLiteral("convert"), arguments + QStringList{path}), 0)
            << name;
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray red = picture("red.png", {"-size", "640x480", "xc:#c00000"});
    const QByteArray blue = picture("blue.jpg", {"-size", "300x200", "xc:#0000c0"});
    const QByteArray dot = picture("dot.gif", {"-size", "50x50", "xc:green"});
    ASSERT_FALSE(red.isEmpty() || blue.isEmpty() || dot.isEmpty());

    const auto contacts = fromStore<QVForm>(sample.contactsID);
    auto photos = addSavedField(contacts, QStringLiteral("photo"), QStringLiteral("Pictures"));
    const auto entry = [](QVariantMap values) { return QVariant(values); };
    auto ann = fromStore<QVFormEntry>(sample.contactIDs[0]);
    ann->setAttachment(QStringLiteral("red.png"), QStringLiteral("image/png"), red);
    ann->setAttachment(QStringLiteral("blue.jpg"), QStringLiteral("image/jpeg"), blue);
    ann->setAttachment(QStringLiteral("dot.gif"), QStringLiteral("image/gif"), dot);
    ann->setValue(
        QVariantList{
            entry({{"filename", "red.png"}}), QStringLiteral("blue.jpg"),
            entry({{"filename", "red.png"}, {"digest", "sha1-not-its-own"}}),
            entry({{"filename", "dot.gif"}, {"dimensions", "{1, 1}"}, {"mimetype", "image/jpeg"}})},
        photos);
    ASSERT_TRUE(ann->save());
    auto bea = fromStore<QVFormEntry>(sample.contactIDs[1]);
    bea->setAttachment(QStringLiteral("blue.jpg"), QStringLiteral("image/jpeg"), blue);
    bea->setValue(
        QVariantList{entry({{"filename", "blue.jpg"}}), entry({{"filename", "blue.jpg"}})}, photos);
    ASSERT_TRUE(bea->save());
    auto layout = photoItemLayout(contacts, photos);
    auto layouts = contacts->layouts();
    layouts.append(layout);
    contacts->setLayouts(layouts);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
    const QMap<QString, QVariantMap> before = storedContacts();

    // The record editor's photo row, then its preview opened by the tile's Quick Look and
    // closed.
    choose(sample.projectsID);
    choose(sample.contactsID);
    input().key(Qt::Key_1, Qt::ControlModifier);
    ASSERT_TRUE(clickListRow(sample.contactIDs[0]));
    QVPhotosCellView* row = shownPhotoRow(true);
    ASSERT_TRUE(row) << "the photo row shows Ann's photos";
    input().settle(500);
    EXPECT_EQ(row->mediaPreviewView()->imageItems().size(), 3) << "red.png once, blue.jpg, dot.gif";
    bool previewed = false;
    input().clickThen(RealInput::centreOf(row->mediaPreviewView()->mediumViews()[0]), [&] {
        QMenu* menu = nullptr;
        waitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; });
        QPoint quickLook;
        for (QAction* action : menu ? menu->actions() : QList<QAction*>())
            if (stripMnemonic(action->text()) == u"Quick Look")
                quickLook = menu->mapToGlobal(menu->actionGeometry(action).center());
        if (!quickLook.isNull())
            input().click(quickLook); // the menu closes and goes
        else
            input().key(Qt::Key_Escape);
    }, Qt::RightButton);
    previewed = waitFor([&] { return shownWindowNamed(QStringLiteral("PhotoPreviewWindow")) != nullptr; });
    EXPECT_TRUE(previewed) << "the tile's Quick Look opens the preview";
    input().settle(400);
    if (previewed) {
        input().key(Qt::Key_Space);
        EXPECT_TRUE(waitFor([&] { return !shownWindowNamed(QStringLiteral("PhotoPreviewWindow")); }))
            << "Space closes the preview";
    }
    ASSERT_TRUE(clickListRow(sample.contactIDs[1]));
    input().settle(500);

    // The photo grid.
    input().key(Qt::Key_5, Qt::ControlModifier);
    input().settle(800);
    input().key(Qt::Key_1, Qt::ControlModifier);
    input().settle(300);

    // The layout's photo item, drawn in its own colours (a one-bit palette picture), and the
    // media window its double click opens.
    ASSERT_TRUE(clickContactsLayoutTab(layout));
    ASSERT_TRUE(clickListRow(sample.contactIDs[0]));
    LayoutDisplayView* canvas = layoutPane() ? layoutPane()->canvas() : nullptr;
    ASSERT_TRUE(canvas && waitFor([&] { return canvas->isVisible(); }));
    input().settle(500);
    const QPoint photoAt =
        canvas->mapToGlobal(canvas->canvasTransform().pageToWidget(QPointF(170, 130)).toPoint());
    const QColor drawn = qvWindow()
                             ->screen()
                             ->grabWindow(0, photoAt.x(), photoAt.y(), 1, 1)
                             .toImage()
                             .pixelColor(0, 0);
    EXPECT_TRUE(std::abs(drawn.red() - 0xc0) < 24 && drawn.green() < 24 && drawn.blue() < 24)
        << "the photo item draws red.png in red, not " << drawn.name().toStdString();
    // A click gives the item's live view the focus; Space opens the media window.
    if (QWidget* browser = openBrowserFromPhotoItem())
        browser->close();
    input().settle(300);

    const QMap<QString, QVariantMap> after = storedContacts();
    const auto text = [](const QVariantMap& body) {
        return QJsonDocument::fromVariant(body).toJson(QJsonDocument::Compact).toStdString();
    };
    for (const QString& id : sample.contactIDs)
        EXPECT_EQ(text(after.value(id)), text(before.value(id)))
            << "the stored record " << id.toStdString() << " changed";
}

// A photo larger than the screen, added by the photo row's Add button: its quick preview (a
// double click on its tile) keeps the photo's proportions with the whole frame, title bar and
// Share button on the screen; the media browser (a click on the tile) opens there, and opens
// there again in the place it was closed in, also from a layout's photo item.
TEST_F(WindowMediaRows, ThePhotoWindowsOpenInsideTheScreen)
{
    ASSERT_TRUE(openSampleWindow());
    QTemporaryDir made;
    ASSERT_TRUE(made.isValid());
    const QString large = madePicture(made, "Harbour.jpg", {"-size", "2000x1500", "gradient:#2060c0-#c0a040"});
    ASSERT_TRUE(QFileInfo::exists(large));
    std::shared_ptr<QVField> photos;
    QVPhotosCellView* row = showAnnsNewPhotoRow(&photos);
    ASSERT_TRUE(row);
    chooser->enqueue({QUrl::fromLocalFile(large)});
    input().click(row->addButton());
    row = shownPhotoRow(true);
    ASSERT_TRUE(row) << "the photo row shows the added photo";
    QWidget* tile = row->mediaPreviewView()->mediumViews()[0];
    input().settle(300);

    // The quick preview.
    input().doubleClick(tile);
    QWidget* preview = nullptr;
    ASSERT_TRUE(waitFor([&] { return (preview = shownWindowNamed(QStringLiteral("PhotoPreviewWindow"))); }, 5000))
        << "a double click on the tile opens the preview";
    waitFor([&] {
        const auto* current = PhotoPreviewWindowController::currentPreview();
        return current && !current->isAnimating();
    });
    expectSound(frameProblem(preview).empty(), "the preview fits the screen: " + frameProblem(preview));
    shootScreen(QStringLiteral("photo-preview.png"));
    for (const QString& problem : windowProblems(preview))
        ADD_FAILURE() << "the preview: " << problem.toStdString();
    const QSize shown = preview->size();
    EXPECT_LE(std::abs(shown.width() * 1500 - shown.height() * 2000), 2000)
        << "the preview keeps the photo's proportions: " << shown.width() << "×" << shown.height();
    input().key(Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return !shownWindowNamed(QStringLiteral("PhotoPreviewWindow")); }))
        << "Space closes the preview";

    // The media browser, opened by a click on the tile, closed, and opened again where it was.
    for (const char* time : {"first", "second"}) {
        SCOPED_TRACE(time);
        input().click(tile);
        QWidget* browser = nullptr;
        ASSERT_TRUE(waitFor([&] { return (browser = shownWindowNamed(QStringLiteral("QVMediaBrowserWindow"))); }, 5000))
            << "a click on the tile opens the media browser";
        expectSound(frameProblem(browser).empty(), std::string("the media browser fits the screen opened a ") + time +
                                                       " time: " + frameProblem(browser));
        shootScreen(QStringLiteral("media-browser-%1.png").arg(QLatin1String(time)));
        // The window manager's close key, as a person closes it.
        input().key(Qt::Key_F4, Qt::AltModifier);
        ASSERT_TRUE(waitFor([&] { return !shownWindowNamed(QStringLiteral("QVMediaBrowserWindow")); }))
            << "Alt+F4 closes the media browser";
        input().settle(300);
    }

    // A layout's photo item opens it in the same kept place: its Space opens the browser.
    ASSERT_TRUE(storeAndShowContactsLayout(photoItemLayout(fromStore<QVForm>(sample.contactsID), photos)));
    ASSERT_TRUE(clickListRow(sample.contactIDs[0]));
    input().settle(500);
    QWidget* browser = openBrowserFromPhotoItem();
    ASSERT_TRUE(browser);
    expectSound(frameProblem(browser).empty(),
                "the media browser fits the screen opened from the layout: " + frameProblem(browser));
    browser->close();
    input().settle(300);
}

// Deleting a photo in the media browser takes its cached preview and thumbnail out of the
// user's cache folder; a photo of the same content kept in the record keeps them.
TEST_F(WindowMediaRows, ADeletedPhotoLeavesNothingInTheCache)
{
    ASSERT_TRUE(openSampleWindow());
    QTemporaryDir made;
    ASSERT_TRUE(made.isValid());
    const QString lake = madePicture(made, "Lake.jpg", {"-size", "900x600", "gradient:#3070b0-#e0e0ff"});
    const QString hill = madePicture(made, "Hill.png", {"-size", "640x480", "plasma:fractal", "-seed", "7"});
    QVPhotosCellView* row = showAnnsNewPhotoRow();
    ASSERT_TRUE(row);
    const QDir cache(QVDatabaseDocument::thumbnailsFolderPath());
    const auto cached = [&] { return cache.entryList(QDir::Files | QDir::Hidden, QDir::Name); };
    const QStringList before = cached();
    // The lake twice (the second is stored as Lake-1.jpg, the same content), then the hill.
    for (const QString& path : {lake, lake, hill}) {
        const auto count = row->mediaPreviewView()->imageItems().size();
        chooser->enqueue({QUrl::fromLocalFile(path)});
        input().click(row->addButton());
        ASSERT_TRUE(waitFor([&] {
            row = shownPhotoRow(true);
            return row && row->mediaPreviewView()->imageItems().size() == count + 1;
        }, 5000)) << "the row shows the photo added";
        input().settle(300);
    }
    // The browser, opened on the newest photo (the hill), shows every photo in its strip.
    input().click(row->mediaPreviewView()->mediumViews()[0]);
    QWidget* window = nullptr;
    ASSERT_TRUE(waitFor([&] { return (window = shownWindowNamed(QStringLiteral("QVMediaBrowserWindow"))); }, 5000));
    input().settle(500);
    QStringList added = cached();
    for (const QString& name : before)
        added.removeAll(name);
    ASSERT_FALSE(added.isEmpty()) << "showing the photos cached their previews";
    auto* shownWindow = qobject_cast<QVWindow*>(window);
    auto* controller = shownWindow ? dynamic_cast<QVMediaWindowController*>(shownWindow->windowResponder()) : nullptr;
    QVMediaViewController* browser = controller ? controller->mediaViewController() : nullptr;
    ASSERT_TRUE(browser);
    const auto record = fromStore<QVFormEntry>(sample.contactIDs[0]);
    const auto digestOf = [&](const char* name) { return record->attachmentDigest(QString::fromLatin1(name)); };
    const auto cachedOf = [&](const QString& digest) {
        return cached().filter(QString(digest).replace(u'/', u'_'));
    };
    const QString hillDigest = digestOf("Hill.png");
    const QString lakeDigest = digestOf("Lake.jpg");
    ASSERT_FALSE(hillDigest.isEmpty() || lakeDigest.isEmpty());
    ASSERT_EQ(digestOf("Lake-1.jpg"), lakeDigest);
    EXPECT_FALSE(cachedOf(hillDigest).isEmpty()) << "the hill's preview is cached";
    EXPECT_FALSE(cachedOf(lakeDigest).isEmpty()) << "the lake's preview is cached";

    // Delete (the toolbar's button, confirmed): first the hill, shown first, then one lake.
    const auto deleteShown = [&] {
        alerts->enqueue(kAlertFirstButtonReturn); // "Delete"
        QWidget* button = controller->toolBar()->widgetForAction(controller->action(QStringLiteral("deletePhoto")));
        ASSERT_TRUE(button);
        input().click(button);
        input().settle(400);
    };
    deleteShown();
    ASSERT_FALSE(fromStore<QVFormEntry>(sample.contactIDs[0])->hasAttachment(QStringLiteral("Hill.png")));
    EXPECT_EQ(cachedOf(hillDigest), QStringList()) << "the deleted photo's previews are gone";
    deleteShown();
    EXPECT_EQ(fromStore<QVFormEntry>(sample.contactIDs[0])->attachmentNames().size(), 1);
    EXPECT_FALSE(cachedOf(lakeDigest).isEmpty()) << "the other lake keeps the previews of its content";
    deleteShown();
    EXPECT_TRUE(fromStore<QVFormEntry>(sample.contactIDs[0])->attachmentNames().isEmpty());
    EXPECT_EQ(cachedOf(lakeDigest), QStringList()) << "the last lake's previews are gone";
    QStringList left = cached();
    EXPECT_EQ(left, before) << "the cache holds what it held before the photos were added";
    window->close();
    input().settle(300);
}

// Photos as phones and cameras take them, up to 200 megapixels and a 30,000-pixel panorama,
// a photo turned by its orientation tag and a one-bit palette picture, each added by Add
// Photo…: each shows in the media browser, the preview window, the layout's photo item and
// the grid, and prints in the list and the details, as it looks and within bounded memory.
TEST_F(WindowMediaRows, PhotosOfAnySizeShowAndPrintEverywhere)
{
    ASSERT_TRUE(openSampleWindow());
    QTemporaryDir made;
    ASSERT_TRUE(made.isValid());
    // ImageMagick's policy here refuses pictures wider than 16,000 pixels or over 128
    // megapixels; one of the test's own lets it make the panorama and the largest photo.
    {
        QFile policy(made.filePath(QStringLiteral("policy.xml")));
        ASSERT_TRUE(policy.open(QIODevice::WriteOnly));
        policy.write("<policymap>\n"
                     "<policy domain=\"resource\" name=\"width\" value=\"64KP\"/>\n"
                     "<policy domain=\"resource\" name=\"height\" value=\"64KP\"/>\n"
                     "<policy domain=\"resource\" name=\"area\" value=\"1GP\"/>\n"
                     "<policy domain=\"resource\" name=\"disk\" value=\"4GiB\"/>\n"
                     "</policymap>\n");
    }
    const QColor orange(0xc0, 0x80, 0x30), green(0x30, 0xa0, 0x50), blue(0x20, 0x60, 0xc0), red(0xff, 0, 0);
    const QList<ShownPicture> pictures = {
        {"Phone.jpg", {"-size", "8000x6000", "xc:#c08030"}, {8000, 6000}, orange, orange},
        {"Camera.jpg", {"-size", "16330x12250", "xc:#30a050"}, {16330, 12250}, green, green},
        {"Panorama.jpg", {"-size", "30000x2000", "xc:#2060c0"}, {30000, 2000}, blue, blue},
        // Stored 400×200, blue left of red; upright it stands 200×400, blue over red.
        {"Upright.jpg", {"-size", "400x200", "xc:#ff0000", "-fill", "#2060c0", "-draw", "rectangle 0,0 199,199"},
         {200, 400}, blue, red},
        // ImageMagick writes one colour as a one-bit palette PNG.
        {"Flag.png", {"-size", "300x300", "xc:#ff0000"}, {300, 300}, red, red},
    };
    QStringList paths;
    for (const ShownPicture& p : pictures) {
        QProcess convert;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("MAGICK_CONFIGURE_PATH"), made.path());
        convert.setProcessEnvironment(environment);
        paths << made.filePath(QString::fromLatin1(p.name));
        convert.start(QStringLiteral("convert"), p.drawing + QStringList{"-quality", "80", paths.last()});
        ASSERT_TRUE(convert.waitForFinished(120000) && convert.exitCode() == 0) << p.name;
    }
    ASSERT_TRUE(tagTurnedClockwise(paths[3]));

    std::shared_ptr<QVField> photos;
    QVPhotosCellView* row = showAnnsNewPhotoRow(&photos);
    ASSERT_TRUE(row);
    const auto browserOf = [](QWidget* window) {
        auto* shown = qobject_cast<QVWindow*>(window);
        auto* controller = shown ? dynamic_cast<QVMediaWindowController*>(shown->windowResponder()) : nullptr;
        return controller ? controller->mediaViewController() : nullptr;
    };
    for (int i = 0; i < pictures.size(); ++i) {
        const ShownPicture& p = pictures[i];
        SCOPED_TRACE(p.name);
        const qint64 memoryBefore = residentKiBStartingPeak();
        // Added by Add Photo… to a record of its own.
        ASSERT_TRUE(clickListRow(sample.contactIDs[i]));
        row = shownPhotoRow(false);
        ASSERT_TRUE(row);
        chooser->enqueue({QUrl::fromLocalFile(paths[i])});
        input().click(row->addButton());
        ASSERT_TRUE(waitFor([&] {
            row = shownPhotoRow(true);
            return row && row->mediaPreviewView()->imageItems().size() == 1;
        }, 8000)) << "the photo row shows the photo added";
        EXPECT_TRUE(alerts->requests().isEmpty());
        input().settle(300);
        QWidget* tile = row->mediaPreviewView()->mediumViews()[0];

        // The media browser, opened by a click on the tile.
        input().click(tile);
        QWidget* window = nullptr;
        ASSERT_TRUE(waitFor([&] { return (window = shownWindowNamed(QStringLiteral("QVMediaBrowserWindow"))); }, 5000))
            << "a click on the tile opens the media browser";
        input().settle(400);
        QVMediaViewController* browser = browserOf(window);
        ASSERT_TRUE(browser);
        EXPECT_EQ(browser->measuredImageSize().toSize(), p.shown) << "the zoom goes by the photo's own size";
        const std::string inBrowser = pictureProblem(browser->mainImageView()->image(), p);
        EXPECT_TRUE(inBrowser.empty()) << "the browser: " << inBrowser;
        shootScreen(QStringLiteral("any-size-browser-%1.png").arg(i));
        window->close();
        ASSERT_TRUE(waitFor([&] { return !shownWindowNamed(QStringLiteral("QVMediaBrowserWindow")); }));
        input().settle(300);

        // The preview window, opened by a double click on the tile.
        input().doubleClick(tile);
        ASSERT_TRUE(waitFor([&] { return shownWindowNamed(QStringLiteral("PhotoPreviewWindow")) != nullptr; }, 5000))
            << "a double click on the tile opens the preview";
        const auto* preview = PhotoPreviewWindowController::currentPreview();
        ASSERT_TRUE(preview);
        const std::string inPreview = pictureProblem(preview->photoImage(), p);
        EXPECT_TRUE(inPreview.empty()) << "the preview: " << inPreview;
        input().settle(300);
        input().key(Qt::Key_Space);
        ASSERT_TRUE(waitFor([&] { return !shownWindowNamed(QStringLiteral("PhotoPreviewWindow")); }))
            << "Space closes the preview";
        const qint64 grown = statusKiB("VmHWM") - memoryBefore;
        EXPECT_LT(grown, 400 * 1024) << "memory follows what is shown: the peak grew by " << grown << " KiB";
    }

    // The grid's photo cells (the last column, the field added last), as drawn.
    SGTableGrid* grid = contactsGrid();
    ASSERT_TRUE(grid);
    for (int i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(pictures[i].name);
        // Its right end holds the selected row's button, not the picture.
        const QRect cell = grid->frameOfCellAtColumn(grid->numberOfColumns() - 1, rowOf(sample.contactIDs[i]))
                               .toRect()
                               .adjusted(0, 0, -20, 0);
        std::string inGrid;
        waitFor([&] {
            inGrid = pictureProblem(drawnPart(grid->grab(cell).toImage()), pictures[i], 0.3);
            return inGrid.empty();
        }, 5000);
        EXPECT_TRUE(inGrid.empty()) << "the grid: " << inGrid;
    }
    shootScreen(QStringLiteral("any-size-grid.png"));

    // Printed as the list and as details, the PDF's pictures read back by pdfimages.
    namespace C = MainWindowCommands;
    for (const bool details : {false, true}) {
        SCOPED_TRACE(details ? "the details" : "the list");
        const QString pdf = made.filePath(details ? QStringLiteral("details.pdf") : QStringLiteral("list.pdf"));
        input().key(Qt::Key_P, Qt::ControlModifier);
        QVPrintPanel* panel = nullptr;
        ASSERT_TRUE(waitFor([&] { return (panel = qvWindow()->findChild<QVPrintPanel*>()) && panel->isVisible(); }, 5000))
            << "Ctrl+P opens the print panel";
        if (details)
            panel->accessory()->setPrintDetails(true);
        else
            panel->accessory()->setPrintTable(true);
        panel->accessory()->selectPrintRecords(true);
        input().settle(300);
        chooser->enqueue({QUrl::fromLocalFile(pdf)});
        input().click(panel->findChild<QPushButton*>(QStringLiteral("saveAsPdfButton")));
        ASSERT_TRUE(waitFor([&] { return QFileInfo(pdf).size() > 0; }, 20000)) << "the PDF is written";
        input().settle(300);
        QString listed;
        ASSERT_EQ(qvtest::runProgram(QStringLiteral("pdfimages"), {"-list", pdf}, &listed), 0);
        EXPECT_FALSE(listed.contains(QStringLiteral("stencil"))) << "a picture printed as a mask:\n" << listed.toStdString();
        const QString prefix = made.filePath(details ? QStringLiteral("details-") : QStringLiteral("list-"));
        ASSERT_EQ(qvtest::runProgram(QStringLiteral("pdfimages"), {"-png", pdf, prefix}), 0);
        QList<QImage> printed;
        for (const QString& file : QDir(made.path()).entryList(QStringList{QFileInfo(prefix).fileName() + QStringLiteral("*.png")}, QDir::Files))
            printed << QImage(QDir(made.path()).filePath(file));
        for (const ShownPicture& p : pictures)
            EXPECT_TRUE(std::any_of(printed.begin(), printed.end(),
                                    [&](const QImage& image) { return pictureProblem(image, p).empty(); }))
                << p.name << " is printed as it looks, among " << printed.size() << " pictures";
    }

    // The layout's photo item draws each, and the media window its Space opens shows it.
    input().key(Qt::Key_1, Qt::ControlModifier);
    input().settle(300);
    ASSERT_TRUE(storeAndShowContactsLayout(photoItemLayout(fromStore<QVForm>(sample.contactsID), photos)));
    for (int i = 0; i < pictures.size(); ++i) {
        const ShownPicture& p = pictures[i];
        SCOPED_TRACE(p.name);
        ASSERT_TRUE(clickListRow(sample.contactIDs[i]));
        input().settle(500);
        LayoutDisplayView* canvas = layoutPane()->canvas();
        const QRect item(canvas->mapToGlobal(canvas->canvasTransform().pageToWidget(QPointF(20, 20)).toPoint()),
                         canvas->mapToGlobal(canvas->canvasTransform().pageToWidget(QPointF(320, 240)).toPoint()));
        const QImage drawn = qvWindow()->screen()->grabWindow(0, item.x(), item.y(), item.width(), item.height()).toImage();
        // The picture fitted in the item, centred: its middle column, from its top to its bottom.
        const double scale = std::min(double(item.width()) / p.shown.width(), double(item.height()) / p.shown.height());
        const int h = std::max(2, int(p.shown.height() * scale)), top = (item.height() - h) / 2;
        const QImage middle = drawn.copy(item.width() / 2 - 2, top + 1, 4, h - 2);
        const QColor topColour = averageColour(middle, QRect(0, 0, 4, std::max(1, (h - 2) / 4)));
        const QColor bottomColour = averageColour(middle, QRect(0, (h - 2) * 3 / 4, 4, std::max(1, (h - 2) / 4)));
        EXPECT_TRUE(nearColour(topColour, p.top) && nearColour(bottomColour, p.bottom))
            << "the photo item draws " << topColour.name().toStdString() << " over " << bottomColour.name().toStdString();
        if (QWidget* window = openBrowserFromPhotoItem()) {
            QVMediaViewController* browser = browserOf(window);
            ASSERT_TRUE(browser);
            const std::string fromItem = pictureProblem(browser->mainImageView()->image(), p);
            EXPECT_TRUE(fromItem.empty()) << "the browser from the photo item: " << fromItem;
            window->close();
            input().settle(300);
        }
    }
}
