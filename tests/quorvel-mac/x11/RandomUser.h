#pragma once

// A random user of the shipped program on the real display: a seeded walk of ordinary actions
// (the wheel, clicks, keys, typing, menus) over a document of every kind of field, checking
// after every step what the step may have changed in the store.
//
// Each step is a kind from a table and a number of its own that picks where and what on the
// screen as it stands when the step runs; a step dropped from a list leaves the others as they
// were, which is what shrinking a failing walk needs.
//
// What every step is held to:
// - a looking step (the wheel, scrolling, navigation, switching views, menus closed again)
//   changes no stored value;
// - an editing step changes only the record and field it aimed at, as they were on the screen
//   when it was chosen (the record's calculations follow); New, Duplicate and Delete add or
//   remove that one record;
// - Undo takes back exactly what the undone step changed, Redo puts it back;
// - text typed into a field arrives whole; a click on a drawn check-box grid turns the box of
//   the value drawn under the pointer, and no other;
// - the shown record's text rows, the grid's text cells and the layout's text items show what
//   the store holds (a layout's items also right after typed keys are committed);
// - the record the record editor or the layout shows is the record the list highlights;
// - a burst of New Record and typed fields gives each new record exactly what was typed into
//   it, in the fields' order, and changes nothing else;
// - Undo gives a field back the value it held before the undone step only while the field
//   still holds what that step wrote, and changes no other;
// - no step renames, adds or removes a form or leaves a rename open in the forms list, and a
//   click on a category row or on the chosen form leaves that form chosen;
// - a layout made in the designer one field at a time adds only itself and its items, and Tab
//   and Shift+Tab through it visit its fields as the page reads; no other form, field or
//   layout changes;
// - the main thread keeps the event loop waiting for no more than 2 s of its own CPU time
//   (a loaded machine that gives the program no time is no freeze), and no Qt warning is
//   printed.

#include "RealDisplayFixture.h"

#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QVariantMap>

#include <random>

class QUndoStack;
class SGTableGrid;

// Every record's stored values by record identifier (sub-records of tables included).
using StoreValues = QMap<QString, QVariantMap>;

struct WalkStep
{
    int kind = 0;
    quint32 seed = 0;
};

// The value control the record editor shows for `row`, or null where it has made none yet.
// Unlike the editor's own cellWidget it never makes one: a control made for a row out of view
// stands at the viewport's top until the table lays out again, where it would take the walk's
// clicks meant for the rows drawn there.
QWidget* shownRowWidget(const class RecordEditViewController* editor, int row);

class RandomUserFixture : public RealDisplayFixture
{
public:
    enum class StepClass
    {
        Looking,
        Editing,
        Undo,
        Redo
    };

    // The table of kinds: their names are what a printed walk and a fixed row use.
    struct StepKind
    {
        const char* name;
        StepClass stepClass;
        int weight;
    };
    static const QList<StepKind>& stepKinds();
    static int kindNamed(const QString& name);

    // `count` steps drawn from `seed`.
    static QList<WalkStep> stepsForSeed(quint32 seed, int count);
    // "name:seed name:seed …", as a failing walk prints it; empty on a name not in the table.
    static QString format(const QList<WalkStep>& steps);
    static QList<WalkStep> parse(const QString& text);

    // The document a walk starts from. Written: the Contacts fixture as the store is written
    // directly (below). ByUser: the same, with a section field, and a layout made as a user
    // makes one, every field dropped on it by the designer (the layout's bursts type on it).
    enum class Made
    {
        Written,
        ByUser
    };

protected:
    // What an editing step aimed at, fixed when the step was chosen.
    struct Target
    {
        enum Kind
        {
            None,
            Value,
            NewRecord,
            Duplicate,
            Delete,
            Burst
        };
        Kind kind = None;
        QString recordID;
        QString fieldID;        // empty: any field of the record
        QString typed;          // text that must arrive whole in the field
        bool exactText = false; // the field is plain text: it holds `typed` exactly
        // A box of a check-box grid: the one value whose box turns on or off, of those drawn.
        QString ticked;
        QStringList choices;
        // A burst: the words typed into each new record, in the order typed, and the fields
        // they must arrive in, in that order.
        QList<QStringList> bursts;
        QStringList burstFields;
        // Fields the program itself gives a new record: on the calendar, the day chosen.
        QStringList setByProgram;
        // A broken invariant the step itself saw while it ran (a layout item drawing other
        // than the store right after a commit).
        QString seenWhileActing;
        // The sidebar row (form or saved search) the step must leave chosen; empty when it
        // may choose another.
        QString keepsChosen;
    };

