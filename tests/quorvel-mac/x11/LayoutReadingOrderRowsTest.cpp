// A layout made as most users make one: each field dragged alone from the designer's Fields list
// to a place of its own, in whatever order the user thinks of them. New Record puts the caret in
// the field that comes first as the page reads, Tab and Shift+Tab walk the page in reading order
// through every field (the stars and the check box too), and keys typed in a burst fill each new
// record's fields as they were aimed.
#include "LayoutRows.h"

#include "docstore/Database.h"
#include "layoutitems/CheckmarkFieldLayoutItem.h"
#include "layoutitems/RatingFieldLayoutItem.h"
#include "layoutitems/TextFieldLayoutItem.h"

#include <algorithm>
#include <iostream>
#include <numeric>
#include <random>

namespace {

class LayoutReadingOrderRows : public LayoutRows
{
protected:
    // The contacts' Name, City and Age with a price, stars and a check box, dropped one at a time
    // on a new layout in an order and to places drawn from `seed`: of two columns of four rows
    // (one column of eight where the canvas shows no room for two). The field items' fields as
    // the page reads them are kept in `readingOrder`.
    ::testing::AssertionResult dropShuffled(quint32 seed)
    {
        const auto contacts = fromStore<QVForm>(sample.contactsID);
        const QList<std::shared_ptr<QVField>> fields{
            contacts->fieldWithId(sample.nameID), contacts->fieldWithId(sample.cityID),
            contacts->fieldWithId(sample.ageID),
            addSavedField(contacts, QStringLiteral("number"), QStringLiteral("Price")),
            addSavedField(contacts, QStringLiteral("rating"), QStringLiteral("Stars")),
            addSavedField(contacts, QStringLiteral("check_mark"), QStringLiteral("Insured"))};
        document->resetFormsAndCategories();
        choose(sample.projectsID);
        choose(sample.contactsID);
        if (!waitFor([&] { return selection() && selection()->selectedFormEntry(); }))
            return ::testing::AssertionFailure() << "no contact came up";

        if (!newLayoutInDesigner())
            return ::testing::AssertionFailure() << "no new layout in the designer";
        // Two columns of four rows where the canvas shows them, else one column of eight.
        QList<QList<QPointF>> grid = dropPlaces(2, 4);
        if (grid.isEmpty())
            grid = dropPlaces(1, 8);
        if (grid.isEmpty())
            return ::testing::AssertionFailure() << "the canvas shows no room for the drops";
        std::mt19937 rng(seed);
        struct Place
        {
            int row, column;
        };
        QList<Place> places;
        for (int row = 0; row < grid.size(); ++row)
            for (int column = 0; column < grid[row].size(); ++column)
                places.append({row, column});
        std::shuffle(places.begin(), places.end(), rng);
        QList<int> dropOrder(fields.size());
        std::iota(dropOrder.begin(), dropOrder.end(), 0);
        std::shuffle(dropOrder.begin(), dropOrder.end(), rng);

        QList<FieldDrop> drops;
        QList<std::pair<Place, QString>> placed;
        QStringList told;
        for (int k = 0; k < dropOrder.size(); ++k) {
            const Place place = places[k];
            const auto& field = fields[dropOrder[k]];
            drops.append({field->documentID(), grid[place.row][place.column]});
            placed.append({place, field->documentID()});
            told << QStringLiteral("%1 at row %2 column %3").arg(field->name()).arg(place.row).arg(place.column);
        }
        std::cout << "[ DROPS    ] seed " << seed << ": " << told.join(QStringLiteral(", ")).toStdString()
                  << std::endl;
        std::sort(placed.begin(), placed.end(), [](const auto& a, const auto& b) {
            return std::pair(a.first.row, a.first.column) < std::pair(b.first.row, b.first.column);
        });
        readingOrder.clear();
        for (const auto& [place, id] : placed)
            readingOrder << id;
        if (!dropFieldsOneByOne(drops) || !leaveDesigner())
            return ::testing::AssertionFailure() << "the drops did not come up";
        return ::testing::AssertionSuccess();
    }

