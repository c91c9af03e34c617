/*
 * Covers the panel that switches between the five preference panes, and the fonts it offers. Pane
 * tags 0 to 4 tie together toolbar items, titles and views, and each switch resizes the window
 * within the screen's height. Font choices are stored per tag as a PostScript name and a size,
 * read back when a panel is built, and replaced by usable values where they cannot be honoured.
 * The last test renders each pane and a password sheet under a light and a dark palette and saves
 * the pictures.
 */
#include "PreferencesFixture.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QPalette>
#include <QtGui/QScreen>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolBar>

class PreferencePanelTest : public PreferencesFixture
{
};

TEST_F(PreferencePanelTest, FiveFixedItemsSwitchPanesTitlesAndSize)
{
    auto* p = makePrefs();
    MGPreferencePanel* panel = p->preferencePanel();
    QDialog* window = p->window();
    // The window has to be on screen first: isVisible() on a pane and the frame geometry mean
    // nothing before that.
    window->show();
    drain();
    EXPECT_FALSE(panel->toolbar()->isMovable());
    EXPECT_EQ(panel->toolbar()->contextMenuPolicy(), Qt::PreventContextMenu);
    const QList<QAction*> items = panel->toolbarItems();
    ASSERT_EQ(items.size(), 5);
    // The three arrays are indexed by pane tag and differ on purpose: tag 3 is labelled
    // "Maintenance", has the tip "Database Maintenance Tasks" and the title "Database
    // Maintenance".
    const char* labels[] = {"General", "Lists", "Security", "Maintenance", "Sync"};
    const char* tips[] = {"General", "List Settings", "Security Settings", "Database Maintenance Tasks",
                          "Sync Settings"};
    const char* titles[] = {"General", "Lists", "Security Settings", "Database Maintenance", "Sync Settings"};
    EXPECT_EQ(panel->selectedItemIdentifier(), QStringLiteral("GeneralItemIdentifier"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("General"));
    // Collects the distinct window heights, to show that the window really resizes.
    QSet<int> heights;
    const QPoint topLeft(40, 30);
    window->move(topLeft);
    for (int tag = 0; tag < 5; ++tag) {
        SCOPED_TRACE(tag);
        QAction* item = items.at(tag);
        EXPECT_EQ(item->objectName(), MGPreferencePanel::itemIdentifiers().at(tag));
        EXPECT_EQ(item->text(), QString::fromLatin1(labels[tag]));
        EXPECT_EQ(item->toolTip(), QString::fromLatin1(tips[tag]));
        EXPECT_EQ(item->data().toInt(), tag);
        // Triggering the action takes the same path as a click on the toolbar item.
        item->trigger();
        drain();
        EXPECT_EQ(panel->selectedPane(), tag);
        EXPECT_EQ(panel->selectedItemIdentifier(), item->objectName());
        EXPECT_EQ(window->windowTitle(), QString::fromLatin1(titles[tag]));
        EXPECT_TRUE(panel->paneView(tag)->isVisible());
        // The window takes the pane's size below the toolbar, its top-left corner kept; a pane
        // taller than the screen scrolls, with Done still in view.
        const QRect free = window->screen()->availableGeometry();
        auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("contentScroll"));
        ASSERT_TRUE(scroll);
        EXPECT_LE(window->frameGeometry().height(), free.height());
        // A scroll bar maximum of 0 means the pane fits. Otherwise the window must already use the
        // full available height, so scrolling is never a substitute for growing.
        if (scroll->verticalScrollBar()->maximum() == 0)
            EXPECT_GE(panel->paneView(tag)->height(), panel->paneView(tag)->minimumSizeHint().height()) << "the whole pane shows";
        else
            EXPECT_EQ(window->frameGeometry().height(), free.height()) << "a pane scrolls only where the screen is too short";
        // Done's corner is mapped into window coordinates, so the whole button is tested against
        // the window's area.
        EXPECT_TRUE(window->rect().contains(QRect(p->doneButton()->mapTo(window, QPoint()), p->doneButton()->size())))
            << "Done is out of view";
        EXPECT_EQ(window->pos(), topLeft);
        heights.insert(window->height());
    }
    // Three distinct heights out of five are enough, since panes may be equally tall or be capped
    // alike on a short screen.
    EXPECT_GE(heights.size(), 3);

    // Only tags 0 to 4 name panes.
    panel->changePanes(7);
    // The loop ended on tag 4, so an ignored request for 7 leaves that pane selected.
    EXPECT_EQ(panel->selectedPane(), 4);

    // A pane taller than the screen: the window stops at the screen's height, the pane scrolls
    // and Done stays in view.
    const QRect free = window->screen()->availableGeometry();
    auto* tall = new QWidget;
    // On a screen with 800 usable pixels this asks for 1000, which cannot fit whatever the screen.
    // The layout below takes the widget into the pane, which then owns it.
    tall->setMinimumHeight(free.height() + 200);
    panel->generalSettingsView()->layout()->addWidget(tall);
    // Switching to the pane again makes the window measure it with the added widget.
    panel->changePanes(0);
    drain();
    auto* scroll = window->findChild<QScrollArea*>(QStringLiteral("contentScroll"));
    EXPECT_EQ(window->frameGeometry().height(), free.height());
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    EXPECT_TRUE(window->rect().contains(QRect(p->doneButton()->mapTo(window, QPoint()), p->doneButton()->size())));
    panel->changePanes(1);
    drain();
    EXPECT_LT(window->frameGeometry().height(), free.height()) << "a shorter pane takes the window back in";
}

