// Saved searches and the full-text search over 100,000 records, checked against answers
// computed from the record numbers alone.
#include "QueriesFixture.h"

#include "model/QVSearch.h"
#include "utilities/IcuSupport.h"

#include "docstore/Document.h"
#include "docstore/View.h"

#include <QtCore/QDateTime>
#include <QtCore/QSet>

#include <functional>

namespace {

using P = QVPredicate;

constexpr int kScaleRecords = 100000;
const QDateTime kScaleNow = QDateTime::fromString("2026-07-15T14:30:00.000Z", Qt::ISODateWithMs);

// Names that differ in case and accents, a word that holds "red" inside it, and blanks.
const char16_t* const kScaleNames[] = {u"red", u"Red", u"R\u00c9D", u"blue", u"bored",
                                       u"green", u"  ", u"Blue"};

QString scaleRecordID(int i)
{
    return QStringLiteral("rec-%1").arg(i, 32, 16, QLatin1Char('0'));
}

// What record i holds; nothing for a field it leaves empty.
std::optional<QString> scaleName(int i)
{
    if (i % 97 == 0)
        return std::nullopt;
    return QStringLiteral("%1 uniq%2 kw%3")
        .arg(QString::fromUtf16(kScaleNames[i % 8]))
        .arg(i)
        .arg(i % 1000, 3, 10, QLatin1Char('0'));
}
std::optional<double> scaleAmount(int i)
{
    return i % 89 == 0 ? std::nullopt : std::optional<double>(i % 1000);
}
// One record every five minutes, from about half a year before now to as long after.
QString scaleDue(int i)
{
    return kScaleNow.addSecs(qint64(i - kScaleRecords / 2) * 300)
        .toUTC()
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}
bool scaleDone(int i)
{
    return i % 2 == 0;
}

class SearchAtScaleTest : public QueriesFixture
{
protected:
    void SetUp() override
    {
        QueriesFixture::SetUp();
        useDocumentDefaults();
        name = field("text", QStringLiteral("Name"));
        amount = field("number", QStringLiteral("Amount"));
        due = field("date", QStringLiteral("Due"));
        done = field("check_mark", QStringLiteral("Done"));
        note = field("note", QStringLiteral("Notes"));
        setFormField("sortField1", name);
        search = newModel<QVSearch>();
        search->setDocumentDefaults(defaults);
        form->addNewSearch(search);
        search->setToOne(QStringLiteral("sortField1"), name);
        save();
        // Straight to the store in one transaction, as an import writes them.
        ASSERT_TRUE(db->inTransaction([&] {
            for (int i = 0; i < kScaleRecords; ++i)
                if (!db->document(scaleRecordID(i))->putProperties(recordDocument(i)))
                    return false;
            return true;
        }));
    }

    QVariantMap recordDocument(int i) const
    {
        QVariantMap values{{due->documentID(), dated(scaleDue(i))},
                           {done->documentID(), scaleDone(i)},
                           // A long value no rule reads.
                           {note->documentID(), QString(120, QChar(u'a' + i % 26))}};
        if (const auto text = scaleName(i))
            values.insert(name->documentID(), *text);
        if (const auto number = scaleAmount(i))
            values.insert(amount->documentID(), *number);
        return {{"type", form->documentID()},
                {"form", form->documentID()},
                {"dateCreated", scaleDue(i)},
                {"values", values}};
    }

    // The identifiers the search lists, as the list reads them.
    QSet<QString> listed()
    {
        QVError error;
        const auto records = search->recordsGroupedBySection(std::nullopt, std::nullopt, &error);
        EXPECT_TRUE(records) << error.description().toStdString();
        QSet<QString> ids;
        for (const QVariant& entry : search->recordsWithoutSections())
            if (const auto record = entry.value<docstore::ModelPtr>())
                ids.insert(record->documentID());
        EXPECT_EQ(search->recordCount(), ids.size());
        return ids;
    }

