#include "RecordListFixture.h"
#include "Screenshots.h"

#include "utilities/QVUserDefaults.h"
#include "widgets/QVBatchedTableView.h"

#include "model/QVAggregateResult.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "foundation/Scheduler.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QElapsedTimer>
#include <QtGui/QImage>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace {

// Writes `count` records of `form` straight into the store, in one transaction, under
// identifiers the record model reads.
void writeRecords(docstore::Database& db, const QVForm& form, const QString& nameField, int count,
                  const std::function<QVariantMap(int)>& extra = {})
{
    ASSERT_TRUE(db.inTransaction([&] {
        for (int i = 0; i < count; ++i) {
            auto document = db.document(QVFormEntry::staticModelClass().idPrefix() +
                                        QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')));
            QVariantMap values{{nameField, QStringLiteral("Record %1").arg(i, 6, 10, QLatin1Char('0'))}};
            QVariantMap properties{{QStringLiteral("type"), form.documentID()},
                                   {QStringLiteral("form"), form.documentID()},
                                   {QStringLiteral("values"), values}};
            if (extra)
                properties.insert(extra(i));
            if (!document->putProperties(properties))
                return false;
        }
        return true;
    }));
}

} // namespace

TEST_F(RecordListFixture, LiveRecordsStayUnderTheCacheBoundWhileManyRowsScrollBy)
{
    const auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    const int count = 100000;
    writeRecords(*document->currentDatabase(), *form, name->documentID(), count);
    auto list = gridList();
    list->loadRestOfRecords();
    ASSERT_EQ(list->recordsWithoutSections().size(), count);
    auto* grid = list->theTableGrid();
    const auto factory = document->modelFactory();
    qsizetype maximumLive = 0;
    for (qsizetype row = 0; row < count; ++row) {
        list->objectValueForColumn(grid, 0, row);
        if (row % 5000 == 0) {
            qsizetype live = 0;
            for (qsizetype r = std::max<qsizetype>(0, row - 2000); r <= row; ++r)
                live += factory->existingModel(list->sortedFormEntries()[r].text) ? 1 : 0;
            maximumLive = std::max(maximumLive, live);
        }
    }
    EXPECT_LE(list->recordCache().size(), list->recordCache().capacity());
    EXPECT_LE(maximumLive, list->recordCache().capacity());
    qsizetype live = 0;
    for (const auto& row : list->sortedFormEntries())
        live += factory->existingModel(row.text) ? 1 : 0;
    // The selected record (held by the selection) may come on top of the cache's records.
    EXPECT_LE(live, list->recordCache().capacity() + 1);
}

