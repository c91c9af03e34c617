// The random user's newer steps: bursts of New Record and typed fields at a quick user's pace,
// a sort followed by a Delete, the list's sections turned on or off, and a value edited again
// through another view than the one that last edited it.
#include "RandomUser.h"
#include "RandomUserHands.h"
#include "RandomUserScreen.h"

#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layoutitems/LayoutItemView.h"
#include "recordeditor/RecordEditViewController.h"
#include "recordlist/FormEntryListPresentation.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "utilities/QVUserDefaults.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <iostream>

using namespace randomscreen;

QString RandomUserFixture::recordOnScreenID() const
{
    // The layout shows the record its pane was last told to show.
    if (auto* pane = layoutPane()) {
        const bool reading = pane->canvas() && onScreen(pane->canvas(), qvWindow()) &&
                             !pane->canvas()->isDesignMode();
        const auto shown =
            reading && pane->selection() ? pane->selection()->selectedFormEntry() : nullptr;
        return shown ? shown->documentID() : QString();
    }
    RecordEditViewController* editor = editorWithRecord();
    return editor ? editor->selectedRecord()->documentID() : QString();
}

bool RandomUserFixture::groupRecords(std::mt19937& rng)
{
    auto* l = list();
    QToolButton* button = l ? l->sectionSelectorPopupButton() : nullptr;
    if (!button || !onScreen(button, qvWindow()) || !button->isEnabled())
        return false;
    const char* const items[] = {"toggleSectionsItem", "toggleGroupSummariesItem"};
    const QString wanted = QLatin1String(items[between(rng, 0, 1)]);
    input().clickThen(RealInput::centreOf(button), [&] {
        quiet();
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        for (QAction* action : menu->actions())
            if (action->objectName() == wanted && action->isEnabled()) {
                clickOn(menu, menu->actionGeometry(action).center());
                return;
            }
        press(Qt::Key_Escape);
    });
    quiet();
    return true;
}

bool RandomUserFixture::clickRowOf(const QString& recordID)
{
    auto* l = list();
    FormEntryListPresentation* presentation = l ? l->presentation() : nullptr;
    QWidget* shown = presentation ? presentation->widget() : nullptr;
    const qsizetype row = l ? rowOf(recordID) : -1;
    if (!shown || !onScreen(shown, qvWindow()) || row < 0)
        return false;
    const QRectF cell = presentation->frameOfCell(0, row);
    if (!visibleRect(shown, qvWindow()).contains(cell.center().toPoint()))
        return false;
    clickAt(shown->mapToGlobal(QPoint(int(cell.left()) + 12, int(cell.center().y()))));
    return recordOnScreenID() == recordID;
}

// In the grid a record clicked, then one or two sorts by a column's header, then, half the
// time from the record editor, Delete: the record deleted is the one the user sees.
bool RandomUserFixture::sortThenDelete(std::mt19937& rng, Target& target)
{
    if (!showGrid() || !clickRecord(rng) || !sortByHeader(rng, true))
        return false;
    quiet();
    if (between(rng, 0, 1) == 0)
        sortByHeader(rng, true);
    if (between(rng, 0, 1) == 0)
        showRecordEditor();
    if (qEnvironmentVariableIsSet("QV_RANDOM_USER_VERBOSE")) {
        FormEntryListPresentation* presentation = list() ? list()->presentation() : nullptr;
        std::cout << "[ SORTED   ] shown " << recordOnScreenID().right(6).toStdString()
                  << ", highlighted rows "
                  << (presentation ? presentation->selectedRows().count() : -1) << ", selected "
                  << shownRecordID().right(6).toStdString() << std::endl;
    }
    return deleteRecord(rng, target);
}

