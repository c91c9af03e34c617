// The forms list under a user's clicks: a click on the chosen form followed at once by work
// elsewhere renames nothing, the keys land where they were typed; a slow second click still
// renames, and Undo gives the name back; clicks on a category row, and right clicks on a row
// not chosen, keep the form chosen and open no menu. A click that brings the focus back from
// the record list renames nothing; Undo after a later change never reaches back to a rename.
#include "RealDisplayFixture.h"

#include "base/CommandRegistry.h"
#include "grid/SGTableGrid.h"
#include "recordlist/FormEntryListViewController.h"

#include "mainwindow/sidebar/QVOutlineView.h"
#include "mainwindow/sidebar/SourceListModel.h"

#include <QtCore/QFile>
#include <QtCore/QThread>
#include <QtGui/QClipboard>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

class SidebarClicks : public RealDisplayFixture
{
protected:
    QVOutlineView* outline() const { return sidebar()->oOutlineView(); }

    QModelIndex rowNamed(const QString& name) const
    {
        const QModelIndexList found = outline()->model()->match(
            outline()->model()->index(0, 0), Qt::DisplayRole, name, 1,
            Qt::MatchRecursive | Qt::MatchExactly);
        return found.value(0);
    }
    QPoint centreOfRow(const QString& name) const
    {
        const QModelIndex index = rowNamed(name);
        return outline()->viewport()->mapToGlobal(outline()->visualRect(index).center());
    }

    // The contacts chosen by a click on their row, shown with the record editor, and the
    // pointer left there long enough that the next click on the row is a slow second one.
    void openWithContactsChosen()
    {
        ASSERT_TRUE(openSampleWindow());
        input().key(Qt::Key_1, Qt::ControlModifier);
        if (!outline()->selectionModel()->isSelected(rowNamed(QStringLiteral("Contacts"))))
            input().click(centreOfRow(QStringLiteral("Contacts")));
        ASSERT_TRUE(waitFor([&] {
            return selection() && selection()->selectedForm() &&
                   selection()->selectedForm()->documentID() == sample.contactsID &&
                   editorField(QStringLiteral("Name"));
        }));
        // Nothing the opening did leaves a rename waiting.
        input().key(Qt::Key_Shift);
        input().settle(QApplication::doubleClickInterval() + 200);
    }

    // Keys at a person's pace, well spread over the double-click interval.
    static void typeSlowly(const QString& text)
    {
        for (const QChar c : text) {
            if (c == QLatin1Char('\t'))
                input().key(Qt::Key_Tab);
            else
                input().type(QString(c));
            input().settle(60);
        }
    }

    // Every record's stored values, by record identifier.
    QMap<QString, QVariantMap> records() const
    {
        QMap<QString, QVariantMap> values;
        auto db = document->currentDatabase();
        const QString prefix = QVFormEntry::staticModelClass().idPrefix();
        for (const auto& row : db->allDocuments())
            if (row.documentID.startsWith(prefix))
                values.insert(row.documentID,
                              storedBody(row.documentID).value(QStringLiteral("values")).toMap());
        return values;
    }

    QString storedFormName() const
    {
        return storedBody(sample.contactsID).value(QStringLiteral("name")).toString();
    }

    bool renameEditorOpen() const
    {
        for (QLineEdit* edit : outline()->viewport()->findChildren<QLineEdit*>())
            if (edit->isVisible())
                return true;
        return false;
    }

    QString storedSearchName() const
    {
        return storedBody(sample.searchID).value(QStringLiteral("name")).toString();
    }

