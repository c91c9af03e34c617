/*
 * Links records of two forms through forward fields on the parent form and reverse fields on the
 * child form, then reads the links back from either side. The tests share one course: linkFields
 * builds a field pair, records are created and joined by QVLinkRecord::create, the database is
 * saved, and the lists are queried through QVFormEntry. Saving comes before the queries because
 * the lists are read from what the database holds, not from unsaved links. A list already held by
 * a caller stays as it was until the record's cache is cleared or the list is released.
 */
#include "ModelFixture.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVLinkRecord.h"

#include <QtCore/QSet>

namespace {

// Two forms joined by a link field on the parent form and its reverse field on the child form.
class LinkTest : public ModelFixture
{
protected:
    // The base set-up must run first, since newModel draws on the factory it creates. Both forms
    // are new for each test, so fields and links don't carry over.
    void SetUp() override
    {
        ModelFixture::SetUp();
        parents = newModel<QVForm>();
        children = newModel<QVForm>();
    }

    // The forward field on `parents` and its reverse on `children`, of one kind.
    std::pair<QVFieldPtr, QVFieldPtr> linkFields(const QString& forwardKind,
                                                 const QString& reverseKind)
    {
        // Both fields are given their form, but unlike addField this doesn't add them to the
        // form's own field list. The kinds are passed separately because the two sides may differ:
        // "toMany" on the parent goes with "toOne" on the child, while "manyToMany" is used on
        // both.
        auto forward = newModel<QVField>();
        forward->setFieldType(QStringLiteral("form"));
        forward->setForm(parents);
        forward->setToOne(QStringLiteral("linkToForm"), children);
        forward->setLinkToFormType(forwardKind);
        auto reverse = newModel<QVField>();
        reverse->setFieldType(QStringLiteral("from_form"));
        reverse->setForm(children);
        reverse->setToOne(QStringLiteral("linkToForm"), parents);
        // The reverse field names the forward field as well as the form. With several relations
        // between the same two forms, this is what tells them apart, and a reverse field whose
        // forward field is deleted has no links.
        reverse->setToOne(QStringLiteral("linkToField"), forward);
        reverse->setLinkToFormType(reverseKind);
        return {forward, reverse};
    }

    // Creates the link without saving it. The form passed on is fixed to `parents`, so `forward`
    // must be a field of that form and `from` one of its records. A failed creation is reported
    // here with its error text, and the null result still goes back to the caller.
    QVLinkRecordPtr link(const QVFieldPtr& forward, const QVFormEntryPtr& from,
                         const QVFormEntryPtr& to)
    {
        QVError error;
        auto made = QVLinkRecord::create(*factory, parents, forward, from, to, &error);
        EXPECT_TRUE(made) << error.description().toStdString();
        return made;
    }

    static QSet<QString> ids(const std::shared_ptr<const QVFormEntry::RecordList>& records)
    {
        // A missing list and an empty one both give an empty set, so tests that must tell them
        // apart check the pointer themselves. Being a set, the result also ignores order and
        // repeats.
        QSet<QString> result;
        if (records)
            for (const auto& record : *records)
                result.insert(record->documentID());
        return result;
    }

    QVFormPtr parents;
    QVFormPtr children;
};

} // namespace

