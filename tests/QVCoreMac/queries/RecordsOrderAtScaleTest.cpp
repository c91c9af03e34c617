// The form's records view over 100,000 records as the sort and group fields change and back,
// with records edited, deleted and added in between: each listing's order and section titles
// checked against a sort of the records computed here from what each record holds.
#include "QueriesFixture.h"

#include "docstore/Document.h"
#include "docstore/View.h"
#include "model/QVRecordValues.h"

#include <QtCore/QHash>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

constexpr int kOrderRecords = 100000;

const char* const kOrderCities[] = {"Aberdeen", "Bergen",  "Cordoba", "Dresden", "Eindhoven",
                                    "Florence", "Geneva",  "Hamburg", "Izmir",   "Jaipur",
                                    "Kyoto",    "Leuven",  "Malmo",   "Nantes",  "Oslo",
                                    "Porto",    "Quebec",  "Riga",    "Seville", "Antwerp",
                                    "Bologna",  "Cork",    "Dundee",  "Essen",   "Graz"};
const char* const kOrderStatuses[] = {"New", "Open", "Waiting", "Done", "Archived"};

// What one record holds; a field it leaves empty is nullopt.
struct OrderRecord
{
    std::optional<QString> city;
    std::optional<double> amount;
    QString status;
};

quint32 orderMix(quint32 x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

OrderRecord orderRecordFor(int i, int edit = 0)
{
    const quint32 mixed = orderMix(quint32(i) * 2654435761U + quint32(edit));
    OrderRecord r;
    if (i % 101 != 7)
        r.city = QString::fromLatin1(kOrderCities[mixed % std::size(kOrderCities)]);
    if (i % 89 != 3)
        r.amount = double(mixed % 2000) / 4.0; // ties on purpose, quarters too
    r.status = QString::fromLatin1(kOrderStatuses[(mixed >> 11) % std::size(kOrderStatuses)]);
    return r;
}

QString orderRecordID(int i)
{
    return QStringLiteral("rec-%1").arg(i, 32, 16, QLatin1Char('0'));
}

// A listing: record identifiers in order, each with its section title.
struct OrderListing
{
    QStringList ids;
    QStringList titles;
};

class RecordsOrderAtScaleTest : public QueriesFixture
{
protected:
    void SetUp() override
    {
        QueriesFixture::SetUp();
        useDocumentDefaults();
        city = field("text", QStringLiteral("City"));
        amount = field("number", QStringLiteral("Amount"));
        status = field("text", QStringLiteral("Status"));
        save();
        for (int i = 0; i < kOrderRecords; ++i)
            held.insert(orderRecordID(i), orderRecordFor(i));
        ASSERT_TRUE(db->inTransaction([&] {
            for (int i = 0; i < kOrderRecords; ++i)
                if (!db->document(orderRecordID(i))->putProperties(stored(held[orderRecordID(i)])))
                    return false;
            return true;
        }));
    }

    QVariantMap stored(const OrderRecord& r) const
    {
        QVariantMap values{{status->documentID(), r.status}};
        if (r.city)
            values.insert(city->documentID(), *r.city);
        if (r.amount)
            values.insert(amount->documentID(), *r.amount);
        return {{"type", form->documentID()}, {"form", form->documentID()}, {"values", values}};
    }

    struct Order
    {
        const char* what;
        std::shared_ptr<QVField> group;
        bool groupAscending;
        std::shared_ptr<QVField> sort;
        bool sortAscending;
    };

    void apply(const Order& order)
    {
        form->setToOne("groupField", order.group);
        form->setValueForKey("groupFieldDirection", order.groupAscending ? "asc" : "desc");
        form->setToOne("sortField1", order.sort);
        form->setValueForKey("sortField1Direction", order.sortAscending ? "asc" : "desc");
        save();
    }

    // The form's rows as the list reads them: identifiers in index order with their titles.
    OrderListing listed()
    {
        OrderListing listing;
        auto query = form->recordsQuery();
        EXPECT_TRUE(query);
        if (!query)
            return listing;
        query->setMapOnly(true);
        query->setPrefetch(false);
        query->setReadsKeys(false);
        query->setValueMembers(docstore::CanonicalJSON::KeySelection(QStringList{"st"}));
        QVError error;
        EXPECT_TRUE(query->forEachRow(
            [&](docstore::QueryRow& row) {
                listing.ids.append(row.documentID);
                listing.titles.append(row.value.toMap().value("st").toString());
                return true;
            },
            &error))
            << error.description().toStdString();
        return listing;
    }

    // The same computed here: blanks last in either direction, ties by identifier; a text sort
    // field titles by its first letter, a group field by its whole text, a number sort by "#".
    OrderListing expected(const Order& order) const
    {
        struct Entry
        {
            QString id;
            const OrderRecord* record;
        };
        std::vector<Entry> entries;
        entries.reserve(held.size());
        for (auto it = held.constBegin(); it != held.constEnd(); ++it)
            entries.push_back({it.key(), &it.value()});
        const auto textOf = [&](const std::shared_ptr<QVField>& f, const OrderRecord& r) {
            return f == city ? r.city : std::optional<QString>(r.status);
        };
        // <0, 0, >0 for one member, blanks last whatever the direction.
        const auto compareMember = [&](const std::shared_ptr<QVField>& f, bool ascending,
                                       const OrderRecord& a, const OrderRecord& b) {
            if (f == amount) {
                if (!a.amount || !b.amount)
                    return int(!a.amount) - int(!b.amount);
                const int c = *a.amount < *b.amount ? -1 : (*a.amount > *b.amount ? 1 : 0);
                return ascending ? c : -c;
            }
            const auto x = textOf(f, a), y = textOf(f, b);
            if (!x || !y)
                return int(!x) - int(!y);
            const int c = x->compare(*y);
            return ascending ? c : -c;
        };
        std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
            if (order.group)
                if (const int c = compareMember(order.group, order.groupAscending, *a.record,
                                                *b.record))
                    return c < 0;
            if (order.sort)
                if (const int c = compareMember(order.sort, order.sortAscending, *a.record,
                                                *b.record))
                    return c < 0;
            return a.id < b.id;
        });
        OrderListing listing;
        for (const Entry& e : entries) {
            listing.ids.append(e.id);
            QString title = QStringLiteral("#");
            if (order.group) {
                title = *textOf(order.group, *e.record);
            } else if (order.sort && order.sort != amount) {
                if (const auto text = textOf(order.sort, *e.record))
                    title = text->left(1);
            }
            listing.titles.append(title);
        }
        return listing;
    }

    void check(const Order& order)
    {
        SCOPED_TRACE(order.what);
        apply(order);
        const OrderListing got = listed();
        const OrderListing want = expected(order);
        ASSERT_EQ(got.ids.size(), want.ids.size());
        for (qsizetype i = 0; i < got.ids.size(); ++i) {
            ASSERT_EQ(got.ids[i], want.ids[i]) << "row " << i;
            ASSERT_EQ(got.titles[i], want.titles[i]) << "row " << i;
        }
    }

    std::shared_ptr<QVField> city, amount, status;
    QHash<QString, OrderRecord> held;
};

} // namespace

