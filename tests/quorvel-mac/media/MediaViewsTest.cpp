/*
 * Checks the layout rules of the media views as plain calculations, then drives the widgets with
 * made-up mouse, key, drag and clipboard input and reads what reaches their delegates. Small
 * builders make solid-colour pictures, files in a temporary folder and drag data; recording
 * delegates append what they are told to lists, which the tests compare. Order matters in those
 * lists, so some tests clear them between steps. Events go straight to a widget with sendEvent, so
 * no real pointer or drag session takes part. The last test renders strips side by side for light
 * and dark screenshots.
 */
#include "DarkPalette.h"
#include "TestSupport.h"

#include "media/DragDropImageView.h"
#include "media/MediaStripLayout.h"
#include "media/PhotoToolsLayout.h"
#include "media/PictureTaker.h"
#include "media/QVFileDropView.h"
#include "media/QVImageView.h"
#include "media/QVMediaPreviewView.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtGui/QDropEvent>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

namespace {

QImage mediaViewsPicture(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Returns the path of a 40 x 30 PNG that lasts only as long as `dir`, which removes its folder
// when it is destroyed. PNG is lossless, so a colour read back matches exactly.
QString mediaViewsWritePicture(const QTemporaryDir& dir, const QString& name, QColor colour)
{
    const QString path = dir.filePath(name);
    mediaViewsPicture({40, 30}, colour).save(path, "PNG");
    return path;
}

// The caller owns the result. A drop event only points to its data, so callers keep it in a
// unique_ptr and can use it for several drops.
QMimeData* mediaViewsFiles(const QStringList& paths)
{
    auto* data = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths)
        urls << QUrl::fromLocalFile(p);
    data->setUrls(urls);
    return data;
}

// Enters, moves and drops `data` on `target` as a drag from `source` would; whether the
// target accepted the drag when it entered.
bool mediaViewsDrop(QWidget* target, QMimeData* data, Qt::DropActions actions = Qt::CopyAction,
                    Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), actions, data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(target, &enter);
    const bool accepted = enter.isAccepted();
    // As in a real drag, a target that refuses the enter gets no drop, so a refusal leaves the
    // delegate's log untouched.
    if (accepted) {
        QDropEvent drop(at, actions, data, Qt::LeftButton, modifiers);
        // No drag session is there to turn Ctrl+Shift into an action, so link is set by hand. It
        // must be among `actions`, or setDropAction falls back to the default action.
        if (modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
            drop.setDropAction(Qt::LinkAction);
        QApplication::sendEvent(target, &drop);
    }
    return accepted;
}

// Records the calls of both drop delegates, so one class serves DragDropImageView and
// QVFileDropView. The tests match the log lines word for word, with booleans written as 0 or 1.
class MediaViewsDropLog : public DragDropImageViewDelegate, public QVFileDropDelegate
{
public:
    void dropComplete(const QString& path, const QImage& image) override
    {
        drops.append({path, image});
    }
    void fileDragDidStartWithItemCount(unsigned count) override { log << QStringLiteral("start %1").arg(count); }
    void fileDragDidExit() override { log << QStringLiteral("exit"); }
    void didDragFileURLs(const QList<QUrl>& urls, bool alias) override
    {
        for (const QUrl& url : urls) {
            // Read inside the call, because a file made from dropped picture data is gone once the
            // delivery is over. The last number is 1 only if the file opened and was not empty.
            QFile file(url.toLocalFile());
            log << QStringLiteral("urls %1 %2 %3").arg(QFileInfo(url.toLocalFile()).fileName()).arg(alias).arg(file.open(QIODevice::ReadOnly) && !file.readAll().isEmpty());
            deliveredFolders << QFileInfo(url.toLocalFile()).absolutePath();
        }
    }
    void didDragFilenames(const QStringList& paths, bool alias) override
    {
        log << QStringLiteral("names %1 %2").arg(paths.size()).arg(alias);
        names = paths;
    }
    QList<std::pair<QString, QImage>> drops;
    QStringList log;
    QStringList names;
    QStringList deliveredFolders;
};

// Only what every owner must answer.
class MediaViewsRequiredOnly : public QVImageViewDelegate
{
public:
    // The number tells how the request came: 1 when a tool button's click brought a sender, 0 when
    // there was none, as with the space key or a double click.
    void didTapDelete(QWidget* sender) override { log << QStringLiteral("delete %1").arg(sender != nullptr); }
    void didTapQuickLook(QWidget* sender) override { log << QStringLiteral("look %1").arg(sender != nullptr); }
    QStringList log;
};

class MediaViewsTiles : public QVMediaPreviewViewDelegate
{
public:
    void mediaPreviewViewUserClickedOnImageItem(QVMediaPreviewView*, const QVariantMap& item) override
    {
        clicked << item.value(QStringLiteral("filename")).toString();
    }
    void mediaPreviewViewUserAddedContinuityImage(QVMediaPreviewView*, const QImage& image) override
    {
        added << image;
    }
    QStringList clicked;
    QList<QImage> added;
};

// Writes p0.png, p1.png and so on and describes each as the map a strip takes. Calls on one folder
// overwrite the same files with the same pictures, so earlier item lists stay valid.
QVariantList mediaViewsItems(const QTemporaryDir& dir, int count)
{
    const QList<QColor> colours{QColor(200, 60, 50), QColor(60, 140, 70), QColor(50, 90, 190),
                                QColor(220, 170, 40), QColor(120, 60, 160)};
    QVariantList items;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("p%1.png").arg(i);
        const QString path = dir.filePath(name);
        // Even items are 400 x 300 and odd ones 300 x 400, so a strip of several holds both
        // shapes. The modulo starts the five colours again from the sixth item.
        mediaViewsPicture({i % 2 ? 300 : 400, i % 2 ? 400 : 300}, colours[i % colours.size()]).save(path, "PNG");
        items << QVariantMap{{QStringLiteral("filename"), name},
                             {QStringLiteral("fileURL"), QUrl::fromLocalFile(path)}};
    }
    return items;
}

} // namespace