// The field the last value edit wrote, of the same record, edited again through another of
// the grid, the record editor and a layout: what Undo may give back depends on it.
bool RandomUserFixture::editAgain(std::mt19937& rng, Target& target)
{
    const LastEdit last = m_lastEdit;
    if (last.recordID.isEmpty() || !snapshot().contains(last.recordID))
        return false;
    QStringList views{QStringLiteral("grid"), QStringLiteral("editor"), QStringLiteral("layout")};
    views.removeAll(last.view);
    const QString view = views[between(rng, 0, 1)];
    if (qEnvironmentVariableIsSet("QV_RANDOM_USER_VERBOSE"))
        std::cout << "[ AGAIN    ] " << fieldName(last.fieldID).toStdString() << " of record "
                  << last.recordID.right(6).toStdString() << ", from the "
                  << last.view.toStdString() << " in the " << view.toStdString() << std::endl;
    if (view == u"grid") {
        if (!showGrid())
            return false;
        SGTableGrid* grid = visibleGrid();
        auto* l = list();
        const qsizetype row = rowOf(last.recordID);
        if (row < 0 || !l->recordAtRow(row) || l->recordAtRow(row)->documentID() != last.recordID)
            return false;
        const QString name = fieldName(last.fieldID);
        for (qsizetype c = 0; c < grid->numberOfColumns(); ++c) {
            if (l->headerStringForColumn(grid, c) != name)
                continue;
            const QRectF cell = grid->frameOfCellAtColumn(c, row);
            if (!gridShowsCell(grid, cell))
                return false;
            const auto field = l->selectedForm()->fieldWithId(last.fieldID);
            aimTyping(target, last.recordID, field, rng);
            replaceText(grid->mapToGlobal(cell.center().toPoint()), target.typed, Qt::Key_Return,
                        2);
            m_lastEdit = {last.recordID, last.fieldID, view};
            return true;
        }
        return false;
    }
    if (view == u"editor") {
        showRecordEditor();
        // The list beside the editor may have gone on to the next record (Return in a grid
        // cell does): the user clicks the record's row first.
        if (recordOnScreenID() != last.recordID)
            clickRowOf(last.recordID);
        RecordEditViewController* editor = editorWithRecord();
        if (!editor || editor->selectedRecord()->documentID() != last.recordID)
            return false;
        const auto edits = rowControls<QLineEdit>(editor, [&](QLineEdit* edit, const auto& field) {
            return field->documentID() == last.fieldID && !hitPointOf(edit).isNull() &&
                   !edit->isReadOnly();
        });
        if (edits.isEmpty())
            return false;
        aimTyping(target, last.recordID, edits.first().second, rng);
        replaceText(hitPointOf(edits.first().first), target.typed, Qt::Key_Tab);
        m_lastEdit = {last.recordID, last.fieldID, view};
        return true;
    }
    const QString layoutID = m_droppedLayoutID.isEmpty() ? m_overlapLayoutID : m_droppedLayoutID;
    if (!showLayout(layoutID) || recordOnScreenID() != last.recordID)
        return false;
    LayoutDisplayView* canvas = layoutPane()->canvas();
    for (LayoutItemView* item : canvas->layoutItemViews()->rawItems()) {
        if (!fieldOf(item) || fieldOf(item)->documentID() != last.fieldID)
            continue;
        const QPointF page(item->bounds().left() + 8, item->bounds().center().y());
        const QPoint at = canvas->canvasTransform().pageToWidget(page).toPoint();
        if (drawnItemAt(canvas, page) != item || !visibleRect(canvas, qvWindow()).contains(at))
            return false;
        aimTyping(target, last.recordID, fieldOf(item), rng);
        replaceText(canvas->mapToGlobal(at), target.typed, Qt::Key_Tab);
        target.seenWhileActing = checkLayoutItems(snapshot());
        m_lastEdit = {last.recordID, last.fieldID, view};
        return true;
    }
    return false;
}

// New Record, then a word, Tab, a word, Tab, three to five times, with no wait or 100 ms
// between keys, in the record editor or on a layout (the user-made one where there is one). The
// words go into the first two fields, in order, of each new record.
bool RandomUserFixture::burst(std::mt19937& rng, Target& target, bool onLayout)
{
    const auto form = selection() ? selection()->selectedForm() : nullptr;
    if (!form || form->documentID() != sample.contactsID)
        return false;
    // On the written document, the layout whose tab order the fixture set.
    const QString layoutID = m_droppedLayoutID.isEmpty() ? m_overlapLayoutID : m_droppedLayoutID;
    if (onLayout ? !showLayout(layoutID) : !showRecordEditor())
        return false;
    target.kind = Target::Burst;
    target.burstFields = {sample.nameID, sample.cityID};
    // A record added on the calendar falls on its chosen day.
    const auto defaults = document ? document->documentDefaults() : nullptr;
    if (const auto day = form->arrangeByDateField();
        day && defaults &&
        defaults->objectForKey(QStringLiteral("selected-view-") + form->documentID()).toString() ==
            u"calendar")
        target.setByProgram << day->documentID();
    const int records = between(rng, 3, 5);
    const int paceMs = between(rng, 0, 1) * 100;
    QSet<QString> used;
    for (int r = 0; r < records; ++r) {
        QStringList words;
        while (words.size() < 2) {
            const QString word = randomWord(rng);
            if (!used.contains(word)) {
                used.insert(word);
                words << word;
            }
        }
        target.bursts << words;
    }
    if (qEnvironmentVariableIsSet("QV_RANDOM_USER_VERBOSE")) {
        QStringList typed;
        for (const QStringList& words : target.bursts)
            typed << words.join(u'/');
        std::cout << "[ BURST    ] " << paceMs
                  << " ms between keys: " << typed.join(u' ').toStdString() << std::endl;
    }
    // Between two keys, the pace's wait; the program runs meanwhile as it would for a person.
    const auto paced = [&] {
        if (paceMs > 0)
            QTest::qWait(paceMs);
    };
    const auto typeWord = [&](const QString& word) {
        if (paceMs == 0) {
            randomhands::type(word);
            return;
        }
        for (const QChar c : word) {
            randomhands::type(QString(c));
            paced();
        }
    };
    for (const QStringList& words : target.bursts) {
        randomhands::key(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
        paced();
        for (const QString& word : words) {
            typeWord(word);
            randomhands::key(Qt::Key_Tab);
            paced();
            // What the layout draws right after the keys were committed, at a pace that
            // gives the program the time to. It is read once the program has taken the keys
            // in: on a busy machine the pace alone may end before the program had its turn.
            if (onLayout && paceMs > 0 && target.seenWhileActing.isEmpty()) {
                quiet();
                target.seenWhileActing = checkLayoutItems(snapshot());
            }
        }
    }
    quiet();
    return true;
}
