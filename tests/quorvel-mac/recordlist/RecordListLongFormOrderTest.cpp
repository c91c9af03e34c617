#include "RecordListFixture.h"

#include "docstore/Database.h"
#include "docstore/Document.h"

#include "grid/SGTableGrid.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <map>

namespace {

const char* const kLongFormCities[] = {"Aberdeen", "Bergen", "Cordoba", "Dresden", "Geneva",
                                       "Hamburg", "Kyoto", "Leuven", "Malmo", "Munich",
                                       "Nantes", "Oslo", "Porto", "Riga", "Zagreb"};

QString longFormRecordID(int i)
{
    return QVFormEntry::staticModelClass().idPrefix() +
           QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'));
}

QString longFormCity(int i)
{
    return QString::fromLatin1(kLongFormCities[(quint32(i) * 2654435761u >> 7) % std::size(kLongFormCities)]);
}

} // namespace

// A form of 100,000 records, read whole as the index is walked: every record once, in the
// order of its sort field (equal values in record order), with one title before each run of
// a text's first letter, checked against the order worked out from the values alone.
TEST_F(RecordListFixture, ALongFormReadWholeKeepsItsSortOrderAndSectionTitles)
{
    const auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    const auto city = field(QStringLiteral("text"), QStringLiteral("City"));
    const int count = 100000;
    const auto db = document->currentDatabase();
    ASSERT_TRUE(db->inTransaction([&] {
        for (int i = 0; i < count; ++i) {
            const QVariantMap values{{name->documentID(), QStringLiteral("Record %1").arg(i)},
                                     {city->documentID(), longFormCity(i)}};
            if (!db->document(longFormRecordID(i))
                     ->putProperties({{QStringLiteral("type"), form->documentID()},
                                      {QStringLiteral("form"), form->documentID()},
                                      {QStringLiteral("values"), values}}))
                return false;
        }
        return true;
    }));
    auto list = gridList();
    list->loadRestOfRecords();
    ASSERT_EQ(list->recordsWithoutSections().size(), count);

    list->sortRecords({{QStringLiteral("field"), QVariant::fromValue<docstore::ModelPtr>(city)},
                       {QStringLiteral("direction"), QStringLiteral("asc")}});
    list->loadRestOfRecords();

    // The expected order: by city, equal cities by identifier.
    std::vector<int> order(count);
    for (int i = 0; i < count; ++i)
        order[size_t(i)] = i;
    std::stable_sort(order.begin(), order.end(),
                     [](int a, int b) { return longFormCity(a) < longFormCity(b); });
    std::map<QString, int> runs;
    for (int i = 0; i < count; ++i)
        ++runs[longFormCity(i).left(1)];

    const FormEntryRows& rows = list->sortedFormEntries();
    const FormEntryRows& flat = list->recordsWithoutSections();
    ASSERT_EQ(flat.size(), count);
    ASSERT_EQ(rows.size(), count + qsizetype(runs.size()));
    qsizetype next = 0;
    QString currentCity;
    QStringList titles;
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const FormEntryRow& row = rows[r];
        if (row.isSectionTitle()) {
            titles.append(row.text);
            currentCity.clear();
            continue;
        }
        ASSERT_TRUE(row.isRecord()) << r;
        const int expected = order[size_t(next)];
        ASSERT_EQ(row.text, longFormRecordID(expected)) << "row " << r;
        ASSERT_EQ(flat[next].text, row.text) << "row " << r;
        if (currentCity.isEmpty())
            currentCity = longFormCity(expected);
        // A run under one title holds the cities of one first letter.
        ASSERT_EQ(longFormCity(expected).left(1), currentCity.left(1)) << "row " << r;
        ++next;
    }
    QStringList expectedTitles;
    for (const auto& [value, n] : runs)
        expectedTitles.append(value);
    EXPECT_EQ(titles, expectedTitles);
    EXPECT_EQ(list->selection()->recordCount(), count);
}