TEST_F(RecordsOrderAtScaleTest, OrdersAndTitlesAfterSortAndGroupChangesAndEdits)
{
    const Order byCity{"city ascending", nullptr, true, city, true};
    const Order byStatusThenAmount{"grouped by status descending, amount descending", status,
                                   false, amount, false};

    check(byCity);
    const auto cityView = db->existingView(form->recordsViewName());
    ASSERT_TRUE(cityView);
    const qlonglong cityMapped = cityView->mapCallCount();
    check(byStatusThenAmount);

    // Edits while the list is grouped: new values, deletions, additions.
    const auto factory = form->factory();
    ASSERT_TRUE(factory);
    ASSERT_TRUE(db->inTransaction([&] {
        for (int i = 0; i < kOrderRecords; i += 331) {
            const QString id = orderRecordID(i);
            const auto record = factory->modelForDocumentID<QVFormEntry>(id);
            if (!record)
                return false;
            if (i % 2 == 0) {
                if (!record->deleteFromDatabase())
                    return false;
                held.remove(id);
                continue;
            }
            OrderRecord changed = orderRecordFor(i, 1);
            changed.city = QStringLiteral("Zurich"); // a title no record had
            record->setValue(*changed.city, city);
            record->setValue(changed.amount ? QVariant(*changed.amount) : QVariant(), amount);
            record->setValue(changed.status, status);
            if (!record->save())
                return false;
            held[id] = changed;
        }
        return true;
    }));
    for (int i = kOrderRecords; i < kOrderRecords + 150; ++i) {
        const OrderRecord added = orderRecordFor(i);
        const auto made = record(QVariantMap{{city->documentID(), *added.city},
                                             {status->documentID(), added.status}});
        held.insert(made->documentID(), OrderRecord{added.city, std::nullopt, added.status});
    }
    check(byStatusThenAmount);

    // Back to the order built before the edits: it catches up on them alone.
    check(byCity);
    EXPECT_EQ(db->existingView(form->recordsViewName()), cityView);
    EXPECT_LT(cityView->mapCallCount() - cityMapped, 1000) << "the kept order mapped only what changed";
    EXPECT_EQ(form->keptRecordsViewNames().size(), 1);

    // A new order after the edits is built from the form's table of values, which followed
    // every edit, deletion and addition; the table holds one row per record.
    const Order byAmount{"amount ascending", nullptr, true, amount, true};
    check(byAmount);
    const auto table = db->existingView(QVRecordValues::viewName(form->documentID()));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->totalRows(), held.size());
    EXPECT_EQ(table->lastSequenceIndexed(), db->existingView(form->recordsViewName())->lastSequenceIndexed());

    // A document from before the table: its first new order makes the table again, then
    // orders from it.
    ASSERT_TRUE(table->deleteView());
    const Order byStatus{"grouped by status ascending, city descending", status, true, city, false};
    check(byStatus);
    const auto remade = db->existingView(QVRecordValues::viewName(form->documentID()));
    ASSERT_TRUE(remade);
    EXPECT_EQ(remade->totalRows(), held.size());
}
