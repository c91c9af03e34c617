// A saved search's list and the quick search's hits over 100,000 records, checked row by row
// against answers worked out from the records' values alone.
#include "RecordListFixture.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/View.h"
#include "model/QVRecordValues.h"

#include <algorithm>
#include <map>
#include <optional>

namespace {

constexpr int kSearchScaleRecords = 100000;

// What one record holds; a record without a name sorts last in either direction.
struct SearchScaleValues
{
    std::optional<int> nameKey; // the name is "<letter> item <key>"
    QString status;
    double amount = 0;
    bool done = false;
    QString word; // a word of the notes the quick search finds
};

QString searchScaleName(int key)
{
    return QStringLiteral("%1 item %2")
        .arg(QChar(u'A' + key % 26))
        .arg(key, 5, 10, QLatin1Char('0'));
}

SearchScaleValues searchScaleValuesOf(int i)
{
    SearchScaleValues v;
    // Each name twice or three times: equal names are listed by record identifier.
    if (i % 97 != 0)
        v.nameKey = i % 40000;
    static const char16_t* const statuses[] = {u"Open", u"Closed", u"Held"};
    v.status = QString::fromUtf16(statuses[i % 3]);
    v.amount = i % 1000;
    v.done = i % 2 == 0;
    v.word = QStringLiteral("kw%1").arg(i % 1000, 3, 10, QLatin1Char('0'));
    return v;
}

class RecordListSearchScaleTest : public RecordListFixture
{
protected:
    void SetUp() override
    {
        RecordListFixture::SetUp();
        name = field(QStringLiteral("text"), QStringLiteral("Name"));
        status = field(QStringLiteral("text"), QStringLiteral("Status"));
        amount = field(QStringLiteral("number"), QStringLiteral("Amount"));
        done = field(QStringLiteral("check_mark"), QStringLiteral("Done"));
        notes = field(QStringLiteral("text"), QStringLiteral("Notes"));
        db = document->currentDatabase();
        ASSERT_TRUE(db->inTransaction([&] {
            for (int i = 0; i < kSearchScaleRecords; ++i)
                if (!put(idOf(i), searchScaleValuesOf(i)))
                    return false;
            return true;
        }));
    }

    static QString idOf(int i)
    {
        return QVFormEntry::staticModelClass().idPrefix() +
               QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0'));
    }

    bool put(const QString& id, const SearchScaleValues& v)
    {
        QVariantMap values{{status->documentID(), v.status},
                           {amount->documentID(), v.amount},
                           {done->documentID(), v.done},
                           {notes->documentID(), QStringLiteral("note %1").arg(v.word)}};
        if (v.nameKey)
            values.insert(name->documentID(), searchScaleName(*v.nameKey));
        auto stored = db->document(id);
        QVariantMap properties = stored->exists() ? stored->properties() : QVariantMap{};
        properties.insert(QStringLiteral("type"), form->documentID());
        properties.insert(QStringLiteral("form"), form->documentID());
        properties.insert(QStringLiteral("values"), values);
        if (!stored->putProperties(properties))
            return false;
        data[id] = v;
        return true;
    }

    // The rows a list of `kept` records sorted by name shows: each record by identifier
    // after the title of its name's first letter ("#" without a name), equal names and blanks
    // by identifier.
    QStringList referenceRows(const std::function<bool(const SearchScaleValues&)>& keeps,
                              bool descending, bool titled) const
    {
        std::vector<std::pair<const QString*, const SearchScaleValues*>> kept;
        for (const auto& [id, v] : data)
            if (keeps(v))
                kept.emplace_back(&id, &v);
        std::stable_sort(kept.begin(), kept.end(), [&](const auto& a, const auto& b) {
            const auto& x = a.second->nameKey;
            const auto& y = b.second->nameKey;
            if (bool(x) != bool(y))
                return bool(x);
            if (x && *x != *y) {
                const auto ox = std::pair(*x % 26, *x);
                const auto oy = std::pair(*y % 26, *y);
                return descending ? oy < ox : ox < oy;
            }
            return *a.first < *b.first;
        });
        QStringList rows;
        QString last;
        for (const auto& [id, v] : kept) {
            const QString title =
                v->nameKey ? QString(QChar(u'A' + *v->nameKey % 26)) : QStringLiteral("#");
            if (titled && (rows.isEmpty() || title != last))
                rows.append(QStringLiteral("title ") + title);
            last = title;
            rows.append(*id);
        }
        return rows;
    }

