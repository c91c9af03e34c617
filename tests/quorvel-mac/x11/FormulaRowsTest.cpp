// Calculation and script fields as a user meets them: a formula typed in the inspector's
// Formula box, the completion list on a real display, and a recalculation's progress sheet,
// all by real clicks and keys.
#include "RealDisplayFixture.h"
#include "Screenshots.h"
#include "TestSupport.h"

#include "base/QVSelection.h"
#include "formdesigner/formula/FormulaEditViewController.h"
#include "formdesigner/inspector/FieldPropertiesTabViewController.h"
#include "formdesigner/inspector/panes/FieldTypePanes.h"
#include "layout/LayoutViewController.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "recordeditor/RecordEditViewController.h"
#include "recordlist/FormEntryListViewController.h"
#include "scripting/QVScriptContext.h"
#include "widgets/QVTokenField.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QPointer>
#include <QtGui/QPixmap>
#include <QtGui/QScreen>
#include <QtWidgets/QApplication>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>

namespace {

// The progress sheet of a long piece of work, when one is on screen.
QWidget* shownProgressSheet()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->objectName() == u"ProgressPanel" && top->isVisible())
            return top;
    return nullptr;
}

class FormulaRows : public RealDisplayFixture
{
protected:
    // A new calculation field of the contacts, its Formula box scrolled into view and clicked.
    QVTokenField* newCalculationBox()
    {
        if (!openSampleWindow())
            return nullptr;
        tab = showFieldsTab(sample.contactsID);
        if (!tab)
            return nullptr;
        tab->newField();
        drain();
        tab->fieldTypeChanged(tab->fieldTypePopupButton()->findData(QStringLiteral("calc")));
        drain();
        calc = tab->selectedField();
        auto* pane = tab->pane<CalculationPropertiesPane>();
        if (!calc || !pane)
            return nullptr;
        QVTokenField* box = pane->formulaTokenField();
        tab->propertiesScrollView()->ensureWidgetVisible(box);
        input().settle(200);
        input().click(box);
        input().settle(150);
        return box->hasFocus() ? box : nullptr;
    }

    // A new calculation whose formula is Age, chosen from the completion list as it is typed;
    // true once the formula is stored and its values worked out.
    bool newCalculationOfAge()
    {
        if (!newCalculationBox())
            return false;
        input().type(QStringLiteral("Age"));
        if (!waitFor([] { return QApplication::activePopupWidget() != nullptr; }))
            return false;
        input().key(Qt::Key_Tab);
        return waitFor([&] {
                   return storedBody(calc->documentID()).value("formula").toString() ==
                          u'[' + sample.ageID + u']';
               }) &&
               waitFor([] { return !shownProgressSheet(); });
    }

    double storedAge(const QString& recordID) const
    {
        return storedBody(recordID).value("values").toMap().value(sample.ageID).toDouble();
    }
    QVariant storedValue(const QString& recordID) const
    {
        return storedBody(recordID).value("values").toMap().value(calc->documentID());
    }

    // Recalculate clicked: the Cancel of its progress sheet once the sheet is up, or nullptr.
    QPushButton* cancelAfterClicking(QAbstractButton* recalculate)
    {
        input().click(recalculate);
        QWidget* sheet = nullptr;
        if (!waitFor([&] { return (sheet = shownProgressSheet()) != nullptr; }))
            return nullptr;
        auto* cancel = sheet->findChild<QPushButton*>(QStringLiteral("cancelButton"));
        return cancel && cancel->isVisible() && cancel->isEnabled() ? cancel : nullptr;
    }

    FieldPropertiesTabViewController* tab = nullptr;
    std::shared_ptr<QVField> calc;
};

} // namespace

