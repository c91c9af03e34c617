// Sync Now chosen while a value is still being typed sends the record as the user sees it: the
// edit ends and is stored before the sync reads the store, whether the text is in a grid cell or
// in the record editor, and whether Sync Now comes by its shortcut or the toolbar's button.
#include "RealDisplayFixture.h"

#include "base/QVDatabaseDocument.h"
#include "foundation/ApplicationDefaults.h"
#include "grid/SGTableGrid.h"
#include "grid/SGTableGridContentView.h"
#include "mainwindow/MainWindowController.h"
#include "recordlist/FormEntryListPresentation.h"

#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

class SyncNowTyping : public RealDisplayFixture
{
};

TEST_F(SyncNowTyping, WhatIsBeingTypedIsStoredBeforeTheSyncReadsTheStore)
{
    ASSERT_TRUE(openSampleWindow());
    // Sync switched on for the document, as the Sync pane leaves it. No cloud service runs here:
    // the sync itself is replaced by a look at what the store holds the moment it starts.
    auto& defaults = qv::ApplicationDefaults::standardUserDefaults();
    defaults.setBool(true, QStringLiteral("sync-enabled") + document->documentID());
    const QVDatabaseDocument::Hooks original = QVDatabaseDocument::hooks();
    struct Restore
    {
        QVDatabaseDocument::Hooks hooks;
        ~Restore() { QVDatabaseDocument::setHooks(hooks); }
    } restore{original};
    QString recordID;
    QStringList seen;
    QVDatabaseDocument::Hooks watching = original;
    watching.startSync = [&](QVDatabaseDocument&) { seen << storedText(recordID, sample.cityID); };
    QVDatabaseDocument::setHooks(watching);

    enum class Place { GridCell, EditorField };
    enum class Way { Shortcut, ToolbarButton };
    const struct
    {
        const char* what;
        Place place;
        Way way;
        const char* typed;
    } cases[] = {
        {"grid cell, shortcut", Place::GridCell, Way::Shortcut, "Turin"},
        {"grid cell, toolbar button", Place::GridCell, Way::ToolbarButton, "Lyon"},
        {"record editor, shortcut", Place::EditorField, Way::Shortcut, "Graz"},
        {"record editor, toolbar button", Place::EditorField, Way::ToolbarButton, "Porto"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        recordID = sample.contactIDs[1];
        seen.clear();
        if (c.place == Place::GridCell) {
            SGTableGrid* grid = contactsGrid();
            ASSERT_TRUE(grid);
            const QPoint cell = grid->frameOfCellAtColumn(1, rowOf(recordID)).center().toPoint();
            input().click(grid, cell);
            input().settle(150);
            input().click(grid, cell);
            input().settle(200);
            ASSERT_TRUE(waitFor([&] { return grid->contentView()->isEditingText(); }))
                << "a click on the selected cell edits it";
        } else {
            input().key(Qt::Key_1, Qt::ControlModifier);
            ASSERT_TRUE(waitFor([&] {
                return selection() && selection()->selectedFormEntry() && editorField("City");
            }));
            recordID = selection()->selectedFormEntry()->documentID();
            input().click(editorField("City"));
            input().settle(150);
        }
        input().key(Qt::Key_A, Qt::ControlModifier);
        input().type(QString::fromLatin1(c.typed));
        input().settle(150);
        ASSERT_NE(storedText(recordID, sample.cityID), QString::fromLatin1(c.typed)) << "not stored while typed";
        if (c.way == Way::Shortcut) {
            input().key(Qt::Key_Y, Qt::ControlModifier | Qt::AltModifier);
        } else {
            auto* controller = qobject_cast<MainWindowController*>(document->mainWindowController());
            ASSERT_TRUE(controller && controller->iCloudButton());
            input().click(controller->iCloudButton());
        }
        ASSERT_TRUE(waitFor([&] { return !seen.isEmpty(); }, 3000)) << "Sync Now started the sync";
        EXPECT_EQ(seen.first(), QString::fromLatin1(c.typed)) << "the store as the sync read it";
        input().settle(200);
        EXPECT_EQ(storedText(recordID, sample.cityID), QString::fromLatin1(c.typed));
    }
}