    // The row `name` chosen by a click, then renamed in place by Return as `newName`.
    void renameRow(const QString& name, const QString& newName)
    {
        input().click(centreOfRow(name));
        input().settle(QApplication::doubleClickInterval() + 200);
        ASSERT_FALSE(renameEditorOpen()) << "the click alone began a rename";
        input().key(Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return renameEditorOpen(); }, 3000)) << "Return began no rename";
        input().key(Qt::Key_A, Qt::ControlModifier);
        input().type(newName);
        input().key(Qt::Key_Return);
        input().settle(200);
    }

    // The shown record's field `name` typed as `text` in the record editor, ended by Tab; the
    // record's identifier, empty when no record is shown.
    QString typeInEditor(const QString& name, const QString& text)
    {
        const auto record = selection() ? selection()->selectedFormEntry() : nullptr;
        QLineEdit* field = nullptr;
        const auto editable = [&] {
            return (field = editorField(name)) && field->isEnabled() && !field->isReadOnly();
        };
        if (!record)
            return {};
        if (!editable()) {
            input().key(Qt::Key_Return, Qt::ControlModifier); // Edit Record
            if (!waitFor(editable))
                return {};
        }
        input().click(field);
        input().key(Qt::Key_A, Qt::ControlModifier);
        input().type(text);
        input().key(Qt::Key_Tab);
        input().settle(200);
        return record->documentID();
    }

    // The grid of the form or search shown, switched to by Ctrl+2 when another list shows.
    SGTableGrid* shownGrid()
    {
        const auto grid = [&] {
            SGTableGrid* g = list() ? list()->theTableGrid() : nullptr;
            return g && g->isVisible() ? g : nullptr;
        };
        if (!grid())
            input().key(Qt::Key_2, Qt::ControlModifier);
        waitFor([&] { return grid() != nullptr; });
        return grid();
    }

    // The contacts still chosen, in the list and in the window, under their stored name.
    void expectContactsKept(const QString& name = QStringLiteral("Contacts"))
    {
        EXPECT_FALSE(renameEditorOpen()) << "a rename of the form is open";
        EXPECT_EQ(storedFormName().toStdString(), name.toStdString());
        EXPECT_TRUE(rowNamed(name).isValid()) << "no row shows " << name.toStdString();
        const QModelIndexList chosen = outline()->selectionModel()->selectedRows();
        ASSERT_EQ(chosen.size(), 1);
        EXPECT_EQ(chosen.first().data(SourceListModel::IdRole).toString().toStdString(),
                  sample.contactsID.toStdString());
        ASSERT_TRUE(selection() && selection()->selectedForm());
        EXPECT_EQ(selection()->selectedForm()->documentID().toStdString(),
                  sample.contactsID.toStdString());
        EXPECT_TRUE(window()->selectedFormSplitViewController())
            << "the window shows no form's workspace";
    }
};

// A click on the form already chosen, then at once New Record and a name and a city typed, or
// a click into the shown record's name and a new name typed: the keys go into the record, the
// form keeps its name and stays chosen.
TEST_F(SidebarClicks, AClickOnTheChosenFormThenWorkElsewhereRenamesNothing)
{
    openWithContactsChosen();
    if (HasFatalFailure())
        return;
    {
        SCOPED_TRACE("New Record and typing");
        const auto before = records();
        input().click(centreOfRow(QStringLiteral("Contacts")));
        input().key(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
        typeSlowly(QStringLiteral("Side3\tSideR3\t"));
        input().settle(QApplication::doubleClickInterval() + 300);
        expectContactsKept();
        const auto after = records();
        QStringList added;
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (!before.contains(it.key()))
                added << it.key();
            else
                EXPECT_TRUE(it.value() == before[it.key()])
                    << "record " << it.key().toStdString() << " changed";
        ASSERT_EQ(added.size(), 1);
        EXPECT_EQ(after[added[0]].value(sample.nameID).toString().toStdString(), "Side3");
        EXPECT_EQ(after[added[0]].value(sample.cityID).toString().toStdString(), "SideR3");
    }
    {
        SCOPED_TRACE("a click into the record's name");
        const QString shown = selection()->selectedFormEntry()->documentID();
        QLineEdit* name = editorField(QStringLiteral("Name"));
        ASSERT_TRUE(name);
        auto expected = records();
        expected[shown].insert(sample.nameID, QStringLiteral("Tele2"));
        input().click(centreOfRow(QStringLiteral("Contacts")));
        input().click(name);
        input().key(Qt::Key_A, Qt::ControlModifier);
        typeSlowly(QStringLiteral("Tele2\t"));
        input().settle(QApplication::doubleClickInterval() + 300);
        expectContactsKept();
        EXPECT_EQ(storedText(shown, sample.nameID).toStdString(), "Tele2");
        EXPECT_TRUE(records() == expected) << "another record changed";
    }
}

// A slow second click with the pointer kept on the row renames the form, and so does Return;
// Undo gives it its name back each time.
TEST_F(SidebarClicks, ASlowSecondClickRenamesAndUndoGivesTheNameBack)
{
    openWithContactsChosen();
    if (HasFatalFailure())
        return;
    struct Way
    {
        const char* name;
        std::function<void()> start;
        const char* newName;
    };
    const Way ways[] = {
        {"a slow second click", [&] { input().click(centreOfRow(QStringLiteral("Contacts"))); },
         "People"},
        {"Return", [&] { input().key(Qt::Key_Return); }, "Folk"},
    };
    const auto records0 = records();
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        way.start();
        ASSERT_TRUE(waitFor([&] { return renameEditorOpen(); }, 3000)) << "no rename began";
        input().key(Qt::Key_A, Qt::ControlModifier);
        input().type(QString::fromLatin1(way.newName));
        input().key(Qt::Key_Return);
        EXPECT_TRUE(waitFor([&] { return storedFormName() == QLatin1String(way.newName); }))
            << "stored as " << storedFormName().toStdString();
        expectContactsKept(QString::fromLatin1(way.newName));
        input().key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(waitFor([&] { return storedFormName() == u"Contacts"; }))
            << "Undo left the name " << storedFormName().toStdString();
        expectContactsKept();
        input().settle(QApplication::doubleClickInterval() + 200);
    }
    EXPECT_TRUE(records() == records0) << "renaming changed a record";
}

