#include "QueriesFixture.h"

#include "model/QVRecordKeys.h"
#include "queries/QVFormQueries.h"
#include "queries/QVRecordSorter.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/View.h"

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QUrl>

#include <functional>

namespace {

class RecordsViewTest : public QueriesFixture
{
protected:
    void SetUp() override
    {
        QueriesFixture::SetUp();
        useDocumentDefaults();
    }

    // The row key and entry the map step gives the stored record.
    std::optional<std::pair<QVariantList, QVariantMap>>
    rowOf(const std::shared_ptr<QVFormEntry>& r)
    {
        return QVForm::recordsViewRow(form->recordsViewSettings(), stored(r->documentID()));
    }

    QList<docstore::QueryRow> rows()
    {
        auto query = form->recordsQuery();
        EXPECT_TRUE(query);
        query->setMapOnly(true);
        return query->run().value_or(QList<docstore::QueryRow>());
    }

    QVariantList load()
    {
        QVError error;
        const auto list = form->recordsGroupedBySection(std::nullopt, std::nullopt, &error);
        EXPECT_TRUE(list) << error.description().toStdString();
        return list.value_or(QVariantList());
    }

    static std::shared_ptr<QVFormEntry> model(const QVariant& entry)
    {
        return std::dynamic_pointer_cast<QVFormEntry>(entry.value<docstore::ModelPtr>());
    }

    QStringList ids(const QVariantList& list)
    {
        QStringList result;
        for (const QVariant& e : list)
            result.append(model(e) ? model(e)->documentID() : e.toString());
        return result;
    }

    void setting(const char* prefix, bool on)
    {
        defaults->setObject(on, QString::fromLatin1(prefix) + form->documentID());
    }

};

} // namespace

// Each field type's key member and list value, read from the stored record as the map step
// reads it.
TEST_F(RecordsViewTest, KeyAndListValuePerFieldType)
{
    const QString march = QStringLiteral("2026-03-01T12:00:00.000Z");
    const QString longText(250, u'x');
    const struct
    {
        const char* type;
        QVariant stored;
        QVariant key;
        QVariant shown;
    } cases[] = {
        {"date", QVariantMap{{"date", march}}, march, march},
        {"date_time", QVariantMap{{"date", march}, {"alert", false}}, march, march},
        {"text", "  \n ", QVariant::fromValue(nullptr), "  \n "},
        {"text", "", QVariant::fromValue(nullptr), ""},
        {"text", longText, longText, longText.left(101) + "..."},
        {"number", 0, qlonglong(0), qlonglong(0)},
        {"check_mark", false, false, false},
        {"check_mark", QVariant(), QVariant::fromValue(nullptr), 0},
        {"file",
         QVariantList{QVariantMap{{"filename", "a.pdf"}}, QVariantMap{{"filename", "b.pdf"}}},
         "a.pdf", "a.pdf"},
        {"contact", QVariantMap{{"name", "Ann Lee"}}, "Ann Lee", "Ann Lee"},
        {"location", QVariantMap{{"title", "Bern"}}, "Bern", "Bern"},
        {"from_form", "rec-x", "rec-x", ""},
        {"audio", QVariantMap{{"duration", 75}, {"note", "intro"}},
         QVariantMap{{"duration", 75}, {"note", "intro"}}, "duration: 1:15, intro"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.stored.toString().toStdString());
        form->setFields({});
        const auto f = field(QString::fromLatin1(c.type));
        setFormField("sortField1", f);
        const auto r = record(c.stored.isValid() ? QVariantMap{{f->documentID(), c.stored}}
                                                 : QVariantMap{});
        const auto row = rowOf(r);
        ASSERT_TRUE(row);
        ASSERT_EQ(row->first.size(), 1);
        if (c.key.metaType().id() == QMetaType::Nullptr)
            EXPECT_TRUE(row->first[0].isNull() || !row->first[0].isValid());
        else
            EXPECT_TRUE(sameValue(row->first[0], c.key));
        EXPECT_TRUE(sameValue(row->second["v"].toMap()["0"], c.shown));
    }
}