    struct Outcome
    {
        int failedAt = -1; // the step that broke an invariant, or -1
        QString message;
        // What broke, for shrinking to keep: the step's kind and the check's name.
        QString kind, check;
        bool failed() const { return failedAt >= 0; }
    };

    // Opens the fixture document in the window, the way a user does, at the window's own size.
    void openFixture(Made made = Made::Written);
    // Closes the document and removes it, for the next walk to start from a fresh copy.
    void closeFixture();
    // Walks `steps`, checking after each; stops at the first broken invariant.
    Outcome walk(const QList<WalkStep>& steps);
    // Walks each of `walks` (steps as `format` writes them) from a freshly opened fixture,
    // expecting none to break an invariant; the last walk's fixture stays open.
    void expectWalksSound(const QList<const char*>& walks);
    // A failing walk: prints it, shrinks it by replaying shorter lists in fresh program starts,
    // and prints the shortest that still fails.
    QList<WalkStep> shrink(const QList<WalkStep>& steps, const Outcome& first);
    // Runs `steps` in a fresh start of this program (the Replay row) on the document `made`;
    // its failure line, or empty when it passed.
    static QString replayInFreshProgram(const QList<WalkStep>& steps, Made made,
                                        bool* ran = nullptr);
    // Whether a replay's failure line is the same fault as `first`: the same check, broken by
    // a step of the same kind. A shorter walk failing otherwise counts as passing.
    static bool sameFault(const QString& failure, const Outcome& first);
    // The line a failing walk prints, which sameFault reads back.
    static QString failureLine(const Outcome& outcome);

    StoreValues snapshot() const;
    // The field identifiers of the Contacts fixture by name.
    QString fieldID(const QString& name) const { return m_fields.value(name); }

protected:
    // --- steps (RandomUser+Steps.cpp) ---
    // Performs the step; an editing step fills `target`. False when the step found nothing
    // to act on (it then did nothing).
    bool perform(const WalkStep& step, Target& target);
    bool wheelSomewhere(std::mt19937& rng);
    bool scrollKeys(std::mt19937& rng);
    bool clickRecord(std::mt19937& rng);
    bool switchViewMode(std::mt19937& rng);
    bool chooseInSidebar(std::mt19937& rng);
    bool chooseInSidebar(const QString& wanted);
    bool showAnotherView(std::mt19937& rng);
    bool clickLayoutTab(std::mt19937& rng);
    bool toggleDesignMode(std::mt19937& rng);
    bool toggleInspector(std::mt19937& rng);
    bool openAndCloseMenu(std::mt19937& rng);
    bool sortByHeader(std::mt19937& rng, bool byItsButton = false);
    bool quickSearch(std::mt19937& rng);
    bool hover(std::mt19937& rng);
    bool typeInGridCell(std::mt19937& rng, Target& target);
    bool typeInEditorRow(std::mt19937& rng, Target& target);
    bool typeInLayoutItem(std::mt19937& rng, Target& target);
    bool newLayoutAndType(std::mt19937& rng, Target& target);
    bool choosePopupValue(std::mt19937& rng, Target& target);
    bool tickBox(std::mt19937& rng, Target& target);
    bool setRating(std::mt19937& rng, Target& target);
    bool newRecordAndType(std::mt19937& rng, Target& target);
    bool deleteRecord(std::mt19937& rng, Target& target);
    bool duplicateRecord(std::mt19937& rng, Target& target);
    bool groupRecords(std::mt19937& rng);
    bool sortThenDelete(std::mt19937& rng, Target& target);
    bool editAgain(std::mt19937& rng, Target& target);
    bool burst(std::mt19937& rng, Target& target, bool onLayout);
    // --- the forms list's own steps (RandomUser+SidebarSteps.cpp) ---
    // A click on the chosen form, then at once New Record and a word typed into the record.
    bool clickChosenFormThenNewRecord(std::mt19937& rng, Target& target);
    // A left or right click on a category row.
    bool clickCategoryRow(std::mt19937& rng, Target& target);
    // Every stored form's name, by form identifier.
    QMap<QString, QString> formNames() const;
    // No form renamed, added or removed by a step (no step aims at a form), and the row the
    // step had to keep chosen still chosen.
    QString checkForms(const Target& target, const QMap<QString, QString>& before) const;
    // The identifier of the one row chosen in the forms list; empty when none or several.
    QString chosenSidebarRow() const;
    // --- layout steps (RandomUser+LayoutSteps.cpp) ---
    // A new layout of the contacts, three to six fields dropped one at a time in a seeded order
    // to seeded places; Tab or Shift+Tab walked through the last one made from a field clicked.
    bool dropLayoutOneByOne(std::mt19937& rng, Target& target);
    bool tabThroughOneByOneLayout(std::mt19937& rng, Target& target);
    // The stored forms, fields, layouts and layout items, without the store's bookkeeping.
    QMap<QString, QVariantMap> designSnapshot() const;
    // What changed between two design snapshots beyond `newLayoutID`, its items and the
    // contacts form it was added to; empty when nothing did.
    QString designChanges(const QMap<QString, QVariantMap>& before, const QMap<QString, QVariantMap>& after,
                          const QString& newLayoutID) const;
    // Clicks the list's row of the record where the list shows it; true when it is then shown.
    bool clickRowOf(const QString& recordID);
    bool undoOrRedo(bool undo);
    bool showRecordEditor();
    bool showGrid();
    // The record editor when it shows a record on screen, else null.
    class RecordEditViewController* editorWithRecord() const;
    bool chooseTab(class QVTabBar* tabs, int tab);
    bool showLayout(const QString& layoutID);