// Left and right clicks on the category row above the chosen form, and a right click on a form
// not chosen: the form stays chosen, its workspace stays, and no menu opens.
TEST_F(SidebarClicks, CategoryRowsAndRightClicksKeepTheFormChosen)
{
    openWithContactsChosen();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(rowNamed(QStringLiteral("Uncategorized")).isValid());
    struct Click
    {
        const char* row;
        Qt::MouseButton button;
    };
    const Click clicks[] = {{"Uncategorized", Qt::LeftButton},
                            {"Uncategorized", Qt::RightButton},
                            {"Projects", Qt::RightButton}};
    for (const Click& c : clicks) {
        SCOPED_TRACE(std::string(c.row) + (c.button == Qt::LeftButton ? ", left" : ", right"));
        QString menuShown;
        input().clickThen(centreOfRow(QString::fromLatin1(c.row)), [&] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                menuShown = QString::fromLatin1(popup->metaObject()->className());
                input().key(Qt::Key_Escape);
            }
        }, c.button);
        input().settle(200);
        EXPECT_TRUE(menuShown.isEmpty()) << "a menu opened: " << menuShown.toStdString();
        expectContactsKept();
        EXPECT_TRUE(listedIDs().contains(sample.contactIDs[0])) << "the list no longer shows Ann";
    }
}

