#include "QueriesFixture.h"

#include "queries/QVFormQueries.h"
#include "utilities/QVUserDefaults.h"
#include "utilities/StringExtensions.h"

#include "docstore/Database.h"

#include <QtCore/QDir>
#include <QtCore/QSet>
#include <QtCore/QUrl>

#include <algorithm>

namespace {

class RecordListTest : public QueriesFixture
{
protected:
    void SetUp() override
    {
        QueriesFixture::SetUp();
        useDocumentDefaults();
        text = field("text");
        number = field("number");
        setFormField("sortField1", text);
        a1 = record({{text->documentID(), "Apple"}, {number->documentID(), 1}});
        a2 = record({{text->documentID(), "avocado"}, {number->documentID(), 2}});
        b = record({{text->documentID(), "Banana"}, {number->documentID(), 4}});
    }

    QVariantList load(std::optional<qint64> limit = std::nullopt,
                      std::optional<qint64> offset = std::nullopt)
    {
        QVError error;
        const auto list = form->recordsGroupedBySection(limit, offset, &error);
        EXPECT_TRUE(list) << error.description().toStdString();
        return list.value_or(QVariantList());
    }

    static std::shared_ptr<QVFormEntry> model(const QVariant& entry)
    {
        return std::dynamic_pointer_cast<QVFormEntry>(entry.value<docstore::ModelPtr>());
    }

    // Records by identifier, texts as they are, summaries as "{<calc>}".
    static QStringList shape(const QVariantList& list)
    {
        QStringList result;
        for (const QVariant& e : list) {
            if (const auto m = model(e))
                result.append(m->documentID());
            else if (e.typeId() == QMetaType::QVariantMap)
                result.append('{' + e.toMap().value("calc").toString() + '}');
            else if (e.typeId() == QMetaType::QVariantList)
                result.append('[' + shape(e.toList()).join(',') + ']');
            else
                result.append(e.toString());
        }
        return result;
    }

    void setting(const char* prefix, bool on)
    {
        defaults->setObject(on, QString::fromLatin1(prefix) + form->documentID());
    }

    QString id(const std::shared_ptr<QVFormEntry>& r) { return r->documentID(); }

    std::shared_ptr<QVField> text;
    std::shared_ptr<QVField> number;
    std::shared_ptr<QVFormEntry> a1, a2, b;
};

} // namespace

// The flat shape: each title before its records, a summary after them, the last one too.
TEST_F(RecordListTest, FlatShapeWithSummaries)
{
    form->setToOne("calcField", number);
    form->setCalcType("total");
    setting("show-group-summaries-", true);
    EXPECT_EQ(shape(load()),
              QStringList({"A", id(a1), id(a2), "{3}", "B", id(b), "{4}"}));
    EXPECT_EQ(form->recordSectionTitles(), QStringList({"A", "B"}));
    EXPECT_EQ(shape(form->recordsWithoutSections()), QStringList({id(a1), id(a2), id(b)}));
    EXPECT_EQ(form->recordCount(), 3);
    EXPECT_EQ(b->sectionNumber(), 1);
    EXPECT_EQ(b->rowNumber(), 0);
    EXPECT_EQ(a2->rowNumber(), 1);
    EXPECT_TRUE(form->recordSectionSideIndexes().isEmpty());

    // Descending: the sections turn round too.
    form->setValueForKey("sortField1Direction", "desc");
    form->rebuildRecordsView();
    EXPECT_EQ(shape(form->records()),
              QStringList({"B", id(b), "{4}", "A", id(a2), id(a1), "{3}"}));
}

// The grouped shape: lists of sections and a side index naming each section's first entry;
// two sections that share an entry list it once, with the first one's number.
TEST_F(RecordListTest, GroupedShapeAndSideIndex)
{
    form->setGroupRecordsIntoSections(true);
    EXPECT_EQ(shape(load()), QStringList({'[' + id(a1) + ',' + id(a2) + ']', '[' + id(b) + ']'}));
    EXPECT_EQ(form->recordSectionSideIndexes(), QStringList({"A", "B"}));
    EXPECT_EQ(form->recordSectionSideIndexSectionNumbers(), QVariantList({0, 1}));

    const auto c = record({{text->documentID(), "x"}, {number->documentID(), 12346}});
    a1->setValue(12345, number);
    ASSERT_TRUE(a1->save());
    setFormField("groupField", number);
    form->rebuildRecordsView();
    // 1, 4 and 2 are their own entries; 12345 and 12346 share "1234".
    EXPECT_EQ(form->recordSectionTitles(), QStringList({"2", "4", "12345", "12346"}));
    EXPECT_EQ(form->recordSectionSideIndexes(), QStringList({"2", "4", "1234"}));
    EXPECT_EQ(form->recordSectionSideIndexSectionNumbers(), QVariantList({0, 1, 2}));
}

