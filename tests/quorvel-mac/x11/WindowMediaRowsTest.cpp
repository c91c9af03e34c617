// The main window and the photos on the real display: the sidebar's badges count what the
// forms hold, and showing photos in every view that shows them leaves the records as stored.
#include "RealDisplayFixture.h"

#include "layout/CanvasTransform.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutViewController.h"
#include "mainwindow/sidebar/SourceListModel.h"
#include "mainwindow/sidebar/SourceListViewController.h"
#include "media/QVMediaPreviewView.h"
#include "model/QVLayoutItem.h"
#include "recordeditor/QVPhotosCellView.h"
#include "recordlist/FormEntryListViewController.h"
#include "recordlist/FormEntrySingleColumnViewController.h"
#include "widgets/QVBatchedTableView.h"

#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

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
    auto layout = newLayout(contacts, QStringLiteral("Pictures"));
    auto item = document->modelFactory()->newModel<QVLayoutItem>();
    item->setObjectType(QStringLiteral("PhotoFieldLayoutItem"));
    item->setField(photos);
    item->setName(photos->name());
    item->setBounds(QRectF(20, 20, 300, 220));
    item->setLayout(layout);
    layout->insertObject(item, 0);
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
    QVPhotosCellView* row = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QVPhotosCellView* cell : qvWindow()->findChildren<QVPhotosCellView*>())
            if (cell->isVisible())
                row = cell;
        return row && row->mediaPreviewView()->mediumViews()[0] &&
               row->mediaPreviewView()->mediumViews()[0]->isVisible();
    })) << "the photo row shows Ann's photos";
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
    input().click(photoAt);
    EXPECT_TRUE(waitFor([&] {
        const QWidget* focus = QApplication::focusWidget();
        return focus && focus->objectName() == u"layoutPhotoView";
    })) << "the click gives the photo item the focus";
    input().key(Qt::Key_Space);
    EXPECT_TRUE(waitFor(
        [&] { return shownWindowNamed(QStringLiteral("QVMediaBrowserWindow")) != nullptr; }, 5000))
        << "Space opens the media window";
    input().settle(400);
    if (QWidget* browser = shownWindowNamed(QStringLiteral("QVMediaBrowserWindow")))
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
