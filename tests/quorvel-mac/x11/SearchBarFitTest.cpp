// The search bar shown beside an inspector on a laptop screen: the window still fits, the
// list keeps its width and no control of the bar or the record pane is cut.
#include "RealDisplayFixture.h"

#include "DarkPalette.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

class SearchBarFit : public RealDisplayFixture
{
};

// With the form inspector or the layout designer open, "Ext 03" typed into the toolbar's
// search and Enter: the search bar shows above the list without widening it, nothing scrolls
// sideways, every button of the bar shows whole inside the list, and no button of the window
// (the record pane's, the designer's) is cut.
TEST_F(SearchBarFit, TheSearchBarFitsBesideEachInspector)
{
    ASSERT_TRUE(openSampleWindow());
    choose(sample.contactsID);
    ASSERT_TRUE(waitFor([&] { return window()->selectedFormSplitViewController(); }));
    input().key(Qt::Key_1, Qt::ControlModifier);
    // The record the search finds, made by New Record and typing; and a layout of the form,
    // made by the designer's drop, for the layout inspector to design.
    input().key(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    input().type(QStringLiteral("Ext 03"));
    input().key(Qt::Key_Tab);
    ASSERT_TRUE(layoutOfEveryDroppedField()) << "the layout is made by the designer's drop";
    struct Inspector
    {
        const char* name;
        QToolButton* (MainWindowController::*button)() const;
    };
    const Inspector inspectors[] = {{"form-inspector", &MainWindowController::formInspectorButton},
                                    {"layout-inspector", &MainWindowController::layoutInspectorButton}};
    auto* scroll = qvWindow()->findChild<QScrollArea*>(QStringLiteral("rightContentScroll"));
    ASSERT_TRUE(scroll);
    for (const Inspector& inspector : inspectors) {
        SCOPED_TRACE(inspector.name);
        input().click((window()->*inspector.button)());
        input().settle(300);
        auto* workspace = window()->selectedFormSplitViewController();
        ASSERT_TRUE(workspace);
        QWidget* listPane = workspace->leftContentView();
        ASSERT_TRUE(listPane && listPane->isVisible());
        const int listWidth = listPane->width();
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible()) << "scrolls before the search";

        input().click(window()->searchField());
        input().key(Qt::Key_A, Qt::ControlModifier);
        input().type(QStringLiteral("Ext 03"));
        input().key(Qt::Key_Return);
        auto* bar = listPane->findChild<QWidget*>(QStringLiteral("scopeBarView"));
        ASSERT_TRUE(bar);
        ASSERT_TRUE(waitFor([&] { return bar->isVisible(); })) << "no search bar";
        EXPECT_TRUE(waitFor([&] { return listedIDs().size() == 1; })) << "the search found no record";
        input().settle(300);
        saveLightAndDarkScreenshots(qvWindow(), QStringLiteral("search-bar-%1-%2x%3")
                                                    .arg(QLatin1String(inspector.name))
                                                    .arg(screenArea().width())
                                                    .arg(screenArea().height()));

        EXPECT_LE(listPane->width(), listWidth) << "the search bar widened the list";
        EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible())
            << "the workspace scrolls sideways: it needs "
            << scroll->widget()->minimumSizeHint().width() << " px of " << scroll->width();
        for (QAbstractButton* button : bar->findChildren<QAbstractButton*>()) {
            if (!button->isVisible())
                continue;
            const QRect inList(button->mapTo(listPane, QPoint(0, 0)), button->size());
            EXPECT_TRUE(listPane->rect().contains(inList))
                << stripMnemonic(button->text()).toStdString() << " is cut by the list's edge";
        }
        const QStringList problems = windowProblems(qvWindow());
        EXPECT_TRUE(problems.isEmpty()) << problems.join(u"; ").toStdString();

        // The search cleared and the inspector closed again for the next.
        input().click(window()->searchField());
        input().key(Qt::Key_A, Qt::ControlModifier);
        input().key(Qt::Key_Delete);
        ASSERT_TRUE(waitFor([&] { return !bar->isVisible(); })) << "the search bar stayed";
        input().click((window()->*inspector.button)());
        input().settle(300);
    }
}
