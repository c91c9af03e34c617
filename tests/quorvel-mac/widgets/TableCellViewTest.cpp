// The record editor's row view: its value-colour bar, what it forwards to its controller,
// reuse, teardown and the linked check box that saves at once.
#include "widgets/QVCheckboxButton.h"
#include "widgets/QVTableCellView.h"

#include "base/AlertPresenter.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVModelClasses.h"

#include "Screenshots.h"
#include "TestSupport.h"
#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Manager.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/QVError.h"

#include <QtGui/QIntValidator>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTableView>

#include <gtest/gtest.h>

namespace {

// Exercises a table row view that paints a colour bar, passes questions about a nested table and
// Tab commands on to a controller, and writes a linked check box straight to the document store.
// The controller here gives fixed answers and counts the commands it gets, so a test can tell a
// forwarded call from the view's own fallback. In the save test the state runs from the box to the
// record to the stored document, and back to the box and record when the save fails.
class RowController : public QObject, public QVTableCellViewForwarding
{
public:
    int tabs = 0, backtabs = 0, heard = 0;
    int numberOfRowsInTableView(QVTableCellView*, QAbstractItemView*) override { return 3; }
    QWidget* viewForTableColumn(QVTableCellView*, QAbstractItemView*, int, int row) override
    {
        return new QLabel(QStringLiteral("row %1").arg(row));
    }
    bool isGroupRow(QVTableCellView*, QAbstractItemView*, int row) override { return row == 0; }
    bool insertTab(QVTableCellView*) override { return ++tabs, true; }
    bool insertBacktab(QVTableCellView*) override { return ++backtabs, true; }
};

} // namespace

TEST(TableCellView, ValueColourBarUnlessClear)
{
    QVTableCellView cell;
    cell.resize(200, 40);
    cell.setAutoFillBackground(true);
    cell.setPalette(QPalette(Qt::white));
    // For a height of 40 the line runs from y = 9 to 31, centred on 20, the row the pixel checks
    // read. At 4 points wide it covers x = 35 to 39, so a pixel at 41 lies just outside it and one
    // at y = 5 just above.
    EXPECT_EQ(QVTableCellView::markerLine(40), QLineF(37, 9, 37, 31));
    struct Case
    {
        const char* colour;
        bool drawn;
    };
    const Case cases[] = {
        {"CLEAR", false}, {"clear", false}, {"Clear", false}, {"", false}, {"0xFFFF0000", true}};
    // One cell goes through all the cases, so each colour has to replace the one before. Red comes
    // last, which leaves the bar in place for the screenshot and gives prepareForReuse something
    // to clear.
    for (const Case& c : cases) {
        cell.setValueColour(QString::fromLatin1(c.colour));
        const QImage image = cell.grab().toImage();
        EXPECT_EQ(image.pixelColor(37, 20) == QColor(Qt::red), c.drawn) << c.colour;
        EXPECT_EQ(image.pixelColor(37, 5), QColor(Qt::white)) << c.colour;  // 22 points long
        EXPECT_EQ(image.pixelColor(41, 20), QColor(Qt::white)) << c.colour; // 4 points wide
    }
    auto* label = new QLabel(QStringLiteral("Status"), &cell);
    label->move(50, 12);
    qvtest::saveScreenshot(cell.grab().toImage(), QStringLiteral("table-cell-view-marker"));

    // Reuse forgets the value, its validator and the bar.
    auto* text = new QLineEdit(QStringLiteral("value"), &cell);
    text->setValidator(new QIntValidator(text));
    cell.textField = text;
    cell.prepareForReuse();
    EXPECT_TRUE(text->text().isEmpty());
    EXPECT_EQ(text->validator(), nullptr);
    EXPECT_TRUE(cell.valueColour().isEmpty());
    EXPECT_FALSE(cell.markerColour().isValid());
}

