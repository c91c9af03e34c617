#include "RecordListFixture.h"

#include "docstore/Database.h"
#include "docstore/Document.h"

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