// A form or a saved search renamed in the sidebar, then something else changed: a paste into a
// grid cell, a record typed in the editor, records imported into the form. Ctrl+Z then never gives the row its old name back
// behind the later change: the name and the later change both stay, Undo says it can no longer
// act, and the menu no longer offers "Undo Rename".
TEST_F(SidebarClicks, UndoAfterALaterChangeLeavesTheRenameAlone)
{
    openWithContactsChosen();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(contactsGrid());
    const QString bea = sample.contactIDs[1];
    struct Later
    {
        const char* name;
        const char* row;    // the sidebar row renamed
        const char* newName;
        // The later change; the record and field it wrote and the text it wrote there.
        std::function<std::tuple<QString, QString, QString>()> change;
    };
    const Later laters[] = {
        {"grid paste", "Contacts", "People",
         [&]() -> std::tuple<QString, QString, QString> {
             SGTableGrid* shown = shownGrid();
             const qsizetype row = rowOf(bea);
             if (!shown || row < 0)
                 return {};
             QGuiApplication::clipboard()->setText(QStringLiteral("Pasted"));
             input().click(shown, shown->frameOfCellAtColumn(1, row).center().toPoint());
             input().settle(150);
             input().key(Qt::Key_V, Qt::ControlModifier);
             input().settle(200);
             return {bea, sample.cityID, QStringLiteral("Pasted")};
         }},
        {"editor edit", "People", "Folk",
         [&]() -> std::tuple<QString, QString, QString> {
             return {typeInEditor(QStringLiteral("City"), QStringLiteral("Typed")), sample.cityID,
                     QStringLiteral("Typed")};
         }},
        {"saved search renamed, then a record edited", "Under 30", "Young",
         [&]() -> std::tuple<QString, QString, QString> {
             return {typeInEditor(QStringLiteral("Name"), QStringLiteral("Edited")), sample.nameID,
                     QStringLiteral("Edited")};
         }},
        {"records imported into the form", "Folk", "Clan",
         [&]() -> std::tuple<QString, QString, QString> {
             const QString csv = temp.filePath(QStringLiteral("more.csv"));
             QFile file(csv);
             if (!file.open(QIODevice::WriteOnly))
                 return {};
             file.write("Name,City\nImported,Elsewhere\n");
             file.close();
             const auto before = records();
             const QList<QWidget*> shown = shownWindows();
             if (!chooseMenuItem(qvWindow(), QStringLiteral("File"), QStringLiteral("Import Records...")))
                 return {};
             QPointer<QWidget> importer = waitForNewWindow(shown);
             if (!importer)
                 return {};
             chooser->enqueue({QUrl::fromLocalFile(csv)});
             input().click(findByText<QPushButton>(importer, QStringLiteral("Choose…")));
             auto* into = importer->findChild<QComboBox*>(QStringLiteral("formsPopupButton"));
             auto* import = findByText<QPushButton>(importer, QStringLiteral("Import"));
             if (!into || !import || !waitFor([&] { return import->isEnabled(); }))
                 return {};
             input().clickThen(into->mapToGlobal(into->rect().center()), [&] {
                 input().key(Qt::Key_Home);
                 for (int i = 0; i < 12 && into->view()->currentIndex().data().toString() != u"Clan"; ++i)
                     input().key(Qt::Key_Down);
                 input().key(Qt::Key_Return);
             });
             if (into->currentText() != u"Clan")
                 return {};
             input().click(import);
             if (!waitFor([&] { return !importer || !importer->isVisible(); }, 10000))
                 return {};
             drain();
             // The window the import returns to takes the keyboard again before the user goes on.
             waitFor([&] { return qvWindow()->isActiveWindow(); });
             input().settle(300);
             for (const auto& [id, values] : records().asKeyValueRange())
                 if (!before.contains(id) && values.value(sample.nameID).toString() == u"Imported")
                     return {id, sample.cityID, QStringLiteral("Elsewhere")};
             return {};
         }},
    };
    for (const Later& later : laters) {
        SCOPED_TRACE(later.name);
        const bool search = QLatin1String(later.row) == u"Under 30";
        const auto storedName = [&] { return search ? storedSearchName() : storedFormName(); };
        renameRow(QString::fromLatin1(later.row), QString::fromLatin1(later.newName));
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(waitFor([&] { return storedName() == QLatin1String(later.newName); }))
            << "stored as " << storedName().toStdString();

        const auto [record, field, text] = later.change();
        ASSERT_FALSE(record.isEmpty()) << "the later change could not be made";
        ASSERT_TRUE(waitFor([&] { return storedText(record, field) == text; }))
            << "the later change was not stored: " << storedText(record, field).toStdString();
        const auto before = records();
        // Undo is the window's once the keyboard is out of the text fields: a click on a cell
        // of the record's row not chosen (so it does not open for typing) gives it to the grid.
        SGTableGrid* shown = shownGrid();
        ASSERT_TRUE(shown);
        const qsizetype row = rowOf(record);
        ASSERT_GE(row, 0);
        const qsizetype column = shown->selectedColumnIndexes().contains(2) ? 0 : 2;
        input().click(shown, shown->frameOfCellAtColumn(column, row).center().toPoint());
        input().settle(200);
        EXPECT_NE(validate(QVCommands::undo).title.toStdString(), "Undo Rename");

        alerts->clear();
        input().key(Qt::Key_Z, Qt::ControlModifier);
        input().settle(400);
        EXPECT_EQ(storedName().toStdString(), later.newName) << "Undo reached back to the rename";
        for (const auto& [id, values] : records().asKeyValueRange())
            EXPECT_TRUE(values == before.value(id)) << "Undo changed record " << id.toStdString() << ": "
                                                    << QStringList(values.keys()).join(u',').toStdString();
        EXPECT_EQ(records().size(), before.size()) << "Undo added or removed a record";
        EXPECT_TRUE(alerts->messages().contains(u"The change can no longer be undone."))
            << alerts->messages().join(u" | ").toStdString();
        EXPECT_TRUE(rowNamed(QString::fromLatin1(later.newName)).isValid());
    }
}

