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
//   the store holds;
// - the window goes back to its event loop within 2 s, and no Qt warning is printed.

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
            Delete
        };
        Kind kind = None;
        QString recordID;
        QString fieldID;        // empty: any field of the record
        QString typed;          // text that must arrive whole in the field
        bool exactText = false; // the field is plain text: it holds `typed` exactly
        // A box of a check-box grid: the one value whose box turns on or off, of those drawn.
        QString ticked;
        QStringList choices;
    };

    struct Outcome
    {
        int failedAt = -1; // the step that broke an invariant, or -1
        QString message;
        bool failed() const { return failedAt >= 0; }
    };

    // Opens the fixture document in the window, the way a user does, at the window's own size.
    void openFixture();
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
    // Runs `steps` in a fresh start of this program (the Replay row); its failure text, or
    // empty when it passed.
    static QString replayInFreshProgram(const QList<WalkStep>& steps, bool* ran = nullptr);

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
    bool clickLayoutTab(std::mt19937& rng);
    bool toggleDesignMode(std::mt19937& rng);
    bool toggleInspector(std::mt19937& rng);
    bool openAndCloseMenu(std::mt19937& rng);
    bool sortByHeader(std::mt19937& rng);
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
    static QString randomWord(std::mt19937& rng);
    // Aims `target` at the value of the record's field.
    static void aimAt(Target& target, const QString& recordID, const QString& fieldID);
    // Aims `target` at a value typed into `field` of the record: a word, or a number.
    static void aimTyping(Target& target, const QString& recordID,
                          const std::shared_ptr<QVField>& field, std::mt19937& rng);
    void closeStrayWindows();

    QMap<QString, QString> m_fields; // name → identifier (Contacts)
    QSet<QString> m_calcFields;
    QString m_overlapLayoutID, m_boxesLayoutID;

    // Undo entries by the index the window's stack had after pushing them: what the store was
    // before and after.
    struct UndoEntry
    {
        StoreValues before, after;
        bool known = true; // false: pushed together with others in one step
    };
    QMap<int, UndoEntry> m_undoEntries;
};
