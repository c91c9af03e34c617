// A photo or a file larger than a record can store, added on the real display by each way a
// user adds one: it is refused by its size at once, told with the one reason, and leaves the
// program's memory and the record as they were. The record's next edit and another record's
// photo are stored afterwards: nothing refused waits to fail them.
#include "RealDisplayFixture.h"

#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layout/LayoutViewController.h"
#include "layoutitems/FieldLayoutItem.h"
#include "media/QVMediaPreviewView.h"
#include "media/QVMediaViewController.h"
#include "media/QVMediaWindowController.h"
#include "model/QVAttachmentFile.h"
#include "model/QVLayoutItem.h"
#include "recordeditor/QVPhotosCellView.h"
#include "recordeditor/RecordEditViewController.h"

#include "docstore/AttachmentLimits.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QTemporaryDir>
#include <QtGui/QDrag>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QAbstractScrollArea>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace {

// A window of another program showing one file, as a file manager does: dragging its name
// drags the file's address.
class FileIconWindow : public QLabel
{
public:
    explicit FileIconWindow(const QString& path)
        : FileIconWindow(QStringList{path})
    {
    }
    // Several files selected together, dragged as one.
    explicit FileIconWindow(const QStringList& paths)
        : QLabel(QFileInfo(paths.value(0)).fileName())
    {
        for (const QString& path : paths)
            m_urls << QUrl::fromLocalFile(path);
        setWindowTitle(QStringLiteral("Files"));
        setAlignment(Qt::AlignCenter);
        resize(220, 120);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { m_pressed = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton) ||
            (event->position().toPoint() - m_pressed).manhattanLength() < QApplication::startDragDistance())
            return;
        auto* data = new QMimeData;
        data->setUrls(m_urls);
        QDrag drag(this);
        drag.setMimeData(data);
        drag.exec(Qt::CopyAction);
    }

private:
    QList<QUrl> m_urls;
    QPoint m_pressed;
};

} // namespace

class RefusedMediaRows : public RealDisplayFixture
{
protected:
    enum class Pane { Editor, Layout };

    LayoutDisplayView* canvas() const { return layoutPane() ? layoutPane()->canvas() : nullptr; }

    // Clicks the grid's row of `recordID`; the record pane beside it then shows that record.
    bool showRecord(SGTableGrid* grid, const QString& recordID)
    {
        input().click(grid, grid->frameOfCellAtColumn(0, rowOf(recordID)).center().toPoint());
        const bool shown = waitFor([&] {
            return selection()->selectedFormEntry() && selection()->selectedFormEntry()->documentID() == recordID;
        });
        input().settle(400);
        return shown;
    }

    // The layout's item showing the field named `name`, its rectangle on the screen, once the
    // wheel turned over the canvas has brought its middle into view.
    QRect layoutItemRect(const QString& name) const
    {
        QRect item;
        for (int i = 0; i < 30; ++i) {
            item = layoutItemRectAsDrawn(name);
            const QRect visible = canvas()->visibleRegion().boundingRect();
            const QRect shown(canvas()->mapToGlobal(visible.topLeft()), visible.size());
            if (item.isEmpty() || shown.adjusted(0, 40, 0, -40).contains(item.center()))
                break;
            input().wheel(shown.center(), item.center().y() > shown.center().y() ? 1 : -1);
            input().settle(150);
        }
        return item;
    }
    QRect layoutItemRectAsDrawn(const QString& name) const
    {
        for (LayoutItemView* item : canvas()->layoutItemViews()->rawItems())
            if (auto* field = dynamic_cast<FieldLayoutItem*>(item);
                field && field->layoutItem() && field->layoutItem()->field() &&
                field->layoutItem()->field()->name() == name) {
                const QRect local = canvas()->canvasTransform().widgetRectForPage(field->bounds());
                return QRect(canvas()->mapToGlobal(local.topLeft()), local.size());
            }
        return {};
    }

    // Turns the wheel over the record editor until the middle of `target` shows in it.
    void bringIntoEditorView(QWidget* target) const
    {
        auto* editor = RecordEditViewController::editorForWindow(window());
        if (!editor || !target)
            return;
        QWidget* view = editor->view();
        for (int i = 0; i < 30 && !target->visibleRegion().contains(target->rect().center()); ++i) {
            const QPoint centre = view->mapToGlobal(view->rect().center());
            const bool below = target->mapToGlobal(target->rect().center()).y() > centre.y();
            input().wheel(centre, below ? 1 : -1);
            input().settle(150);
        }
    }