// Hidden sections: one run of records, in one section when the list wants sections.
TEST_F(RecordListTest, HiddenSectionsListEveryRecordOnce)
{
    setting("hide-sections-", true);
    setting("show-group-summaries-", true);
    EXPECT_EQ(shape(load()), QStringList({id(a1), id(a2), id(b)}));
    EXPECT_TRUE(form->recordSectionTitles().isEmpty());
    EXPECT_EQ(b->sectionNumber(), 0);
    EXPECT_EQ(b->rowNumber(), 2);

    form->setGroupRecordsIntoSections(true);
    EXPECT_EQ(shape(load()), QStringList({'[' + id(a1) + ',' + id(a2) + ',' + id(b) + ']'}));
    EXPECT_EQ(form->recordCount(), 3);
}

// Sections sorted by descriptors are numbered after sorting: a row number is a position.
TEST_F(RecordListTest, RowNumbersAreSortedPositions)
{
    form->setGroupRecordsIntoSections(true);
    const auto descending = QVFormQueries::sortDescriptorsWithKeyFormat(
        *form, QVFormQueries::RecordKeyFormat, text, nullptr, nullptr, nullptr, "asc", "desc",
        "asc", "asc");
    const auto result = form->recordsGroupedBySectionForObjects(
        {entry(a1), entry(a2), entry(b)}, descending);
    const QVariantList sections = result["records"].toList();
    ASSERT_EQ(sections.size(), 2);
    const QVariantList first = sections[0].toList();
    EXPECT_EQ(shape(first), QStringList({id(a2), id(a1)}));
    for (qsizetype i = 0; i < first.size(); ++i)
        EXPECT_EQ(model(first[i])->rowNumber(), i);
    EXPECT_EQ(shape(result["recordsWithoutSections"].toList()),
              QStringList({id(a2), id(a1), id(b)}));
}

// A page is queried every time and never stands in for the whole list, before or after it.
TEST_F(RecordListTest, PagesNeverBecomeTheFullList)
{
    EXPECT_EQ(shape(load(1, 1)), QStringList({"A", id(a2)}));
    EXPECT_EQ(form->recordCount(), 1);
    EXPECT_EQ(shape(load()).size(), 5);
    EXPECT_EQ(form->recordCount(), 3);
    EXPECT_EQ(shape(load(2)), QStringList({"A", id(a1), id(a2)}));
    // The full list comes from the cache and is published again.
    const auto c = record({{text->documentID(), "cherry"}});
    EXPECT_EQ(shape(load()).size(), 5);
    EXPECT_EQ(form->recordCount(), 3);
    form->rebuildRecordsView();
    EXPECT_EQ(form->recordCount(), 4);
    // Another shape is another list.
    form->setGroupRecordsIntoSections(true);
    EXPECT_EQ(load().size(), 3);
}

// A failed query reports its error and leaves the lists on show as they were.
TEST_F(RecordListTest, FailedLoadKeepsTheListsAndIsNotCached)
{
    EXPECT_EQ(shape(load()).size(), 5);
    db->close();
    form->rebuildRecordsView();
    EXPECT_EQ(form->recordCount(), 3);
    EXPECT_EQ(shape(form->records()).size(), 5);
    QVError error;
    EXPECT_FALSE(form->recordsGroupedBySection(std::nullopt, std::nullopt, &error));
    EXPECT_NE(error.code(), 0);
}

