// The command registry, the responder chain and the menus of QVWindow.
#include "AppFixture.h"

#include "base/QVWindow.h"
#include "base/QVWindowController.h"

#include <QtGui/QAction>
#include <QtGui/QClipboard>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtCore/QSet>
#include <QtTest/QTest>

namespace {

// Stands in for a link of the responder chain. It claims exactly one command, answers for it with
// a fixed enabled state and the title "Custom", and keeps what it was told to perform so that a
// test can check both who was reached and how often.
class Recorder : public QObject, public QVResponder
{
public:
    Recorder(QString handles, bool enabled) : m_handles(std::move(handles)), m_enabled(enabled) {}
    bool validateCommand(const QString& id, CommandState& state) override
    {
        // Returning false passes the question on to the next responder. Returning true with
        // enabled set to false is a different answer: the command is claimed and disabled, and the
        // search ends here.
        if (id != m_handles)
            return false;
        state.enabled = m_enabled;
        state.title = QStringLiteral("Custom");
        return true;
    }
    bool performCommand(const QString& id) override
    {
        // The id is recorded without comparing it with m_handles, so a command that was routed
        // here by mistake shows up in the list instead of being dropped.
        performed.append(id);
        return true;
    }
    QStringList performed;

private:
    QString m_handles;
    bool m_enabled;
};

// Lets a test place a responder of its own behind the window's controller. The pointer is not
// owned, and null adds nothing after the controller.
class Controller : public QVWindowController
{
public:
    Recorder* next = nullptr;
    QVResponder* nextResponder() const override { return next; }
};

TEST(CommandsTest, EachCommandIsRegisteredOnce)
{
    CommandRegistry::registerStandardCommands();
    auto& registry = CommandRegistry::shared();
    // The count is taken after the first call and must survive a second one. The other tests here
    // register the commands again at their start, so repeating the call must add nothing.
    const qsizetype count = registry.commands().size();
    CommandRegistry::registerStandardCommands();
    EXPECT_EQ(registry.commands().size(), count);
    // An id that is already taken is refused, and the entry in place is not overwritten: the
    // lookup that follows must still find Ctrl+N for it.
    EXPECT_FALSE(registry.registerCommand({QVCommands::newDatabaseDocument, QStringLiteral("File"), QStringLiteral("x"), {}}));
    const auto info = registry.command(QVCommands::newDatabaseDocument);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->shortcut, QKeySequence(QStringLiteral("Ctrl+N")));
}

TEST(CommandsTest, TheChainRunsFromTheFocusWidgetToTheApplication)
{
    CommandRegistry::registerStandardCommands();
    Recorder app(QVCommands::terminate, true);
    // The application's responder is shared by the whole process and here points at a local
    // object, which is why the test sets it back to null at its end.
    ResponderChain::setApplicationResponder(&app);
    Recorder document(QVCommands::deleteItem, false);
    Recorder view(QVCommands::showDocumentInfo, true);
    Controller controller;
    controller.next = &document;
    QVWindow* window = controller.window();
    auto* field = new QWidget;
    field->setFocusPolicy(Qt::StrongFocus);
    window->setCentralWidget(field);
    setResponderForWidget(field, &view);
    field->setFocus();

    // Four links are expected, nearest first: the responder attached to the field, the window's
    // controller, the controller's next responder and the application's.
    const auto chain = ResponderChain::chainFor(field, &controller);
    ASSERT_EQ(chain.size(), 4);
    EXPECT_EQ(chain.at(0), &view);
    EXPECT_EQ(chain.at(1), static_cast<QVResponder*>(&controller));
    EXPECT_EQ(chain.at(2), &document);
    EXPECT_EQ(chain.at(3), &app);

    // The window is never shown in this test, so its actions are brought up to date by this
    // explicit call before their states are read.
    window->validateCommands();
    QAction* info = window->actionForCommand(QVCommands::showDocumentInfo);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->isEnabled());
    EXPECT_EQ(info->text(), QStringLiteral("Custom"));
    // The document claims deleteItem but reports it disabled, and that answer settles the state of
    // the action.
    EXPECT_FALSE(window->actionForCommand(QVCommands::deleteItem)->isEnabled());
    EXPECT_FALSE(window->actionForCommand(QVCommands::newFolder)->isEnabled()); // nobody handles it

    EXPECT_TRUE(ResponderChain::perform(chain, QVCommands::showDocumentInfo));
    EXPECT_FALSE(ResponderChain::perform(chain, QVCommands::deleteItem)); // disabled: not performed
    EXPECT_TRUE(document.performed.isEmpty());
    info->trigger();
    // One entry comes from the direct call to perform and one from triggering the action, so both
    // ways lead to the same responder.
    EXPECT_EQ(view.performed, (QStringList{QVCommands::showDocumentInfo, QVCommands::showDocumentInfo}));
    EXPECT_FALSE(window->menuBar()->actions().isEmpty());
    // The local responder is about to go out of scope, so the chain must let go of it first.
    ResponderChain::setApplicationResponder(nullptr);
}

