// The layout tabs of the workspace and the layout pane on the real display: every tab of a form
// reachable beside the sidebar and the inspector, and the record pane's modes as a user switches
// them.
#include "RandomUser.h"
#include "RealDisplayFixture.h"

#include "layout/LayoutDisplayView.h"
#include "layout/LayoutViewController.h"
#include "mainwindow/workspace/SelectedFormSplitViewController.h"
#include "model/QVFormLayout.h"
#include "widgets/QVTabBar.h"
#include "widgets/QVTabStyle.h"

#include <QtCore/QProcess>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QToolButton>

namespace {

class LayoutTabRows : public RealDisplayFixture
{
protected:
    std::shared_ptr<QVFormLayout> addLayout(const std::shared_ptr<QVForm>& form, const QString& name)
    {
        auto layout = document->modelFactory()->newModel<QVFormLayout>();
        layout->setType(QStringLiteral("QVFormLayout"));
        layout->setForm(form);
        layout->setName(name);
        layout->setLayoutTarget(QStringLiteral("screen"));
        auto layouts = form->layouts();
        layout->setSortOrder(double(layouts.size()));
        layouts.append(layout);
        form->setLayouts(layouts);
        return layout;
    }
};

class LayoutTabWalks : public RandomUserFixture
{
protected:
    void expectWalkSound(const QString& steps)
    {
        const Outcome outcome = walk(parse(steps));
        EXPECT_FALSE(outcome.failed()) << outcome.message.toStdString();
    }
};

} // namespace

// A box ticked on the check-box layout, the layout's designer opened, then New Record and a
// name typed at once: the designer closes for the new record and its first field takes the
// name, where no item in the designer would have taken the keys.
TEST_F(LayoutTabWalks, ANameTypedAfterNewRecordInTheDesignerIsStored)
{
    openFixture();
    expectWalkSound(QStringLiteral("tick-box:1704237922 design-mode:2615345510 "
                                   "new-record-type:4049312527"));
}

// Four layouts, one with a long name, beside the open sidebar and form inspector at the size the
// window opens with: every tab lies whole inside the bar (a long title elided), no scroll arrow
// hides one, and a click on each shows its layout; the window keeps its size.
TEST_F(LayoutTabRows, EveryLayoutTabIsShownAndClickableBesideTheSidebarAndTheInspector)
{
    ASSERT_TRUE(openSampleWindow());
    const QSize opened = qvWindow()->size();
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    const QList<std::shared_ptr<QVFormLayout>> layouts{
        addLayout(contacts, QStringLiteral("Sheet")),
        addLayout(contacts, QStringLiteral("Invoice for the whole of the financial year")),
        addLayout(contacts, QStringLiteral("Card")), addLayout(contacts, QStringLiteral("Labels"))};
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
    choose(sample.projectsID);
    choose(sample.contactsID);
    ASSERT_TRUE(waitFor([&] { return selection() && selection()->selectedFormEntry(); }));
    input().click(window()->formInspectorButton());
    ASSERT_TRUE(waitFor([&] { return window()->formInspectorButton()->isChecked(); }));
    input().settle(200);

    auto* workspace = window()->selectedFormSplitViewController();
    QVTabBar* tabs = workspace->tabBar();
    ASSERT_EQ(tabs->count(), 1 + layouts.size());
    for (auto* arrow : tabs->findChildren<QToolButton*>()) {
        if (arrow != tabs->addTabButton()) {
            EXPECT_FALSE(arrow->isVisible()) << "a scroll arrow shows";
        }
    }
    const int room = tabs->width() - tabs->trailingReserve();
    for (int tab = 0; tab < tabs->count(); ++tab) {
        const QRect frame = tabs->tabFrame(tab);
        EXPECT_TRUE(frame.left() >= 0 && frame.right() < room && frame.width() >= 40)
            << "tab " << tab << " at " << frame.left() << "–" << frame.right() << " of " << room;
    }
    if (const QString shots = qEnvironmentVariable("QV_LAYOUT_TAB_SHOTS"); !shots.isEmpty())
        QProcess::execute(QStringLiteral("import"),
                          {QStringLiteral("-window"), QStringLiteral("root"), shots});
    for (int tab = 1; tab < tabs->count(); ++tab) {
        input().click(tabs, tabs->tabFrame(tab).center());
        const QString id = layouts[tab - 1]->documentID();
        EXPECT_TRUE(waitFor([&] {
            return layoutPane() && layoutPane()->canvas()->theLayout() &&
                   layoutPane()->canvas()->theLayout()->documentID() == id && layoutPane()->canvas()->isVisible();
        })) << "tab " << tab << " did not show its layout";
    }
    input().click(tabs, tabs->tabFrame(0).center());
    EXPECT_TRUE(waitFor([&] { return layoutPane() == nullptr; }));
    EXPECT_EQ(qvWindow()->size(), opened);
}

// Seven layouts with the designer open beside the inspector: each tab in view still shows the
// first three letters of its title (scroll arrows come before a tab shrinks past them).
TEST_F(LayoutTabRows, TabsKeepTheirFirstLettersWithTheDesignerOpen)
{
    ASSERT_TRUE(openSampleWindow());
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    QList<std::shared_ptr<QVFormLayout>> layouts;
    for (const char* name : {"Sheet", "Invoice", "Card", "Labels", "Summary", "Envelope", "Badge"})
        layouts.append(addLayout(contacts, QString::fromLatin1(name)));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
    choose(sample.projectsID);
    choose(sample.contactsID);
    ASSERT_TRUE(waitFor([&] { return selection() && selection()->selectedFormEntry(); }));
    QVTabBar* tabs = window()->selectedFormSplitViewController()->tabBar();
    ASSERT_EQ(tabs->count(), 1 + layouts.size());
    input().click(tabs, tabs->tabFrame(1).center());
    ASSERT_TRUE(waitFor([&] { return layoutPane() && layoutPane()->canvas()->isVisible(); }));
    input().click(window()->layoutInspectorButton());
    ASSERT_TRUE(waitFor([&] { return layoutPane()->canvas()->isDesignMode(); }));
    input().settle(300);

    QFont font = tabs->font();
    font.setBold(true);
    font.setPixelSize(QVTabStyle::titlePixelSize);
    const QFontMetrics metrics(font);
    int checked = 0;
    for (int tab = 0; tab < tabs->count(); ++tab) {
        const QRect frame = tabs->tabFrame(tab);
        if (frame.left() < 0 || frame.right() >= tabs->width() - tabs->trailingReserve())
            continue; // scrolled out of view
        // The title's room as the style lays it out: past the tab's buttons, 6 points in.
        int left = frame.left(), right = frame.right();
        if (const QWidget* b = tabs->tabButton(tab, QTabBar::LeftSide); b && b->isVisible())
            left = b->geometry().right() + 1;
        if (const QWidget* b = tabs->tabButton(tab, QTabBar::RightSide); b && b->isVisible())
            right = b->geometry().left() - 1;
        const QString title = tabs->tabText(tab);
        const QString shown = metrics.elidedText(title, Qt::ElideRight, right - left + 1 - 12);
        EXPECT_TRUE(shown.startsWith(title.left(3)))
            << "tab " << tab << " reads " << shown.toStdString() << " in " << frame.width() << " of a bar "
            << tabs->width() << " wide";
        ++checked;
    }
    EXPECT_GE(checked, 2);
}
