// Every edit a user makes in a one-line field holding a long text (an imported file in one
// cell), in the record editor and on a layout made by the designer's drops: typing, Delete,
// Cut, Paste, a drop from another window, Undo and Redo, each also after Select All. After each
// step the field holds exactly the value the step makes of the one before (Undo gives back
// exactly the value before the edit it takes back), the step holds the window's main thread
// under a second of its own CPU time, and Tab stores the value as edited.
#include "CityValueFixture.h"

#include "BusyGaps.h"
#include "Watchdog.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QDrag>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include <functional>
#include <utility>
#include <iostream>

namespace {

using Pane = CityPane;

// Stands for another program's window that offers a long text to drag: a small window that
// never takes the keyboard (the field being edited keeps it, as with a drag from a file
// manager) and starts a drag of its text once the pointer moves with the button held.
class TextDragSource : public QWidget
{
public:
    explicit TextDragSource(QString text)
        : QWidget(nullptr, Qt::X11BypassWindowManagerHint | Qt::FramelessWindowHint |
                               Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint),
          m_text(std::move(text))
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
        setAutoFillBackground(true);
        setFixedSize(60, 40);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { m_press = event->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        if (!(event->buttons() & Qt::LeftButton) ||
            (event->position().toPoint() - m_press).manhattanLength() < QApplication::startDragDistance())
            return;
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setText(m_text);
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
    }

private:
    QString m_text;
    QPoint m_press;
};

class LongValueEditRowsTest : public CityValueFixture
{
protected:
    // The contacts shown afresh, the first one in the record editor, or on the layout once
    // one was made (the form shows the layout it showed last).
    bool showFirstContact(bool onLayout)
    {
        choose(sample.projectsID);
        choose(sample.contactsID);
        return waitFor([&] {
            return selection() && selection()->selectedFormEntry() &&
                   selection()->selectedFormEntry()->documentID() == sample.contactIDs[0] &&
                   (onLayout ? layoutPane() && layoutPane()->canvas()->isVisible()
                             : editorField(QStringLiteral("City")) != nullptr);
        }, 120000);
    }

    static qsizetype caretOf(const QVTextField* field)
    {
        return field->editedPartStart() + field->cursorPosition();
    }
};

// One edit of the chain: what the user does, and what it makes of the value (empty for Undo
// and Redo, which give back the values the model kept).
struct Step
{
    const char* what;
    std::function<void()> act;
    std::function<QString(const QString&)> model;
    // A drop's model reads where the text landed, after the drop.
    enum Kind { Edit, Drop, Undo, Redo, Selects } kind = Edit;
};

} // namespace