// A key on its way to the focus brings up to date only the commands it may be the shortcut of:
// letters and Tab typed into a field ask the chain nothing (each used to ask for every command,
// the clipboard among them), while a command's shortcut still finds it disabled or enabled as
// the chain says at that moment.
TEST(CommandsTest, OnlyAShortcutsOwnCommandIsValidatedAsItsKeyArrives)
{
    // Showing a window can make Qt's platform plugin log a message with these words, which is
    // expected here and says nothing about the commands.
    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    CommandRegistry::registerStandardCommands();
    // Notes each id it is asked about and lets the test switch the answer between two key presses.
    // It replaces the base's validateCommand, so the enabled flag given to the constructor has no
    // effect, and the title is left alone.
    struct Counting : Recorder
    {
        using Recorder::Recorder;
        bool validateCommand(const QString& id, CommandState& state) override
        {
            asked.append(id);
            if (id != QVCommands::showDocumentInfo)
                return false;
            state.enabled = enabled;
            return true;
        }
        QStringList asked;
        bool enabled = false;
    };
    Counting view(QVCommands::showDocumentInfo, false);
    Controller controller;
    QVWindow* window = controller.window();
    auto* field = new QLineEdit;
    window->setCentralWidget(field);
    setResponderForWidget(field, &view);
    window->show();
    // Keys are matched against shortcuts only for an active window, so it is shown, made active
    // and given a turn of the event loop before any key is sent.
    QApplication::setActiveWindow(window);
    field->setFocus();
    QApplication::processEvents();

    QTest::keyClicks(field, QStringLiteral("Quick"));
    QTest::keyClick(field, Qt::Key_Tab);
    // The list is not cleared after the set-up, so this also proves that showing the window and
    // moving the focus asked this responder nothing.
    EXPECT_EQ(view.asked, QStringList{}) << "typing asked about commands";
    EXPECT_EQ(field->text(), u"Quick");

    // Ctrl+I is Document Info's shortcut: disabled, it does nothing; enabled, it runs once.
    field->setFocus();
    // The focus was put back first because the Tab above may have moved it, and the responder is
    // attached to this field alone.
    QTest::keyClick(field, Qt::Key_I, Qt::ControlModifier);
    EXPECT_TRUE(view.asked.contains(QVCommands::showDocumentInfo));
    // More than one command may be asked about, as long as each could be meant by the key that was
    // pressed.
    for (const QString& id : view.asked) {
        // An id without an action, or an action without a shortcut, yields an empty key
        // combination and so fails the check below.
        const QAction* action = window->actionForCommand(id);
        // Shift aside, as Qt matches shifted keys in more than one form.
        const QKeyCombination shortcut = action && !action->shortcut().isEmpty() ? action->shortcut()[0] : QKeyCombination();
        EXPECT_TRUE(shortcut.key() == Qt::Key_I && (shortcut.keyboardModifiers() & ~Qt::ShiftModifier) == Qt::ControlModifier)
            << id.toStdString() << ", not a command of Ctrl+I, was asked";
    }
    EXPECT_TRUE(view.performed.isEmpty());
    // Nothing calls validateCommands between the two presses, so the second one works only if the
    // arriving key makes the window ask again.
    view.enabled = true;
    QTest::keyClick(field, Qt::Key_I, Qt::ControlModifier);
    EXPECT_EQ(view.performed, QStringList{QVCommands::showDocumentInfo});
}