TEST(MediaStripLayoutTest, TilesWidthsAndTheMoreLineFollowTheCount)
{
    using namespace MediaStripLayout;
    const QSizeF strip(400, 300);
    struct Case
    {
        int count;
        QList<QRectF> tiles;
        bool more;
    };
    // With five items the 20-point line comes off the height first: 300 - 20 = 280, so each of the
    // two rows is 140 tall. Only four tiles are laid out; the fifth item is left to the line.
    const QList<Case> cases{
        {1, {QRectF(0, 0, 400, 300)}, false},
        {2, {QRectF(0, 0, 200, 300), QRectF(200, 0, 200, 300)}, false},
        {3, {QRectF(0, 0, 200, 300), QRectF(200, 0, 200, 150), QRectF(200, 150, 200, 150)}, false},
        {4, {QRectF(0, 0, 200, 150), QRectF(200, 0, 200, 150), QRectF(0, 150, 200, 150), QRectF(200, 150, 200, 150)}, false},
        {5, {QRectF(0, 0, 200, 140), QRectF(200, 0, 200, 140), QRectF(0, 140, 200, 140), QRectF(200, 140, 200, 140)}, true},
    };
    for (const Case& c : cases) {
        const Tiles tiles = tilesFor(c.count, strip, 20);
        EXPECT_EQ(tiles.tiles, c.tiles) << c.count;
        EXPECT_EQ(tiles.moreLine.has_value(), c.more) << c.count;
    }
    EXPECT_EQ(tilesFor(5, strip, 20).moreLine, QRectF(0, 280, 400, 20));
    EXPECT_TRUE(tilesFor(0, strip, 20).tiles.isEmpty());

    // A single item gets half its own width, 300 giving 150, and unknown dimensions give 400. With
    // three items the dimensions no longer matter and the width is 400.
    EXPECT_EQ(stripWidth(1, QSizeF(800, 600)), 400);
    EXPECT_EQ(stripWidth(1, QSizeF(300, 600)), 150);
    EXPECT_EQ(stripWidth(1, std::nullopt), 400);
    EXPECT_EQ(stripWidth(3, QSizeF(300, 600)), 400);
    EXPECT_EQ(dimensionsFromText(QStringLiteral("{800, 600}")), QSizeF(800, 600));
    EXPECT_FALSE(dimensionsFromText(QStringLiteral("800x600")));
    // The text counts what the four tiles leave out, 5 - 4 = 1, and is empty when nothing is left
    // out.
    EXPECT_EQ(moreText(5), QStringLiteral("1 more..."));
    EXPECT_EQ(moreText(4), QString());

    struct Place
    {
        QSizeF points;
        QSizeF pixels;
        int count;
        Placement expected;
    };
    // A large picture is shown whole when alone but fills its tile among others. For the 200 x 100
    // ones the pixels decide: twice as many pixels as points gives Fit, one pixel a point gives
    // Center.
    const QList<Place> places{
        {{1000, 800}, {1000, 800}, 1, Placement::Fit},
        {{1000, 800}, {1000, 800}, 3, Placement::Fill},
        {{200, 100}, {400, 200}, 2, Placement::Fit},
        {{200, 100}, {200, 100}, 2, Placement::Center},
    };
    for (const Place& p : places)
        EXPECT_EQ(placementFor(p.points, p.pixels, p.count), p.expected) << p.points.width() << " " << p.count;

    EXPECT_EQ(photoListRects(4).value(QStringLiteral("four")), QStringLiteral("{{250, 150}, {250, 150}}"));
    EXPECT_EQ(photoListRects(2).value(QStringLiteral("two")), QStringLiteral("{{250, 0}, {250, 300}}"));
    EXPECT_TRUE(photoListRects(5).isEmpty());
}

