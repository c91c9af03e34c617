// The sidebar's outline on its own: the announcement before each selection, the dark theme's
// category rows and the disclosure images by theme and layout direction.
#include "base/MainWindowNotifications.h"
#include "mainwindow/sidebar/QVOutlineView.h"
#include "mainwindow/sidebar/SourceListItem.h"
#include "mainwindow/sidebar/SourceListModel.h"
#include "foundation/NotificationCenter.h"
#include "utilities/QVUserDefaults.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtGui/QGuiApplication>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>

namespace {

// Members are destroyed in reverse order, so the view goes before the model it shows, and the
// directory that holds the settings file goes last.
struct SidebarOutlineFixture
{
    SidebarOutlineFixture()
    {
        // Three top-level rows whose positions the tests rely on: 0 is the category, 1 and 2 are
        // forms.
        for (const auto& [name, kind] : {std::pair{"Contacts", SourceListItem::Kind::Category},
                                         std::pair{"People", SourceListItem::Kind::Form},
                                         std::pair{"Places", SourceListItem::Kind::Form}}) {
            auto* item = new QStandardItem(QString::fromLatin1(name));
            item->setData(int(kind), SourceListModel::KindRole);
            model.appendRow(item);
        }
        view.setModel(&model);
        defaults = std::make_shared<QVUserDefaults>(QUrl::fromLocalFile(dir.filePath(QStringLiteral("s.plist"))));
        view.setDocumentDefaults(defaults);
        view.resize(220, 200);
    }
    qvtest::TempDir dir;
    QStandardItemModel model;
    QVOutlineView view;
    std::shared_ptr<QVUserDefaults> defaults;
};

TEST(SidebarOutlineView, EachSelectionIsAnnouncedOnceBeforeItHappens)
{
    SidebarOutlineFixture f;
    QList<bool> selectedWhenAnnounced;
    qv::NotificationCenter::defaultCenter().addObserver(
        &f.view, QVMainWindowNotifications::outlineSelectionIsAboutToChange, &f.view,
        [&](const qv::Notification&) {
            // Row 1 is watched in both steps. At the first announcement it is not selected yet,
            // giving false; at the second, for row 2, it still is, giving true. A notice sent
            // after the change would record the opposite, and a repeated one would lengthen the
            // list.
            selectedWhenAnnounced << f.view.selectionModel()->isSelected(f.model.index(1, 0));
        });
    f.view.selectionModel()->select(f.model.index(1, 0), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(selectedWhenAnnounced, QList<bool>{false});
    f.view.selectionModel()->select(f.model.index(2, 0), QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(selectedWhenAnnounced, (QList<bool>{false, true}));
    EXPECT_TRUE(f.view.selectionModel()->isSelected(f.model.index(2, 0)));
    // The centre is shared and the lambda refers to locals of this test, so the observer has to go
    // before they do. The checks above are EXPECT and not ASSERT, so a failed one still reaches
    // this line.
    qv::NotificationCenter::defaultCenter().removeObserver(&f.view);
}

TEST(SidebarOutlineView, TheDarkThemeColoursCategoryRows)
{
    // Declared before the fixture, so it outlives the view whose display brings the platform
    // plugin's message.
    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    SidebarOutlineFixture f;
    f.defaults->setObject(QStringLiteral("dark"), QStringLiteral("sidebar-theme"));
    f.view.show();
    QApplication::processEvents();
    const QImage picture = f.view.viewport()->grab().toImage();
    // visualRect is in logical pixels of the viewport while the image is in device pixels, hence
    // the factor: at a ratio of 2, the point (1, 16) is read at (2, 32).
    auto colourAt = [&](int row) {
        const QRect r = f.view.visualRect(f.model.index(row, 0));
        // At the row's start, left of the cell the row delegate paints: the row's own fill.
        return QColor(picture.pixel(QPoint(1, r.center().y()) * picture.devicePixelRatio()));
    };
    EXPECT_EQ(colourAt(0), QColor(47, 60, 76));
    // Without this check, a view painted in that colour throughout would pass.
    EXPECT_NE(colourAt(2), QColor(47, 60, 76));

    // A selected form row in the dark theme's own grey, active or not.
    f.view.selectionModel()->select(f.model.index(1, 0), QItemSelectionModel::ClearAndSelect);
    QApplication::processEvents();
    const QImage selected = f.view.viewport()->grab().toImage();
    const QRect row = f.view.visualRect(f.model.index(1, 0));
    // Taken near the top edge, because the centre of the row could hit the text.
    const QColor shown(selected.pixel(QPoint(row.center().x(), row.top() + 2) * selected.devicePixelRatio()));
    EXPECT_TRUE(shown == QColor(126, 137, 151) || shown == QColor(145, 155, 167)) << shown.name().toStdString();
}

TEST(SidebarOutlineView, DisclosureImagesFollowThemeAndLayoutDirection)
{
    SidebarOutlineFixture f;
    struct Case
    {
        bool dark;
        Qt::LayoutDirection direction;
        // Only the collapsed image depends on the direction; the expanded one varies with the
        // theme alone.
        QString collapsed, expanded;
    };
    const QList<Case> cases = {
        {false, Qt::LeftToRight, QStringLiteral("disclosure-right"), QStringLiteral("disclosure-down")},
        {false, Qt::RightToLeft, QStringLiteral("disclosure-left"), QStringLiteral("disclosure-down")},
        {true, Qt::LeftToRight, QStringLiteral("disclosure-right-white"), QStringLiteral("disclosure-down-white")},
        {true, Qt::RightToLeft, QStringLiteral("disclosure-left-white"), QStringLiteral("disclosure-down-white")},
    };
    // The direction belongs to the whole application and the table ends with right to left, so
    // without restoring it later tests in the same process would run mirrored.
    const Qt::LayoutDirection before = QGuiApplication::layoutDirection();
    for (const Case& c : cases) {
        // Read each time: switching the theme shows in the next triangle drawn.
        f.defaults->setObject(c.dark ? QStringLiteral("dark") : QStringLiteral("light"), QStringLiteral("sidebar-theme"));
        QGuiApplication::setLayoutDirection(c.direction);
        EXPECT_EQ(f.view.disclosureImageName(false), c.collapsed);
        EXPECT_EQ(f.view.disclosureImageName(true), c.expanded);
    }
    QGuiApplication::setLayoutDirection(before);
}

} // namespace