// The date created sorts and titles by its own date; a date value's title is its month.
TEST_F(RecordsViewTest, DateFieldsTitleByMonth)
{
    const auto created = field("date_created");
    setFormField("sortField1", created);
    const auto r = record({});
    const auto row = rowOf(r);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->first[0].toString(), stored(r->documentID())["dateCreated"].toString());
    EXPECT_TRUE(row->second["st"].toString().contains(QString::number(QDate::currentDate().year())))
        << row->second["st"].toString().toStdString();
}

// A form that sorts by nothing still lists every record; table sub-records are never listed.
TEST_F(RecordsViewTest, EveryRecordHasARowWhateverTheSortSettings)
{
    const auto text = field("text");
    const auto a = record({{text->documentID(), "a"}});
    const auto b = record({{text->documentID(), "b"}});
    auto sub = newRecord(form);
    sub->setParentRecord(a);
    ASSERT_TRUE(sub->save());

    EXPECT_EQ(rows().size(), 2);
    EXPECT_EQ(ids(load()).size(), 3); // the "#" header and two records
    EXPECT_EQ(form->recordCount(), 2);
    EXPECT_EQ(form->recordCountFromQuery(), 2);
    const auto first = form->firstRecordInForm();
    ASSERT_TRUE(first);
    EXPECT_NE(first->documentID(), sub->documentID());

    // Only sort field 2: one key member, still a full entry.
    setFormField("sortField2", text);
    const auto all = rows();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].key.toList().size(), 1);
    EXPECT_EQ(all[0].value.toMap()["st"].toString(), "#");
}

// The version covers everything a row holds, so a change of any of it recomputes the rows.
TEST_F(RecordsViewTest, VersionChangesWithEverySettingARowHolds)
{
    const auto text = field("text");
    const auto number = field("number");
    const auto other = field("number", QStringLiteral("other"));
    const auto colour = field("text", QStringLiteral("colour"));
    setFormField("sortField1", text);
    const auto r = record({{text->documentID(), "a"},
                           {number->documentID(), 5},
                           {other->documentID(), 7},
                           {colour->documentID(), "#ff0000"}});
    QStringList versions;
    auto version = [&] {
        form->recordsQuery();
        versions.append(db->view(form->recordsViewName())->version());
    };
    version();
    EXPECT_FALSE(rows().first().value.toMap().contains("cfv"));

    form->setToOne("calcField", number);
    version();
    EXPECT_TRUE(sameValue(rows().first().value.toMap()["cfv"], qlonglong(5)));
    form->setToOne("calcField", other);
    version();
    EXPECT_TRUE(sameValue(rows().first().value.toMap()["cfv"], qlonglong(7)));

    other->setValueForKey("calcType", "avg");
    version();
    EXPECT_TRUE(sameValue(rows().first().value.toMap()[other->documentID()], qlonglong(7)));

    form->setToOne("recordColourField", colour);
    version();
    EXPECT_EQ(rows().first().value.toMap()["v"].toMap()["rc"].toString(), "#ff0000");

    text->setFieldType("number");
    version();
    form->setListViewFieldsCount(1);
    version();

    EXPECT_EQ(QSet<QString>(versions.begin(), versions.end()).size(), versions.size())
        << versions.join(' ').toStdString();
    for (const QString& v : versions)
        EXPECT_TRUE(QRegularExpression("^[0-9a-f]{40}\\.3$").match(v).hasMatch());
}