    // The record editor's photo row, shown now.
    QVPhotosCellView* editorPhotoRow() const
    {
        for (QVPhotosCellView* cell : qvWindow()->findChildren<QVPhotosCellView*>())
            if (cell->isVisible())
                return cell;
        return nullptr;
    }

    // The "Add File…" button under `root` (known by its tool tip: a narrow list shows its
    // buttons as icons), once the wheel turned over `scrolled` has brought it into view; the
    // editor makes the rows it scrolls to.
    static QPushButton* addFileButton(QWidget* root, QWidget* scrolled)
    {
        for (int i = 0; root && i < 30; ++i) {
            for (QPushButton* b : root->findChildren<QPushButton*>())
                if (b->isVisible() && !b->visibleRegion().isEmpty() &&
                    b->toolTip() == u"Store a copy of a file in the record")
                    return b;
            if (!scrolled)
                break;
            input().wheel(scrolled->mapToGlobal(scrolled->rect().center()), 2);
            input().settle(150);
        }
        return nullptr;
    }

    // The whole screen as a PNG named `name` in QV_SCREENSHOT_DIR, when that is set.
    static void shootScreen(const QString& name)
    {
        if (qEnvironmentVariableIsSet("QV_SCREENSHOT_DIR"))
            QProcess::execute(QStringLiteral("import"),
                              {"-window", "root", qEnvironmentVariable("QV_SCREENSHOT_DIR") + u'/' + name});
    }

    // Adds `path` by the photo control of `pane`: the photo row's Add Photo… button, or the
    // layout's photo item's "Select a photo" tool, which shows while the pointer is over it.
    void addPhotoIn(Pane pane, const QString& path)
    {
        chooser->enqueue({QUrl::fromLocalFile(path)});
        if (pane == Pane::Editor) {
            QVPhotosCellView* row = editorPhotoRow();
            ASSERT_TRUE(row) << "the record editor shows the photo row";
            bringIntoEditorView(row->addButton());
            input().click(row->addButton());
            return;
        }
        const QRect item = layoutItemRect(QStringLiteral("Pictures"));
        ASSERT_FALSE(item.isEmpty()) << "the layout shows the photo item";
        input().click(item.center());
        input().moveTo(item.center() + QPoint(1, 1));
        QToolButton* select = nullptr;
        ASSERT_TRUE(waitFor([&] {
            for (QToolButton* b : canvas()->findChildren<QToolButton*>(QStringLiteral("selectPhotoButton")))
                if (b->isVisible())
                    select = b;
            return select != nullptr;
        })) << "the photo item shows its tools under the pointer";
        input().click(select);
    }

    // Types `text` into the pane's field named `name` and leaves it by Tab.
    void typeInto(Pane pane, const QString& name, const QString& text)
    {
        if (pane == Pane::Editor) {
            QLineEdit* edit = editorField(name);
            ASSERT_TRUE(edit);
            bringIntoEditorView(edit);
            input().click(edit);
        } else {
            const QRect item = layoutItemRect(name);
            ASSERT_FALSE(item.isEmpty());
            input().click(item.center());
        }
        input().settle(200);
        ASSERT_TRUE(qobject_cast<QLineEdit*>(QApplication::focusWidget())) << "the click gives the field the keyboard";
        input().key(Qt::Key_A, Qt::ControlModifier);
        input().type(text);
        input().key(Qt::Key_Tab);
        input().settle(300);
    }

