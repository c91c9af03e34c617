// A user's wheel and keys in the record editor and the grid: the wheel scrolls and never
// edits, keys typed straight after New Record all land in the new record, and a number too
// large to store is refused like any unreadable one.
#include "RealDisplayFixture.h"
#include "WindowManagerFrames.h"

#include "grid/SGTableGrid.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutViewController.h"
#include "model/QVLayoutItem.h"
#include "model/QVPickList.h"
#include "recordeditor/RecordEditViewController.h"
#include "widgets/QVTableView.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QScrollBar>

#include <QtCore/QScopeGuard>
#include <QtCore/QTimer>

#include <csignal>

class EditorInput : public RealDisplayFixture
{
protected:
    RecordEditViewController* editor() const
    {
        return RecordEditViewController::editorForWindow(window());
    }

    QVariantMap storedValues(const QString& recordID) const
    {
        return storedBody(recordID).value(QStringLiteral("values")).toMap();
    }

    // The visible control of type T in the record editor named for the field `name`.
    template <class T>
    T* editorControl(const QString& name) const
    {
        auto* edit = editor();
        if (!edit || !edit->isViewLoaded())
            return nullptr;
        for (T* control : edit->view()->findChildren<T*>())
            if (control->isVisible() && control->accessibleName() == name)
                return control;
        return nullptr;
    }

    // Edit Record, when the editor shows the record read-only.
    void startEditing(const std::function<bool()>& editable)
    {
        if (editable())
            return;
        input().key(Qt::Key_Return, Qt::ControlModifier);
        ASSERT_TRUE(waitFor(editable)) << "Edit Record enables the rows";
    }

    // Types `text` at `perSecond` keys a second; a tab is the Tab key.
    void typeAtPace(const QString& text, int perSecond = 15)
    {
        for (const QChar c : text) {
            if (c == QLatin1Char('\t'))
                input().key(Qt::Key_Tab);
            else
                input().type(QString(c));
            input().settle(1000 / perSecond);
        }
    }

    // The grid of the record list, shown by View as Grid (Ctrl+2).
    SGTableGrid* showGrid()
    {
        input().key(Qt::Key_2, Qt::ControlModifier);
        SGTableGrid* grid = nullptr;
        waitFor([&] {
            return (grid = list()->theTableGrid()) && grid->isVisible() && grid->numberOfRows() > 0;
        });
        input().settle(200);
        return grid;
    }

    qsizetype gridRowOf(const QString& recordID) const
    {
        const auto& rows = list()->sortedFormEntries();
        for (qsizetype i = 0; i < rows.size(); ++i)
            if (rows[i].isRecord() && rows[i].text == recordID)
                return i;
        return -1;
    }
};

// Scrolling the record editor with the wheel over a pick list's pop-up button and its combo
// box moves the record; neither control takes a value from the wheel, nothing is stored.
TEST_F(EditorInput, TheWheelOverPopUpsScrollsTheRecordAndStoresNothing)
{
    ASSERT_TRUE(openSampleWindow());
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    const auto factory = document->modelFactory();
    const auto pickList = [&](const char* displayAs) {
        auto list = factory->newModel<QVPickList>();
        list->setName(QString::fromLatin1(displayAs));
        list->setValues({QVariantMap{{QStringLiteral("value"), QStringLiteral("S")}},
                         QVariantMap{{QStringLiteral("value"), QStringLiteral("M")}},
                         QVariantMap{{QStringLiteral("value"), QStringLiteral("L")}},
                         QVariantMap{{QStringLiteral("value"), QStringLiteral("XL")}}});
        list->setDisplayAs(QString::fromLatin1(displayAs));
        return list;
    };
    auto size = addSavedField(contacts, QStringLiteral("text"), QStringLiteral("Size"));
    size->setToOne(QStringLiteral("pickList"), pickList("popup"));
    auto fit = addSavedField(contacts, QStringLiteral("text"), QStringLiteral("Fit"));
    fit->setToOne(QStringLiteral("pickList"), pickList("combo"));
    // Rows enough below for the record to scroll a long way under the pointer.
    for (int i = 1; i <= 24; ++i)
        addSavedField(contacts, QStringLiteral("text"), QStringLiteral("Extra %1").arg(i));
    auto ann = fromStore<QVFormEntry>(sample.contactIDs[0]);
    ann->setValue(QStringLiteral("M"), size);
    ann->setValue(QStringLiteral("L"), fit);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
    document->resetFormsAndCategories();
    choose(sample.projectsID);
    choose(sample.contactsID);
    ASSERT_TRUE(waitFor([&] { return editorControl<QComboBox>(QStringLiteral("Size")); }))
        << "the record editor shows the pop-up row";
    ASSERT_EQ(selection()->selectedFormEntry()->documentID(), sample.contactIDs[0]);
    // Editing, so the controls would take a value.
    startEditing([&] {
        auto* popup = editorControl<QComboBox>(QStringLiteral("Size"));
        return popup && popup->isEnabled();
    });
    const QVariantMap before = storedValues(sample.contactIDs[0]);
    ASSERT_EQ(before.value(size->documentID()), QStringLiteral("M"));

    QScrollBar* bar = editor()->tableView()->verticalScrollBar();
    for (const QString& over : {QStringLiteral("Size"), QStringLiteral("Fit")}) {
        SCOPED_TRACE(over.toStdString());
        bar->setValue(0);
        input().settle(100);
        auto* control = editorControl<QComboBox>(over);
        ASSERT_TRUE(control);
        const QPoint at = RealInput::centreOf(control);
        int furthest = 0;
        // Twenty steps down and twenty back: every pop-up row passes under the pointer.
        for (int notches : {1, -1})
            for (int i = 0; i < 20; ++i) {
                input().wheel(at, notches);
                input().settle(40);
                furthest = std::max(furthest, bar->value());
            }
        input().settle(300);
        EXPECT_GT(furthest, 0) << "the wheel scrolled the record";
        EXPECT_EQ(storedValues(sample.contactIDs[0]), before) << "nothing was stored";
        auto* sizeShown = editorControl<QComboBox>(QStringLiteral("Size"));
        ASSERT_TRUE(sizeShown);
        EXPECT_EQ(sizeShown->currentText(), QStringLiteral("M"))
            << "the pop-up shows the stored value";
    }
}