    // The field item showing the field `fieldID`.
    FieldLayoutItem* itemOf(const QString& fieldID) const
    {
        for (LayoutItemView* item : canvas()->layoutItemViews()->rawItems())
            if (auto* field = qobject_cast<FieldLayoutItem*>(item);
                field && field->field() && field->field()->documentID() == fieldID)
                return field;
        return nullptr;
    }

    // The field whose item holds the keyboard focus, or empty.
    QString focusedField() const
    {
        QWidget* focus = QApplication::focusWidget();
        for (LayoutItemView* item : canvas()->layoutItemViews()->rawItems()) {
            QWidget* control = item->primaryControl();
            auto* field = qobject_cast<FieldLayoutItem*>(item);
            if (field && field->field() && control && focus && (control == focus || control->isAncestorOf(focus)))
                return field->field()->documentID();
        }
        return {};
    }

    QString nameOf(const QString& fieldID) const
    {
        const auto field = fromStore<QVField>(fieldID);
        return field ? field->name() : QStringLiteral("(none: %1)").arg(fieldID);
    }

    // Waits for the focus to arrive in `fieldID`'s item; a failure names where it is.
    ::testing::AssertionResult focusArrives(const QString& fieldID)
    {
        if (waitFor([&] { return focusedField() == fieldID; }))
            return ::testing::AssertionSuccess();
        QWidget* focus = QApplication::focusWidget();
        return ::testing::AssertionFailure()
               << "the focus is in " << nameOf(focusedField()).toStdString() << " ("
               << (focus ? focus->metaObject()->className() : "no widget") << "), not in "
               << nameOf(fieldID).toStdString();
    }

    // The first field in reading order that takes typed text: the text and number fields.
    QString firstTypedField() const
    {
        for (const QString& id : readingOrder)
            if (qobject_cast<TextFieldLayoutItem*>(itemOf(id)))
                return id;
        return {};
    }

    // The contacts' records in the store, by identifier: their values.
    QMap<QString, QVariantMap> storedContacts() const { return storedRecordsOf(sample.contactsID); }

    QStringList readingOrder;
};

} // namespace