    static QStringList describe(const FormEntryRows& rows)
    {
        QStringList out;
        out.reserve(rows.size());
        for (const FormEntryRow& row : rows)
            out.append(row.isRecord() ? row.text : QStringLiteral("title ") + row.text);
        return out;
    }

    static QStringList recordsOf(const QStringList& rows)
    {
        QStringList out;
        for (const QString& row : rows)
            if (!row.startsWith(QStringLiteral("title ")))
                out.append(row);
        return out;
    }

    std::shared_ptr<docstore::Database> db;
    std::shared_ptr<QVField> name, status, amount, done, notes;
    std::map<QString, SearchScaleValues> data;
};

bool searchScaleRulesKeep(const SearchScaleValues& v)
{
    return v.status == u"Open" && v.amount >= 500 && v.done;
}

} // namespace

// A saved search of three rules, sorted by name downwards: the list opens on its first page
// read from the search's index with the whole count, then lists every record the rules keep
// in the reference order under the reference titles, and keeps doing so after records move
// within it, leave it, join it, go and come.
TEST_F(RecordListSearchScaleTest, SavedSearchListsPagesOfItsIndexInTheReferenceOrder)
{
    using P = QVPredicate;
    auto search = make<QVSearch>();
    search->setName(QStringLiteral("Open, large, done"));
    form->addNewSearch(search);
    search->setToOne(QStringLiteral("sortField1"), name);
    search->setValueForKey(QStringLiteral("sortField1Direction"), QStringLiteral("desc"));
    search->setSearchPredicate(P::andPredicate({P::comparison("Status", P::EqualTo, "Open"),
                                                P::comparison("Amount", P::GreaterThanOrEqualTo, 500),
                                                P::comparison("Done", P::EqualTo, true)}));
    ASSERT_TRUE(search->save());

    auto list = FormEntryListViewController::create();
    list->setDatabaseDocument(document);
    list->setSelectedForm(form);
    auto selection = selectionFor(form);
    selection->setSelectedSearch(search);
    list->setSelection(selection);
    list->setRecordPane(pane);
    list->view()->resize(640, 360);
    list->formSelectionChanged(selection);
    lists.append(list);

    QStringList expected = referenceRows(searchScaleRulesKeep, true, true);
    const QStringList expectedRecords = recordsOf(expected);
    ASSERT_GT(expectedRecords.size(), FormEntryListViewController::kFirstRecordsPage);
    // The first page alone, with the count of the whole list.
    const QStringList firstPage = describe(list->recordsWithoutSections());
    EXPECT_EQ(firstPage, expectedRecords.mid(0, FormEntryListViewController::kFirstRecordsPage));
    EXPECT_EQ(selection->recordCount(), expectedRecords.size());
    EXPECT_EQ(list->recordsCountTextField()->text(),
              QLocale(QStringLiteral("en_US")).toString(expectedRecords.size()) +
                  QStringLiteral(" records"));
    list->loadRestOfRecords();
    EXPECT_EQ(describe(list->sortedFormEntries()), expected);
    EXPECT_EQ(describe(list->recordsWithoutSections()), expectedRecords);
    EXPECT_EQ(selection->recordCount(), expectedRecords.size());

    // Records renamed within the list, taken out and put in by their values, deleted, added.
    ASSERT_TRUE(db->inTransaction([&] {
        for (int i = 0; i < kSearchScaleRecords; i += 991) {
            SearchScaleValues v = data[idOf(i)];
            if (i % 2)
                v.nameKey = (i * 7) % 40000;
            else
                v.done = !v.done;
            if (!put(idOf(i), v))
                return false;
        }
        for (int i = 3; i < kSearchScaleRecords; i += 4999) {
            if (!db->document(idOf(i))->deleteDocument())
                return false;
            data.erase(idOf(i));
        }
        for (int n = 0; n < 12; ++n) {
            SearchScaleValues v = searchScaleValuesOf(12 * n);
            v.amount = 700 + n; // kept by the rules when done
            v.nameKey = n % 3 ? std::optional<int>(n * 1234) : std::nullopt;
            if (!put(idOf(kSearchScaleRecords + n), v))
                return false;
        }
        return true;
    }));
    list->refreshFormEntries();
    expected = referenceRows(searchScaleRulesKeep, true, true);
    EXPECT_EQ(describe(list->sortedFormEntries()), expected);
    EXPECT_EQ(selection->recordCount(), recordsOf(expected).size());

    // The same list without sections, from the count the index keeps after the edits.
    EXPECT_EQ(FormEntryListQueries::shared()->searchRecordCount(*search),
              recordsOf(expected).size());
    EXPECT_EQ(describe(FormEntryListQueries::shared()->searchRecords(*search, true).rows),
              recordsOf(expected));

    // New rules build the index from scratch out of the form's table of values, which
    // followed the edits above.
    search->setSearchPredicate(P::andPredicate({P::comparison("Status", P::NotEqualTo, "Held"),
                                                P::comparison("Amount", P::LessThan, 250),
                                                P::comparison("Done", P::EqualTo, false)}));
    ASSERT_TRUE(search->save());
    const auto newRulesKeep = [](const SearchScaleValues& v) {
        return v.status != u"Held" && v.amount < 250 && !v.done;
    };
    EXPECT_EQ(describe(FormEntryListQueries::shared()->searchRecords(*search, true).rows),
              recordsOf(referenceRows(newRulesKeep, true, false)));
    const auto table = db->existingView(QVRecordValues::viewName(form->documentID()));
    ASSERT_TRUE(table);
    EXPECT_EQ(table->totalRows(), qlonglong(data.size()));
    EXPECT_FALSE(table->isStale());
}