// Keys typed at a brisk 15 a second from the moment New Record is chosen, in the list with
// its record editor and in the grid, all land in the new record: its name, then after Tab its
// city.
TEST_F(EditorInput, KeysTypedRightAfterNewRecordAllLand)
{
    ASSERT_TRUE(openSampleWindow());
    // A layout whose items take Name, then City, by their tab order.
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    auto layout = newLayout(contacts, QStringLiteral("Card"));
    qint64 order = 1;
    for (const auto& [id, y] :
         QList<std::pair<QString, double>>{{sample.nameID, 20}, {sample.cityID, 60}}) {
        auto item = document->modelFactory()->newModel<QVLayoutItem>();
        item->setObjectType(QStringLiteral("TextFieldLayoutItem"));
        item->setField(contacts->fieldWithId(id));
        item->setName(contacts->fieldWithId(id)->name());
        item->setBounds({20, y, 220, 31});
        item->setTabOrder(order++);
        item->setLayout(layout);
        item->setSortOrder(double(order));
    }
    auto layouts = contacts->layouts();
    layouts.append(layout);
    contacts->setLayouts(layouts);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
    for (const char* view : {"list", "grid", "layout"}) {
        SCOPED_TRACE(view);
        if (std::string(view) == "layout") {
            input().key(Qt::Key_1, Qt::ControlModifier);
            ASSERT_TRUE(clickContactsLayoutTab(layout));
            ASSERT_TRUE(
                waitFor([&] { return layoutPane() && layoutPane()->canvas()->isVisible(); }));
            input().settle(200);
        } else {
            choose(sample.projectsID);
            choose(sample.contactsID);
        }
        if (std::string(view) == "grid") {
            ASSERT_TRUE(showGrid());
        }
        ASSERT_TRUE(waitFor([&] { return selection() && selection()->selectedFormEntry(); }));
        const QString name = QStringLiteral("Zed %1").arg(QString::fromLatin1(view));
        input().key(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
        typeAtPace(name + QStringLiteral("\tKyiv\t"));
        QString added;
        const bool stored = waitFor(
            [&] {
                const auto record = selection() ? selection()->selectedFormEntry() : nullptr;
                if (!record || sample.contactIDs.contains(record->documentID()))
                    return false;
                added = record->documentID();
                const QVariantMap values = storedValues(added);
                return values.value(sample.nameID).toString() == name &&
                       values.value(sample.cityID).toString() == u"Kyiv";
            },
            4000);
        EXPECT_TRUE(stored) << "stored name "
                            << storedValues(added).value(sample.nameID).toString().toStdString()
                            << ", city "
                            << storedValues(added).value(sample.cityID).toString().toStdString();
        // No other record took any of the keys.
        for (int i = 0; i < sample.contactIDs.size(); ++i)
            EXPECT_FALSE(storedValues(sample.contactIDs[i])
                             .value(sample.nameID)
                             .toString()
                             .contains(u"Zed"));
        input().key(Qt::Key_Escape);
        input().settle(200);
    }
}

// Typing a number too large to store into a number field is refused with the same alert as
// any text that reads as no number; the stored value stays, in the record editor and the grid.
TEST_F(EditorInput, ANumberTooLargeToStoreKeepsTheValueWithTheAlert)
{
    ASSERT_TRUE(openSampleWindow());
    choose(sample.projectsID);
    choose(sample.contactsID);
    const QString ann = sample.contactIDs[0];
    ASSERT_TRUE(waitFor([&] { return editorControl<QLineEdit>(QStringLiteral("Age")); }));
    ASSERT_EQ(selection()->selectedFormEntry()->documentID(), ann);
    startEditing([&] {
        auto* age = editorControl<QLineEdit>(QStringLiteral("Age"));
        return age && age->isEnabled() && !age->isReadOnly();
    });
    for (const char* typed : {"abc", "1e400", "-1e400"}) {
        SCOPED_TRACE(typed);
        alerts->clear();
        auto* age = editorControl<QLineEdit>(QStringLiteral("Age"));
        ASSERT_TRUE(age);
        input().click(age);
        input().key(Qt::Key_A, Qt::ControlModifier);
        input().type(QString::fromLatin1(typed));
        input().key(Qt::Key_Tab);
        EXPECT_TRUE(waitFor([&] { return alerts->messages().contains(u"Invalid entry"); }))
            << "the alert tells the entry is not read";
        input().settle(200);
        EXPECT_EQ(storedValues(ann).value(sample.ageID).toDouble(), 21)
            << "the record editor keeps the age";
        age = editorControl<QLineEdit>(QStringLiteral("Age"));
        ASSERT_TRUE(age);
        EXPECT_EQ(age->text(), QStringLiteral("21")) << "and shows it";
    }
    input().key(Qt::Key_Escape);

    SGTableGrid* grid = showGrid();
    ASSERT_TRUE(grid);
    const qsizetype row = gridRowOf(ann);
    ASSERT_GE(row, 0);
    const qsizetype ageColumn = 2; // Name, City, Age
    for (const char* typed : {"abc", "1e400"}) {
        SCOPED_TRACE(typed);
        alerts->clear();
        input().click(grid, grid->frameOfCellAtColumn(ageColumn, row).center().toPoint());
        input().settle(150);
        input().type(QString::fromLatin1(typed));
        input().key(Qt::Key_Return);
        EXPECT_TRUE(waitFor([&] { return alerts->messages().contains(u"Invalid entry"); }))
            << "the grid's alert tells the entry is not read";
        input().settle(200);
        EXPECT_EQ(storedValues(ann).value(sample.ageID).toDouble(), 21) << "the grid keeps the age";
    }
}

// Text typed fast into a number field and a date field of the record editor, ended by Tab
// again and again as in fast entry: on screen there is one "Invalid entry" alert, it has the
// keyboard, Return closes it, and the field keeps its value.
TEST_F(EditorInput, FastUnreadableEntryShowsOneAlertThatReturnCloses)
{
    // The alerts on screen as the shipped program shows them, not answered by a script.
    ScopedAlertPresenter onScreen{std::make_shared<WidgetAlertPresenter>()};
    ASSERT_TRUE(openSampleWindow());
    addSavedField(fromStore<QVForm>(sample.contactsID), QStringLiteral("date"), QStringLiteral("Due"));
    choose(sample.projectsID);
    choose(sample.contactsID);
    const QString ann = sample.contactIDs[0];
    ASSERT_TRUE(waitFor([&] { return editorControl<QLineEdit>(QStringLiteral("Due")); }));
    ASSERT_EQ(selection()->selectedFormEntry()->documentID(), ann);
    startEditing([&] {
        auto* age = editorControl<QLineEdit>(QStringLiteral("Age"));
        return age && age->isEnabled() && !age->isReadOnly();
    });
    const auto shownAlerts = [] {
        QList<QMessageBox*> shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible() && box->text() == u"Invalid entry")
                shown.append(box);
        return shown;
    };
    const QVariantMap before = storedValues(ann);
    for (const auto& [name, keeps] : {std::pair{"Age", "21"}, std::pair{"Due", ""}}) {
        SCOPED_TRACE(name);
        auto* field = editorControl<QLineEdit>(QString::fromLatin1(name));
        ASSERT_TRUE(field);
        input().click(field);
        input().key(Qt::Key_A, Qt::ControlModifier);
        for (const char* typed : {"abc", "def", "ghi"}) {
            input().type(QString::fromLatin1(typed));
            input().key(Qt::Key_Tab);
        }
        ASSERT_TRUE(waitFor([&] { return !shownAlerts().isEmpty(); })) << "the alert is shown";
        input().settle(500);
        const auto shown = shownAlerts();
        EXPECT_EQ(shown.size(), 1) << "one alert at a time";
        ASSERT_FALSE(shown.isEmpty());
        EXPECT_TRUE(waitFor([&] { return QApplication::activeWindow() == shown.first(); }))
            << "the alert has the keyboard";
        input().key(Qt::Key_Return);
        EXPECT_TRUE(waitFor([&] { return shownAlerts().isEmpty(); })) << "Return closes it";
        input().settle(200);
        EXPECT_EQ(storedValues(ann), before) << "the record keeps its values";
        field = editorControl<QLineEdit>(QString::fromLatin1(name));
        ASSERT_TRUE(field);
        EXPECT_EQ(field->text(), QString::fromLatin1(keeps)) << "and the field shows its value";
    }
}