// The rest of a long form is read a slice at a time between the window's events: the grid
// grows at its end, the rows shown staying as they are (the section titles where a run goes
// on across a slice's end too), and ends as the list read in one go. A wheel turn lets the
// reading go on; a key has the rest read before it arrives. A record written while the rest
// is read is in its place at the end; a store written again and again has it read at once.
TEST_F(RecordListFixture, TheRestOfALongFormComesInSlicesBetweenTheWindowsEvents)
{
    const auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    const auto city = field(QStringLiteral("text"), QStringLiteral("City"));
    const int count = 20000;
    const auto db = document->currentDatabase();
    const auto put = [&](int i, const QString& cityName) {
        const QVariantMap values{{name->documentID(), QStringLiteral("Record %1").arg(i)},
                                 {city->documentID(), cityName}};
        return db->document(longFormRecordID(i))
            ->putProperties({{QStringLiteral("type"), form->documentID()},
                             {QStringLiteral("form"), form->documentID()},
                             {QStringLiteral("values"), values}});
    };
    ASSERT_TRUE(db->inTransaction([&] {
        for (int i = 0; i < count; ++i)
            if (!put(i, longFormCity(i)))
                return false;
        return true;
    }));
    const QVariantMap byCity{{QStringLiteral("field"), QVariant::fromValue<docstore::ModelPtr>(city)},
                             {QStringLiteral("direction"), QStringLiteral("asc")}};
    const auto whole = [&] {
        auto reference = gridList();
        reference->loadRestOfRecords();
        return std::pair(reference->sortedFormEntries(), reference->recordsWithoutSections());
    };

    auto list = gridList();
    list->sortRecords(byCity);
    ASSERT_TRUE(list->isRestOfRecordsPending());
    const auto [rows, flat] = whole();
    ASSERT_EQ(flat.size(), count);
    auto* grid = list->theTableGrid();
    int slices = 0;
    qsizetype shown = list->sortedFormEntries().size();
    while (list->readRestOfRecordsSlice(std::chrono::milliseconds(1))) {
        ++slices;
        const FormEntryRows& now = list->sortedFormEntries();
        ASSERT_GE(now.size(), shown);
        ASSERT_EQ(grid->numberOfRows(), now.size());
        ASSERT_TRUE(std::equal(now.cbegin(), now.cend(), rows.cbegin())) << "slice " << slices;
        shown = now.size();
    }
    EXPECT_GT(slices, 2);
    EXPECT_FALSE(list->isRestOfRecordsPending());
    EXPECT_EQ(list->sortedFormEntries(), rows);
    EXPECT_EQ(list->recordsWithoutSections(), flat);
    EXPECT_EQ(grid->numberOfRows(), rows.size());
    EXPECT_EQ(list->selection()->recordCount(), count);

    // Read by the event loop: timers (and paints) come between slices.
    auto byLoop = gridList();
    ASSERT_TRUE(byLoop->isRestOfRecordsPending());
    QWheelEvent wheel(QPointF(20, 20), QPointF(20, 20), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(byLoop->theTableGrid()->viewport(), &wheel);
    EXPECT_TRUE(byLoop->isRestOfRecordsPending());
    int ticks = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start(0);
    QElapsedTimer clock;
    clock.start();
    while (byLoop->isRestOfRecordsPending() && clock.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    tick.stop();
    EXPECT_FALSE(byLoop->isRestOfRecordsPending());
    EXPECT_GT(ticks, 2);
    EXPECT_EQ(byLoop->sortedFormEntries(), rows);

    // A key has the rest read at once.
    auto byKey = gridList();
    ASSERT_TRUE(byKey->readRestOfRecordsSlice(std::chrono::milliseconds(1)));
    QKeyEvent press(QEvent::KeyPress, Qt::Key_End, Qt::NoModifier);
    QApplication::sendEvent(byKey->view(), &press);
    EXPECT_FALSE(byKey->isRestOfRecordsPending());
    EXPECT_EQ(byKey->sortedFormEntries(), rows);

    // A record written between slices, at the top of the order: the list read at the end
    // holds it there, and the grid shows that list.
    auto written = gridList();
    ASSERT_TRUE(written->readRestOfRecordsSlice(std::chrono::milliseconds(1)));
    ASSERT_TRUE(put(count, QStringLiteral("Aachen")));
    while (written->readRestOfRecordsSlice(std::chrono::milliseconds(1))) {
    }
    const auto [rowsAfter, flatAfter] = whole();
    ASSERT_EQ(flatAfter.size(), count + 1);
    EXPECT_EQ(flatAfter.first().text, longFormRecordID(count));
    EXPECT_EQ(written->sortedFormEntries(), rowsAfter);
    EXPECT_EQ(written->recordsWithoutSections(), flatAfter);
    EXPECT_EQ(written->theTableGrid()->numberOfRows(), rowsAfter.size());
    EXPECT_EQ(written->selection()->recordCount(), count + 1);

    // A store written between every slice: the third time, the rest is read at once.
    auto busy = gridList();
    for (int again = 1; again <= 3; ++again) {
        ASSERT_TRUE(busy->readRestOfRecordsSlice(std::chrono::milliseconds(1))) << again;
        ASSERT_TRUE(put(count + again, QStringLiteral("Bergen")));
    }
    EXPECT_FALSE(busy->readRestOfRecordsSlice(std::chrono::milliseconds(1)));
    EXPECT_FALSE(busy->isRestOfRecordsPending());
    EXPECT_EQ(busy->recordsWithoutSections().size(), count + 4);
    EXPECT_EQ(busy->theTableGrid()->numberOfRows(), busy->sortedFormEntries().size());
}
