/*
 * Takes one labels layout through two dialogs in a running program and checks, after each, the
 * layout's label values and the canvas page. The layout is saved with its form and shown in a tab
 * first, then the inspector's two buttons open the dialogs in turn. Both dialogs change the same
 * layout object, so the editor's millimetre figures depend on the sheet picked in the chooser.
 */
#include "ShippedAppFixture.h"

#include "layout/LayoutDisplayView.h"
#include "layout/LayoutPage.h"
#include "layout/LayoutPropertiesTabViewController.h"
#include "layout/LayoutViewController.h"
#include "mainwindow/MainWindowCommands.h"
#include "model/QVFormLayout.h"
#include "widgets/QVTabBar.h"

#include <QtGui/QScreen>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

namespace {

// Matches by object name among visible top-level widgets and gives null when none is showing. The
// test uses both answers: non-null for a dialog that opened, null for one that closed.
QWidget* labelPathTopLevel(const QString& name)
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == name && widget->isVisible())
            return widget;
    return nullptr;
}

} // namespace

// In the shipped program the layout inspector's label buttons open the template chooser and
// the sheet editor: a template found by typing its code becomes the layout's sheet, and the
// editor converts it to millimetres and describes the label size.
TEST_F(ShippedAppFixture, TheLayoutInspectorChoosesAndEditsALabelSheet)
{
    ASSERT_TRUE(openSample());
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    auto factory = document->modelFactory();
    auto layout = newLayout(contacts, QStringLiteral("Address labels"), QStringLiteral("labels"));
    auto layouts = contacts->layouts();
    layouts.append(layout);
    contacts->setLayouts(layouts);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
    ASSERT_TRUE(showContactsLayoutTab(layout));
    ASSERT_TRUE(perform(MainWindowCommands::selectLayoutInspectorTab));
    drain();
    auto* inspector = window()->findChild<LayoutPropertiesTabViewController*>();
    ASSERT_TRUE(inspector);
    ASSERT_EQ(inspector->theLayout(), layout);

    ASSERT_TRUE(inspector->chooseLabelButton()->isEnabled());
    ASSERT_TRUE(inspector->editLabelButton()->isEnabled());
    // Taken before the choice, as the baseline that the new label's page must differ from.
    const QSizeF pageBefore = layoutPane()->canvas()->pageSize();
    inspector->chooseLabelButton()->click();
    drain();
    QWidget* chooser = labelPathTopLevel(QStringLiteral("LabelSelectView"));
    ASSERT_TRUE(chooser) << "the chooser opens";
    // Opened from the inspector at the window's right edge, it still lies within the screen.
    const QRect free = chooser->screen()->availableGeometry();
    const QRect frame = chooser->frameGeometry();
    EXPECT_TRUE(free.contains(frame)) << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
                                      << " on " << free.width() << "x" << free.height();
    auto* search = chooser->findChild<QLineEdit*>(QStringLiteral("labelSearchField"));
    ASSERT_TRUE(search);
    // Typed in lower case although the code is QVL-30, so the search has to match without regard
    // to case.
    QTest::keyClicks(search, QStringLiteral("qvl-30"));
    drain();
    chooser->findChild<QPushButton*>(QStringLiteral("chooseLabelTemplateButton"))->click();
    drain();
    EXPECT_EQ(layout->labelColumns(), 3);
    EXPECT_EQ(layout->labelRows(), 10);
    EXPECT_EQ(layout->labelUnits(), u"inches");
    EXPECT_EQ(layout->valueForKey(QStringLiteral("labelCode")).toString(), u"QVL-30");
    // In points, 72 to the inch: 612 / 72 = 8.5 and 792 / 72 = 11 inches, US Letter.
    EXPECT_EQ(layout->pageSize(), u"{612, 792}");
    EXPECT_FALSE(labelPathTopLevel(QStringLiteral("LabelSelectView"))) << "choosing closes the chooser";
    // The canvas is one label of the chosen sheet at once, as the document shows it reopened.
    const auto sheetPage = LayoutPage::setupForPaper(*layout, {{QStringLiteral("paper_size"), QSizeF(612, 792)}});
    ASSERT_TRUE(sheetPage);
    // Without this difference the next check would also pass on a canvas that had never been
    // updated.
    ASSERT_NE(QSizeF(sheetPage->size), pageBefore) << "the sheet's label differs from the page before";
    EXPECT_EQ(layoutPane()->canvas()->pageSize(), QSizeF(sheetPage->size));

    inspector->editLabelButton()->click();
    drain();
    QWidget* editor = labelPathTopLevel(QStringLiteral("LabelEditView"));
    ASSERT_TRUE(editor) << "the editor opens";
    auto* units = editor->findChild<QComboBox*>(QStringLiteral("labelUnitsMenu"));
    ASSERT_TRUE(units);
    units->setCurrentIndex(1);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test emits it
    // itself.
    emit units->activated(1);
    drain();
    EXPECT_EQ(layout->labelUnits(), u"mm");
    // 2.625 inches × 25.4 = 66.675 mm; the tolerance absorbs rounding in the conversion.
    EXPECT_NEAR(layout->labelWidth(), 66.675, 1e-3);
    editor->findChild<QPushButton*>(QStringLiteral("saveLabelButton"))->click();
    drain();
    // Computed afresh because the layout's units and sizes have changed since sheetPage was made.
    const auto editedPage = LayoutPage::setupForPaper(*layout, {{QStringLiteral("paper_size"), QSizeF(612, 792)}});
    ASSERT_TRUE(editedPage);
    EXPECT_EQ(layoutPane()->canvas()->pageSize(), QSizeF(editedPage->size)) << "an edited label too";
    EXPECT_FALSE(layout->labelSizeDescription().isEmpty());
    // 25.4 mm is one inch. The width is 66.675, so the description opens with a different measure.
    EXPECT_TRUE(layout->labelSizeDescription().startsWith(QStringLiteral("25.4"))) << layout->labelSizeDescription().toStdString();
    EXPECT_FALSE(labelPathTopLevel(QStringLiteral("LabelEditView")));
}