TEST(MediaStripLayoutTest, PreviewStripShowsItemsClicksAndTakesPhotos)
{
    QTemporaryDir dir;
    MediaViewsTiles delegate;
    QVMediaPreviewView strip;
    strip.setPreviewDelegate(&delegate);
    strip.resize(400, 300);
    QVariantList one = mediaViewsItems(dir, 1);
    auto first = one[0].toMap();
    first.insert(QStringLiteral("dimensions"), QStringLiteral("{300, 600}"));
    strip.setImageItems({first});
    EXPECT_EQ(strip.stripWidth(), 150);
    const QVariantList five = mediaViewsItems(dir, 5);
    strip.setImageItems(five);
    strip.resize(400, 300);
    EXPECT_EQ(strip.stripWidth(), 400);
    EXPECT_TRUE(strip.moreImagesLabel()->isVisibleTo(&strip));
    EXPECT_EQ(strip.moreImagesLabel()->text(), QStringLiteral("1 more..."));
    auto* tile = strip.mediumViews()[3];
    EXPECT_FALSE(tile->image().isNull());
    // The same items again change nothing.
    const QImage before = tile->image();
    strip.setImageItems(five);
    // Loading the file again would make a new image with another cacheKey, so an equal key shows
    // that the tile kept the one it had.
    EXPECT_EQ(tile->image().cacheKey(), before.cacheKey());

    // A click is a press and a release on one tile; Control-click is the menu, not a click.
    const QPoint onFirst = strip.mediumViews()[0]->geometry().center();
    const QPoint onSecond = strip.mediumViews()[1]->geometry().center();
    QMouseEvent press(QEvent::MouseButtonPress, onFirst, strip.mapToGlobal(onFirst), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&strip, &press);
    QMouseEvent releaseElsewhere(QEvent::MouseButtonRelease, onSecond, strip.mapToGlobal(onSecond), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&strip, &releaseElsewhere);
    EXPECT_TRUE(delegate.clicked.isEmpty());
    // The release on the other tile used up the first press, so the press is sent again before the
    // matching release.
    QApplication::sendEvent(&strip, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, onFirst, strip.mapToGlobal(onFirst), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&strip, &release);
    EXPECT_EQ(delegate.clicked, QStringList{QStringLiteral("p0.png")});

    // "Take Photo…" only where a camera is connected; its picture reaches the delegate.
    class StripCamera : public PictureTaker
    {
    public:
        bool isCameraAvailable() const override { return available; }
        // Answers inside the call, with no sheet or event loop, so the delegate has its picture as
        // soon as trigger() returns.
        void beginSheet(QWidget*, Completion completion) override { completion(1, mediaViewsPicture({20, 10}, Qt::cyan)); }
        bool available = false;
    };
    auto camera = std::make_shared<StripCamera>();
    // setShared returns the taker it replaces, which goes back after the trigger so that later
    // tests do not meet the fake.
    const auto saved = PictureTaker::setShared(camera);
    std::unique_ptr<QMenu> menu(strip.makeContextMenu());
    EXPECT_TRUE(menu->actions().isEmpty());
    camera->available = true;
    // A menu holds what was available when it was built, so a new one is needed after the camera
    // appears.
    menu.reset(strip.makeContextMenu());
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Take Photo…"));
    menu->actions()[0]->trigger();
    PictureTaker::setShared(saved);
    ASSERT_EQ(delegate.added.size(), 1);
    EXPECT_EQ(delegate.added[0].size(), QSize(20, 10));
}

