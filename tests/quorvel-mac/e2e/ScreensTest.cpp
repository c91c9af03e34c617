// Pictures of the screens a user meets on the path (kept only when QV_SCREENSHOT_DIR is set):
// the first window at its default size, a saved search with rules, the Favorites list and a
// script's prompt, in the light and dark palettes.
#include "ShippedAppFixture.h"

#include "DarkPalette.h"
#include "Screenshots.h"
#include "mainwindow/MainWindowCommands.h"
#include "mainwindow/ScriptPromptDialog.h"
#include "mainwindow/sidebar/QVOutlineView.h"

#include <QtGui/QScreen>

TEST_F(ShippedAppFixture, FirstWindowAndTheListsOfThePath)
{
    ASSERT_TRUE(openSample());
    // The first window fits the screen it opens on and is large enough to work in.
    const QSize free = qvWindow()->screen()->availableGeometry().size();
    // Measured by its frame, which is what must fit the screen.
    const QSize frame = qvWindow()->frameGeometry().size();
    EXPECT_LE(frame.width(), free.width());
    EXPECT_LE(frame.height(), free.height());
    EXPECT_GE(frame.width(), std::min(1000, free.width()));
    EXPECT_GE(frame.height(), std::min(680, free.height()));
    choose(sample.contactsID);
    waitFor([] { return false; }, 100); // the divider is placed a turn later
    saveLightAndDarkScreenshots(qvWindow(), QStringLiteral("e2e-first-window"));

    choose(sample.searchID);
    saveLightAndDarkScreenshots(qvWindow(), QStringLiteral("e2e-saved-search"));

    {
        auto bea = fromStore<QVFormEntry>(sample.contactIDs[1]);
        bea->setIsFavourite(true);
        ASSERT_TRUE(bea->save());
    }
    ASSERT_TRUE(perform(MainWindowCommands::viewMyForms));
    sidebar()->oOutlineView()->expandAll();
    choose(QStringLiteral("-favourites-"));
    EXPECT_EQ(listedIDs(), QStringList{sample.contactIDs[1]});
    saveLightAndDarkScreenshots(qvWindow(), QStringLiteral("e2e-favourites"));

    ScriptPromptDialog prompt(QStringLiteral("How many copies?"),
                              {QVariantMap{{"name", "qty"}, {"label", "Copies"}, {"value", "1"}},
                               QStringLiteral("note")},
                              {}, {}, qvWindow());
    prompt.adjustSize();
    saveLightAndDarkScreenshots(&prompt, QStringLiteral("e2e-script-prompt"));
}