// The window manager holds a click on a window until it has had its turn (to focus and raise
// it), while keys go straight to the focused field. On a busy machine the keys typed after a
// click reached the program first: the test's hands typed into the field that had the focus
// before. They wait for the click to reach the program, as a person waits to see it take.
TEST_F(EditorInput, KeysTypedAfterAClickTheWindowManagerHoldsReachWhatWasClicked)
{
    ASSERT_TRUE(openSampleWindow());
    choose(sample.projectsID);
    choose(sample.contactsID);
    const QString ann = sample.contactIDs[0];
    ASSERT_TRUE(waitFor([&] { return editorControl<QLineEdit>(QStringLiteral("Age")); }));
    startEditing([&] {
        auto* age = editorControl<QLineEdit>(QStringLiteral("Age"));
        return age && age->isEnabled() && !age->isReadOnly();
    });
    auto* age = editorControl<QLineEdit>(QStringLiteral("Age"));
    ASSERT_TRUE(age);
    input().click(age);
    input().key(Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return age->hasFocus() && age->hasSelectedText(); }));

    const qint64 manager = WindowManagerFrames::windowManagerProcess();
    ASSERT_GT(manager, 0) << "the window manager's process is found";
    // Stopped for a moment, as a busy machine leaves it without a turn; let go whatever happens.
    ::kill(pid_t(manager), SIGSTOP);
    const auto resume = qScopeGuard([manager] { ::kill(pid_t(manager), SIGCONT); });
    QTimer::singleShot(400, [manager] { ::kill(pid_t(manager), SIGCONT); });
    QLineEdit* search = window()->searchField();
    ASSERT_TRUE(search);
    input().click(search);
    input().type(QStringLiteral("1"));
    EXPECT_EQ(search->text(), QStringLiteral("1")) << "the key reached the field clicked";
    EXPECT_EQ(age->text(), QStringLiteral("21")) << "and not the one that had the focus";
    input().key(Qt::Key_Escape);
    input().settle(200);
    EXPECT_EQ(storedValues(ann).value(sample.ageID).toDouble(), 21) << "the age is as stored";
}