    static QSet<QString> expected(const std::function<bool(int)>& keeps,
                                  const QSet<int>& removed = {})
    {
        QSet<QString> ids;
        for (int i = 0; i < kScaleRecords; ++i)
            if (!removed.contains(i) && keeps(i))
                ids.insert(scaleRecordID(i));
        return ids;
    }

    // Builds the search's index from scratch and checks its list against `c`.
    template <class Case> void checkBuild(const Case& c)
    {
        SCOPED_TRACE(c.what);
        search->setSearchPredicate(c.rules);
        search->setRecords(std::nullopt);
        const auto view = db->view(search->recordsViewName());
        const qlonglong before = view->mapCallCount();
        EXPECT_EQ(listed(), expected(c.keeps));
        qlonglong mayPass = 0;
        for (int i = 0; i < kScaleRecords; ++i)
            mayPass += c.storedTextKeeps(i) ? 1 : 0;
        EXPECT_LE(view->mapCallCount() - before, mayPass);
    }

    IcuSupport::ManualClock clock{kScaleNow};
    std::shared_ptr<QVField> name, amount, due, done, note;
    std::shared_ptr<QVSearch> search;
};

// "contains red" ignores case and accents and finds the word inside another.
bool scaleNameHasRed(int i)
{
    return scaleName(i) && i % 8 != 3 && i % 8 != 5 && i % 8 != 6 && i % 8 != 7;
}

bool scaleAmountIn(int i, double low, double high)
{
    return scaleAmount(i) && *scaleAmount(i) >= low && *scaleAmount(i) < high;
}

// June 2026 in New York, where the fixture pins the time zone.
bool scaleDueLastMonth(int i)
{
    const QString text = scaleDue(i);
    return text >= u"2026-06-01T04:00:00.000Z" && text < u"2026-07-01T04:00:00.000Z";
}

struct SearchAtScaleCase
{
    const char* what;
    P rules;
    std::function<bool(int)> keeps;
    std::function<bool(int)> storedTextKeeps; // what decoding may not be spared for
};

const SearchAtScaleCase& threeRulesCase()
{
    static const SearchAtScaleCase rules{
        "text, number range",
        P::andPredicate({P::comparison("Name", P::Contains, "red"),
                         P::comparison("Amount", P::GreaterThanOrEqualTo, 100),
                         P::comparison("Amount", P::LessThan, 900)}),
        [](int i) { return scaleNameHasRed(i) && scaleAmountIn(i, 100, 900); },
        [](int i) { return scaleNameHasRed(i) && scaleAmountIn(i, 100, 900); }};
    return rules;
}

} // namespace

// Three rules over 100,000 records, built from scratch: the list is what the rules select
// record by record, and the build decodes no record the stored text of a rule leaves out.
TEST_F(SearchAtScaleTest, SavedSearchesListWhatTheirRulesSelect)
{
    using Case = SearchAtScaleCase;
    const Case cases[] = {
        threeRulesCase(),
        {"text, check mark, period",
         P::andPredicate({P::comparison("Name", P::Contains, "red"),
                          P::comparison("Done", P::EqualTo, true),
                          P::comparison("Due", P::InPeriod, "$lastMonth")}),
         [](int i) { return scaleNameHasRed(i) && scaleDone(i) && scaleDueLastMonth(i); },
         [](int i) { return scaleNameHasRed(i) && scaleDone(i); }},
    };
    for (const Case& c : cases)
        checkBuild(c);
}

// Rules any of which may hold: no stored text decides them, so every record is decoded, and
// the list still holds each record one rule keeps.
TEST_F(SearchAtScaleTest, SavedSearchOfAnyRuleListsWhatOneRuleSelects)
{
    checkBuild(SearchAtScaleCase{"any of three",
                P::orPredicate({P::comparison("Name", P::Contains, "\"bored\""),
                                P::comparison("Amount", P::EqualTo, 7),
                                P::comparison("Due", P::InPeriod, "$lastMonth")}),
                [](int i) {
                    return (scaleName(i) && i % 8 == 4) ||
                           (scaleAmount(i) && *scaleAmount(i) == 7) || scaleDueLastMonth(i);
                },
                [](int) { return true; }});
}