// The settings are made once while nothing they come from changes, and made afresh after a
// change of the form, of one of its fields or of its field list. A calculation's formula text
// is none of those.
TEST_F(RecordsViewTest, SettingsKeptUntilTheFormOrAFieldChanges)
{
    const auto text = field("text");
    const auto number = field("number");
    const auto calc = field("calc");
    setFormField("sortField1", text);
    QString version;
    auto kept = form->currentRecordsViewSettings(&version);
    ASSERT_TRUE(kept);
    EXPECT_EQ(version, kept->version(form->documentID()));
    EXPECT_EQ(form->currentRecordsViewSettings(nullptr), kept);
    form->recordsQuery();
    EXPECT_EQ(form->currentRecordsViewSettings(nullptr), kept);
    calc->setValueForKey("formula", QStringLiteral("[%1]*2").arg(number->documentID()));
    EXPECT_EQ(form->currentRecordsViewSettings(nullptr), kept);

    const struct
    {
        const char* change;
        std::function<void()> apply;
    } changes[] = {
        {"sort field", [&] { setFormField("sortField1", number); }},
        {"direction", [&] { form->setValueForKey("sortField1Direction", "desc"); }},
        {"field type", [&] { text->setFieldType("date"); }},
        {"aggregate", [&] { number->setValueForKey("calcType", "total"); }},
        {"sorted by a calculation", [&] { setFormField("sortField1", calc); }},
        {"its kind of result", [&] { calc->setFormulaReturnType(2); }},
        {"field added", [&] { field("text", QStringLiteral("later")); }},
        {"field list", [&] { form->setFields({number, text}); }},
    };
    for (const auto& change : changes) {
        change.apply();
        QString now;
        const auto made = form->currentRecordsViewSettings(&now);
        EXPECT_NE(made, kept) << change.change;
        EXPECT_EQ(now, made->version(form->documentID())) << change.change;
        EXPECT_EQ(form->currentRecordsViewSettings(nullptr), made) << change.change;
        kept = made;
    }
}

// Each order the form is listed in is built once: going back to an order left earlier brings
// its index back, up to date with what changed meanwhile, without mapping the other records
// again. A change of the columns drops the kept orders, and no more than a few are kept, the
// least recently left going first.
TEST_F(RecordsViewTest, AnOrderLeftIsKeptAndComesBackUpToDate)
{
    const auto text = field("text");
    const auto number = field("number");
    const auto r1 = record({{text->documentID(), "b"}, {number->documentID(), 3}});
    const auto r2 = record({{text->documentID(), "a"}, {number->documentID(), 2}});
    const auto r3 = record({{text->documentID(), "c"}, {number->documentID(), 1}});
    const auto sortBy = [&](const std::shared_ptr<QVField>& f) {
        setFormField("sortField1", f);
        form->setValueForKey("sortField1Direction", "asc");
    };
    const auto listed = [&] {
        QStringList result;
        for (const auto& row : rows())
            result.append(row.documentID);
        return result;
    };
    const QString a = r2->documentID(), b = r1->documentID(), c = r3->documentID();

    sortBy(text);
    EXPECT_EQ(listed(), QStringList({a, b, c}));
    const auto byText = db->existingView(form->recordsViewName());
    ASSERT_TRUE(byText);
    const qlonglong mappedByText = byText->mapCallCount();
    EXPECT_EQ(mappedByText, 3);

    sortBy(number);
    EXPECT_EQ(listed(), QStringList({c, a, b}));
    EXPECT_EQ(form->keptRecordsViewNames().size(), 1);
    EXPECT_EQ(byText->name(), form->keptRecordsViewNames().value(0));
    // Changed while the list is in another order.
    r3->setValue(QStringLiteral("0"), text);
    ASSERT_TRUE(r3->save());

    sortBy(text);
    EXPECT_EQ(listed(), QStringList({c, a, b}));
    EXPECT_EQ(db->existingView(form->recordsViewName()), byText);
    EXPECT_EQ(byText->mapCallCount() - mappedByText, 1) << "only the changed record";
    EXPECT_EQ(form->keptRecordsViewNames().size(), 1); // the number order in turn

    // Other columns: rows of the kept orders would never be used again.
    form->setListViewFieldsCount(1);
    EXPECT_EQ(listed(), QStringList({c, a, b}));
    EXPECT_TRUE(form->keptRecordsViewNames().isEmpty());

    // Five orders in turn: the three left last are kept.
    QList<std::shared_ptr<QVField>> others;
    for (int i = 0; i < 5; ++i)
        others.append(field("number", QStringLiteral("n%1").arg(i)));
    QStringList left;
    for (const auto& f : others) {
        sortBy(f);
        listed();
        left.append(db->existingView(form->recordsViewName())->storedVersion());
    }
    const QStringList kept = form->keptRecordsViewNames();
    ASSERT_EQ(kept.size(), QVForm::kKeptRecordsOrders);
    for (const QString& version : left.mid(left.size() - 1 - QVForm::kKeptRecordsOrders,
                                           QVForm::kKeptRecordsOrders))
        EXPECT_EQ(kept.filter(version).size(), 1) << version.toStdString();
}