    // Opens the media browser from the record editor's first photo tile; the browser.
    QVMediaViewController* openMediaBrowser()
    {
        QVPhotosCellView* row = editorPhotoRow();
        if (!row || !row->mediaPreviewView()->mediumViews()[0])
            return nullptr;
        bringIntoEditorView(row->mediaPreviewView()->mediumViews()[0]);
        input().click(row->mediaPreviewView()->mediumViews()[0]);
        QVWindow* shown = nullptr;
        waitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible() && w->objectName() == u"QVMediaBrowserWindow")
                    shown = qobject_cast<QVWindow*>(w);
            return shown != nullptr;
        }, 5000);
        auto* controller = shown ? dynamic_cast<QVMediaWindowController*>(shown->windowResponder()) : nullptr;
        input().settle(400);
        return controller ? controller->mediaViewController() : nullptr;
    }

    // A file of `bytes` zeros that takes no room on the disk, made by truncate.
    static QString sparseFile(const QTemporaryDir& folder, const char* name, qint64 bytes)
    {
        const QString path = folder.filePath(QString::fromLatin1(name));
        EXPECT_EQ(QProcess::execute(QStringLiteral("truncate"), {QStringLiteral("-s"), QString::number(bytes), path}), 0);
        return path;
    }

    // Drags `paths` together from another program's window and lets go of them at `target`
    // (global), by a real drag across the X server.
    void dropFilesAt(const QStringList& paths, QPoint target)
    {
        FileIconWindow source(paths);
        const QRect area = screenArea();
        source.move(area.left() + 20, area.bottom() - 160);
        source.show();
        ASSERT_TRUE(waitFor([&] { return source.isVisible(); }));
        input().settle(300);
        input().dragAcrossDragLoop(source.mapToGlobal(source.rect().center()), target);
        input().settle(300);
        source.close();
    }

    QVariantMap storedValues(const QString& recordID) const
    {
        return storedBody(recordID).value(QStringLiteral("values")).toMap();
    }
    QStringList storedAttachments(const QString& recordID) const
    {
        return storedBody(recordID).value(QStringLiteral("_attachments")).toMap().keys();
    }
};

TEST_F(RefusedMediaRows, AFileOverTheLimitIsRefusedByEveryWayInAndLeavesNothingBehind)
{
    ASSERT_TRUE(openSampleWindow());
    QTemporaryDir made;
    ASSERT_TRUE(made.isValid());
    const qint64 over = docstore::kMaxAttachmentLength + 1;
    const QString bigPhoto = sparseFile(made, "big.jpg", over);
    const QString bigFile = sparseFile(made, "big.bin", over);
    const QString small = made.filePath(QStringLiteral("small.png"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("convert"), {"-size", "300x300", "xc:#3070b0", small}), 0);

    const auto contacts = fromStore<QVForm>(sample.contactsID);
    addSavedField(contacts, QStringLiteral("photo"), QStringLiteral("Pictures"));
    auto files = addSavedField(contacts, QStringLiteral("file"), QStringLiteral("Files"));
    // The inspector's "Allow Several Files", as the file list the issue is about.
    files->setValueForKey(QStringLiteral("multiEnabled"), true);
    ASSERT_TRUE(files->save());
    const QString ann = sample.contactIDs[0];
    const QString bea = sample.contactIDs[1];
    SGTableGrid* grid = contactsGrid();
    ASSERT_TRUE(grid);
    // Ann has a photo to open the media browser on.
    ASSERT_TRUE(showRecord(grid, ann));
    addPhotoIn(Pane::Editor, small);
    ASSERT_TRUE(waitFor([&] { return storedAttachments(ann).size() == 1; })) << "the small photo is stored";
    input().settle(400);

    const struct
    {
        const char* way;
        Pane pane;
        QString file;
        std::function<void(const QString&)> add;
    } ways[] = {
        {"the record editor's Add Photo…", Pane::Editor, bigPhoto, [&](const QString& path) { addPhotoIn(Pane::Editor, path); }},
        {"the record editor's Add File…", Pane::Editor, bigFile,
         [&](const QString& path) {
             auto* editor = RecordEditViewController::editorForWindow(window());
             QPushButton* add = addFileButton(qvWindow(), editor ? editor->view() : nullptr);
             ASSERT_TRUE(add) << "the record editor shows the file list";
             chooser->enqueue({QUrl::fromLocalFile(path)});
             input().click(add);
         }},
        {"a drop on the media browser's strip", Pane::Editor, bigPhoto,
         [&](const QString& path) {
             QVMediaViewController* browser = openMediaBrowser();
             ASSERT_TRUE(browser) << "a click on the photo tile opens the media browser";
             FileIconWindow source(path);
             const QRect area = screenArea();
             source.move(area.left() + 20, area.bottom() - 160);
             source.show();
             ASSERT_TRUE(waitFor([&] { return source.isVisible(); }));
             input().settle(400);
             QWidget* strip = browser->thumbsCollectionView()->viewport();
             input().dragAcrossDragLoop(source.mapToGlobal(source.rect().center()),
                                        strip->mapToGlobal(strip->rect().center()));
             waitFor([&] { return !alerts->requests().isEmpty(); }, 5000);
             source.close();
             browser->view()->window()->close();
         }},
        {"the layout's photo item", Pane::Layout, bigPhoto, [&](const QString& path) { addPhotoIn(Pane::Layout, path); }},
        {"the layout's Add File…", Pane::Layout, bigFile,
         [&](const QString& path) {
             const QRect item = layoutItemRect(QStringLiteral("Files"));
             ASSERT_FALSE(item.isEmpty()) << "the layout shows the file list";
             input().click(item.topLeft() + QPoint(8, 8));
             input().settle(200);
             QPushButton* add = nullptr;
             ASSERT_TRUE(waitFor([&] { return (add = addFileButton(canvas(), nullptr)) != nullptr; }))
                 << "the layout's file list shows its Add File… button";
             chooser->enqueue({QUrl::fromLocalFile(path)});
             input().click(add);
         }},
    };
    int age = 60;
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        // Layout items tell a refusal in the log as well.
        qvtest::ExpectWarning told(QStringLiteral("not saved"));
        if (w.pane == Pane::Layout && !canvas()) {
            ASSERT_TRUE(layoutOfEveryDroppedField()) << "the layout is made by the designer's drops";
            grid = contactsGrid();
            ASSERT_TRUE(grid && canvas());
        }
        ASSERT_TRUE(showRecord(grid, ann));
        const QVariantMap before = storedBody(ann);
        alerts->clear();
        const qint64 memoryBefore = residentKiBStartingPeak();
        w.add(w.file);
        ASSERT_TRUE(waitFor([&] { return !alerts->requests().isEmpty(); }, 5000)) << "the refusal is told";
        const qint64 grown = statusKiB("VmHWM") - memoryBefore;
        shootScreen(QStringLiteral("refused-%1.png").arg(int(&w - ways)));
        const AlertRequest told0 = alerts->requests().first();
        EXPECT_EQ(told0.informativeText, QVAttachmentFile::tooLargeReason(QFileInfo(w.file).fileName()))
            << told0.messageText.toStdString() << " / " << told0.informativeText.toStdString();
        EXPECT_EQ(alerts->requests().size(), 1) << "told once";
        EXPECT_LT(grown, 200 * 1024) << "the file is not read: the program's peak grew by " << grown << " KiB";
        EXPECT_EQ(storedBody(ann), before) << "the store is unchanged";
        EXPECT_FALSE(fromStore<QVFormEntry>(ann)->needsSave()) << "nothing of it waits in memory";
        for (const auto& model : document->modelFactory()->unsavedModels())
            EXPECT_FALSE(std::dynamic_pointer_cast<QVFormEntry>(model)) << "a record waits to be saved";
        input().settle(300);

        // The record's next edit, then a small photo of another record, are stored.
        ASSERT_TRUE(showRecord(grid, ann));
        const QString typed = QString::number(++age);
        typeInto(w.pane, QStringLiteral("Age"), typed);
        EXPECT_EQ(storedValues(ann).value(sample.ageID).toString(), typed);
        ASSERT_TRUE(showRecord(grid, bea));
        const qsizetype photos = storedAttachments(bea).size();
        addPhotoIn(w.pane, small);
        EXPECT_TRUE(waitFor([&] { return storedAttachments(bea).size() == photos + 1; }, 5000))
            << "the small photo is stored";
        EXPECT_EQ(alerts->requests().size(), 1) << "no further alert";
        input().settle(300);
    }
}

