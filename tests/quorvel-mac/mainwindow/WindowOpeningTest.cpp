// What opening a document's window does once, and what it leaves for later: one paint of the
// new window, no rewrite of unchanged settings, no script engine, and a toolbar background
// drawn from a picture made once that matches the style's own drawing in either palette.
#include "DarkPalette.h"
#include "MainWindowFixture.h"

#include "scripting/QVScriptContext.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QAbstractEventDispatcher>
#include <QtCore/QDateTime>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QImage>
#include <QtGui/QPalette>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QToolBar>

namespace {

class WindowOpeningTest : public MainWindowFixture
{
protected:
    // Opens the package in its window through the document controller, counting the paints
    // of the window itself until the event loop has nothing left to do.
    std::shared_ptr<QVDatabaseDocument> openCountingPaints(const QString& name, int* paints)
    {
        struct PaintCounter : QObject
        {
            int* paints = nullptr;
            bool eventFilter(QObject* object, QEvent* event) override
            {
                if (event->type() == QEvent::Paint && object->inherits("QVWindow"))
                    ++*paints;
                return false;
            }
        } counter;
        counter.paints = paints;
        qApp->installEventFilter(&counter);
        std::shared_ptr<QVDatabaseDocument> document;
        bool done = false;
        QVDocumentController::shared().openDocumentWithContentsOfURL(
            packageURL(name), true,
            [&](std::shared_ptr<QVDatabaseDocument> opened, bool, const QVError&) {
                document = std::move(opened);
                done = true;
            });
        // Turns of the event loop as the application runs them, until it waits for input.
        for (int turn = 0; turn < 3 || !done; ++turn) {
            QEventLoop loop;
            QObject::connect(QAbstractEventDispatcher::instance(),
                             &QAbstractEventDispatcher::aboutToBlock, &loop, &QEventLoop::quit);
            loop.exec();
        }
        qApp->removeEventFilter(&counter);
        return document;
    }

    void closeAll()
    {
        QVDocumentController::shared().closeAllDocuments();
        drain();
    }
};

TEST_F(WindowOpeningTest, OpensPaintedOnceWithoutWritingSettingsOrMakingAScriptEngine)
{
    ASSERT_TRUE(open(QStringLiteral("Quiet")));
    closeAll();
    const QString settings =
        QDir(packageURL(QStringLiteral("Quiet")).toLocalFile()).filePath(QVUserDefaults::fileName);
    ASSERT_TRUE(QFileInfo::exists(settings));
    const QDateTime past = QDateTime::currentDateTimeUtc().addDays(-2);
    {
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(past, QFileDevice::FileModificationTime));
    }

    int paints = 0;
    auto document = openCountingPaints(QStringLiteral("Quiet"), &paints);
    ASSERT_TRUE(document);
    ASSERT_TRUE(windowOf(document)->window()->isVisible());
    EXPECT_EQ(paints, 1);
    // Every default is already there: nothing to write.
    EXPECT_EQ(QFileInfo(settings).lastModified().toUTC().toSecsSinceEpoch(), past.toSecsSinceEpoch());
    // The forms share the document's script context; its engine waits for a first script.
    auto* context = QVScriptContext::contextForDocument(document.get());
    ASSERT_TRUE(context);
    EXPECT_FALSE(context->hasEngine());
    EXPECT_EQ(context->evaluate(QStringLiteral("typeof document"), nullptr, nullptr,
                                QStringLiteral("test")).toString(),
              QStringLiteral("object"));
    EXPECT_TRUE(context->hasEngine());
}

// The pixels of the toolbar of `window` in the column at `x`, as the window shows them.
QList<QRgb> toolbarColumn(QMainWindow& window, QToolBar* toolbar, int x)
{
    const QImage picture = window.grab().toImage();
    const QRect area = toolbar->geometry();
    QList<QRgb> column;
    for (int y = area.top(); y <= area.bottom(); ++y)
        column.append(picture.pixel(area.left() + x, y));
    return column;
}

TEST_F(WindowOpeningTest, ToolbarBackgroundIsTheStylesInEitherPaletteAndFollowsAChange)
{
    const QPalette saved = QApplication::palette();
    auto document = open(QStringLiteral("Toolbar"));
    ASSERT_TRUE(document);
    QMainWindow* window = windowOf(document)->window();
    QToolBar* toolbar = windowOf(document)->toolbar();
    ASSERT_TRUE(toolbar);
    window->resize(1000, 640);
    drain();
    // A column of the flexible space, where nothing but the background shows.
    QWidget* space = nullptr;
    for (QWidget* child : toolbar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->metaObject() == &QWidget::staticMetaObject && child->isVisible() &&
            child->sizePolicy().horizontalPolicy() == QSizePolicy::Expanding &&
            child->children().isEmpty())
            space = child;
    ASSERT_TRUE(space);
    const int x = space->geometry().center().x();

    // The same window with a toolbar the style paints as usual, of the same size.
    QMainWindow reference;
    auto* plain = new QToolBar;
    plain->setMovable(false);
    plain->setFixedHeight(toolbar->height());
    reference.addToolBar(Qt::TopToolBarArea, plain);
    reference.setCentralWidget(new QWidget);
    reference.resize(window->size());
    reference.show();
    drain();
    ASSERT_EQ(plain->width(), toolbar->width());

    QList<QRgb> lightColumn;
    for (const bool dark : {false, true, false}) {
        QApplication::setPalette(dark ? darkPaletteForScreenshots() : saved);
        drain();
        const QList<QRgb> mine = toolbarColumn(*window, toolbar, x);
        EXPECT_EQ(mine, toolbarColumn(reference, plain, x)) << (dark ? "dark" : "light");
        if (dark) {
            EXPECT_NE(mine, lightColumn);
        } else if (lightColumn.isEmpty()) {
            lightColumn = mine;
        }
    }
    QApplication::setPalette(saved);
}

} // namespace