TEST(PhotoToolsLayoutTest, SlotsAndVisibility)
{
    using namespace PhotoToolsLayout;
    const auto five = slotsFor(320, true, true);
    ASSERT_EQ(five.size(), 5);
    EXPECT_EQ(five[0].tool, Tool::SelectPhoto);
    EXPECT_EQ(five[0].frame, QRect(19, 7, 26, 26));   // slot 64 wide: 32 - 13
    // Five slots share 320, 64 each. The fourth is centred at 3 * 64 + 32 = 224, so its 20-wide
    // frame starts at 214.
    EXPECT_EQ(five[3].tool, Tool::ShowInFinder);
    EXPECT_EQ(five[3].frame, QRect(214, 10, 20, 20));
    // With both flags off two tools drop out and the rest share the width: 100 each, so the
    // 30-wide first frame starts at 50 - 15 = 35.
    const auto three = slotsFor(300, false, false);
    ASSERT_EQ(three.size(), 3);
    EXPECT_EQ(three[0].tool, Tool::QuickLook);
    EXPECT_EQ(three[0].frame, QRect(35, 4, 30, 30));
    EXPECT_EQ(three[2].tool, Tool::Delete);
    // A width that does not divide evenly still gives whole-point frames, rounded outward.
    EXPECT_EQ(slotsFor(301, false, false)[1].frame, QRect(140, 10, 21, 20));

    // Both results start from `from`; leaving is not applied on top of entering. Only entering
    // asks whether the view is editable, so a strip already hovered can still be hidden once
    // editing is off.
    struct Step
    {
        State from;
        bool enabled;
        bool editable;
        State afterEntering;
        State afterLeaving;
    };
    const QList<Step> steps{
        {State::Hidden, true, true, State::Hovered, State::Hidden},
        {State::Hidden, true, false, State::Hidden, State::Hidden},      // not editable: nothing shows
        {State::Hovered, true, false, State::Hovered, State::Hidden},    // leaving still hides
        {State::Hidden, false, true, State::Hidden, State::Hidden},
        {State::ShownInitially, true, true, State::ShownInitially, State::ShownInitially},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(afterEnter(s.from, s.enabled, s.editable), s.afterEntering) << int(s.from) << s.editable;
        EXPECT_EQ(afterExit(s.from, s.enabled), s.afterLeaving) << int(s.from);
    }
    EXPECT_EQ(lookFor(State::Hidden).opacity, 0.0);
    EXPECT_FALSE(lookFor(State::Hidden).buttonsEnabled);
    EXPECT_TRUE(lookFor(State::Hovered).buttonsEnabled);
    EXPECT_EQ(forShowInitially(true), State::ShownInitially);
}