// Photos and files come in by every way a user has, one file or several at once: a small
// picture and a 48-megapixel photo are stored, a file over the store's limit is refused with
// its reason, and in a drop of several each file is stored or refused on its own, one message
// naming every refused file. Every way gives what the menu command gives, as the store shows.
TEST_F(RefusedMediaRows, EveryWayInStoresOrRefusesEachFileAsTheMenuCommandDoes)
{
    ASSERT_TRUE(openSampleWindow());
    QTemporaryDir made;
    ASSERT_TRUE(made.isValid());
    const QString small = made.filePath(QStringLiteral("small.png"));
    const QString camera = made.filePath(QStringLiteral("camera.jpg"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("convert"), {"-size", "300x300", "xc:#3070b0", small}), 0);
    // 48 megapixels, as a phone takes them.
    ASSERT_EQ(QProcess::execute(QStringLiteral("convert"), {"-size", "8000x6000", "xc:#c08030", "-quality", "80", camera}), 0);
    const QString huge = sparseFile(made, "huge.jpg", qint64(1) << 30);
    // The drop of several: files of their own, as a photo row passes over a name it lists.
    const QString hugeToo = sparseFile(made, "big.jpg", qint64(1) << 30);
    const QString smallToo = made.filePath(QStringLiteral("second.png"));
    const QString cameraToo = made.filePath(QStringLiteral("phone.jpg"));
    ASSERT_TRUE(QFile::copy(small, smallToo) && QFile::copy(camera, cameraToo));

    const auto contacts = fromStore<QVForm>(sample.contactsID);
    addSavedField(contacts, QStringLiteral("photo"), QStringLiteral("Pictures"));
    auto files = addSavedField(contacts, QStringLiteral("file"), QStringLiteral("Files"));
    // The inspector's "Allow Several Files".
    files->setValueForKey(QStringLiteral("multiEnabled"), true);
    ASSERT_TRUE(files->save());
    SGTableGrid* grid = contactsGrid();
    ASSERT_TRUE(grid);

    struct Case
    {
        const char* what;
        QStringList paths;
        QStringList stored;   // the file names stored
        QStringList refused;  // the file names the one message names
    };
    const QList<Case> cases = {
        {"a small picture", {small}, {"small.png"}, {}},
        {"a 48-megapixel photo", {camera}, {"camera.jpg"}, {}},
        {"a file of a gigabyte", {huge}, {}, {"huge.jpg"}},
        {"the three at once", {hugeToo, smallToo, cameraToo}, {"second.png", "phone.jpg"}, {"big.jpg"}},
    };

    QVMediaViewController* browser = nullptr;
    const auto closeBrowser = [&] {
        if (browser)
            browser->view()->window()->close();
        browser = nullptr;
        input().settle(300);
    };
    const struct
    {
        const char* way;
        Pane pane;
        // The record of the way before: the browser opens on a photo the record holds.
        bool recordBefore;
        std::function<void(const QStringList&)> add;
    } ways[] = {
        {"Add Photo… in the record pane", Pane::Editor, false,
         [&](const QStringList& paths) {
             QList<QUrl> urls;
             for (const QString& path : paths)
                 urls << QUrl::fromLocalFile(path);
             chooser->enqueue(urls);
             QVPhotosCellView* row = editorPhotoRow();
             ASSERT_TRUE(row);
             bringIntoEditorView(row->addButton());
             input().click(row->addButton());
         }},
        {"a drop on the record pane's photo row", Pane::Editor, false,
         [&](const QStringList& paths) {
             QVPhotosCellView* row = editorPhotoRow();
             ASSERT_TRUE(row);
             // "Drop photos here" while the row is empty, the tiles afterwards.
             QWidget* target = row->dropPhotosPlaceholderLabel()->isVisible()
                                   ? static_cast<QWidget*>(row->dropPhotosPlaceholderLabel())
                                   : row->mediaPreviewView();
             bringIntoEditorView(target);
             dropFilesAt(paths, target->mapToGlobal(target->rect().center()));
         }},
        {"a drop on the media browser's strip", Pane::Editor, true,
         [&](const QStringList& paths) {
             browser = openMediaBrowser();
             ASSERT_TRUE(browser) << "a click on the photo tile opens the media browser";
             QWidget* strip = browser->thumbsCollectionView()->viewport();
             dropFilesAt(paths, strip->mapToGlobal(strip->rect().center()));
         }},
        {"a drop on the record pane's file list", Pane::Editor, false,
         [&](const QStringList& paths) {
             auto* editor = RecordEditViewController::editorForWindow(window());
             ASSERT_TRUE(addFileButton(qvWindow(), editor ? editor->view() : nullptr));
             QWidget* table = nullptr;
             for (QWidget* w : qvWindow()->findChildren<QWidget*>(QStringLiteral("fileListTable")))
                 if (w->isVisible())
                     table = w;
             ASSERT_TRUE(table) << "the record pane shows the file list";
             dropFilesAt(paths, table->mapToGlobal(table->rect().center()));
         }},
        {"a drop on the layout's photo item never clicked", Pane::Layout, false,
         [&](const QStringList& paths) {
             const QRect item = layoutItemRect(QStringLiteral("Pictures"));
             ASSERT_FALSE(item.isEmpty());
             dropFilesAt(paths, item.center());
         }},
        {"a drop on the layout's photo item once clicked", Pane::Layout, false,
         [&](const QStringList& paths) {
             const QRect item = layoutItemRect(QStringLiteral("Pictures"));
             ASSERT_FALSE(item.isEmpty());
             input().click(item.center());
             ASSERT_TRUE(waitFor([&] {
                 const QWidget* focus = QApplication::focusWidget();
                 return focus && focus->objectName() == u"layoutPhotoView";
             })) << "the click makes the item's live view";
             dropFilesAt(paths, item.center());
         }},
    };
    const QStringList people = sample.contactIDs;
    int person = 0;
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        if (w.pane == Pane::Layout && !canvas()) {
            ASSERT_TRUE(layoutOfEveryDroppedField()) << "the layout is made by the designer's drops";
            grid = contactsGrid();
            ASSERT_TRUE(grid && canvas());
        }
        // A record of its own for every way but the browser's, so that names stored by one
        // do not meet another's; a name met again gets a number ("small-1.png").
        if (w.recordBefore)
            --person;
        const QString id = people.value(person++ % people.size());
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            ASSERT_TRUE(showRecord(grid, id));
            const QStringList before = storedAttachments(id);
            alerts->clear();
            const qint64 memoryBefore = residentKiBStartingPeak();
            {
                qvtest::ExpectWarning told(QStringLiteral("not saved"));
                w.add(c.paths);
                waitFor([&] {
                    return storedAttachments(id).size() >= before.size() + c.stored.size() &&
                           (c.refused.isEmpty() || !alerts->requests().isEmpty());
                }, 8000);
                input().settle(400);
            }
            const qint64 grown = statusKiB("VmHWM") - memoryBefore;
            QStringList added = storedAttachments(id);
            for (const QString& name : before)
                added.removeOne(name);
            QStringList addedFiles;
            for (QString name : added)
                addedFiles << name.replace(QRegularExpression(QStringLiteral("-\\d+(?=\\.)")), QString());
            EXPECT_EQ(QSet<QString>(addedFiles.begin(), addedFiles.end()),
                      QSet<QString>(c.stored.begin(), c.stored.end()))
                << "stored: " << added.join(u", ").toStdString();
            if (c.refused.isEmpty()) {
                EXPECT_TRUE(alerts->requests().isEmpty())
                    << "nothing is told: " << (alerts->requests().isEmpty() ? "" : alerts->requests().first().informativeText.toStdString());
            } else {
                ASSERT_EQ(alerts->requests().size(), 1) << "one message";
                EXPECT_EQ(alerts->requests().first().informativeText, QVAttachmentFile::tooLargeReason(c.refused.first()));
            }
            EXPECT_LT(grown, 400 * 1024) << "memory follows what is shown: the peak grew by " << grown << " KiB";
            EXPECT_FALSE(fromStore<QVFormEntry>(id)->needsSave()) << "nothing waits in memory";
            closeBrowser();
        }
        shootScreen(QStringLiteral("ways-in-%1.png").arg(int(&w - ways)));
    }
}