// A long form shows its first page at once, with the whole count; the rest is read before any
// input reaches the application, or a moment later by itself, and the first page is the start
// of the whole list. A stored choice beyond the first page opens with the page around it,
// selected at once in its place (its number counts every record above it), and stays selected
// in its place once the rest are read.
TEST_F(RecordListFixture, ALongFormOpensOnItsFirstPageAndReadsTheRestBeforeAnyInput)
{
    const auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    const int count = FormEntryListViewController::kFirstRecordsPage * 2 + 100;
    writeRecords(*document->currentDatabase(), *form, name->documentID(), count);

    auto byInput = gridList();
    EXPECT_TRUE(byInput->isRestOfRecordsPending());
    const FormEntryRows firstPage = byInput->recordsWithoutSections();
    EXPECT_EQ(firstPage.size(), FormEntryListViewController::kFirstRecordsPage);
    EXPECT_EQ(byInput->selection()->recordCount(), count);
    EXPECT_EQ(byInput->recordsCountTextField()->text(), QStringLiteral("1,100 records"));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    QApplication::sendEvent(byInput->view(), &press);
    EXPECT_FALSE(byInput->isRestOfRecordsPending());
    const FormEntryRows all = byInput->recordsWithoutSections();
    ASSERT_EQ(all.size(), count);
    EXPECT_EQ(all.mid(0, firstPage.size()), firstPage);

    auto byTime = gridList();
    EXPECT_TRUE(byTime->isRestOfRecordsPending());
    EXPECT_TRUE(waitFor([&] { return !byTime->isRestOfRecordsPending(); }));
    EXPECT_EQ(byTime->recordsWithoutSections(), all);

    const auto other = newForm(document, QStringLiteral("Veg"));
    const auto shownRecord = [&] {
        const qv::IndexSet rows = byTime->presentation()->selectedRows();
        return rows.isEmpty() ? QString() : byTime->sortedFormEntries().value(rows.firstIndex()).text;
    };
    const int page = FormEntryListViewController::kFirstRecordsPage;
    // Within the first page (also past its middle) the first page is shown; from the first
    // record beyond it on, the page around the choice.
    for (const qsizetype place : {qsizetype(page - 10), qsizetype(page), qsizetype(page + 300),
                                  qsizetype(count - 10)}) {
        SCOPED_TRACE(place);
        const QString beyond = all[place].text;
        byTime->formSelectionChanged(selectionFor(other));
        document->documentDefaults()->setObject(beyond, QStringLiteral("selected-record-") +
                                                             form->documentID());
        byTime->formSelectionChanged(selectionFor(form));
        const qsizetype first = place < page ? 0 : place - page / 2;
        EXPECT_TRUE(byTime->isRestOfRecordsPending());
        EXPECT_EQ(byTime->recordsBeforeLoadedRows(), first);
        EXPECT_EQ(byTime->recordsWithoutSections(), all.mid(first, page));
        EXPECT_EQ(shownRecord(), beyond);
        ASSERT_TRUE(byTime->selection()->selectedFormEntry());
        EXPECT_EQ(byTime->selection()->selectedFormEntry()->documentID(), beyond);
        EXPECT_EQ(byTime->selection()->selectedRecordNumber(), place);
        EXPECT_EQ(byTime->selection()->recordCount(), count);

        byTime->loadRestOfRecords();
        EXPECT_FALSE(byTime->isRestOfRecordsPending());
        EXPECT_EQ(byTime->recordsBeforeLoadedRows(), 0);
        EXPECT_EQ(byTime->recordsWithoutSections(), all);
        EXPECT_EQ(shownRecord(), beyond);
        EXPECT_EQ(byTime->selection()->selectedRecordNumber(), place);
    }
}

// In a form grouped into sections, the page around a stored record holds the rows the whole
// list holds there, titles where the sections change, behind a title for the page's first
// section.
TEST_F(RecordListFixture, APageAroundAStoredRecordShowsTheWholeListsSectionsThere)
{
    const auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    const auto group = field(QStringLiteral("number"), QStringLiteral("Group"));
    form->setToOne(QStringLiteral("groupField"), group);
    ASSERT_TRUE(form->save());
    const int count = FormEntryListViewController::kFirstRecordsPage * 3;
    writeRecords(*document->currentDatabase(), *form, name->documentID(), count, [&](int i) {
        return QVariantMap{{QStringLiteral("values"),
                            QVariantMap{{name->documentID(), QStringLiteral("R%1").arg(i, 5, 10, QLatin1Char('0'))},
                                        {group->documentID(), double((i * 7) % 9)}}}};
    });
    auto list = gridList();
    list->loadRestOfRecords();
    const FormEntryRows whole = list->sortedFormEntries();
    const FormEntryRows all = list->recordsWithoutSections();
    ASSERT_EQ(all.size(), count);

    const QString stored = all[count / 2 + 17].text;
    list->formSelectionChanged(selectionFor(newForm(document, QStringLiteral("Veg"))));
    document->documentDefaults()->setObject(stored, QStringLiteral("selected-record-") +
                                                        form->documentID());
    list->formSelectionChanged(selectionFor(form));
    ASSERT_TRUE(list->isRestOfRecordsPending());
    const FormEntryRows page = list->sortedFormEntries();
    ASSERT_GT(page.size(), 1);
    EXPECT_TRUE(page.first().isSectionTitle());
    const qsizetype start = whole.indexOf(page[1]);
    ASSERT_GE(start, 1);
    EXPECT_EQ(page.mid(1), whole.mid(start, page.size() - 1));
    if (!whole[start - 1].isSectionTitle()) {
        // The page's leading title is the title of the section it starts in.
        qsizetype title = start - 1;
        while (title > 0 && !whole[title].isSectionTitle())
            --title;
        EXPECT_EQ(page.first(), whole[title]);
    }
    EXPECT_EQ(list->selection()->selectedRecordNumber(), count / 2 + 17);

    // Grouped by another field as the form's properties leave it: the same rows, around the
    // same record, as the form opened afresh shows, and the rest read in the new order.
    form->setToOne(QStringLiteral("groupField"), name);
    ASSERT_TRUE(form->save());
    qv::NotificationCenter::defaultCenter().post(RecordListNotifications::customizedForm,
                                                 document.get());
    auto fresh = gridList();
    EXPECT_EQ(list->sortedFormEntries(), fresh->sortedFormEntries());
    EXPECT_EQ(list->recordsBeforeLoadedRows(), fresh->recordsBeforeLoadedRows());
    ASSERT_TRUE(list->selection()->selectedFormEntry());
    EXPECT_EQ(list->selection()->selectedFormEntry()->documentID(), stored);
    EXPECT_EQ(document->documentDefaults()
                  ->objectForKey(QStringLiteral("selected-record-") + form->documentID())
                  .toString(),
              stored);
    EXPECT_EQ(list->selection()->selectedRecordNumber(), fresh->selection()->selectedRecordNumber());
    fresh->loadRestOfRecords();
    const FormEntryRows regrouped = fresh->recordsWithoutSections();
    const qsizetype storedPlace = FormEntryRowList::indexOfRecord(regrouped, stored);
    ASSERT_GE(storedPlace, FormEntryListViewController::kFirstRecordsPage);
    EXPECT_EQ(list->recordsWithoutSections(),
              regrouped.mid(list->recordsBeforeLoadedRows(), list->recordsWithoutSections().size()));
    EXPECT_EQ(list->selection()->selectedRecordNumber(), storedPlace);
}