// "Age" typed, the completion list open under it, then Tab: the formula is kept, the name
// becomes the field, and every record gets its value without Recalculate.
TEST_F(FormulaRows, TabWithTheCompletionOpenKeepsTheFormulaAndFillsEveryRecord)
{
    QVTokenField* box = newCalculationBox();
    ASSERT_TRUE(box);
    input().type(QStringLiteral("Age"));
    ASSERT_TRUE(waitFor([] { return QApplication::activePopupWidget() != nullptr; }))
        << "the completion list opens while typing a field's name";
    input().key(Qt::Key_Tab);
    ASSERT_TRUE(waitFor([&] { return !box->hasFocus() && !QApplication::activePopupWidget(); }));
    ASSERT_TRUE(waitFor([&] {
        return storedBody(calc->documentID()).value("formula").toString() ==
               u'[' + sample.ageID + u']';
    })) << storedBody(calc->documentID()).value("formula").toString().toStdString();
    EXPECT_FALSE(tab->pane<CalculationPropertiesPane>()->formulaProblemLabel()->isVisible());
    for (const QString& id : sample.contactIDs) {
        EXPECT_TRUE(waitFor([&] { return storedValue(id).isValid(); }, 5000)) << id.toStdString();
        EXPECT_EQ(storedValue(id).toDouble(), storedAge(id)) << id.toStdString();
    }
    EXPECT_TRUE(waitFor([] { return !shownProgressSheet(); }))
        << "the progress sheet went when the work was done";
}

// Names typed that are no fields: the box says so, on screen beside it; the formula is not
// stored, and no record is blanked by a formula that cannot be computed.
TEST_F(FormulaRows, AFormulaThatCannotBeComputedIsFlaggedBesideTheBox)
{
    QVTokenField* box = newCalculationBox();
    ASSERT_TRUE(box);
    input().type(QStringLiteral("Qty*Price"));
    input().settle(150);
    if (QApplication::activePopupWidget())
        input().key(Qt::Key_Escape);
    input().key(Qt::Key_Return);
    QLabel* problem = tab->pane<CalculationPropertiesPane>()->formulaProblemLabel();
    ASSERT_TRUE(waitFor([&] { return problem->isVisible(); }));
    EXPECT_TRUE(problem->text().contains(QStringLiteral("Qty"))) << problem->text().toStdString();
    const QRect shown(problem->mapTo(qvWindow(), QPoint()), problem->size());
    EXPECT_TRUE(qvWindow()->rect().contains(shown)) << "the message is inside the window";
    EXPECT_EQ(box->toPlainText(), QStringLiteral("Qty*Price")) << "what was typed stays";
    EXPECT_TRUE(storedBody(calc->documentID()).value("formula").toString().isEmpty())
        << "a formula that cannot be computed was stored";
    for (const QString& id : sample.contactIDs)
        EXPECT_FALSE(storedValue(id).isValid()) << id.toStdString();
}

// In the formula editor, "+(3*" typed after a sound formula and Save clicked: the formula is
// refused with a message that names fields as the user sees them, the editor stays open with
// the caret where the formula stops being readable, and the stored formula and every record's
// value stay as they were.
TEST_F(FormulaRows, TheFormulaEditorRefusesAFormulaThatCannotBeRead)
{
    ASSERT_TRUE(newCalculationOfAge());
    const QString sound = u'[' + sample.ageID + u']';
    for (const QString& id : sample.contactIDs)
        ASSERT_TRUE(waitFor([&] { return storedValue(id).isValid(); }, 5000)) << id.toStdString();
    QMap<QString, QVariant> before;
    for (const QString& id : sample.contactIDs)
        before.insert(id, storedValue(id));

    QPushButton* edit = tab->pane<CalculationPropertiesPane>()->editFormulaButton();
    tab->propertiesScrollView()->ensureWidgetVisible(edit);
    input().settle(150);
    input().click(edit);
    ASSERT_TRUE(waitFor([&] {
        return tab->formulaEditor() && tab->formulaEditor()->formulaTokenField()->isVisible();
    })) << "Edit Formula opens the editor";
    QPointer<FormulaEditViewController> editor = tab->formulaEditor();
    QVTokenField* formula = editor->formulaTokenField();
    input().click(formula);
    input().key(Qt::Key_End);
    input().type(QStringLiteral("+(3*"));
    input().settle(150);
    if (QApplication::activePopupWidget())
        input().key(Qt::Key_Escape);
    ASSERT_EQ(formula->toPlainText().right(4), QStringLiteral("+(3*"));

    alerts->clear();
    auto* save = formula->window()->findChild<QPushButton*>(QStringLiteral("saveButton"));
    ASSERT_TRUE(save);
    input().click(save);
    ASSERT_TRUE(waitFor([&] { return !alerts->requests().isEmpty(); })) << "Save says why not";
    const AlertRequest told = alerts->requests().last();
    EXPECT_EQ(told.messageText, QStringLiteral("The formula cannot be saved."));
    EXPECT_FALSE(told.informativeText.isEmpty());
    EXPECT_FALSE(told.informativeText.contains(QStringLiteral("QV_REF"))) << told.informativeText.toStdString();
    input().settle(200);
    ASSERT_TRUE(editor && formula->isVisible()) << "the editor stays open";
    EXPECT_TRUE(formula->hasFocus());
    // The formula stops too soon: the caret is at its end, after "+(3*".
    EXPECT_EQ(formula->textCursor().position(), formula->length());
    qvtest::saveScreenshot(formula->window()->grab().toImage(), QStringLiteral("formula-refused"));

    EXPECT_EQ(storedBody(calc->documentID()).value("formula").toString(), sound);
    for (const QString& id : sample.contactIDs)
        EXPECT_EQ(storedValue(id), before.value(id)) << id.toStdString();

    auto* cancel = formula->window()->findChild<QPushButton*>(QStringLiteral("cancelButton"));
    ASSERT_TRUE(cancel);
    input().click(cancel);
    EXPECT_TRUE(waitFor([&] { return !editor; })) << "Cancel closes the editor";
    EXPECT_EQ(calc->formula(), sound) << "the formula in memory is the stored one again";
}