    // --- checks (RandomUser.cpp) ---
    QString checkLooking(const StoreValues& before, const StoreValues& after) const;
    QString checkEditing(const Target& target, const StoreValues& before,
                         const StoreValues& after) const;
    // What the shown record's rows, the grid's cells and the layout's items display against
    // `stored`.
    QString checkShownRecord(const StoreValues& stored) const;
    // What the layout's text items show against `stored`, for the shown record.
    QString checkLayoutItems(const StoreValues& stored) const;
    // The record the record editor or layout shows against the one the list highlights.
    QString checkShownIsHighlighted() const;
    QUndoStack* undoStack() const;
    bool isCalculation(const QString& fieldID) const;
    QString fieldName(const QString& fieldID) const;

    // The layout pane shown, or null: also when the window shows no form's workspace at all.
    LayoutViewController* layoutPane() const
    {
        return window() && window()->selectedFormSplitViewController()
                   ? RealDisplayFixture::layoutPane()
                   : nullptr;
    }

    // Lets the program take what the input so far caused: returns once its events have been
    // handled and its queue stayed empty for a moment, with none of its delayed tasks due
    // soon; `atLeastMs` for what a person would wait anyway (a tooltip's dwell). Waiting for
    // the condition rather than a fixed time keeps a walk quick on a quiet machine and sound
    // on a loaded one.
    void quiet(int atLeastMs = 0);

    // The user's hands: each waits (`quiet`) for the program to have taken the input.
    void press(int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
    void typeText(const QString& text);
    void clickAt(QPoint global, Qt::MouseButton button = Qt::LeftButton, int times = 1);
    // Clicks (`clicks` times) at `at`, selects all there and types `text`, then `endKey`.
    void replaceText(QPoint at, const QString& text, int endKey, int clicks = 1);
    // `local` in the widget's coordinates; its centre when not given.
    void clickOn(const QWidget* widget, QPoint local = QPoint(-1, -1));

    // Helpers over what the window shows.
    QWidget* widgetAt(QPoint global) const;
    SGTableGrid* visibleGrid() const;
    QString shownRecordID() const;
    // The record the record editor or the layout on screen shows; empty when neither does.
    QString recordOnScreenID() const;
    static QString randomWord(std::mt19937& rng);
    // Aims `target` at the value of the record's field.
    static void aimAt(Target& target, const QString& recordID, const QString& fieldID);
    // Aims `target` at a value typed into `field` of the record: a word, or a number.
    static void aimTyping(Target& target, const QString& recordID,
                          const std::shared_ptr<QVField>& field, std::mt19937& rng);
    void closeStrayWindows();

    QMap<QString, QString> m_fields; // name → identifier (Contacts)
    QSet<QString> m_calcFields;
    QString m_overlapLayoutID, m_boxesLayoutID, m_droppedLayoutID;
    Made m_made = Made::Written;
    // Kinds a walk leaves out while their known fault is open (each names its known row).
    QStringList m_leftOutKinds;
    // The last value edit, for a step that edits the same field again through another view.
    struct LastEdit
    {
        QString recordID, fieldID, view; // view: "grid", "editor" or "layout"
    };
    LastEdit m_lastEdit;
    // The last layout dropped one field at a time, and its fields as the page reads them.
    struct OneByOneLayout
    {
        QString layoutID;
        QStringList readingOrder;
    };
    OneByOneLayout m_oneByOne;

    // Undo entries by the index the window's stack had after pushing them: what the store was
    // before and after.
    struct UndoEntry
    {
        StoreValues before, after;
        bool known = true; // false: pushed together with others in one step
    };
    QMap<int, UndoEntry> m_undoEntries;
};
