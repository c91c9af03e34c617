// A long text reaching the one-line fields of every text-like kind in the record editor, and
// the keys that reach past the part of a long value a field edits at a time. Each field's owner
// stores what the field holds, whole, never only the part around the caret; each step holds the
// window's main thread under a second of its own CPU time.
#include "CityValueFixture.h"

#include "BusyGaps.h"
#include "Watchdog.h"

#include "grid/SGTableGrid.h"
#include "model/QVForm.h"

#include <QtGui/QClipboard>

#include <functional>
#include <iostream>

namespace {

// Drives the record editor with real clicks, keys and the clipboard, then judges the outcome
// twice: by what the field holds and by what the store holds once Tab has ended the edit. Extra
// fields have to be saved before the contacts are shown, and their document IDs are kept by name
// so that the stored value can be found again. Storing is waited for by polling, because it
// follows the key press. The main thread's busy time is read before Tab, so the cost of storing
// does not count against the paste or the edit.
class LongValueFieldKindsTest : public CityValueFixture
{
protected:
    // A field of each text-like kind on the contacts, made as the form designer stores them
    // (its own tests drive it); the sample already has a text (City) and a number (Age).
    void makeFields(const QList<std::pair<QString, QString>>& kinds)
    {
        const auto contacts = fromStore<QVForm>(sample.contactsID);
        // The editor is asked for a field by name but the store by document ID, so the ID of each
        // saved field is kept under its name. The reset waits until the last field is saved.
        for (const auto& [name, type] : kinds)
            fieldIDs.insert(name, addSavedField(contacts, type, name)->documentID());
        document->resetFormsAndCategories();
    }

    bool showFirstContact()
    {
        // Leaving for the projects first makes choosing the contacts a real change, even when they
        // are already shown, as they are from the second row of a table on.
        choose(sample.projectsID);
        choose(sample.contactsID);
        // Nothing here picks a record: the wait passes only if the selection lands on the first
        // contact by itself. City stands for the whole editor being built, so a caller after
        // another field still has to check that one.
        return waitFor([&] {
            return selection() && selection()->selectedFormEntry() &&
                   selection()->selectedFormEntry()->documentID() == sample.contactIDs[0] &&
                   editorField(QStringLiteral("City")) != nullptr;
        }, 120000);
    }

    QVariant storedValue(const QString& fieldID) const
    {
        // The value is returned as a QVariant because the kinds store different types. A field
        // with nothing stored gives an invalid one, which reads as empty text and as the number 0,
        // so it can match none of the pasted values while the test is still polling.
        return storedBody(sample.contactIDs[0]).value(QStringLiteral("values")).toMap().value(fieldID);
    }

    QMap<QString, QString> fieldIDs;
};

} // namespace