// After the build, records leave and join the list, some go, new ones come: the kept index
// follows them mapping only those, and agrees with a build from scratch.
TEST_F(SearchAtScaleTest, SavedSearchFollowsChangesAfterItsBuild)
{
    const SearchAtScaleCase& rules = threeRulesCase();
    search->setSearchPredicate(rules.rules);
    search->setRecords(std::nullopt);
    ASSERT_EQ(listed(), expected(rules.keeps));
    QSet<int> removed;
    QSet<QString> added;
    ASSERT_TRUE(db->inTransaction([&] {
        for (int i = 0; i < kScaleRecords; i += 997) {
            auto document = db->document(scaleRecordID(i));
            QVariantMap properties = document->properties();
            QVariantMap values = properties.value("values").toMap();
            // In when it was out and the other way round.
            values.insert(name->documentID(), rules.keeps(i) ? "blue" : "red");
            values.insert(amount->documentID(), 500);
            properties.insert("values", values);
            if (!document->putProperties(properties))
                return false;
        }
        for (int i = 5; i < kScaleRecords; i += 4999) {
            removed.insert(i);
            if (!db->document(scaleRecordID(i))->deleteDocument())
                return false;
        }
        for (int n = 0; n < 10; ++n) {
            const QString id = QStringLiteral("rec-new-%1").arg(n);
            QVariantMap document = recordDocument(n);
            QVariantMap values = document.value("values").toMap();
            values.insert(name->documentID(), n % 2 ? "Red new" : "blue new");
            values.insert(amount->documentID(), 150);
            document.insert("values", values);
            if (!db->document(id)->putProperties(document))
                return false;
            if (n % 2)
                added.insert(id);
        }
        return true;
    }));
    const auto keepsNow = [&](int i) { return i % 997 == 0 ? !rules.keeps(i) : rules.keeps(i); };
    const QSet<QString> now = expected(keepsNow, removed) + added;
    const auto view = db->view(search->recordsViewName());
    const qlonglong before = view->mapCallCount();
    search->setRecords(std::nullopt);
    EXPECT_EQ(listed(), now);
    EXPECT_LT(view->mapCallCount() - before, 200) << "only the changed records are mapped";
    // A build from scratch agrees with the kept index.
    ASSERT_TRUE(view->deleteIndex());
    search->setRecords(std::nullopt);
    EXPECT_EQ(listed(), now);
}

// The full-text search finds exactly the records whose words begin with the term's, among
// 100,000: a word shared by a hundred records, one word of one record, and a prefix.
TEST_F(SearchAtScaleTest, FullTextSearchFindsEveryHitAndNothingElse)
{
    struct Case
    {
        QString term;
        std::function<bool(int)> keeps;
    };
    const Case cases[] = {
        {"kw123", [](int i) { return scaleName(i) && i % 1000 == 123; }},
        {"\"uniq4242\"", [](int i) { return i == 4242; }},
        {"uniq4242", [](int i) { return i == 4242 || (i >= 42420 && i <= 42429); }},
        {"bored KW00", [](int i) { return scaleName(i) && i % 8 == 4 && i % 1000 < 10; }},
        // Record 97 has no name.
        {"uniq97",
         [](int i) {
             return scaleName(i) && (i == 97 || i / 10 == 97 || i / 100 == 97 || i / 1000 == 97);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.term.toStdString());
        QVError error;
        const auto found = form->recordsForSearchTerm(c.term, &error);
        ASSERT_TRUE(found) << error.description().toStdString();
        QSet<QString> ids;
        for (const QVariant& entry : found->value("recordsWithoutSections").toList())
            ids.insert(entry.value<docstore::ModelPtr>()->documentID());
        EXPECT_EQ(ids, expected(c.keeps));
    }
}