// Files dropped together as a file manager drags them, a picture, a text file and a folder,
// on every view that takes a drop, none of them clicked first: each view stores what it
// stores (a photo view the picture, a file list the files) and one message names every file
// it refused. Undo after the drop leaves no photo listed whose content is gone.
TEST_F(RefusedMediaRows, AMixedDropStoresEachFileItTakesAndNamesEveryOtherOne)
{
    ASSERT_TRUE(openSampleWindow());
    QTemporaryDir made;
    ASSERT_TRUE(made.isValid());
    const QString good = made.filePath(QStringLiteral("good.jpg"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("convert"), {"-size", "2000x1500", "xc:#30a050", good}), 0);
    const QString notes = made.filePath(QStringLiteral("notes.txt"));
    {
        QFile file(notes);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("A shopping list, not a picture.\n");
    }
    const QString folder = made.filePath(QStringLiteral("Holiday"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(good, QDir(folder).filePath(QStringLiteral("inside.jpg"))));

    const auto contacts = fromStore<QVForm>(sample.contactsID);
    const auto pictures = addSavedField(contacts, QStringLiteral("photo"), QStringLiteral("Pictures"));
    auto files = addSavedField(contacts, QStringLiteral("file"), QStringLiteral("Files"));
    files->setValueForKey(QStringLiteral("multiEnabled"), true);
    ASSERT_TRUE(files->save());
    SGTableGrid* grid = contactsGrid();
    ASSERT_TRUE(grid);

    QVMediaViewController* browser = nullptr;
    const struct
    {
        const char* way;
        Pane pane;
        QStringList stored;   // the names stored
        QStringList refused;  // the names the one message names
        std::function<void(const QStringList&)> drop;
    } ways[] = {
        {"the record pane's photo row", Pane::Editor, {"good.jpg"}, {"notes.txt", "Holiday"},
         [&](const QStringList& paths) {
             QVPhotosCellView* row = editorPhotoRow();
             ASSERT_TRUE(row);
             QWidget* target = row->dropPhotosPlaceholderLabel()->isVisible()
                                   ? static_cast<QWidget*>(row->dropPhotosPlaceholderLabel())
                                   : row->mediaPreviewView();
             bringIntoEditorView(target);
             dropFilesAt(paths, target->mapToGlobal(target->rect().center()));
         }},
        {"the media browser's main picture", Pane::Editor, {"good.jpg"}, {"notes.txt", "Holiday"},
         [&](const QStringList& paths) {
             browser = openMediaBrowser();
             ASSERT_TRUE(browser);
             QWidget* main = browser->mainImageView();
             dropFilesAt(paths, main->mapToGlobal(main->rect().center()));
         }},
        {"the layout's photo item never clicked", Pane::Layout, {"good.jpg"}, {"notes.txt", "Holiday"},
         [&](const QStringList& paths) {
             const QRect item = layoutItemRect(QStringLiteral("Pictures"));
             ASSERT_FALSE(item.isEmpty());
             dropFilesAt(paths, item.center());
         }},
        {"the layout's file list never clicked", Pane::Layout, {"good.jpg", "notes.txt"}, {"Holiday"},
         [&](const QStringList& paths) {
             const QRect item = layoutItemRect(QStringLiteral("Files"));
             ASSERT_FALSE(item.isEmpty());
             dropFilesAt(paths, item.center());
         }},
    };
    int person = 0;
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        if (w.pane == Pane::Layout && !canvas()) {
            ASSERT_TRUE(layoutOfEveryDroppedField()) << "the layout is made by the designer's drops";
            grid = contactsGrid();
            ASSERT_TRUE(grid && canvas());
        }
        const QString id = sample.contactIDs.value(person++);
        ASSERT_TRUE(showRecord(grid, id));
        if (browser == nullptr && QString::fromLatin1(w.way).contains(u"browser")) {
            // The browser opens on a photo the record holds.
            addPhotoIn(Pane::Editor, good);
            ASSERT_TRUE(waitFor([&] { return storedAttachments(id).size() == 1; }, 5000));
            input().settle(400);
        }
        const QStringList before = storedAttachments(id);
        alerts->clear();
        {
            qvtest::ExpectWarning told(QStringLiteral("not saved"));
            w.drop({good, notes, folder});
            waitFor([&] { return !alerts->requests().isEmpty(); }, 5000);
            input().settle(400);
        }
        QStringList added = storedAttachments(id);
        for (const QString& name : before)
            added.removeOne(name);
        QStringList addedFiles;
        for (QString name : added)
            addedFiles << name.replace(QRegularExpression(QStringLiteral("-\\d+(?=\\.)")), QString());
        EXPECT_EQ(QSet<QString>(addedFiles.begin(), addedFiles.end()), QSet<QString>(w.stored.begin(), w.stored.end()))
            << "stored: " << added.join(u", ").toStdString();
        EXPECT_EQ(alerts->requests().size(), 1) << "one message";
        if (!alerts->requests().isEmpty()) {
            const QString told = alerts->requests().first().messageText + u'\n' + alerts->requests().first().informativeText;
            for (const QString& name : w.refused)
                EXPECT_TRUE(told.contains(name)) << "the message names " << name.toStdString() << ": " << told.toStdString();
            for (const QString& name : w.stored)
                EXPECT_FALSE(told.contains(QStringLiteral("“%1”").arg(name))) << "the message names a stored file: " << told.toStdString();
        }
        EXPECT_FALSE(fromStore<QVFormEntry>(id)->needsSave()) << "nothing waits in memory";
        if (browser) {
            browser->view()->window()->close();
            browser = nullptr;
            input().settle(300);
        }
        // Undo, as a user tries after a drop: whatever it takes back, every photo the record
        // lists has its content.
        input().key(Qt::Key_Z, Qt::ControlModifier);
        input().settle(500);
        const QVariantMap body = storedBody(id);
        const QStringList kept = body.value(QStringLiteral("_attachments")).toMap().keys();
        for (const QVariant& entry : body.value(QStringLiteral("values")).toMap().value(pictures->documentID()).toList())
            EXPECT_TRUE(kept.contains(entry.toMap().value(QStringLiteral("filename")).toString()))
                << "after Undo the photo row lists " << entry.toMap().value(QStringLiteral("filename")).toString().toStdString()
                << " whose content is gone";
        shootScreen(QStringLiteral("mixed-drop-%1.png").arg(int(&w - ways)));
    }
}