TEST(CommandsTest, TheEditMenuActsOnAFocusedTextFieldAsItsKeysDo)
{
    // Text views of each kind, with the window's undo history after them: the menu's text
    // commands act on the focused field; undo with nothing typed reaches the window.
    CommandRegistry::registerStandardCommands();
    // One sort of text widget: how to make a fresh one, how to read its text, and whether copy and
    // cut may take text out of it.
    struct Kind
    {
        const char* name;
        std::function<QWidget*()> make;
        std::function<QString(QWidget*)> text;
        bool copies; // a password field gives nothing away
    };
    // Reads text() and not the displayed form, so a password field yields its real characters and
    // can be compared like the others.
    const auto lineText = [](QWidget* w) { return qobject_cast<QLineEdit*>(w)->text(); };
    const Kind kinds[] = {
        {"line edit", [] { return new QLineEdit; }, lineText, true},
        {"password", [] { auto* l = new QLineEdit; l->setEchoMode(QLineEdit::Password); return l; }, lineText, false},
        {"text edit", [] { return new QTextEdit; }, [](QWidget* w) { return qobject_cast<QTextEdit*>(w)->toPlainText(); }, true},
        {"plain text edit", [] { return new QPlainTextEdit; },
         [](QWidget* w) { return qobject_cast<QPlainTextEdit*>(w)->toPlainText(); }, true},
        {"editable combo box", [] { auto* c = new QComboBox; c->setEditable(true); return c; },
         [](QWidget* w) { return qobject_cast<QComboBox*>(w)->currentText(); }, true},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        // It claims undo and nothing else, so the remaining commands can be enabled only by the
        // focused field itself.
        Recorder windowUndo(QVCommands::undo, true);
        Controller controller;
        controller.next = &windowUndo;
        QVWindow* window = controller.window();
        QWidget* field = kind.make();
        window->setCentralWidget(field);
        field->setFocus();
        // Acts as a user opening the menu would: states are renewed first, since each step changes
        // what is possible next, and a missing or disabled action yields false without being
        // triggered.
        const auto act = [&](const QString& id) {
            window->validateCommands();
            QAction* action = window->actionForCommand(id);
            if (!action || !action->isEnabled())
                return false;
            action->trigger();
            return true;
        };
        QGuiApplication::clipboard()->setText(QStringLiteral("pasted"));
        EXPECT_FALSE(act(QVCommands::copy)); // nothing selected
        EXPECT_FALSE(act(QVCommands::selectAll)); // nothing to select
        EXPECT_TRUE(act(QVCommands::paste));
        EXPECT_EQ(kind.text(field), u"pasted");
        EXPECT_TRUE(act(QVCommands::selectAll));
        // The clipboard still holds the text that was pasted. Without emptying it, the check after
        // the copy would pass even if nothing had been copied.
        QGuiApplication::clipboard()->clear();
        EXPECT_EQ(act(QVCommands::copy), kind.copies);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), kind.copies ? u"pasted" : u"");
        // Copying leaves the selection in place, so cut takes the whole text. In the password
        // field cut is refused and the text stays, still selected for the delete below.
        EXPECT_EQ(act(QVCommands::cut), kind.copies);
        EXPECT_EQ(kind.text(field), kind.copies ? u"" : u"pasted");
        if (!kind.copies) {
            EXPECT_TRUE(act(QVCommands::deleteItem)); // deleting gives nothing away
        }
        EXPECT_EQ(kind.text(field), u"");
        if (kind.copies) {
            // The field's own history is used up newest first: this step brings back the text that
            // was cut, the next one removes the pasted text.
            EXPECT_TRUE(act(QVCommands::undo));
            EXPECT_EQ(kind.text(field), u"pasted");
            EXPECT_TRUE(act(QVCommands::undo)); // the paste
            EXPECT_EQ(kind.text(field), u"");
            EXPECT_TRUE(windowUndo.performed.isEmpty());
        }
        // The field has nothing (a password field keeps nothing) to take back: the window's
        // history answers.
        EXPECT_TRUE(act(QVCommands::undo));
        EXPECT_EQ(kind.text(field), u"");
        // Exactly one entry: the undo steps the field could answer itself did not reach the window
        // as well.
        EXPECT_EQ(windowUndo.performed, QStringList{QVCommands::undo});
    }
}