TEST(PhotoToolsLayoutTest, ImageViewPassesTapsAndAHiddenStripTakesNoClicks)
{
    MediaViewsRequiredOnly owner;
    QVImageView view(nullptr, true, true, true);
    view.resize(320, 200);
    view.setImageViewDelegate(&owner);
    auto* tools = view.toolsView();
    ASSERT_TRUE(tools->selectPhotoButton() && tools->cameraButton());
    EXPECT_TRUE(tools->deleteButton()->isEnabled());
    EXPECT_EQ(view.toolsTargetOpacity(), 1.0);
    // Optional tools the owner does not answer are no failure.
    tools->selectPhotoButton()->click();
    tools->cameraButton()->click();
    tools->showInFinderButton()->click();
    tools->deleteButton()->click();
    tools->quickLookButton()->click();
    EXPECT_EQ(owner.log, (QStringList{"delete 1", "look 1"}));

    // Space and a double click ask for the larger view with no sender.
    owner.log.clear();
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(&view, &space);
    QMouseEvent twice(QEvent::MouseButtonDblClick, QPointF(10, 10), view.mapToGlobal(QPointF(10, 10)), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &twice);
    EXPECT_EQ(owner.log, (QStringList{"look 0", "look 0"}));

    // Hiding a strip shown from the start disables it: an invisible Delete is not clickable.
    view.setShowToolsInitially(false);
    EXPECT_EQ(view.toolsTargetOpacity(), 0.0);
    EXPECT_FALSE(tools->deleteButton()->isEnabled());
    // With this attribute Qt passes mouse events through the strip to what lies under it, also
    // where there is no button.
    EXPECT_TRUE(tools->testAttribute(Qt::WA_TransparentForMouseEvents));
    view.pointerEntered();
    EXPECT_TRUE(tools->deleteButton()->isEnabled());
    view.pointerExited();
    EXPECT_FALSE(tools->deleteButton()->isEnabled());
    // The pointer has to leave first: by the rules of afterEnter, entering an uneditable view
    // keeps the current state, so from Hovered it would stay Hovered and the check for Hidden
    // would fail.
    view.setEditable(false);
    view.pointerEntered();
    EXPECT_EQ(view.toolsState(), PhotoToolsLayout::State::Hidden);

    // Light strip while empty, grey with white icons over a picture, from the next draw on.
    view.setShowToolsInitially(true);
    // grab() paints the view without showing it, and painting is what settles light or dark, so
    // each check needs its own grab first.
    view.grab();
    EXPECT_FALSE(tools->showDarkTools());
    view.setImage(mediaViewsPicture({300, 200}, QColor(40, 120, 200)));
    view.grab();
    EXPECT_TRUE(tools->showDarkTools());
}