// A long single-column list measures the rows it paints, not every row, and lays a row whose
// text wraps out at its measured height once it is painted.
TEST_F(RecordListFixture, ALongSingleColumnListMeasuresTheRowsItPaints)
{
    const auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    const int count = 2000;
    const QString wrapping = QStringLiteral("a name long enough to wrap ").repeated(6);
    writeRecords(*document->currentDatabase(), *form, name->documentID(), count, [&](int i) {
        return QVariantMap{{QStringLiteral("values"),
                            QVariantMap{{name->documentID(), wrapping + QString::number(i)}}}};
    });
    auto list = singleColumnList(QSize(300, 360));
    list->loadRestOfRecords();
    drainEvents();
    list->view()->grab();
    drainEvents();
    list->view()->grab();

    EXPECT_GT(list->cachedRowHeights().size(), 0);
    EXPECT_LT(list->cachedRowHeights().size(), 100);
    auto* table = list->aTableView();
    const QString first = list->sortedFormEntries().first().text;
    const int measured = int(list->cachedRowHeights().value(first));
    EXPECT_GT(measured, 30);
    EXPECT_EQ(table->visualRect(table->model()->index(0, 0)).height(), measured);
    qvtest::saveScreenshot(list->view()->grab().toImage(), QStringLiteral("long-single-column-list"));
    // Far down, rows laid out at the estimate are measured as they come into view.
    table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum() / 2);
    drainEvents();
    list->view()->grab();
    drainEvents();
    qvtest::saveScreenshot(list->view()->grab().toImage(),
                           QStringLiteral("long-single-column-list-scrolled"));
    const QModelIndex shown = table->indexAt(QPoint(5, 5));
    ASSERT_TRUE(shown.isValid());
    EXPECT_EQ(table->visualRect(shown).height(),
              int(list->cachedRowHeights().value(list->sortedFormEntries()[shown.row()].text)));
}

