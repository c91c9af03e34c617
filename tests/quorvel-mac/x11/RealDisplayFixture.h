#pragma once

// The shipped program on a real X server (Xvfb with a window manager, started for this
// program by tests/scripts/x11-session.sh at 1,280×720 or 1,366×768), driven by real input
// events. Windows are measured at the size the program gives them: a test never resizes one
// before it measures. The test main's watchdog turns a step that never returns to the event
// loop into a failure with the main thread's stack.
//
// A row whose fault an open issue still has to mend names that issue in `expectSound`; it then
// checks that today's fault still shows. The commit that mends the fault deletes the issue's
// number, and the row requires the sound behaviour from then on; a mark whose fault no longer
// shows fails, so none outlives its fault.

#include "ShippedAppFixture.h"

#include "RealInput.h"

#include <QtCore/QMap>
#include <QtCore/QPointF>
#include <QtCore/QRect>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>

#include <iostream>

class QAbstractButton;
class QLineEdit;
class QListView;
class SGTableGrid;
class QMenu;
class QVPickList;

class RealDisplayFixture : public ShippedAppFixture
{
protected:
    void SetUp() override
    {
        ShippedAppFixture::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), u"xcb")
            << "run by tests/scripts/x11-session.sh, which starts the X server";
        ASSERT_TRUE(input().isAvailable()) << "the X server has no XTest extension";
    }

    static RealInput& input() { return RealInput::shared(); }

    // The screen's area windows may take (the whole screen under a window manager without
    // panels).
    static QRect screenArea() { return QGuiApplication::primaryScreen()->availableGeometry(); }

    // Opens the sample as a user does and waits until its window is shown and active, at the
    // size and place the program chose.
    std::shared_ptr<QVDatabaseDocument> openSampleWindow()
    {
        auto opened = openSample();
        if (opened && qvWindow()) {
            waitFor([&] { return qvWindow()->isVisible() && qvWindow()->isActiveWindow(); }, 5000);
            input().settle(200);
        }
        return opened;
    }

    // Shows the contacts afresh and clicks the tab of `layout` as a user does; false when no
    // record came up, no tab shows the layout, or no layout pane followed the click.
    bool clickContactsLayoutTab(const std::shared_ptr<QVFormLayout>& layout);
    // Adds `layout` to the contacts' layouts, stores everything and shows it by its tab, its
    // canvas in view; false when it did not come up.
    bool storeAndShowContactsLayout(const std::shared_ptr<QVFormLayout>& layout);
    // A new layout of the form shown, made as a user makes one: "+" on the layout tabs, the
    // designer by the Layout Inspector button, every field of the form (its sections too)
    // selected in the inspector's Fields list and dragged onto the page by a real drag, then
    // the designer left. Nothing is set on the layout or its items afterwards: they keep the
    // tab order, sizes and places the drop gave them. Null when a step of it did not come up.
    std::shared_ptr<QVFormLayout> layoutOfEveryDroppedField();
    // A field to drop alone, and the page point the pointer lets go of it at.
    struct FieldDrop
    {
        QString fieldID;
        QPointF page;
    };
    // A new layout of the form shown, made as a user makes one a field at a time: "+" on the
    // layout tabs, the designer, then each field of `drops` in turn clicked alone in the
    // inspector's Fields list and dragged by a real drag to its page point; then the designer
    // left. Null when a step of it did not come up (a point outside the canvas's view, say).
    std::shared_ptr<QVFormLayout> layoutOfFieldsDroppedOneByOne(const QList<FieldDrop>& drops);
    // The steps the two share: a new layout by "+" shown in the designer; the inspector's
    // Fields list shown, every field of the form listed; the designer left.
    std::shared_ptr<QVFormLayout> newLayoutInDesigner();
    // In the designer shown, each of `drops` dragged alone from the Fields list; false at the
    // first that did not come up.
    bool dropFieldsOneByOne(const QList<FieldDrop>& drops);
    // Drops made briskly, for a test that makes many.
    bool briskDrops = false;
    // Page points for drops, by row and column, that the canvas shows now: each leaves room on
    // the page for a label on its field's left and a field 200 points wide, rows 45 points
    // apart, columns 300. Empty when the view has no room for them all.
    QList<QList<QPointF>> dropPlaces(int columns, int rows) const;
    // Turns the wheel over the canvas until the page point `page` and the row below it show;
    // false when they do not (the page ends before them).
    bool wheelCanvasToShow(QPointF page);
    QListView* designerFieldsList();
    bool leaveDesigner();
    // A new pick list of `values`, shown as `displayAs` ("popup", "combo", "check"…).
    std::shared_ptr<QVPickList> newPickList(const QString& displayAs,
                                            const QStringList& values) const;

    // New Record by its shortcut, then `keys` ("\t" is Tab) as a fast typist types them: with no
    // pause at all, or `pauseMs` before each key.
    void newRecordAndType(const QString& keys, int pauseMs)
    {
        input().keyAtOnce(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
        if (pauseMs == 0) {
            input().typeAtOnce(keys);
            return;
        }
        for (const QChar c : keys) {
            input().settle(pauseMs);
            input().typeAtOnce(QString(c));
        }
        input().settle(pauseMs);
    }
    // The stored records of the form `formID`, by identifier: their values.
    QMap<QString, QVariantMap> storedRecordsOf(const QString& formID) const;
    // A record's stored value of a field, as text.
    QString storedText(const QString& recordID, const QString& fieldID) const;
    // The row the list shows `recordID` in now.
    qsizetype rowOf(const QString& recordID) const;
    // The contacts' grid, shown by Ctrl+2 as a user switches to it.
    SGTableGrid* contactsGrid();
    // The record editor's visible text field for the field named `name`.
    QLineEdit* editorField(const QString& name) const;

    // A line "<key>: <n> kB" of the program's status, in kibibytes; -1 when the system does not say.
    static qint64 statusKiB(const QByteArray& key);
    // The memory the program holds now; the peak it reaches from now on is counted afresh. The
    // peak, not what is held afterwards: a file read whole and let go again shows only there.
    static qint64 residentKiBStartingPeak();

    // Checks `sound`; with `openIssue`, the fault is known and still expected.
    static void expectSound(bool sound, const std::string& what, int openIssue = 0)
    {
        if (openIssue == 0) {
            EXPECT_TRUE(sound) << what;
        } else if (sound) {
            ADD_FAILURE() << "mended: " << what << "; delete the mark naming issue " << openIssue;
        } else {
            std::cout << "[  KNOWN   ] issue " << openIssue << ": " << what << std::endl;
        }
    }

    // For a row whose known fault is a hang: while `openIssue` is named, the row runs in a
    // second process of this program, where the watchdog is expected to end it (the fault
    // still shows), and this call returns true: the row's body is not run here. Without an
    // issue it returns false and the row runs here, the watchdog guarding it.
    bool runsWhereAHangIsExpected(int openIssue, const std::string& what);

    // What keeps a person from working in the top-level window `top` as it is: its frame
    // beyond the screen's area, a button off the screen, hidden by its window's edge or too
    // narrow for its text. Buttons inside a scrolling area may be scrolled out of view.
    static QStringList windowProblems(const QWidget* top);

    // The visible top-level windows other than `except` (dialogs, panels, sheets, pop-ups).
    static QList<QWidget*> shownWindows(const QWidget* except = nullptr);
    // Waits for a top-level window other than those in `before` to be shown; null if none is.
    static QWidget* waitForNewWindow(const QList<QWidget*>& before, int ms = 5000);

    // Opens the menu titled `menuTitle` of `window`'s menu bar by a click on its title, then
    // clicks the item titled `itemTitle` (titles compared without their mnemonic marks).
    // False when the menu or the item is not there or the item is disabled.
    bool chooseMenuItem(QWidget* window, const QString& menuTitle, const QString& itemTitle);

    // The first visible widget of type T under `root` whose text (without mnemonic marks)
    // is `text`.
    template <class T>
    static T* findByText(QWidget* root, const QString& text)
    {
        for (T* w : root->findChildren<T*>())
            if (w->isVisible() && stripMnemonic(w->text()) == text)
                return w;
        return nullptr;
    }
    static QString stripMnemonic(QString text);
};