// Import Records into the contacts, whose calculation reads Age: the records a CSV file python
// wrote brings in hold the calculation's values at once, as typed ones would, without
// Recalculate; a 16-digit number passes through whole.
TEST_F(FormulaRows, ImportedRecordsHoldTheirCalculatedValues)
{
    ASSERT_TRUE(newCalculationOfAge());

    const QString csv = temp.filePath(QStringLiteral("People.csv"));
    QString out;
    ASSERT_EQ(qvtest::runProgram(qvtest::python(), {QStringLiteral("-c"), QStringLiteral(R"(
import csv, sys
with open(sys.argv[1], "w", newline="", encoding="utf-8") as f:
    w = csv.writer(f)
    w.writerow(["Name", "Age"])
    w.writerow(["Zed", "41"])
    w.writerow(["Yan", "4111111111111111"])
)"), csv}, &out), 0) << out.toStdString();

    const QList<QWidget*> before = shownWindows();
    ASSERT_TRUE(chooseMenuItem(qvWindow(), QStringLiteral("File"), QStringLiteral("Import Records...")));
    QWidget* importer = waitForNewWindow(before);
    ASSERT_TRUE(importer) << "Import Records opens its window";
    auto* forms = importer->findChild<QComboBox*>(QStringLiteral("formsPopupButton"));
    ASSERT_TRUE(forms);
    const int contacts = forms->findData(sample.contactsID);
    ASSERT_GE(contacts, 0);
    if (forms->currentIndex() != contacts) {
        input().click(forms);
        ASSERT_TRUE(waitFor([&] { return forms->view()->isVisible(); }));
        QAbstractItemView* list = forms->view();
        input().click(list->viewport(), list->visualRect(list->model()->index(contacts, 0)).center());
        ASSERT_TRUE(waitFor([&] { return forms->currentIndex() == contacts && !list->isVisible(); }));
    }
    chooser->enqueue({QUrl::fromLocalFile(csv)});
    auto* choose = findByText<QPushButton>(importer, QStringLiteral("Choose…"));
    ASSERT_TRUE(choose);
    input().click(choose);
    auto* import = importer->findChild<QPushButton*>(QStringLiteral("importRecordsButton"));
    ASSERT_TRUE(import);
    ASSERT_TRUE(waitFor([&] { return import->isEnabled(); })) << "the file can be imported";
    qvtest::saveScreenshot(importer->grab().toImage(), QStringLiteral("import-into-contacts"));
    QPointer<QWidget> open = importer;
    input().click(import);
    ASSERT_TRUE(waitFor([&] { return !open || !open->isVisible(); }, 10000)) << "the import ends";
    drain();

    QMap<QString, QVariantMap> byName;
    for (const auto& row : document->currentDatabase()->allDocuments()) {
        const QVariantMap body = storedBody(row.documentID);
        if (body.value(QStringLiteral("type")).toString() == sample.contactsID)
            byName.insert(body.value("values").toMap().value(sample.nameID).toString(),
                          body.value("values").toMap());
    }
    ASSERT_TRUE(byName.contains(QStringLiteral("Zed")) && byName.contains(QStringLiteral("Yan")));
    EXPECT_EQ(byName[QStringLiteral("Zed")].value(calc->documentID()).toDouble(), 41.0);
    EXPECT_EQ(byName[QStringLiteral("Yan")].value(calc->documentID()).toDouble(), 4111111111111111.0);
    EXPECT_FALSE(shownProgressSheet()) << "no Recalculate was needed";
}

// A script field that never ends: Recalculate shows its progress, and the sheet's Cancel stops
// the script at once instead of after the engine's time limit for every record.
TEST_F(FormulaRows, CancelStopsAScriptFieldThatNeverEnds)
{
    ASSERT_TRUE(openSampleWindow());
    auto contacts = fromStore<QVForm>(sample.contactsID);
    const auto loop = addSavedField(contacts, QStringLiteral("script"), QStringLiteral("Forever"));
    loop->setValueForKey(QStringLiteral("script"), QStringLiteral("while (true) {}"));
    ASSERT_TRUE(loop->save());
    choose(sample.projectsID);
    choose(sample.contactsID);
    ASSERT_TRUE(list());
    QPushButton* recalculate = list()->refreshRecordsButton();
    ASSERT_TRUE(recalculate && recalculate->isVisible());
    QPushButton* cancel = cancelAfterClicking(recalculate);
    ASSERT_TRUE(cancel) << "Recalculate shows its progress with Cancel";
    QWidget* sheet = cancel->window();
    input().settle(300);
    QPointer<QWidget> gone(sheet);
    QElapsedTimer timer;
    timer.start();
    {
        // The stopped script is told as every script error is.
        qvtest::ExpectWarning stopped(QStringLiteral("The script was stopped"));
        input().click(cancel);
        EXPECT_TRUE(waitFor([&] { return !gone || !gone->isVisible(); }, 10000))
            << "Cancel ends the work";
    }
    EXPECT_LT(timer.elapsed(), 10000);
    // The window answers again: the list still shows the contacts.
    EXPECT_TRUE(recalculate->isVisible());
    EXPECT_EQ(listedIDs().size(), sample.contactIDs.size());
}

namespace {

// While it lives, a script runs until it is cancelled: the engine's own time limit, which
// would end an endless script anyway, is out of the way.
class NoScriptTimeLimit
{
public:
    NoScriptTimeLimit() : m_saved(QVScriptContext::timeLimitMilliseconds())
    {
        QVScriptContext::setTimeLimitMilliseconds(60 * 60 * 1000);
    }
    ~NoScriptTimeLimit() { QVScriptContext::setTimeLimitMilliseconds(m_saved); }

private:
    int m_saved;
};

class ShownRecordRecalculation : public FormulaRows
{
protected:
    // The record pane's Recalculate, the contacts shown afresh.
    QAbstractButton* recordPaneRecalculate()
    {
        choose(sample.projectsID);
        choose(sample.contactsID);
        RecordEditViewController* editor = RecordEditViewController::editorForWindow(window());
        if (!waitFor([&] { return selection() && selection()->selectedFormEntry(); }) || !editor)
            return nullptr;
        input().settle(150);
        return editor->recalculateButton();
    }
    // A layout's Recalculate, the layout shown in record mode by its tab.
    QAbstractButton* layoutRecalculate()
    {
        if (!layout) {
            layout = newLayout(fromStore<QVForm>(sample.contactsID), QStringLiteral("Card"));
            if (!storeAndShowContactsLayout(layout))
                return nullptr;
        } else if (!clickContactsLayoutTab(layout)) {
            return nullptr;
        }
        input().settle(150);
        return layoutPane() ? layoutPane()->recalculateButton() : nullptr;
    }

    std::shared_ptr<QVFormLayout> layout;
};

} // namespace

// The Recalculate of the record shown, in the record pane and in a layout, runs as the list's
// does: a progress sheet comes up over a script that never ends, the window takes the click on
// its Cancel, and the script stops. Only Cancel can end the script here.
TEST_F(ShownRecordRecalculation, CancelStopsAScriptThatNeverEnds)
{
    ASSERT_TRUE(openSampleWindow());
    const NoScriptTimeLimit endless;
    // The script editor's typing has rows of its own; here only the stored script matters.
    const auto loop = addSavedField(fromStore<QVForm>(sample.contactsID), QStringLiteral("script"),
                                    QStringLiteral("Forever"));
    loop->setValueForKey(QStringLiteral("script"), QStringLiteral("while (true) {}"));
    ASSERT_TRUE(loop->save());
    const std::pair<const char*, std::function<QAbstractButton*()>> places[] = {
        {"record pane", [&] { return recordPaneRecalculate(); }},
        {"layout", [&] { return layoutRecalculate(); }},
    };
    for (const auto& [place, show] : places) {
        SCOPED_TRACE(place);
        QAbstractButton* recalculate = show();
        ASSERT_TRUE(recalculate && recalculate->isVisible());
        QPushButton* cancel = cancelAfterClicking(recalculate);
        ASSERT_TRUE(cancel) << "Recalculate shows its progress with Cancel";
        QWidget* sheet = cancel->window();
        EXPECT_FALSE(recalculate->isVisible()) << "no second run while one goes on";
        input().settle(300);
        qvtest::saveScreenshot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(),
                               QStringLiteral("recalculate-%1-%2x%3")
                                   .arg(QString::fromLatin1(place).replace(u' ', u'-'))
                                   .arg(screenArea().width())
                                   .arg(screenArea().height()));
        QPointer<QWidget> gone(sheet);
        {
            qvtest::ExpectWarning stopped(QStringLiteral("The script was stopped"));
            input().click(cancel);
            EXPECT_TRUE(waitFor([&] { return !gone || !gone->isVisible(); }, 60000))
                << "the click on Cancel stops the script";
        }
        EXPECT_TRUE(waitFor([&] { return recalculate->isVisible(); })) << "the button is back";
    }
}

// Every Recalculate writes only what the fields compute: the records keep their dates
// modified, in the list (without a script field and with one, which runs in the background),
// in the record pane and in a layout.
TEST_F(ShownRecordRecalculation, KeepsTheDatesModified)
{
    ASSERT_TRUE(openSampleWindow());
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    calc = addSavedField(contacts, QStringLiteral("calc"), QStringLiteral("Times"));
    const auto listRecalculate = [&]() -> QAbstractButton* {
        choose(sample.projectsID);
        choose(sample.contactsID);
        return list() ? list()->refreshRecordsButton() : nullptr;
    };
    struct Place
    {
        const char* name;
        std::function<QAbstractButton*()> show;
        bool everyRecord;
    };
    const Place places[] = {
        {"list", listRecalculate, true},
        {"list with a script field", listRecalculate, true},
        {"record pane", [&] { return recordPaneRecalculate(); }, false},
        {"layout", [&] { return layoutRecalculate(); }, false},
    };
    int factor = 2;
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        if (QByteArray(place.name).contains("script")) {
            // As the script editor stores it; its typing has rows of its own.
            const auto script =
                addSavedField(contacts, QStringLiteral("script"), QStringLiteral("One"));
            script->setValueForKey(QStringLiteral("script"), QStringLiteral("1"));
            ASSERT_TRUE(script->save());
        }
        // A formula stored without the inspector's own recomputation, so that only
        // Recalculate brings the values up to date.
        calc->setValueForKey(QStringLiteral("formula"),
                             QStringLiteral("[%1]*%2").arg(sample.ageID).arg(++factor));
        ASSERT_TRUE(calc->save());
        QAbstractButton* recalculate = place.show();
        ASSERT_TRUE(recalculate && recalculate->isVisible());
        const QString shown = selection()->selectedFormEntry()->documentID();
        const QStringList ids = place.everyRecord ? sample.contactIDs : QStringList{shown};
        QMap<QString, QVariant> dates;
        for (const QString& id : sample.contactIDs)
            dates.insert(id, storedBody(id).value(QStringLiteral("dateModified")));
        input().click(recalculate);
        for (const QString& id : ids)
            EXPECT_TRUE(waitFor([&] {
                return storedValue(id).toDouble() == storedAge(id) * factor;
            })) << id.toStdString()
                << " " << storedValue(id).toString().toStdString();
        EXPECT_TRUE(waitFor([&] { return !shownProgressSheet() && recalculate->isVisible(); }));
        for (const QString& id : sample.contactIDs)
            EXPECT_EQ(storedBody(id).value(QStringLiteral("dateModified")), dates.value(id))
                << id.toStdString();
    }
}