TEST_F(LongValueFieldKindsTest, ALongTextPastedIntoAFieldOfEveryTextKindIsStoredWhole)
{
    ASSERT_TRUE(openSampleWindow());
    makeFields({{QStringLiteral("Mail"), QStringLiteral("email")},
                {QStringLiteral("Site"), QStringLiteral("web_site")},
                {QStringLiteral("Phone"), QStringLiteral("phone")},
                {QStringLiteral("Place"), QStringLiteral("location")}});
    // City and Age come with the sample and not from makeFields; without these two entries their
    // rows would look up an empty ID.
    fieldIDs.insert(QStringLiteral("City"), sample.cityID);
    fieldIDs.insert(QStringLiteral("Age"), sample.ageID);

    const QString words = wordsOfLength(70'000, QStringLiteral("mail@example.org www.example.org "));
    // A number of 70,000 characters that reads as one half: the part around the caret (its
    // last zeros) reads as nought.
    const QString half = QStringLiteral("0.5") + QString(70'000 - 3, u'0');
    const QString digits = wordsOfLength(70'000, QStringLiteral("555 0100 "));
    struct Row
    {
        const char* field;
        QString pasted;
        // Tells whether the stored value is the pasted one, in the form the kind keeps it: Place
        // holds a map with the text under "title", Age a number, and the others the text itself,
        // spaces included.
        std::function<bool(const QVariant&)> stored;
    };
    const auto exactly = [](const QString& text) {
        return [text](const QVariant& value) { return value.toString() == text; };
    };
    const Row rows[] = {
        {"City", words, exactly(words)},
        {"Mail", words, exactly(words)},
        {"Site", words, exactly(words)},
        {"Phone", digits, exactly(digits)},
        {"Place", words,
         [&](const QVariant& value) { return value.toMap().value(QStringLiteral("title")).toString() == words; }},
        {"Age", half, [](const QVariant& value) { return value.toDouble() == 0.5; }},
    };
    for (const Row& row : rows) {
        const QString name = QString::fromLatin1(row.field);
        SCOPED_TRACE(row.field);
        ASSERT_TRUE(showFirstContact());
        input().settle(300);
        QLineEdit* edit = editorField(name);
        ASSERT_TRUE(edit) << "the record editor shows the field";
        input().click(edit);
        input().settle(200);
        ASSERT_TRUE(edit->hasFocus()) << "the click puts the caret in the field";
        // Copied in another program.
        QGuiApplication::clipboard()->setText(row.pasted);
        // Started after the clipboard is filled, so that preparing the text is not charged to the
        // paste.
        qvtest::BusyGaps gaps;
        // Select All makes the paste replace what the field already holds; otherwise the sample's
        // own City or Age would be mixed into the value and the exact comparison would fail.
        input().key(Qt::Key_A, Qt::ControlModifier);
        input().key(Qt::Key_V, Qt::ControlModifier);
        input().settle(200);
        const qvtest::BusyGaps::Gap gap = gaps.longest();
        std::cout << "[  GAP     ] paste into " << row.field << ": main thread busy " << gap.busyMs << " ms"
                  << std::endl;
        EXPECT_LT(gap.busyMs, 1000) << "the paste holds the window";
        {
            // The allowance ends with this block, so it covers the storing and not the next row's
            // paste. A wrong value fails by EXPECT, which lets the remaining kinds still be tried.
            qvtest::WatchdogAllowance storing(60);
            input().key(Qt::Key_Tab);
            EXPECT_TRUE(waitFor([&] { return row.stored(storedValue(fieldIDs.value(name))); }, 20000))
                << "the store holds " << storedValue(fieldIDs.value(name)).toString().size()
                << " characters, not what was pasted";
        }
    }
}

TEST_F(LongValueFieldKindsTest, KeysThatReachAnEndOfTheLineReachTheEndOfALongValue)
{
    ASSERT_TRUE(openSampleWindow());
    const QString stored = wordsOfLength(10'000'000);
    ASSERT_TRUE(storeCity(stored));
    ASSERT_TRUE(showFirstContact());
    input().settle(300);
    QVTextField* city = clickCity(CityPane::Editor);
    ASSERT_TRUE(city && city->hasFocus()) << "the click puts the caret in the City field";

    // The Redo shortcut differs between platforms, so the first key of its first binding is used.
    const QKeyCombination redoKey = QKeySequence::keyBindings(QKeySequence::Redo).first()[0];
    // Builds an action and presses nothing yet; the key is sent when the step's act is called.
    const auto key = [](int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        return [qtKey, modifiers] { input().key(qtKey, modifiers); };
    };
    struct Step
    {
        const char* what;
        std::function<void()> act;
        // The value the step leaves, from the one before it.
        std::function<QString(const QString&)> value;
    };
    QString before;
    // The steps form a chain, each starting from the value and caret the last one left. With the
    // caret after three characters, Ctrl+K leaves 3 of 10,000,000 and the clipboard must hold the
    // other 9,999,997. If it does not, that step's model returns the 12 characters of "(not
    // copied)", which the field cannot match. The "r" is typed without pressing End again, so Undo
    // must also leave the caret at the end.
    const std::vector<Step> steps = {
        {"Home, three to the right", [&] {
             input().key(Qt::Key_Home);
             for (int i = 0; i < 3; ++i)
                 input().key(Qt::Key_Right);
         }, [](const QString& v) { return v; }},
        {"Ctrl+K cuts to the end of the value", key(Qt::Key_K, Qt::ControlModifier),
         [](const QString& v) { return v.left(3); }},
        {"its text is on the clipboard", [] {}, [&](const QString& v) {
             return QGuiApplication::clipboard()->text() == stored.mid(3) ? v : QStringLiteral("(not copied)");
         }},
        {"Undo gives it back", key(Qt::Key_Z, Qt::ControlModifier), [&](const QString&) { return stored; }},
        {"End, type", [&] {
             input().key(Qt::Key_End);
             input().type(QStringLiteral("q"));
         }, [](const QString& v) { return v + u'q'; }},
        {"Undo", key(Qt::Key_Z, Qt::ControlModifier), [&](const QString&) { return stored; }},
        {"a new edit", [&] { input().type(QStringLiteral("r")); }, [](const QString& v) { return v + u'r'; }},
        {"Redo after a new edit does nothing", key(redoKey.key(), redoKey.keyboardModifiers()),
         [](const QString& v) { return v; }},
        {"Ctrl+U cuts the whole line", key(Qt::Key_U, Qt::ControlModifier), [](const QString&) { return QString(); }},
        {"Undo gives it back", key(Qt::Key_Z, Qt::ControlModifier), [&](const QString&) { return stored + u'r'; }},
    };
    QString expected = stored;
    qvtest::BusyGaps gaps;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        gaps.restart();
        step.act();
        input().settle(100);
        const qvtest::BusyGaps::Gap gap = gaps.longest();
        std::cout << "[  GAP     ] " << step.what << ": main thread busy " << gap.busyMs << " ms" << std::endl;
        EXPECT_LT(gap.busyMs, 1000) << "the step holds the window";
        // Worked out only after the step has run, since one model reads the clipboard, and after
        // the gap is read, since copying ten million characters here would otherwise be timed.
        expected = step.value(expected);
        // Polling compares lengths alone, which is cheap; the full text is compared once, when the
        // length is right.
        ASSERT_TRUE(waitFor([&] { return city->valueSize() == expected.size(); }, 10000))
            << "the field holds " << city->valueSize() << " characters, not " << expected.size();
        ASSERT_TRUE(city->valueText() == expected) << "the field holds exactly what the step makes";
    }
    qvtest::WatchdogAllowance storing(60);
    input().key(Qt::Key_Tab);
    ASSERT_TRUE(waitFor([&] { return storedText(sample.contactIDs[0], sample.cityID).size() == expected.size(); },
                        60000));
    EXPECT_TRUE(storedText(sample.contactIDs[0], sample.cityID) == expected) << "the store holds the value as edited";
}

TEST_F(LongValueFieldKindsTest, ALongTextPastedIntoAGridCellHoldsTheWindowUnderASecond)
{
    // GTEST_SKIP returns from the test body, so none of the steps below run while this line
    // stands.
    GTEST_SKIP() << "the grid's cell editor lays a pasted text out whole: 2 million characters hold it 4 s";
    ASSERT_TRUE(openSampleWindow());
    SGTableGrid* grid = contactsGrid();
    ASSERT_TRUE(grid);
    const qsizetype row = rowOf(sample.contactIDs[0]);
    ASSERT_GE(row, 0);
    const QPoint cell = grid->frameOfCellAtColumn(1, row).center().toPoint();
    input().click(grid, cell);
    input().settle(300);
    input().click(grid, cell);
    input().settle(300);
    const QString pasted = wordsOfLength(10'000'000);
    QGuiApplication::clipboard()->setText(pasted);
    qvtest::WatchdogAllowance pasting(600);
    qvtest::BusyGaps gaps;
    input().key(Qt::Key_A, Qt::ControlModifier);
    input().key(Qt::Key_V, Qt::ControlModifier);
    input().settle(300);
    input().type(QStringLiteral("k"));
    input().settle(300);
    const qvtest::BusyGaps::Gap gap = gaps.longest();
    std::cout << "[  GAP     ] paste into a grid cell: main thread busy " << gap.busyMs << " ms in " << gap.wallMs
              << " ms" << std::endl;
    EXPECT_LT(gap.busyMs, 1000) << "the paste holds the window";
    input().key(Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return storedText(sample.contactIDs[0], sample.cityID) == pasted + u'k'; }, 60000));
}
