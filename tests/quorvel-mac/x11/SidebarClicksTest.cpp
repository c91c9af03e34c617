// The forms list under a user's clicks: a click on the chosen form followed at once by work
// elsewhere renames nothing, the keys land where they were typed; a slow second click still
// renames, and Undo gives the name back; clicks on a category row, and right clicks on a row
// not chosen, keep the form chosen and open no menu.
#include "RealDisplayFixture.h"

#include "mainwindow/sidebar/QVOutlineView.h"
#include "mainwindow/sidebar/SourceListModel.h"

#include <QtCore/QThread>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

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