TEST_F(LongValueEditRowsTest, EveryEditOfALongValueIsExactUndoableAndHoldsTheWindowUnderASecond)
{
    ASSERT_TRUE(openSampleWindow());
    struct Row
    {
        qsizetype length;
        Pane pane;
        // Whether the row runs every action, or only those that move the whole value.
        bool everyAction;
    };
    // At 70,000 and 10 million characters every action in both panes. At 100 million only the
    // actions that move the whole value (Select All then Cut, Paste of it, Undo and Redo of
    // those, Select All then typing or Delete, and their Undo) in the record editor: those
    // are the ones whose cost could grow with the length; typing, Delete and a drop touch only
    // the part around the caret (the 10 million rows and HugeValueRowsTest show them bounded),
    // the layout's field is the same field, and each stored 100 million characters cost the
    // store seconds and gigabytes.
    // The record editor's rows first: once made, the layout is what the form shows.
    const Row rows[] = {{70'000, Pane::Editor, true},
                        {10'000'000, Pane::Editor, true},
                        {100'000'000, Pane::Editor, false},
                        {70'000, Pane::Layout, true},
                        {10'000'000, Pane::Layout, true}};
    bool layoutMade = false;
    for (const Row& row : rows) {
        const char* paneName = row.pane == Pane::Editor ? "record editor" : "layout made by dropping fields";
        SCOPED_TRACE(std::to_string(row.length) + " characters, " + paneName);
        QString stored = wordsOfLength(row.length, QStringLiteral("lorem ipsum dolor sit amet "));
        ASSERT_TRUE(storeCity(stored));
        ASSERT_TRUE(showFirstContact(layoutMade));
        if (row.pane == Pane::Layout && !layoutMade) {
            ASSERT_TRUE(layoutOfEveryDroppedField()) << "the layout is made by the designer's drop";
            layoutMade = true;
        }
        input().settle(300);
        QVTextField* city = clickCity(row.pane);
        ASSERT_TRUE(city && city->hasFocus()) << "the click puts the caret in the City field";

        // A long text in another window, to drop: as long as the value, up to 10 million.
        const QString dropped =
            wordsOfLength(std::min<qsizetype>(row.length + 1, 10'000'000), QStringLiteral("dropped words "));
        TextDragSource source(dropped);
        source.move(screenArea().topRight() - QPoint(80, -20));
        source.show();
        input().settle(200);
        const auto drop = [&] {
            const QPoint at = city->mapToGlobal(QPoint(city->width() / 3, city->height() / 2));
            input().dragAcrossDragLoop(source.mapToGlobal(QPoint(30, 20)), at);
        };
        // Where the drop put the text: it ends at the caret.
        const auto droppedInto = [&](const QString& value) {
            QString made = value;
            made.insert(caretOf(city) - dropped.size(), dropped);
            return made;
        };
        const auto key = [&](int qtKey, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            return [&, qtKey, modifiers] { input().key(qtKey, modifiers); };
        };
        const QKeyCombination redoKey = QKeySequence::keyBindings(QKeySequence::Redo).first()[0];
        const auto selectAll = key(Qt::Key_A, Qt::ControlModifier);
        const auto clipboardText = [] { return QGuiApplication::clipboard()->text(); };
        qsizetype caret = 0;
        bool noEdit = false;

        const std::vector<Step> every = {
            {"type", [&] { input().type(QStringLiteral("xy")); },
             [&](const QString& v) { return QString(v).insert(caret, QStringLiteral("xy")); }},
            {"Delete", [&] {
                 noEdit = caret >= city->valueSize();
                 input().key(Qt::Key_Delete);
             },
             [&](const QString& v) { return QString(v).remove(caret, 1); }},
            {"Undo", key(Qt::Key_Z, Qt::ControlModifier), {}, Step::Undo},
            {"Undo", key(Qt::Key_Z, Qt::ControlModifier), {}, Step::Undo},
            {"Redo", key(redoKey.key(), redoKey.keyboardModifiers()), {}, Step::Redo},
            {"select the typed text", [&] {
                 input().key(Qt::Key_Left, Qt::ShiftModifier);
                 input().key(Qt::Key_Left, Qt::ShiftModifier);
             }, {}, Step::Selects},
            {"Cut", key(Qt::Key_X, Qt::ControlModifier),
             [&](const QString& v) { return QString(v).remove(caret, 2); }},
            {"End", key(Qt::Key_End), {}, Step::Selects},
            {"Paste", key(Qt::Key_V, Qt::ControlModifier),
             [&](const QString& v) { return v + clipboardText(); }},
            {"drop", drop, droppedInto, Step::Drop},
            {"Undo", key(Qt::Key_Z, Qt::ControlModifier), {}, Step::Undo},
            {"Select All", selectAll, {}, Step::Selects},
            {"type", [&] { input().type(QStringLiteral("z")); }, [](const QString&) { return QStringLiteral("z"); }},
            {"Undo", key(Qt::Key_Z, Qt::ControlModifier), {}, Step::Undo},
            {"Redo", key(redoKey.key(), redoKey.keyboardModifiers()), {}, Step::Redo},
            {"Undo", key(Qt::Key_Z, Qt::ControlModifier), {}, Step::Undo},
            {"Select All", selectAll, {}, Step::Selects},
            {"Delete", key(Qt::Key_Delete), [](const QString&) { return QString(); }},
            {"Undo", key(Qt::Key_Z, Qt::ControlModifier), {}, Step::Undo},
            {"Select All", selectAll, {}, Step::Selects},
            {"Cut", key(Qt::Key_X, Qt::ControlModifier), [](const QString&) { return QString(); }},
            {"Paste", key(Qt::Key_V, Qt::ControlModifier), [&](const QString&) { return clipboardText(); }},
            {"Paste", key(Qt::Key_V, Qt::ControlModifier), [&](const QString& v) { return v + clipboardText(); }},
            {"Undo", key(Qt::Key_Z, Qt::ControlModifier), {}, Step::Undo},
            {"Select All", selectAll, {}, Step::Selects},
            {"Paste", key(Qt::Key_V, Qt::ControlModifier), [&](const QString&) { return clipboardText(); }},
            {"Undo", key(Qt::Key_Z, Qt::ControlModifier), {}, Step::Undo},
            {"Select All", selectAll, {}, Step::Selects},
            {"drop", drop, droppedInto, Step::Drop},
            {"Undo", key(Qt::Key_Z, Qt::ControlModifier), {}, Step::Undo},
            {"Redo", key(redoKey.key(), redoKey.keyboardModifiers()), {}, Step::Redo},
        };
        const std::vector<Step> wholeValue = {
            {"Select All", selectAll, {}, Step::Selects},
            {"Cut", key(Qt::Key_X, Qt::ControlModifier), [](const QString&) { return QString(); }},
            {"Paste", key(Qt::Key_V, Qt::ControlModifier), [&](const QString&) { return clipboardText(); }},
            {"Undo", key(Qt::Key_Z, Qt::ControlModifier), {}, Step::Undo},
            {"Redo", key(redoKey.key(), redoKey.keyboardModifiers()), {}, Step::Redo},
            {"Select All", selectAll, {}, Step::Selects},
            {"type", [&] { input().type(QStringLiteral("z")); }, [](const QString&) { return QStringLiteral("z"); }},
            {"Undo", key(Qt::Key_Z, Qt::ControlModifier), {}, Step::Undo},
            {"Select All", selectAll, {}, Step::Selects},
            {"Delete", key(Qt::Key_Delete), [](const QString&) { return QString(); }},
            {"Undo", key(Qt::Key_Z, Qt::ControlModifier), {}, Step::Undo},
            {"Home", key(Qt::Key_Home), {}, Step::Selects},
            {"type", [&] { input().type(QStringLiteral("!")); },
             [&](const QString& v) { return QString(v).insert(caret, u'!'); }},
        };

        // The values Undo and Redo give back, as a plain whole-value editor keeps them.
        std::vector<QString> undone;
        std::vector<QString> redone;
        QString expected = stored;
        stored.clear();
        qvtest::BusyGaps gaps;
        for (const Step& step : row.everyAction ? every : wholeValue) {
            SCOPED_TRACE(step.what);
            // The model reads the caret and the clipboard as they are before the step, and
            // makes the value (a copy of up to hundreds of megabytes) before it is timed.
            caret = caretOf(city);
            const bool dropping = step.kind == Step::Drop;
            switch (step.kind) {
            case Step::Drop:
                undone.push_back(expected);
                redone.clear();
                break;
            case Step::Edit:
                undone.push_back(expected);
                redone.clear();
                expected = step.model(undone.back());
                break;
            case Step::Undo:
                ASSERT_FALSE(undone.empty());
                redone.push_back(expected);
                expected = undone.back();
                undone.pop_back();
                break;
            case Step::Redo:
                ASSERT_FALSE(redone.empty());
                undone.push_back(expected);
                expected = redone.back();
                redone.pop_back();
                break;
            case Step::Selects:
                break;
            }
            const qsizetype length = dropping ? expected.size() + dropped.size() : expected.size();
            gaps.restart();
            step.act();
            input().settle(100);
            if (std::exchange(noEdit, false)) {
                // Delete at the end of the value changes nothing: no edit to take back.
                expected = undone.back();
                undone.pop_back();
            }
            const bool arrived = waitFor([&] { return city->valueSize() == length; }, 30000);
            const qvtest::BusyGaps::Gap gap = gaps.longest();
            std::cout << "[  GAP     ] " << step.what << ": main thread busy " << gap.busyMs << " ms in "
                      << gap.wallMs << " ms" << std::endl;
            ASSERT_TRUE(arrived) << "the field holds " << city->valueSize() << " characters, not " << length;
            EXPECT_LT(gap.busyMs, 1000) << "the step holds the window";
            if (dropping)
                expected = step.model(expected);
            ASSERT_TRUE(city->valueText() == expected) << "the field holds exactly what the step makes";
            EXPECT_LE(city->text().size(), QVTextField::kShownWholeLength + 2 * QVTextField::kEditedPartLength)
                << "the line edit holds a part of the value, not all of it";
        }
        source.hide();
        undone.clear();
        redone.clear();

        // Tab ends the edit: the value as edited is stored, whole.
        {
            qvtest::WatchdogAllowance storing(60);
            input().key(Qt::Key_Tab);
            ASSERT_TRUE(waitFor([&] {
                const auto shown = selection()->selectedFormEntry();
                return shown && shown->values().value(sample.cityID).toString().size() == expected.size();
            }, 120000)) << "the edit reaches the record";
        }
        EXPECT_TRUE(storedText(sample.contactIDs[0], sample.cityID) == expected) << "the store holds the value as edited";
    }
}