TEST_F(LinkTest, OneToManyLinksAreFoundFromBothSides)
{
    const auto [forward, reverse] = linkFields(QStringLiteral("toMany"), QStringLiteral("toOne"));
    const auto parent = newRecord(parents);
    const auto first = newRecord(children);
    const auto second = newRecord(children);
    const auto loner = newRecord(children);
    EXPECT_TRUE(link(forward, parent, first)->documentID().startsWith(QStringLiteral("lnk-")));
    link(forward, parent, second);
    // Until this save the two links exist as unsaved models, and the queries below would have
    // nothing stored to find.
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    EXPECT_EQ(ids(parent->linkedRecordsForField(forward)),
              QSet<QString>({first->documentID(), second->documentID()}));
    EXPECT_EQ(ids(first->linkedRecordsForField(reverse)), QSet<QString>({parent->documentID()}));
    EXPECT_EQ(parent->linksForField(forward)->size(), 2);
    EXPECT_GT(parent->linkedRecordsCountForField(forward), 0);
    EXPECT_GT(second->linkedRecordsCountForField(reverse), 0);
    // A child that was never linked gives a count of exactly 0 and a list that exists but is
    // empty, so the list can be dereferenced here.
    EXPECT_EQ(loner->linkedRecordsCountForField(reverse), 0);
    EXPECT_TRUE(loner->linkedRecordsForField(reverse)->isEmpty());

    QVError error;
    // A link needs a record at both ends: with no child, nothing is created and the error is set.
    EXPECT_FALSE(QVLinkRecord::create(*factory, parents, forward, parent, nullptr, &error));
    EXPECT_TRUE(error);
}

TEST_F(LinkTest, LinkedRecordsComeInTheLinkedFormsListOrderWithItsSections)
{
    const auto [forward, reverse] = linkFields(QStringLiteral("toMany"), QStringLiteral("toOne"));
    const auto city = addField(children, QStringLiteral("text"), QStringLiteral("City"));
    const auto rank = addField(children, QStringLiteral("number"), QStringLiteral("Rank"));
    // The grouping and sorting are set on the child form, because the parent's list follows the
    // settings of the form it lists.
    children->setToOne(QStringLiteral("groupField"), city);
    children->setToOne(QStringLiteral("sortField1"), rank);
    children->setValueForKey(QStringLiteral("sortField1Direction"), QStringLiteral("desc"));
    const auto parent = newRecord(parents);
    QStringList made; // "city rank" of each child, in the order linked
    // The children are linked in an order that matches neither the grouping nor the sorting, so
    // the expected order can't come from creation order. The ranks 2 and 10 share a city on
    // purpose: compared as text in descending order, "2" would come before "10".
    for (const auto& [town, number] : {std::pair{"Bern", 1}, {"Aarau", 2}, {"Bern", 3},
                                       {"Aarau", 10}}) {
        const auto child = newRecord(children);
        child->setValue(QString::fromLatin1(town), city);
        child->setValue(number, rank);
        link(forward, parent, child);
    }
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    const auto listed = parent->linkedRecordsForField(forward);
    ASSERT_TRUE(listed);
    QStringList order;
    for (const auto& record : *listed)
        order << QStringLiteral("%1 %2").arg(record->valueForField(city).toString(),
                                             record->valueForField(rank).toString());
    // Grouped by city, then by rank from the highest, ranks compared as numbers.
    EXPECT_EQ(order, QStringList({"Aarau 10", "Aarau 2", "Bern 3", "Bern 1"}));
    // The section titles are read from the parent record after its list was fetched: four children
    // in two cities give two titles, in the order of the groups.
    EXPECT_EQ(parent->recordSectionTitles(), QStringList({"Aarau", "Bern"}));
    EXPECT_EQ(parent->recordSectionSideIndexes().size(), 2);
}

TEST_F(LinkTest, LinkedRecordsAreCachedWhileTheListIsHeld)
{
    const auto [forward, reverse] = linkFields(QStringLiteral("toMany"), QStringLiteral("toOne"));
    const auto parent = newRecord(parents);
    link(forward, parent, newRecord(children));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // A screen showing the list holds it.
    auto shown = parent->linkedRecordsForField(forward);
    ASSERT_EQ(shown->size(), 1);
    EXPECT_EQ(parent->recordsWithoutSections(), shown);

    link(forward, parent, newRecord(children));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // The database now holds two links, but `shown` keeps the earlier list alive, so the query
    // returns that list with its single record.
    EXPECT_EQ(parent->linkedRecordsForField(forward)->size(), 1) << "the cached list";
    // Clearing makes the next query read the database even though `shown` still holds the old
    // list.
    parent->clearLinkedRecordsByFieldMap();
    shown = parent->linkedRecordsForField(forward);
    EXPECT_EQ(shown->size(), 2);

    // The cache holds its lists weakly: once nobody holds the list, the view is asked again.
    link(forward, parent, newRecord(children));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // This releases the test's hold on the two-record list. The cache then has nothing to return,
    // and the next query finds all three links without a call to clear.
    shown.reset();
    EXPECT_FALSE(parent->recordsWithoutSections());
    EXPECT_EQ(parent->linkedRecordsForField(forward)->size(), 3);
}

