// The main window and the photos on the real display: the sidebar's badges count what the
// forms hold, showing photos in every view that shows them leaves the records as stored, the
// photo windows open inside the screen, and a deleted photo leaves no cached picture behind.
#include "RealDisplayFixture.h"
#include "WindowManagerFrames.h"

#include "layout/CanvasTransform.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutViewController.h"
#include "mainwindow/sidebar/SourceListModel.h"
#include "mainwindow/sidebar/SourceListViewController.h"
#include "base/QVDatabaseDocument.h"
#include "media/PhotoPreviewWindowController.h"
#include "media/QVMediaPreviewView.h"
#include "media/QVMediaViewController.h"
#include "media/QVMediaWindowController.h"
#include "model/QVLayoutItem.h"
#include "recordeditor/QVPhotosCellView.h"
#include "recordlist/FormEntryListViewController.h"
#include "recordlist/FormEntrySingleColumnViewController.h"
#include "widgets/QVBatchedTableView.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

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