TEST(CommandsTest, ScriptedAlertsAnswerInOrderThenCancel)
{
    ScriptedAlertPresenter presenter;
    // One answer is queued for two alerts. The first alert takes 1001, the second finds the queue
    // empty and falls back to 1002.
    presenter.enqueue(1001);
    AlertRequest request;
    request.messageText = QStringLiteral("Q");
    request.buttons = {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
    QList<int> answers;
    // The answers are checked without running the event loop, so the presenter has to call back
    // before present returns.
    presenter.present(request, [&](const AlertResponse& r) { answers.append(r.response); });
    presenter.present(request, [&](const AlertResponse& r) { answers.append(r.response); });
    EXPECT_EQ(answers, (QList<int>{1001, 1002}));
}

} // namespace

TEST(CommandsTest, EveryMenuOfTheBarHasItsOwnMnemonic)
{
    // The program's own menus, and titles that compete for one letter or carry an ampersand.
    CommandRegistry::registerStandardCommands();
    const QStringList shipped = CommandRegistry::shared().menus();
    const QStringList shown = CommandRegistry::titlesWithMnemonics(shipped);
    ASSERT_EQ(shown.size(), shipped.size());
    // Holds the letters in lower case, because Alt with a letter does not tell "F" from "f" and
    // two such menus would compete.
    QSet<QChar> keys;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        SCOPED_TRACE(shipped.at(i).toStdString());
        const QKeySequence mnemonic = QKeySequence::mnemonic(shown.at(i));
        ASSERT_FALSE(mnemonic.isEmpty()) << "no mnemonic";
        // The sequence is Alt plus the letter; key() leaves the modifier out.
        const QChar key = QChar(mnemonic[0].key()).toLower();
        EXPECT_FALSE(keys.contains(key)) << "a second menu on " << QString(key).toStdString();
        keys.insert(key);
        // Taking out each ampersand must give the plain title back. That holds only for titles
        // without an ampersand of their own, which would be doubled, as in the second case below.
        EXPECT_EQ(QString(shown.at(i)).remove(u'&'), shipped.at(i)) << "the title reads as before";
    }
    struct Case
    {
        QStringList titles;
        QStringList expected;
    };
    // A title takes its first letter that is still free. "File" has F, so "Forms" moves on to o; a
    // literal ampersand is doubled so that it is shown; "a" finds its only letter taken by "A" and
    // stays without a mnemonic, while "1 Tools" can use its digit.
    const Case cases[] = {
        {{"File", "Edit", "View", "Forms", "Records", "Layout", "Scripts", "Window", "Help"},
         {"&File", "&Edit", "&View", "F&orms", "&Records", "&Layout", "&Scripts", "&Window", "&Help"}},
        {{"Find & Replace", "Format"}, {"&Find && Replace", "F&ormat"}},
        {{"A", "a", "1 Tools"}, {"&A", "a", "&1 Tools"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CommandRegistry::titlesWithMnemonics(c.titles), c.expected);
}

TEST(CommandsTest, AltAndALetterOrF10OpenTheMenus)
{
    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    CommandRegistry::registerStandardCommands();
    Controller controller;
    QVWindow* window = controller.window();
    window->resize(800, 500);
    window->show();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QCoreApplication::processEvents();
    const QString firstTitle = CommandRegistry::shared().menus().first();
    // The menu is looked up by its plain title, while the title() read further down carries the
    // mnemonic.
    QMenu* first = window->menuNamed(firstTitle);
    ASSERT_TRUE(first);

    // Sends one key and reports which menu of the bar became active. The active action has to be
    // read before the popup is closed and the bar reset, as both would lose it.
    const auto openedBy = [&](int key, Qt::KeyboardModifiers modifiers) -> QAction* {
        QTest::keyClick(window, Qt::Key(key), modifiers);
        QCoreApplication::processEvents();
        QAction* active = window->menuBar()->activeAction();
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        // Both keys are expected to open the same menu. If the bar stayed active after the first,
        // the second check could pass without its key having done anything.
        window->menuBar()->setActiveAction(nullptr);
        QCoreApplication::processEvents();
        return active;
    };
    const QKeySequence mnemonic = QKeySequence::mnemonic(first->title());
    ASSERT_FALSE(mnemonic.isEmpty());
    EXPECT_EQ(openedBy(mnemonic[0].key(), Qt::AltModifier), first->menuAction()) << "Alt+letter";
    EXPECT_EQ(openedBy(Qt::Key_F10, Qt::NoModifier), first->menuAction()) << "F10";
    window->close();
}