TEST(DragDropImageViewTest, DropsPastesAndTheirDelegateCalls)
{
    QTemporaryDir dir;
    MediaViewsDropLog log;
    DragDropImageView view;
    view.resize(200, 150);
    view.setDelegate(&log);
    const QString red = mediaViewsWritePicture(dir, QStringLiteral("red.png"), Qt::red);
    const QString green = mediaViewsWritePicture(dir, QStringLiteral("green.png"), Qt::green);
    const QString blue = mediaViewsWritePicture(dir, QStringLiteral("blue.png"), Qt::blue);

    std::unique_ptr<QMimeData> three(mediaViewsFiles({red, green, blue}));
    ASSERT_TRUE(mediaViewsDrop(&view, three.get()));
    ASSERT_EQ(log.drops.size(), 1) << "only the first file counts";
    EXPECT_EQ(log.drops[0].first, red);
    EXPECT_EQ(log.drops[0].second.pixel(1, 1), QColor(Qt::red).rgb());
    EXPECT_EQ(view.image().pixel(1, 1), QColor(Qt::red).rgb());
    EXPECT_FALSE(view.isHighlighted());

    // Picture data without a file reaches the delegate too, with no path, so it is kept.
    std::unique_ptr<QMimeData> data(new QMimeData);
    data->setImageData(mediaViewsPicture({10, 10}, Qt::yellow));
    ASSERT_TRUE(mediaViewsDrop(&view, data.get()));
    ASSERT_EQ(log.drops.size(), 2);
    EXPECT_TRUE(log.drops[1].first.isEmpty());
    EXPECT_FALSE(log.drops[1].second.isNull());

    // A file that is no picture is refused when it enters.
    QFile text(dir.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("hello");
    text.close();
    std::unique_ptr<QMimeData> notes(mediaViewsFiles({text.fileName()}));
    // Refused at the enter, so no drop event follows and the count stays at two for the checks
    // further down.
    EXPECT_FALSE(mediaViewsDrop(&view, notes.get()));

    // Our own picture views' drags are never taken (a drop event names its source only
    // during a real drag, so the test asks the check itself).
    QVImageView other(nullptr, false, false, true);
    QWidget plain;
    // A drag may start on the tool strip inside the view, so a widget within it counts as well. A
    // null source is what Qt reports for a drag from another program, and that one is not held
    // back.
    EXPECT_TRUE(isDragFromImageView(&other));
    EXPECT_TRUE(isDragFromImageView(other.toolsView()));
    EXPECT_FALSE(isDragFromImageView(&plain));
    EXPECT_FALSE(isDragFromImageView(nullptr));

    // Drops off: refused, but paste still works; an empty clipboard changes nothing.
    view.setAllowDrop(false);
    std::unique_ptr<QMimeData> again(mediaViewsFiles({green}));
    EXPECT_FALSE(mediaViewsDrop(&view, again.get()));
    // The clipboard is shared by the whole program; without this, a picture left there by
    // something else would be pasted.
    QGuiApplication::clipboard()->clear();
    view.paste();
    EXPECT_EQ(log.drops.size(), 2);
    EXPECT_FALSE(view.image().isNull()) << "an empty paste blanks nothing";
    QGuiApplication::clipboard()->setImage(mediaViewsPicture({12, 8}, Qt::magenta));
    view.paste();
    ASSERT_EQ(log.drops.size(), 3);
    EXPECT_TRUE(log.drops[2].first.isEmpty());
    EXPECT_EQ(view.image().size(), QSize(12, 8));
}

TEST(DragDropImageViewTest, DragOutWritesAConfinedJpegOnlyWhenFilesAreAskedFor)
{
    DragDropImageView view;
    view.resize(200, 100);
    EXPECT_EQ(view.makeDragData(), nullptr) << "nothing to drag without a picture";
    view.setImage(mediaViewsPicture({100, 100}, Qt::darkCyan));
    // The picture fits the height at its own size, so it is only centred: (200 - 100) / 2 = 50
    // from the left.
    EXPECT_EQ(view.targetRectForDrag(), QRectF(50, 0, 100, 100));
    view.setImageName(QStringLiteral("../x"));
    std::unique_ptr<DragDropImage> drag(view.makeDragData());
    ASSERT_TRUE(drag);
    EXPECT_TRUE(drag->hasImage());
    EXPECT_TRUE(drag->writtenFilePath().isEmpty()) << "no file before a target asks for one";
    // Asking for the URLs is what writes the file. Only the last part of `../x` is kept as its
    // name, so the file stays inside its own folder.
    const QList<QUrl> urls = drag->urls();
    ASSERT_EQ(urls.size(), 1);
    const QString path = urls[0].toLocalFile();
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("x"));
    EXPECT_EQ(path, drag->writtenFilePath());
    EXPECT_TRUE(QFileInfo(path).absolutePath() != QDir::tempPath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // JPEG data starts with FF D8 FF, which tells the format without the name; `x` has no
    // extension to go by.
    EXPECT_TRUE(file.read(3).startsWith("\xFF\xD8\xFF")) << "a JPEG";
    EXPECT_EQ(drag->urls()[0].toLocalFile(), path) << "written once";

    struct Name
    {
        const char* stored;
        const char* written;
    };
    // Names with nothing usable left fall back to Photo.jpg. Backslashes split a name as slashes
    // do, so a path written the Windows way loses its folders as well.
    for (const Name& n : {Name{"", "Photo.jpg"}, Name{"a/b/c.jpg", "c.jpg"}, Name{"..", "Photo.jpg"},
                          Name{"..\\..\\evil.jpg", "evil.jpg"}})
        EXPECT_EQ(DragDropImage::safeFileName(QString::fromUtf8(n.stored)), QString::fromUtf8(n.written)) << n.stored;
    drag.reset();
    EXPECT_FALSE(QFileInfo::exists(path)) << "the private folder goes with the drag";
}

TEST(FileDropViewTest, FilesLinksAndPictureDataReachTheOwnerOnce)
{
    QTemporaryDir dir;
    MediaViewsDropLog log;
    QVFileDropView view;
    view.resize(100, 100);
    view.setDelegate(&log);
    const QString a = mediaViewsWritePicture(dir, QStringLiteral("a.png"), Qt::red);
    const QString b = mediaViewsWritePicture(dir, QStringLiteral("b.png"), Qt::red);

    std::unique_ptr<QMimeData> files(mediaViewsFiles({a, b}));
    ASSERT_TRUE(mediaViewsDrop(&view, files.get()));
    // Alias is 1 when the drop ends as a link: either link is the only action offered, or
    // Ctrl+Shift picks it where copy is offered too. The plain copy above gives 0.
    ASSERT_TRUE(mediaViewsDrop(&view, files.get(), Qt::LinkAction));
    ASSERT_TRUE(mediaViewsDrop(&view, files.get(), Qt::CopyAction | Qt::LinkAction,
                               Qt::ControlModifier | Qt::ShiftModifier));
    EXPECT_EQ(log.log, (QStringList{"start 2", "names 2 0", "start 2", "names 2 1", "start 2", "names 2 1"}));
    EXPECT_EQ(log.names, (QStringList{a, b}));
    EXPECT_TRUE(QFileInfo::exists(a)) << "the person's files stay where they are";

    // Entering and leaving reports each once.
    log.log.clear();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, files.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&view, &enter);
    QDragLeaveEvent leave;
    QApplication::sendEvent(&view, &leave);
    // The second leave has no drag left to end, so it adds no second exit.
    QApplication::sendEvent(&view, &leave);
    EXPECT_EQ(log.log, (QStringList{"start 2", "exit"}));

    // Picture data without a file arrives once, as a file, after the drop; then it is gone.
    log.log.clear();
    std::unique_ptr<QMimeData> data(new QMimeData);
    data->setImageData(mediaViewsPicture({16, 16}, Qt::green));
    ASSERT_TRUE(mediaViewsDrop(&view, data.get()));
    EXPECT_EQ(log.log, QStringList{"start 1"}) << "delivered on a later turn, not inside the drop";
    // The delivery waits for the event loop, so the test turns it by hand; the few turns cover
    // both the delivery and the clean-up after it.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
    // Alias 0 and readable 1: the file was there with content while the delegate ran, though its
    // folder is gone by the check below.
    EXPECT_EQ(log.log, (QStringList{"start 1", "urls Dropped Image.png 0 1"}));
    ASSERT_EQ(log.deliveredFolders.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(log.deliveredFolders[0])) << "the drop folder is removed";
    EXPECT_TRUE(view.dropLocation().isEmpty());
}