TEST_F(PreferencePanelTest, FontsByPostScriptNameWithTheSystemFontForAnythingUnusable)
{
    // Without this font the cases below would fall back to the system font and fail for the wrong
    // reason.
    ASSERT_TRUE(MGPreferencePanel::fontWithPostScriptName(QStringLiteral("DejaVuSans-Bold"), 15))
        << "the tests need the DejaVu fonts";
    // All of this is stored before makePrefs(), because the panel reads the fonts while it is
    // built.
    settings()->setObject(QStringLiteral("NoSuchFont-Regular"), MGPreferencePanel::fontNameKey(2));
    settings()->setFloat(20, MGPreferencePanel::fontSizeKey(2));
    settings()->setObject(QStringLiteral("DejaVuSans-Bold"), MGPreferencePanel::fontNameKey(3));
    settings()->setFloat(0, MGPreferencePanel::fontSizeKey(3));
    settings()->setObject(QStringLiteral("DejaVuSans-Bold"), MGPreferencePanel::fontNameKey(4));
    // The size is stored as text here, so the reader has to cope with a string as well as a bad
    // number.
    settings()->setObject(QStringLiteral("-4"), MGPreferencePanel::fontSizeKey(4));
    auto* panel = makePrefs()->preferencePanel();
    // Taken from the running system, so the expected text holds whatever its default font is.
    const QString system = MGPreferencePanel::displayNameForFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    const struct
    {
        int tag;
        // An unknown name discards the whole choice, so tag 2 does not keep its stored size 20. A
        // bad size discards only the size: tags 3 and 4 keep the bold face at 13 points.
        QString text;
    } cases[] = {
        {1, system + QStringLiteral(" 13.0")},        // nothing stored
        {2, system + QStringLiteral(" 13.0")},        // a name no installed font has
        {3, QStringLiteral("DejaVu Sans Bold 13.0")}, // size 0
        {4, QStringLiteral("DejaVu Sans Bold 13.0")}, // a negative size from a peer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(panel->fontField(c.tag)->text(), c.text);
        EXPECT_EQ(panel->fontField(c.tag)->font().pointSizeF(), 13.0);
    }
    // Nothing is written until a font is picked.
    EXPECT_FALSE(settings()->objectForKey(MGPreferencePanel::fontNameKey(1)).isValid());

    QFont offered;
    QWidget* parent = nullptr;
    // This stands in for the font dialog and answers through done() before returning, so the
    // result is settled when selectFont() comes back. It captures locals by reference; the
    // cancelling chooser set further down replaces it.
    MGPreferencePanel::setFontChooser([&](QWidget* p, const QFont& current, auto done) {
        parent = p;
        offered = current;
        QFont bold(QStringLiteral("DejaVu Sans"));
        bold.setStyleName(QStringLiteral("Bold"));
        bold.setPointSizeF(15);
        done(bold);
    });
    const QFont before = panel->fontForTag(5);
    panel->selectFont(5);
    EXPECT_EQ(parent, panel->window());
    // The dialog has to start from the font currently in use for that tag.
    EXPECT_EQ(offered, before);
    // Tag 5 is stored under the "notes" keys, and the name saved is the PostScript one, not the
    // family and style the chooser returned.
    EXPECT_EQ(settings()->objectForKey("font_name_notes").toString(), QStringLiteral("DejaVuSans-Bold"));
    EXPECT_EQ(settings()->floatForKey("font_size_notes"), 15.0);
    EXPECT_EQ(panel->fontField(5)->text(), QStringLiteral("DejaVu Sans Bold 15.0"));

    // A new window reads it back by its PostScript name.
    panel = makePrefs()->preferencePanel();
    EXPECT_EQ(panel->fontField(5)->text(), QStringLiteral("DejaVu Sans Bold 15.0"));
    // The style has to survive the round trip as well; the family alone would come back as the
    // regular face.
    EXPECT_EQ(panel->fontForTag(5).styleName(), QStringLiteral("Bold"));

    // A cancelled chooser changes nothing.
    MGPreferencePanel::setFontChooser([](QWidget*, const QFont&, auto done) { done(std::nullopt); });
    panel->selectFont(5);
    // An empty optional from the chooser means cancelled, so the earlier choice stays stored.
    EXPECT_EQ(settings()->objectForKey("font_name_notes").toString(), QStringLiteral("DejaVuSans-Bold"));
}