// A layout dropped a field at a time in a shuffled order to shuffled places: New Record puts the
// caret in the first text or number field as the page reads, wherever it was dropped in the
// order; Tab from there visits every field item in reading order, the stars and the check box
// included, wrapping round to the first; Shift+Tab walks the same way back. No stored value
// changes on the way.
TEST_F(LayoutReadingOrderRows, NewRecordAndTabFollowThePageOfALayoutDroppedOneFieldAtATime)
{
    ASSERT_TRUE(openSampleWindow());
    ASSERT_TRUE(dropShuffled(20242571));
    const QString first = firstTypedField();
    ASSERT_FALSE(first.isEmpty());

    input().key(Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(focusArrives(first)) << "after New Record";
    const auto stored = storedContacts();
    const qsizetype start = readingOrder.indexOf(first);
    const qsizetype n = readingOrder.size();
    for (qsizetype step = 1; step <= n; ++step) {
        input().key(Qt::Key_Tab);
        EXPECT_TRUE(focusArrives(readingOrder[(start + step) % n])) << "Tab " << step;
    }
    for (qsizetype step = 1; step <= n; ++step) {
        input().key(Qt::Key_Tab, Qt::ShiftModifier);
        EXPECT_TRUE(focusArrives(readingOrder[((start - step) % n + n) % n])) << "Shift+Tab " << step;
    }
    input().settle(200);
    EXPECT_EQ(storedContacts(), stored) << "walking the fields stores nothing";
}

// Three New Records on a layout dropped a field at a time, typed with no pause between the keys
// and at a key every 100 ms: each record gets exactly what was typed for it, field by field as
// the page reads (a word, a number, a digit for the stars, any letter to tick the box, Tab
// after each); the records made before keep their values.
TEST_F(LayoutReadingOrderRows, ABurstOnALayoutDroppedOneFieldAtATimeFillsEachRecord)
{
    ASSERT_TRUE(openSampleWindow());
    ASSERT_TRUE(dropShuffled(1704237922));
    const QString first = firstTypedField();
    ASSERT_FALSE(first.isEmpty());
    // The walk starts in the first typed field and goes round the page once from there.
    const qsizetype start = readingOrder.indexOf(first);
    QStringList aimed;
    for (qsizetype k = 0; k < readingOrder.size(); ++k)
        aimed << readingOrder[(start + k) % readingOrder.size()];

    int made = 0;
    for (const int pause : {0, 100}) {
        SCOPED_TRACE(std::to_string(pause) + " ms a key");
        const auto before = storedContacts();
        QList<QVariantMap> expected;
        QString keys;
        for (int r = 0; r < 3; ++r) {
            ++made;
            QVariantMap values;
            QString typed;
            for (const QString& id : aimed) {
                FieldLayoutItem* item = itemOf(id);
                if (qobject_cast<RatingFieldLayoutItem*>(item)) {
                    const int stars = 1 + made % 5;
                    typed += QString::number(stars);
                    values.insert(id, double(stars));
                } else if (qobject_cast<CheckmarkFieldLayoutItem*>(item)) {
                    typed += u'x';
                    values.insert(id, true);
                } else if (item && item->field()->fieldType() == u"number") {
                    const int number = 10 * made + int(aimed.indexOf(id));
                    typed += QString::number(number);
                    values.insert(id, double(number));
                } else {
                    const QString word = QStringLiteral("Qa%1w%2").arg(made).arg(aimed.indexOf(id));
                    typed += word;
                    values.insert(id, word);
                }
                typed += u'\t';
            }
            expected.append(values);
            newRecordAndType(typed, pause);
        }
        input().settle(300);
        // Until the program has taken in the last key too.
        QMap<QString, QVariantMap> added;
        waitFor([&] {
            added = storedContacts();
            for (const QString& id : before.keys())
                added.remove(id);
            return added.size() >= 3 &&
                   std::all_of(added.cbegin(), added.cend(), [&](const QVariantMap& v) { return v.size() >= aimed.size(); });
        });
        ASSERT_EQ(added.size(), 3) << "one record for each New Record";
        // The records in the order made: by the word typed into the first field.
        QList<QVariantMap> got = added.values();
        std::sort(got.begin(), got.end(), [&](const QVariantMap& a, const QVariantMap& b) {
            return a.value(first).toString() < b.value(first).toString();
        });
        for (qsizetype r = 0; r < got.size(); ++r) {
            SCOPED_TRACE("record " + std::to_string(r + 1));
            for (const QString& id : aimed) {
                const QVariant want = expected[r].value(id);
                const QVariant have = got[r].value(id);
                if (want.typeId() == QMetaType::Double)
                    EXPECT_EQ(have.toDouble(), want.toDouble()) << nameOf(id).toStdString() << " holds "
                                                                << have.toString().toStdString();
                else if (want.typeId() == QMetaType::Bool)
                    EXPECT_TRUE(have.toBool()) << nameOf(id).toStdString() << " holds " << have.toString().toStdString();
                else
                    EXPECT_EQ(have.toString().toStdString(), want.toString().toStdString()) << nameOf(id).toStdString();
            }
            for (const QString& key : got[r].keys())
                EXPECT_TRUE(aimed.contains(key)) << "a value no key was aimed at: " << nameOf(key).toStdString();
        }
        auto kept = storedContacts();
        for (const QString& id : added.keys())
            kept.remove(id);
        EXPECT_EQ(kept, before) << "the records made before keep their values";
    }
}