// The list of row entries has the model list's shape, numbers and summaries, in both shapes and
// for a page, and leaves the form's published lists as they were.
TEST_F(RecordListTest, EntriesListMatchesTheModelList)
{
    form->setToOne("calcField", number);
    form->setCalcType("total");
    setting("show-group-summaries-", true);
    const auto entryShape = [](const QVariantList& list) {
        QStringList result;
        for (const QVariant& e : list) {
            const QVariantMap map = e.toMap();
            if (map.contains("id"))
                result.append(map["id"].toString() + '@' + map["sectionNumber"].toString() + '.' +
                              map["rowNumber"].toString());
            else if (e.typeId() == QMetaType::QVariantMap)
                result.append('{' + map.value("calc").toString() + '}');
            else
                result.append(e.toString());
        }
        return result;
    };
    const QStringList published = shape(load());
    const auto entries = form->recordEntriesGroupedBySection();
    ASSERT_TRUE(entries);
    EXPECT_EQ(entryShape((*entries)["records"].toList()),
              QStringList({"A", id(a1) + "@0.0", id(a2) + "@0.1", "{3}", "B", id(b) + "@1.0",
                           "{4}"}));
    EXPECT_EQ((*entries)["recordSectionTitles"].toStringList(), QStringList({"A", "B"}));
    EXPECT_EQ(shape(form->records()), published);

    const auto page = form->recordEntriesGroupedBySection(1, 2);
    ASSERT_TRUE(page);
    EXPECT_EQ(entryShape((*page)["recordsWithoutSections"].toList()),
              QStringList({id(b) + "@0.0"}));

    form->setGroupRecordsIntoSections(true);
    const auto grouped = form->recordEntriesGroupedBySection();
    ASSERT_TRUE(grouped);
    EXPECT_EQ((*grouped)["records"].toList().size(), 2);
    EXPECT_EQ((*grouped)["recordSectionSideIndexes"].toStringList(), QStringList({"A", "B"}));
}

// The records of a list are read when first asked, not when listed; a record that does not name
// the form listing it (written without its "form" key) names it once read, as any listed record.
TEST_F(RecordListTest, ListedRecordsAreReadOnFirstUse)
{
    const QStringList ids{id(a1), id(a2), id(b)};
    ASSERT_TRUE(db->document("rec-nameless")
                    ->putProperties({{"type", form->documentID()},
                                     {"values", QVariantMap{{text->documentID(), "Blueberry"}}}}));
    a1.reset();
    a2.reset();
    b.reset();
    const QVariantList list = load();
    EXPECT_EQ(shape(list), QStringList({"A", ids[0], ids[1], "B", ids[2], "rec-nameless"}));
    QList<std::shared_ptr<QVFormEntry>> records;
    for (const QVariant& e : list)
        if (const auto m = model(e))
            records.append(m);
    ASSERT_EQ(records.size(), 4);
    for (const auto& record : records)
        EXPECT_TRUE(record->isFault()) << record->documentID().toStdString();

    EXPECT_EQ(records.first()->valueForField(text).toString(), "Apple");
    EXPECT_FALSE(records.first()->needsSave());
    const auto nameless = records.last();
    EXPECT_FALSE(nameless->isFault()) << "read with the first";
    EXPECT_TRUE(nameless->needsSave());
    EXPECT_EQ(nameless->form(), form);
    EXPECT_EQ(nameless->valueForField(text).toString(), "Blueberry");
}

// Without a locale set (LANG=C.UTF-8, which ICU reads as en_US_POSIX) names sort as the root
// order sorts them: small and capital letters together, "émile" and "Émile" side by side under
// one "E", not every capital before every small letter with a section for each run.
TEST_F(RecordListTest, TheCLocaleSortsAndSectionsNamesAsTheRootOrderDoes)
{
    qvtest::PinnedLocale posix(QStringLiteral("en_US_POSIX"));
    a1->setValue(QStringLiteral("émile"), text);
    a2->setValue(QStringLiteral("Zoë"), text);
    b->setValue(QStringLiteral("adam"), text);
    ASSERT_TRUE(a1->save() && a2->save() && b->save());
    const auto e = record({{text->documentID(), "Émile"}});
    const auto bob = record({{text->documentID(), "Bob"}});
    const auto zed = record({{text->documentID(), "zed"}});
    form->rebuildRecordsView();
    // "émile" and "Émile" are one name to the list: either may come first.
    const QStringList listed = shape(load());
    ASSERT_EQ(listed.size(), 10) << listed.join(u',').toStdString();
    EXPECT_EQ(listed.mid(0, 5), QStringList({"A", id(b), "B", id(bob), "E"}));
    EXPECT_EQ(QSet<QString>(listed.begin() + 5, listed.begin() + 7), QSet<QString>({id(a1), id(e)}));
    EXPECT_EQ(listed.mid(7), QStringList({"Z", id(zed), id(a2)}));
    EXPECT_EQ(form->recordSectionTitles(), QStringList({"A", "B", "E", "Z"}));

    QStringList names{"Zoë", "émile", "zed", "Bob", "adam", "Émile", "item 10", "item 9"};
    std::stable_sort(names.begin(), names.end(), [](const QString& x, const QString& y) {
        return StringExtensions::localizedStandardCompare(x, y) < 0;
    });
    EXPECT_EQ(names, QStringList({"adam", "Bob", "émile", "Émile", "item 9", "item 10", "zed",
                                  "Zoë"}));
}