TEST(TableCellView, ForwardsNestedTableAndTabToItsController)
{
    QVTableCellView cell;
    // Declared after its parent and so destroyed before it; otherwise the cell's destructor would
    // try to delete a child that lives on the stack.
    QTableView nested(&cell);
    cell.linkTableView = &nested;
    EXPECT_EQ(cell.numberOfRowsInTableView(&nested), 0);
    EXPECT_EQ(cell.viewForTableColumn(&nested, 0, 0), nullptr);
    EXPECT_FALSE(cell.isGroupRow(&nested, 0));
    EXPECT_FALSE(cell.doCommandBySelector("insertTab:"));
    // Even without a controller the reload has to give the nested table a model, an empty one,
    // because the next line asks that model for its rows.
    cell.reloadLinkTableView();
    EXPECT_EQ(nested.model()->rowCount(), 0);

    RowController controller;
    cell.setCellController(&controller);
    cell.reloadLinkTableView();
    EXPECT_EQ(nested.model()->rowCount(), 3);
    EXPECT_EQ(qobject_cast<QLabel*>(nested.indexWidget(nested.model()->index(2, 0)))->text(),
              "row 2");
    EXPECT_TRUE(cell.isGroupRow(&nested, 0));
    EXPECT_TRUE(cell.doCommandBySelector("insertTab:"));
    EXPECT_TRUE(cell.doCommandBySelector("insertBacktab:"));
    EXPECT_FALSE(cell.doCommandBySelector("insertNewline:"));
    EXPECT_EQ(controller.tabs, 1);
    EXPECT_EQ(controller.backtabs, 1);

    // Teardown cuts the controls off from their receivers.
    QLineEdit outside;
    // The row is on the heap so that it can be deleted halfway through. The text field and the
    // controller both outlive it, so Qt would keep their connection; only the row's own teardown
    // can cut it. The text "a" is heard and "b" is not, which leaves the count at 1.
    auto* row = new QVTableCellView;
    row->setCellController(&controller);
    row->textField = &outside;
    QObject::connect(&outside, &QLineEdit::textChanged, &controller, [&] { ++controller.heard; });
    outside.setText(QStringLiteral("a"));
    delete row;
    outside.setText(QStringLiteral("b"));
    EXPECT_EQ(controller.heard, 1);
}

TEST(TableCellView, LinkedCheckboxSavesOrUndoesAndTells)
{
    qvtest::TempDir temp;
    docstore::Manager manager(temp.packagePath());
    QVError error;
    auto db =
        manager.databaseNamed(QStringLiteral("db-0123456789abcdef0123456789abcdef"), {}, &error);
    ASSERT_TRUE(db) << error.description().toStdString();
    auto factory = docstore::ModelFactory::forDatabase(db);
    registerModelClasses(*factory);
    auto form = factory->newModel<QVForm>();
    auto field = factory->newModel<QVField>();
    field->setFieldType(QStringLiteral("check_mark"));
    field->setForm(form);
    form->addField(field);
    auto record = factory->newModel<QVFormEntry>();
    record->setType(form->documentID());
    record->setForm(form);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    auto alerts = std::make_shared<ScriptedAlertPresenter>();
    ScopedAlertPresenter scoped(alerts);
    // The handler is set on the class and not on one cell. What it presents ends up in the
    // scripted presenter, where the test can count the requests.
    QVTableCellView::setSaveFailureAlert(&AlertPresenter::presentWarning);
    QVTableCellView cell;
    QVCheckboxButton box(&cell);
    cell.linkedCheckmarkButton = &box;
    cell.field = field;
    cell.formEntry = record;
    cell.database = db;

    // The box is switched first and the action called by hand afterwards: the action takes the
    // state the box already shows as the new value to save.
    box.setChecked(true);
    EXPECT_TRUE(cell.linkedCheckmarkButtonAction(&box));
    const QVariantMap stored =
        db->document(record->documentID())->userProperties().value("values").toMap();
    EXPECT_EQ(stored.value(field->documentID()).toLongLong(), 1)
        << stored.value(field->documentID()).typeName();
    EXPECT_TRUE(alerts->requests().isEmpty());

    // A save that fails puts the box and the record back and tells the user.
    db->close();
    // The box now says unchecked while the record still holds 1. With the database closed the save
    // fails, so the action has to tick the box again, leave 1 in the record, fill in the error and
    // raise exactly one alert.
    box.setChecked(false);
    QVError failure;
    EXPECT_FALSE(cell.linkedCheckmarkButtonAction(&box, &failure));
    EXPECT_FALSE(failure.message().isEmpty());
    EXPECT_TRUE(box.isChecked());
    EXPECT_EQ(record->valueForField(field).toLongLong(), 1);
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests().at(0).messageText, "The check mark could not be saved.");

    // A row without a record saves nothing and says so.
    QVTableCellView empty;
    EXPECT_FALSE(empty.linkedCheckmarkButtonAction(&box));
}