TEST_F(RecordListFixture, GridOfASectionedFormWithColouredRecords)
{
    auto pickList = make<QVPickList>();
    pickList->setValues({QVariantMap{{"value", "Ripe"}, {"valueColour", "0xFFE0463C"}},
                         QVariantMap{{"value", "Green"}, {"valueColour", "0xFF3CA046"}}});
    ASSERT_TRUE(pickList->save());
    const auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    const auto state = field(QStringLiteral("text"), QStringLiteral("State"));
    state->setToOne(QStringLiteral("pickList"), pickList);
    const auto price = field(QStringLiteral("number"), QStringLiteral("Price"));
    price->setNumberFormatter(QStringLiteral("currency"));
    price->setDecimalPlaces(2);
    const auto picked = field(QStringLiteral("date"), QStringLiteral("Picked"));
    const auto done = field(QStringLiteral("check_mark"), QStringLiteral("Sold"));
    const auto stars = field(QStringLiteral("rating"), QStringLiteral("Taste"));
    stars->setValueForKey(QStringLiteral("maximumValue"), 5.0);
    const auto photo = field(QStringLiteral("photo"), QStringLiteral("Photo"));
    form->setToOne(QStringLiteral("sortField1"), name);
    form->setToOne(QStringLiteral("recordColourField"), state);
    ASSERT_TRUE(form->save());

    const struct
    {
        const char* name;
        const char* state;
        double price;
        const char* picked;
        bool sold;
        int taste;
        const char* colour;
    } fruits[] = {
        {"Apple", "Ripe", 1.2, "2026-03-04T12:00:00.000Z", true, 4, ""},
        {"Apricot", "Green", 2.5, "2026-03-05T12:00:00.000Z", false, 3, "0xFFFFF4C2"},
        {"Banana", "Ripe", 0.35, "2026-02-28T12:00:00.000Z", false, 5, ""},
        {"Blackberry", "Green", 4, "2026-03-01T12:00:00.000Z", true, 2, "0xFFDCEBFF"},
        {"Cherry", "Ripe", 6.75, "2026-03-10T12:00:00.000Z", false, 5, ""},
    };
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(200, 60, 60));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    for (const auto& f : fruits) {
        auto r = record({{name->documentID(), QString::fromLatin1(f.name)},
                         {state->documentID(), QString::fromLatin1(f.state)},
                         {price->documentID(), f.price},
                         {picked->documentID(), QVariantMap{{"date", QString::fromLatin1(f.picked)}}},
                         {done->documentID(), f.sold},
                         {stars->documentID(), f.taste}});
        if (*f.colour)
            r->setRecordColourHex(QString::fromLatin1(f.colour));
        r->setAttachment(QStringLiteral("fruit.png"), QStringLiteral("image/png"), png);
        r->setValue(QVariantList{QVariantMap{{"filename", "fruit.png"}, {"digest", QString::fromLatin1(f.name)}}},
                    photo);
        ASSERT_TRUE(r->save());
    }
    auto list = gridList();
    QWidget* view = list->view();
    view->resize(760, 260);
    view->show();
    list->theTableGrid()->selectRow(1, 0);
    // The thumbnails are decoded on the preview queue and drawn when they arrive.
    ASSERT_TRUE(waitFor([&] {
        return list->objectValueForColumn(list->theTableGrid(), 6, 1).typeId() == QMetaType::QImage;
    }));
    const QImage thumbnail = list->objectValueForColumn(list->theTableGrid(), 6, 1).value<QImage>();
    EXPECT_LE(std::max(thumbnail.width(), thumbnail.height()), 32);
    EXPECT_FALSE(QDir(list->thumbnailFolder()).entryList({QStringLiteral("mini-*")}).isEmpty());
    drainEvents();
    for (const auto scheme : {Qt::white, Qt::black}) {
        QPalette palette = view->palette();
        if (scheme == Qt::black) {
            palette.setColor(QPalette::Window, QColor(40, 40, 40));
            palette.setColor(QPalette::Base, QColor(30, 30, 30));
            palette.setColor(QPalette::Text, QColor(230, 230, 230));
            palette.setColor(QPalette::WindowText, QColor(230, 230, 230));
            palette.setColor(QPalette::ButtonText, QColor(230, 230, 230));
            palette.setColor(QPalette::Button, QColor(60, 60, 60));
        }
        view->setPalette(palette);
        drainEvents();
        const QImage shot = view->grab().toImage();
        EXPECT_FALSE(shot.isNull());
        qvtest::saveScreenshot(shot, QStringLiteral("recordlist-grid-%1")
                                         .arg(scheme == Qt::black ? QStringLiteral("dark")
                                                                  : QStringLiteral("light")));
    }
}

