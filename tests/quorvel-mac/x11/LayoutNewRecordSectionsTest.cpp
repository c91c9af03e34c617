// Records added on a layout by New Record and typing, with no Tab: the list files each under the
// letter of the name typed for it as soon as the name is stored, not under "#" at the end.
#include "LayoutRows.h"

#include "recordlist/FormEntryListViewController.h"

namespace {

class LayoutNewRecordSections : public LayoutRows
{
protected:
    // The list's section titles and the records under each, as "B: id id".
    QStringList sections() const
    {
        QStringList shown;
        if (!list())
            return shown;
        for (const FormEntryRow& row : list()->sortedFormEntries()) {
            if (row.isSectionTitle())
                shown.append(row.text + u':');
            else if (row.isRecord() && !shown.isEmpty())
                shown.last() += u' ' + row.text;
        }
        return shown;
    }

    // The title of the section `recordID` is listed under; empty when it is not listed.
    QString sectionOf(const QString& recordID) const
    {
        for (const QString& section : sections())
            if (section.split(u' ').contains(recordID))
                return section.section(u':', 0, 0);
        return {};
    }
};

} // namespace

TEST_F(LayoutNewRecordSections, ANameTypedWithoutTabIsFiledUnderItsLetterOnceStored)
{
    ASSERT_TRUE(openSampleWindow());
    const QString nameID = sample.nameID;
    choose(sample.projectsID);
    choose(sample.contactsID);
    ASSERT_TRUE(waitFor([&] { return selection() && selection()->selectedFormEntry(); }));
    ASSERT_TRUE(newLayoutInDesigner());
    const QList<QList<QPointF>> places = dropPlaces(1, 1);
    ASSERT_FALSE(places.isEmpty());
    ASSERT_TRUE(dropFieldsOneByOne({{nameID, places[0][0]}}));
    ASSERT_TRUE(leaveDesigner());

    const struct
    {
        const char* typed;
        const char* letter;
    } rows[] = {{"Quill", "Q"}, {"Kite", "K"}, {"Gale", "G"}};
    QStringList before = storedRecordsOf(sample.contactsID).keys();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.typed);
        // The next New Record ends the typing of this one; the last is ended by the first again.
        newRecordAndType(QString::fromLatin1(row.typed), 30);
        QString added;
        ASSERT_TRUE(waitFor([&] {
            for (const QString& id : storedRecordsOf(sample.contactsID).keys())
                if (!before.contains(id))
                    added = id;
            return !added.isEmpty();
        }));
        before.append(added);
    }
    // Ends the typing of the last name as leaving the field does.
    input().key(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    for (qsizetype i = 0; i < qsizetype(std::size(rows)); ++i) {
        const QString id = before[before.size() - qsizetype(std::size(rows)) + i];
        ASSERT_TRUE(waitFor([&] { return storedText(id, nameID) == QString::fromLatin1(rows[i].typed); }))
            << rows[i].typed << " was stored";
        // Within a few turns of the event loop, not at some later reload.
        input().settle(300);
        EXPECT_EQ(sectionOf(id), QString::fromLatin1(rows[i].letter))
            << rows[i].typed << "\n" << sections().join(u'\n').toStdString();
    }
}