// A value longer than its field reads from its start: as the record is shown, and once the
// user has typed it and left the field, whose caret (and view) had followed the typing to its
// end.
TEST_F(EditorInput, AValueLongerThanItsFieldShowsItsStart)
{
    ASSERT_TRUE(openSampleWindow());
    choose(sample.projectsID);
    choose(sample.contactsID);
    const QString ann = sample.contactIDs[0];
    ASSERT_TRUE(waitFor([&] { return editorControl<QLineEdit>(QStringLiteral("City")); }));
    startEditing([&] {
        auto* city = editorControl<QLineEdit>(QStringLiteral("City"));
        return city && city->isEnabled() && !city->isReadOnly();
    });
    auto* city = editorControl<QLineEdit>(QStringLiteral("City"));
    ASSERT_TRUE(city);
    const QString typed = QStringLiteral("Start of a name far longer than the field is wide, "
                                         "which goes on and on past its right edge, on a "
                                         "laptop screen and on a wider one, to the end");
    ASSERT_GT(city->fontMetrics().horizontalAdvance(typed), city->width());
    input().click(city);
    input().key(Qt::Key_A, Qt::ControlModifier);
    input().type(typed);
    EXPECT_EQ(city->cursorPosition(), typed.size()) << "the caret follows the typing";
    input().key(Qt::Key_Tab);
    ASSERT_TRUE(waitFor([&] { return storedValues(ann).value(sample.cityID) == typed; }))
        << "the value typed is stored whole";
    city = editorControl<QLineEdit>(QStringLiteral("City"));
    ASSERT_TRUE(city);
    EXPECT_FALSE(city->hasFocus());
    EXPECT_EQ(city->cursorPosition(), 0) << "left, the field shows the value's start";

    // Shown again from the store, with another record in between.
    input().key(Qt::Key_Down, Qt::ControlModifier);
    input().settle(200);
    input().key(Qt::Key_Up, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] {
        return selection()->selectedFormEntry()->documentID() == ann &&
               editorControl<QLineEdit>(QStringLiteral("City")) &&
               editorControl<QLineEdit>(QStringLiteral("City"))->text() == typed;
    }));
    city = editorControl<QLineEdit>(QStringLiteral("City"));
    EXPECT_EQ(city->cursorPosition(), 0) << "shown again, from its start";
}