// A picture copied in another program (its bytes on the clipboard, as an image viewer puts
// them, or a file's address, as a file manager does) and pasted with Edit ▸ Paste into the media browser's main picture and into a
// layout's photo item: a 48-megapixel photo is stored as a small one is.
TEST_F(RefusedMediaRows, APastedPictureOfAnySizeIsStored)
{
    ASSERT_TRUE(openSampleWindow());
    QTemporaryDir made;
    ASSERT_TRUE(made.isValid());
    const QString small = made.filePath(QStringLiteral("small.png"));
    const QString camera = made.filePath(QStringLiteral("camera.jpg"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("convert"), {"-size", "300x300", "xc:#3070b0", small}), 0);
    ASSERT_EQ(QProcess::execute(QStringLiteral("convert"), {"-size", "8000x6000", "xc:#c08030", "-quality", "80", camera}), 0);

    const auto contacts = fromStore<QVForm>(sample.contactsID);
    addSavedField(contacts, QStringLiteral("photo"), QStringLiteral("Pictures"));
    SGTableGrid* grid = contactsGrid();
    ASSERT_TRUE(grid);

    QVMediaViewController* browser = nullptr;
    const struct
    {
        const char* way;
        Pane pane;
        std::function<void()> paste;
    } ways[] = {
        {"the media browser's main picture", Pane::Editor,
         [&] {
             browser = openMediaBrowser();
             ASSERT_TRUE(browser);
             input().click(browser->mainImageView());
             input().settle(200);
             input().key(Qt::Key_V, Qt::ControlModifier);
         }},
        {"the layout's photo item", Pane::Layout,
         [&] {
             const QRect item = layoutItemRect(QStringLiteral("Pictures"));
             ASSERT_FALSE(item.isEmpty());
             input().click(item.center());
             ASSERT_TRUE(waitFor([&] {
                 const QWidget* focus = QApplication::focusWidget();
                 return focus && focus->objectName() == u"layoutPhotoView";
             })) << "the click gives the photo item the keyboard";
             input().key(Qt::Key_V, Qt::ControlModifier);
         }},
    };
    // A file manager copies a file as its address.
    const QString copiedFile = made.filePath(QStringLiteral("copied.uri"));
    {
        QFile file(copiedFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QUrl::fromLocalFile(camera).toEncoded() + "\r\n");
    }
    const struct
    {
        const char* what;
        QString path;
        const char* type;
    } pictures[] = {{"a small picture", small, "image/png"},
                    {"a 48-megapixel photo", camera, "image/jpeg"},
                    {"a photo file copied in a file manager", copiedFile, "text/uri-list"}};
    int person = 0;
    for (const auto& w : ways) {
        SCOPED_TRACE(w.way);
        if (w.pane == Pane::Layout && !canvas()) {
            ASSERT_TRUE(layoutOfEveryDroppedField()) << "the layout is made by the designer's drops";
            grid = contactsGrid();
            ASSERT_TRUE(grid && canvas());
        }
        const QString id = sample.contactIDs.value(person++);
        ASSERT_TRUE(showRecord(grid, id));
        if (w.pane == Pane::Editor) {
            addPhotoIn(Pane::Editor, small);
            ASSERT_TRUE(waitFor([&] { return storedAttachments(id).size() == 1; }, 5000));
            input().settle(400);
        }
        for (const auto& p : pictures) {
            SCOPED_TRACE(p.what);
            // Another program holds the clipboard: xclip serves the picture's bytes.
            QProcess owner;
            owner.start(QStringLiteral("xclip"), {"-quiet", "-selection", "clipboard", "-t", p.type, "-i", p.path});
            ASSERT_TRUE(owner.waitForStarted());
            input().settle(500);
            const qsizetype before = storedAttachments(id).size();
            alerts->clear();
            w.paste();
            EXPECT_TRUE(waitFor([&] { return storedAttachments(id).size() == before + 1; }, 8000))
                << "the pasted picture is stored"
                << (alerts->requests().isEmpty() ? std::string() : ": " + alerts->requests().first().informativeText.toStdString());
            owner.kill();
            owner.waitForFinished();
            if (browser) {
                browser->view()->window()->close();
                browser = nullptr;
                input().settle(300);
            }
        }
    }
}
