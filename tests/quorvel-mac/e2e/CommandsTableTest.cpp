// Every registered command, in a window with a form and a record selected: an enabled command
// changes something a user can see, or it is disabled, with a reason when its receiver has
// not landed. A command added later cannot land enabled and inert without failing here.
#include "ShippedAppFixture.h"

#include "app/CommandRegistry.h"
#include "mainwindow/MainWindowCommands.h"
#include "app/UnavailableCommands.h"
#include "utilities/QVUserDefaults.h"

#include "foundation/ApplicationDefaults.h"

#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtCore/QPointer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QWidget>

namespace {

// Commands this table does not perform, each with what stands in for it.
const QMap<QString, QString>& notPerformedHere()
{
    static const QMap<QString, QString> commands{
        // Quitting ends the test program; the quit protocol has its own tests.
        {QVCommands::terminate, QStringLiteral("quits the program")},
        // Recomputes calculation fields; the sample has none whose result could change.
        {MainWindowCommands::refreshRecordsList, QStringLiteral("nothing to recompute")},
    };
    return commands;
}

// What a user could notice after a command: windows and dialogs, what is selected and listed,
// what is stored, the settings, the clipboard, alerts and panels asked for, and which of the
// window's views are shown.
struct Observable
{
    QStringList windows;
    QStringList selection;
    qlonglong storeSequence = 0;
    QVariantMap documentSettings;
    QString clipboard;
    qsizetype alerts = 0;
    qsizetype panels = 0;
    qsizetype openedURLs = 0;
    const QWidget* focus = nullptr;
    QList<const QWidget*> shownViews;

    bool operator==(const Observable&) const = default;
};

} // namespace

class CommandsTableTest : public ShippedAppFixture
{
protected:
    Observable observe()
    {
        Observable o;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible())
                o.windows.append(QString::fromLatin1(w->metaObject()->className()) + u':' +
                                 w->windowTitle());
        for (QDialog* d : qvWindow()->findChildren<QDialog*>())
            if (d->isVisible())
                o.windows.append(QStringLiteral("sheet:") + d->windowTitle());
        o.windows.sort();
        if (const auto s = selection())
            o.selection = {s->selectedForm() ? s->selectedForm()->documentID() : QString(),
                           s->selectedSearch() ? s->selectedSearch()->documentID() : QString(),
                           s->selectedFormEntry() ? s->selectedFormEntry()->documentID() : QString(),
                           QString::number(s->recordCount()),
                           QString::number(document->selectionStack()->count())};
        o.storeSequence = document->currentDatabase()->lastSequenceNumber();
        if (auto defaults = document->documentDefaults())
            o.documentSettings = defaults->defaults().value_or(QVariantMap());
        o.clipboard = QGuiApplication::clipboard()->text();
        o.alerts = alerts->requests().size();
        o.panels = chooser->requests().size();
        o.openedURLs = urls->openedURLs().size();
        o.focus = qvWindow()->focusWidget();
        for (const QWidget* w : qvWindow()->findChildren<QWidget*>())
            if (w->isVisible())
                o.shownViews.append(w);
        return o;
    }

    // Back to the window the table starts every command from: sheets and other windows
    // closed, the Contacts form and its first record chosen.
    void reset()
    {
        for (QDialog* d : qvWindow()->findChildren<QDialog*>())
            if (d->isVisible())
                d->reject();
        // Closing one window may delete others: each is looked at only while it lives.
        QList<QPointer<QWidget>> others;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w != qvWindow())
                others.append(w);
        for (const QPointer<QWidget>& w : others)
            if (w && w->isVisible() && !baseline.contains(w.data()))
                w->close();
        drain();
        if (window()->isShowingLockedView() || !sidebar())
            return;
        choose(sample.contactsID);
        selectFirstRecord();
        // The keyboard back in the list, so a command that only moves it is seen too.
        if (list() && list()->view())
            list()->view()->setFocus(Qt::OtherFocusReason);
        drain();
    }

    // The second record: every way of stepping through the list moves from it.
    QList<QWidget*> baseline;

    void selectFirstRecord()
    {
        auto first = fromStore<QVFormEntry>(listedIDs().value(1));
        ASSERT_TRUE(first);
        selection()->setSelectedFormEntry(first);
        list()->selectSelectedRecord();
        drain();
    }
};

TEST_F(CommandsTableTest, EveryEnabledCommandActsAndEveryOtherHasAReason)
{
    ASSERT_TRUE(openSample());
    qvWindow()->resize(1200, 800);
    // Only the document window stays open (the document browser is shown by a command too).
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w != qvWindow())
            w->hide();
    reset();
    ASSERT_TRUE(selection() && selection()->selectedFormEntry());

    QList<std::pair<QString, int>> items;
    for (const CommandInfo& info : CommandRegistry::shared().commands())
        items.append({info.id, info.tag});
    // The session-ending commands go last, so everything else runs in an open window.
    for (const QString& last : {MainWindowCommands::lockButtonAction, QVCommands::performClose})
        if (items.removeAll(std::pair<QString, int>(last, 0)))
            items.append({last, 0});

    for (const auto& [id, tag] : items) {
        SCOPED_TRACE(id.toStdString() + '#' + std::to_string(tag));
        if (notPerformedHere().contains(id))
            continue;
        if (!document || !window() || !qvWindow()->isVisible())
            break; // closed by the session-ending command before
        const CommandState state = validate(id, tag);
        const QString waiting = UnavailableCommands::reason(id);
        if (!waiting.isEmpty()) {
            EXPECT_FALSE(state.enabled) << "a command waiting for its receiver is offered";
            EXPECT_EQ(state.reason, waiting);
            continue;
        }
        if (!state.enabled)
            continue; // not applicable in this window (no layout chosen, nothing to go back to)
        const Observable before = observe();
        EXPECT_TRUE(perform(id, tag)) << "enabled, but no responder performed it";
        if (!document || !window()) {
            continue; // it closed the document: seen
        }
        const Observable after = observe();
        // A checked choice chosen again (the current list mode) rightly changes nothing.
        if (!state.checked) {
            EXPECT_FALSE(before == after) << "enabled, performed, and nothing a user sees changed";
        }
        alerts->clear();
        reset();
    }
}