namespace {

// The rows a list of records in `order` shows when each record is listed under `titleOf`:
// a title where the title changes, and with `summaries` a summary row closing each section.
FormEntryRows laidOutByHand(const QStringList& order,
                            const std::function<QString(const QString&)>& titleOf, bool summaries)
{
    FormEntryRows rows;
    QString last;
    for (qsizetype i = 0; i < order.size(); ++i) {
        const QString title = titleOf(order[i]);
        if (i == 0 || title != last) {
            if (summaries && i > 0)
                rows.append(FormEntryRow::summary({}));
            rows.append(FormEntryRow::title(title));
        }
        rows.append(FormEntryRow::record(order[i]));
        last = title;
    }
    if (summaries && !order.isEmpty())
        rows.append(FormEntryRow::summary({}));
    return rows;
}

} // namespace

// A form of 100,000 records: the list reads them in sort order under the right titles with the
// right footer totals, and keeps all three right, without reading the form again, through an
// edit of a cell, an added record and the deletion of 1,000 selected records. Every expectation
// is worked out by hand from the values the records were written with.
TEST_F(RecordListFixture, AHundredThousandRecordsKeepOrderTitlesAndTotalsThroughEdits)
{
    using namespace std::chrono_literals;
    qv::ManualScheduler clock;
    qv::SchedulerOverride clockScope(clock);
    const auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    const auto amount = field(QStringLiteral("number"), QStringLiteral("Amount"));
    const auto score = field(QStringLiteral("number"), QStringLiteral("Score"));
    amount->setValueForKey(QStringLiteral("calcType"), QStringLiteral("total"));
    score->setValueForKey(QStringLiteral("calcType"), QStringLiteral("min"));
    form->setToOne(QStringLiteral("sortField1"), name);
    ASSERT_TRUE(amount->save() && score->save() && form->save());
    document->documentDefaults()->setBool(true, QStringLiteral("show-group-summaries-") +
                                                    form->documentID());

    // Names of one letter and four digits (byte order is the collation's), 20 records to a
    // name, so equal names fall back on the record identifier; every seventh amount empty.
    const int count = 100000;
    QHash<QString, QString> names;
    QHash<QString, QVariant> amounts;
    QHash<QString, double> scores;
    QStringList ids;
    auto db = document->currentDatabase();
    ASSERT_TRUE(db->inTransaction([&] {
        for (int i = 0; i < count; ++i) {
            const QString id = QVFormEntry::staticModelClass().idPrefix() +
                               QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'));
            const int word = (i * 7919) % 5000;
            const QString text = QChar(u'a' + word % 26) + QStringLiteral("%1").arg(word, 4, 10, QLatin1Char('0'));
            QVariantMap values{{name->documentID(), text},
                               {score->documentID(), double((i * 17) % 9973 + 5)}};
            if (i % 7 != 0)
                values.insert(amount->documentID(), double((i * 13) % 1000));
            names.insert(id, text);
            amounts.insert(id, values.value(amount->documentID()));
            scores.insert(id, values.value(score->documentID()).toDouble());
            ids.append(id);
            if (!db->document(id)->putProperties({{QStringLiteral("type"), form->documentID()},
                                                  {QStringLiteral("form"), form->documentID()},
                                                  {QStringLiteral("values"), values}}))
                return false;
        }
        return true;
    }));

    auto list = gridList();
    list->loadRestOfRecords();
    list->showCalculations();
    auto* grid = list->theTableGrid();
    const qsizetype amountColumn = list->fieldsWithoutSections().indexOf(amount);
    const qsizetype scoreColumn = list->fieldsWithoutSections().indexOf(score);
    const qsizetype nameColumn = list->fieldsWithoutSections().indexOf(name);
    ASSERT_GE(amountColumn, 0);
    ASSERT_GE(scoreColumn, 0);

    std::vector<std::pair<QString, QString>> byName;
    byName.reserve(ids.size());
    for (const QString& id : ids)
        byName.emplace_back(names[id], id);
    std::sort(byName.begin(), byName.end());
    QStringList order;
    for (const auto& [text, id] : byName)
        order.append(id);
    QHash<QString, QString> titles;
    for (const QString& id : ids)
        titles.insert(id, names[id].left(1).toUpper());
    const auto titleOf = [&](const QString& id) { return titles.value(id); };
    const auto expectTotals = [&](const char* when) {
        SCOPED_TRACE(when);
        double sum = 0;
        double least = std::numeric_limits<double>::max();
        for (const QString& id : order) {
            sum += amounts.value(id).toDouble();
            least = std::min(least, scores.value(id, least));
        }
        EXPECT_EQ(list->footerValueForColumn(grid, amountColumn).toString(),
                  QVAggregateResult::displayTextForResult(amount, QStringLiteral("total"), sum,
                                                          false, true)
                      .value_or(QString()));
        EXPECT_EQ(list->footerValueForColumn(grid, scoreColumn).toString(),
                  QVAggregateResult::displayTextForResult(score, QStringLiteral("min"), least,
                                                          false, true)
                      .value_or(QString()));
        EXPECT_EQ(list->recordsCountTextField()->text(),
                  QStringLiteral("%1 records").arg(QLocale(QLocale::English).toString(qint64(order.size()))));
    };
    const auto expectRows = [&](const char* when) {
        SCOPED_TRACE(when);
        QStringList listed;
        for (const FormEntryRow& row : list->recordsWithoutSections())
            listed.append(row.text);
        EXPECT_TRUE(listed == order) << "the records are listed in another order";
        EXPECT_TRUE(list->sortedFormEntries() == laidOutByHand(order, titleOf, true))
            << "the titles or summaries are not where they belong";
    };
    expectRows("read");
    expectTotals("read");

    // An edit: the record renamed moves to where its new name sorts, the totals move by it.
    const qsizetype editedRow = list->sortedFormEntries().size() / 2 + 1;
    ASSERT_TRUE(list->sortedFormEntries()[editedRow].isRecord());
    const QString edited = list->sortedFormEntries()[editedRow].text;
    list->setObjectValue(grid, QStringLiteral("1000000"), amountColumn, editedRow);
    list->setObjectValue(grid, QStringLiteral("0.5"), scoreColumn, editedRow);
    list->setObjectValue(grid, QStringLiteral("zebra"), nameColumn, editedRow);
    drainEvents();
    // The list reads its new order as after opening: the first screen, then the rest.
    list->loadRestOfRecords();
    amounts[edited] = 1000000.0;
    titles[edited] = QStringLiteral("Z");
    scores[edited] = 0.5;
    names[edited] = QStringLiteral("zebra");
    order.removeOne(edited);
    order.insert(std::upper_bound(order.cbegin(), order.cend(), edited,
                                  [&](const QString& a, const QString& b) {
                                      return std::pair(names[a], a) < std::pair(names[b], b);
                                  }) - order.cbegin(),
                 edited);
    expectRows("edited");
    expectTotals("edited");
    // The smallest score taken away again: the next smallest is found.
    list->setObjectValue(grid, QStringLiteral("7"), scoreColumn,
                         FormEntryRowList::indexOfRecord(list->sortedFormEntries(), edited));
    drainEvents();
    scores[edited] = 7;
    expectTotals("edited twice");

    // An added record: last (the form sorts ascending), under "#", counted.
    const auto added = list->addRecord();
    ASSERT_TRUE(added);
    drainEvents();
    order.append(added->documentID());
    titles.insert(added->documentID(), QStringLiteral("#"));
    expectRows("added");
    expectTotals("added");

    // 1,000 records selected across sections, the edited one among them, deleted.
    qv::IndexSet selected;
    QSet<QString> deleted;
    const FormEntryRows before = list->sortedFormEntries();
    for (qsizetype row = before.size() / 2 - 700; deleted.size() < 999; ++row)
        if (before[row].isRecord()) {
            selected.addIndex(row);
            deleted.insert(before[row].text);
        }
    // The edited record now stands among the last names.
    selected.addIndex(FormEntryRowList::indexOfRecord(before, edited));
    deleted.insert(edited);
    ASSERT_TRUE(deleted.contains(edited));
    grid->setSelectedRowIndexes(selected);
    list->deleteRecord();
    clock.advance(0ms);
    clock.advance(200ms);
    order.removeIf([&](const QString& id) { return deleted.contains(id); });
    for (const QString& id : deleted) {
        amounts.remove(id);
        scores.remove(id);
    }
    expectRows("deleted");
    expectTotals("deleted");
}