TEST_F(LinkTest, RemovingFromAListDeletesOnlyThatLink)
{
    // Two separate relations join the same two forms, so a removal in one can be checked against
    // links between the same records in the other.
    const auto [toMany, toOne] = linkFields(QStringLiteral("toMany"), QStringLiteral("toOne"));
    const auto [manyToMany, reverseMany] =
        linkFields(QStringLiteral("manyToMany"), QStringLiteral("manyToMany"));
    const auto p1 = newRecord(parents);
    const auto p2 = newRecord(parents);
    const auto c1 = newRecord(children);
    const auto c2 = newRecord(children);
    const auto childLink = link(toMany, p1, c1);
    link(toMany, p1, c2);
    link(manyToMany, p1, c1);
    link(manyToMany, p1, c2);
    link(manyToMany, p2, c1);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    // A child taken out of its parent's one-to-many list: its link goes, the child stays.
    EXPECT_TRUE(c1->removeFromLinkedForm(nullptr, p1, toMany));
    EXPECT_TRUE(childLink->isDocumentDeleted());
    EXPECT_TRUE(db->existingDocument(c1->documentID()));
    EXPECT_EQ(ids(p1->linkedRecordsForField(toMany)), QSet<QString>({c2->documentID()}));

    // The parent taken out of a child's reverse list of the same kind.
    EXPECT_TRUE(p1->removeFromLinkedForm(nullptr, c2, toOne));
    EXPECT_TRUE(c2->linkedRecordsForField(toOne)->isEmpty());

    // One pair of a many-to-many relation: every other pair stays.
    EXPECT_TRUE(p1->removeFromLinkedForm(nullptr, c1, reverseMany));
    // Both records drop their cached lists, so the checks below read what the removal left in the
    // database.
    c1->clearLinkedRecordsByFieldMap();
    p1->clearLinkedRecordsByFieldMap();
    EXPECT_EQ(ids(c1->linkedRecordsForField(reverseMany)), QSet<QString>({p2->documentID()}));
    EXPECT_EQ(ids(p1->linkedRecordsForField(manyToMany)), QSet<QString>({c2->documentID()}));
}

TEST_F(LinkTest, JoinFieldsAndBrokenReverseFieldsHaveNoLinks)
{
    const auto [join, reverseJoin] = linkFields(QStringLiteral("join"), QStringLiteral("join"));
    const auto record = newRecord(parents);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // A join field gives a list that exists and is empty, so the pointer is asserted before it is
    // dereferenced. The broken reverse field below gives no list at all.
    ASSERT_TRUE(record->linkedRecordsForField(join));
    EXPECT_TRUE(record->linkedRecordsForField(join)->isEmpty());

    const auto [forward, reverse] = linkFields(QStringLiteral("toMany"), QStringLiteral("toOne"));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // The forward field is deleted after both fields were saved, so the reverse field still refers
    // to a field that is gone. Key, records and links then come back null, while the count is a
    // plain 0.
    ASSERT_TRUE(forward->deleteFromDatabase());
    const auto child = newRecord(children);
    EXPECT_FALSE(child->linkKeyForField(reverse));
    EXPECT_FALSE(child->linkedRecordsForField(reverse));
    EXPECT_FALSE(child->linksForField(reverse));
    EXPECT_EQ(child->linkedRecordsCountForField(reverse), 0);
}