TEST_F(PreferencePanelTest, EveryPaneInLightAndDark)
{
    // The palette belongs to the whole application, so it is kept here and restored at the end for
    // the tests that follow.
    const QPalette original = qApp->palette();
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(45, 45, 45));
    dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
    dark.setColor(QPalette::Base, QColor(30, 30, 30));
    dark.setColor(QPalette::AlternateBase, QColor(50, 50, 50));
    dark.setColor(QPalette::Text, QColor(230, 230, 230));
    dark.setColor(QPalette::Button, QColor(60, 60, 60));
    dark.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
    dark.setColor(QPalette::Mid, QColor(35, 35, 35));
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        dark.setColor(QPalette::Disabled, role, QColor(120, 120, 120));
    const struct
    {
        const char* name;
        QPalette palette;
    } looks[] = {{"light", original}, {"dark", dark}};
    for (const auto& look : looks) {
        // Set before the window is built, so that colours picked during construction come from
        // this palette too.
        qApp->setPalette(look.palette);
        auto* p = makePrefs();
        p->window()->show();
        for (int tag = 0; tag < 5; ++tag) {
            p->preferencePanel()->changePanes(tag);
            // Lets the layout settle before the picture is taken.
            drain();
            const QImage image = p->window()->grab().toImage();
            EXPECT_FALSE(image.isNull());
            // Gives names such as prefs-0-light and prefs-4-dark, one picture per pane and look.
            qvtest::saveScreenshot(image, QStringLiteral("prefs-%1-%2").arg(tag).arg(QString::fromLatin1(look.name)));
        }
        // A password sheet with its mismatch hint.
        p->encryptDatabaseButton()->setEnabled(true);
        p->encryptDatabase();
        // Two different entries bring up the mismatch hint that the picture should show.
        p->sheetField(p->masterKeyEntrySheet(), "new")->setText("one");
        p->sheetField(p->masterKeyEntrySheet(), "retype")->setText("two");
        drain();
        qvtest::saveScreenshot(p->masterKeyEntrySheet()->grab().toImage(),
                               QStringLiteral("prefs-sheet-%1").arg(QString::fromLatin1(look.name)));
        // Dismisses the sheet without setting a password, so the second look starts from the same
        // document state.
        p->cancelUnlockAction();
    }
    qApp->setPalette(original);
}