// The focus in the record list, then one click on the form already chosen, the pointer left on
// it: the click takes the user back to the sidebar and renames nothing, and the keys typed next
// are the sidebar's, not the name's. A second, slow click there now renames.
TEST_F(SidebarClicks, AClickFromTheRecordListOnTheChosenFormRenamesNothing)
{
    openWithContactsChosen();
    if (HasFatalFailure())
        return;
    SGTableGrid* grid = contactsGrid();
    ASSERT_TRUE(grid);
    const qsizetype row = rowOf(sample.contactIDs[2]);
    ASSERT_GE(row, 0);
    input().click(grid, grid->frameOfCellAtColumn(0, row).center().toPoint());
    ASSERT_TRUE(waitFor([&] { return grid->hasFocus() || grid->isAncestorOf(QApplication::focusWidget()); }))
        << "the record list has no focus";
    input().settle(QApplication::doubleClickInterval() + 200);
    const auto before = records();

    input().click(centreOfRow(QStringLiteral("Contacts")));
    input().settle(QApplication::doubleClickInterval() + 400);
    EXPECT_FALSE(renameEditorOpen()) << "the click from the record list began a rename";
    EXPECT_TRUE(outline()->hasFocus()) << "the click did not bring the focus to the sidebar";
    input().type(QStringLiteral("x"));
    input().settle(200);
    expectContactsKept();
    EXPECT_TRUE(records() == before) << "a record changed";

    // The sidebar had the focus before this click: it renames.
    input().settle(QApplication::doubleClickInterval() + 200);
    input().click(centreOfRow(QStringLiteral("Contacts")));
    EXPECT_TRUE(waitFor([&] { return renameEditorOpen(); }, 3000)) << "a slow click in the sidebar no longer renames";
    input().key(Qt::Key_Escape);
    input().settle(200);
    expectContactsKept();
}

// A rename undone at once and redone, for a form and a saved search: nothing else changed in
// between, so Undo gives the old name back and Redo the new one, each saved, with the menu
// naming the rename and no alert, even after the pointer and the keyboard went elsewhere.
TEST_F(SidebarClicks, ARenameUndoneAtOnceIsRedone)
{
    openWithContactsChosen();
    if (HasFatalFailure())
        return;
    // The focus in the record list, so that the first click on the chosen row renames nothing.
    ASSERT_TRUE(contactsGrid());
    const auto records0 = records();
    struct Row
    {
        const char* row;
        const char* newName;
        bool search;
    };
    for (const Row& r : {Row{"Contacts", "People", false}, Row{"Under 30", "Young", true}}) {
        SCOPED_TRACE(r.row);
        const auto storedName = [&] { return r.search ? storedSearchName() : storedFormName(); };
        renameRow(QString::fromLatin1(r.row), QString::fromLatin1(r.newName));
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(waitFor([&] { return storedName() == QLatin1String(r.newName); }));
        input().settle(1500); // whatever the program does on its own after a rename
        EXPECT_EQ(validate(QVCommands::undo).title.toStdString(), "Undo Rename");
        alerts->clear();
        input().key(Qt::Key_Z, Qt::ControlModifier);
        EXPECT_TRUE(waitFor([&] { return storedName() == QLatin1String(r.row); }))
            << "Undo left " << storedName().toStdString();
        input().settle(1500);
        EXPECT_EQ(validate(QVCommands::redo).title.toStdString(), "Redo Rename");
        input().key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_TRUE(waitFor([&] { return storedName() == QLatin1String(r.newName); }))
            << "Redo left " << storedName().toStdString();
        EXPECT_TRUE(alerts->messages().isEmpty()) << alerts->messages().join(u" | ").toStdString();
        EXPECT_TRUE(rowNamed(QString::fromLatin1(r.newName)).isValid());
    }
    EXPECT_TRUE(records() == records0) << "a record changed";
}