TEST(MediaViewsScreens, ToolsStripsAndPreviewStrips)
{
    // Declared first, so the picture files outlast the strips that show them.
    QTemporaryDir dir;
    QWidget strips;
    auto* row = new QHBoxLayout(&strips);
    auto* empty = new QVImageView(nullptr, true, true, true);
    empty->setFixedSize(320, 120);
    auto* full = new QVImageView(nullptr, true, true, true);
    full->setFixedSize(320, 120);
    QImage picture(320, 120, QImage::Format_RGB32);
    picture.fill(QColor(250, 220, 180));
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 320; x += 40)
            picture.setPixel(x, y, qRgb(120, 80, 40));
    full->setImage(picture);
    row->addWidget(empty);
    row->addWidget(full);
    strips.resize(680, 140);
    strips.grab();
    EXPECT_FALSE(empty->toolsView()->showDarkTools());
    EXPECT_TRUE(full->toolsView()->showDarkTools());
    for (auto* view : {empty, full})
        for (auto* button : view->toolsView()->findChildren<QToolButton*>())
            EXPECT_FALSE(button->icon().isNull()) << button->objectName().toStdString();
    saveLightAndDarkScreenshots(&strips, QStringLiteral("media-tools-strips"));

    QWidget previews;
    auto* line = new QHBoxLayout(&previews);
    // The counts cover an empty strip, one picture, the three-tile layout and the line for more
    // than four.
    for (int count : {0, 1, 3, 5}) {
        auto* strip = new QVMediaPreviewView;
        strip->setFixedHeight(300);
        strip->setImageItems(mediaViewsItems(dir, count));
        line->addWidget(strip);
    }
    previews.resize(1700, 320);
    saveLightAndDarkScreenshots(&previews, QStringLiteral("media-preview-strips"));
}