// The quick search of the form and the search of every form list their hits in the form's
// order under its titles, a word of a hundred records, a prefix of a thousand and a phrase,
// before and after records gain and lose the word, go and come.
TEST_F(RecordListSearchScaleTest, QuickSearchHitsComeInTheFormsOrder)
{
    form->setToOne(QStringLiteral("sortField1"), name);
    form->setValueForKey(QStringLiteral("sortField1Direction"), QStringLiteral("asc"));
    ASSERT_TRUE(form->save());
    struct Case
    {
        QString term;
        std::function<bool(const QString&)> keeps; // by the word of the notes
    };
    const Case cases[] = {
        {QStringLiteral("kw123"), [](const QString& w) { return w == u"kw123"; }},
        {QStringLiteral("KW12"), [](const QString& w) { return w.startsWith(u"kw12"); }},
        {QStringLiteral("\"note kw999\""), [](const QString& w) { return w == u"kw999"; }},
        {QStringLiteral("nothing"), [](const QString&) { return false; }},
    };
    const auto queries = FormEntryListQueries::shared();
    const auto check = [&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.term.toStdString());
            const QStringList expected = referenceRows(
                [&](const SearchScaleValues& v) { return c.keeps(v.word); }, false, true);
            const auto found = queries->formRecordsForSearchTerm(*form, c.term, false);
            EXPECT_EQ(describe(found.rows), expected);
            EXPECT_EQ(describe(found.flat), recordsOf(expected));
            QStringList everyForm;
            if (!expected.isEmpty())
                everyForm = QStringList{QStringLiteral("title Fruit")} + recordsOf(expected);
            EXPECT_EQ(describe(queries->allFormsRecordsForSearchTerm(*document, c.term).rows),
                      everyForm);
        }
    };
    check();
    ASSERT_TRUE(db->inTransaction([&] {
        for (int i = 0; i < kSearchScaleRecords; i += 877) {
            SearchScaleValues v = data[idOf(i)];
            v.word = i % 2 ? QStringLiteral("kw123") : QStringLiteral("kw555");
            if (i % 3 == 0)
                v.nameKey = (i * 13) % 40000;
            if (!put(idOf(i), v))
                return false;
        }
        for (int i = 123; i < kSearchScaleRecords; i += 7000) {
            if (!db->document(idOf(i))->deleteDocument())
                return false;
            data.erase(idOf(i));
        }
        for (int n = 0; n < 6; ++n) {
            SearchScaleValues v = searchScaleValuesOf(n);
            v.word = QStringLiteral("kw12%1").arg(n);
            v.nameKey = n % 2 ? std::optional<int>(n * 4321) : std::nullopt;
            if (!put(idOf(kSearchScaleRecords + n), v))
                return false;
        }
        return true;
    }));
    check();
}
