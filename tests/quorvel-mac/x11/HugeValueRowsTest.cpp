// A record holding a text of tens of millions of characters (an imported file in one cell):
// the window shows the record, paints and keeps the value as stored.
#include "CityValueFixture.h"

#include "BusyGaps.h"
#include "Screenshots.h"
#include "Watchdog.h"

#include <QtWidgets/QLineEdit>

#include <iostream>

namespace {

using HugePane = CityPane;

class HugeValueRowsTest : public CityValueFixture
{
};

} // namespace

TEST_F(HugeValueRowsTest, ARecordWithAHugeTextShowsAndKeepsItWhole)
{
    ASSERT_TRUE(openSampleWindow());
    // 40 million characters of words, one of them past the first megabyte.
    QString huge;
    huge.reserve(40'000'000);
    const QString words = QStringLiteral("lorem ipsum dolor sit amet consectetur adipiscing elit ");
    while (huge.size() < 40'000'000 - words.size())
        huge += words;
    huge.replace(2'000'000, 6, QStringLiteral("needle"));
    {
        // An import stores its rows on the store's own connection, outside the window: the
        // record changes under the open window as it would then.
        qvtest::WatchdogAllowance storing(120);
        auto stored = document->currentDatabase()->document(sample.contactIDs[0]);
        QVariantMap properties = stored->properties();
        QVariantMap values = properties.value(QStringLiteral("values")).toMap();
        values.insert(sample.cityID, huge);
        properties.insert(QStringLiteral("values"), values);
        ASSERT_TRUE(stored->putProperties(properties));
    }
    qvtest::BusyGaps gaps;
    choose(sample.projectsID);
    choose(sample.contactsID);
    ASSERT_TRUE(waitFor([&] {
        return selection() && selection()->selectedFormEntry() &&
               selection()->selectedFormEntry()->documentID() == sample.contactIDs[0] &&
               editorField(QStringLiteral("City"));
    }, 60000));
    input().settle(300);
    const qvtest::BusyGaps::Gap gap = gaps.longest();
    std::cout << "[  GAP     ] longest turn of the event loop " << gap.wallMs << " ms, main thread busy "
              << gap.busyMs << " ms" << std::endl;
    QLineEdit* city = editorField(QStringLiteral("City"));
    ASSERT_TRUE(city);
    EXPECT_TRUE(city->text().startsWith(huge.left(40)));
    // Its row is as tall as what it shows: the field and the row below are in view.
    EXPECT_FALSE(city->visibleRegion().isEmpty()) << "the City field is out of view";
    QLineEdit* age = editorField(QStringLiteral("Age"));
    EXPECT_TRUE(age && !age->visibleRegion().isEmpty()) << "the Age field is out of view";
    EXPECT_TRUE(windowProblems(qvWindow()).isEmpty()) << windowProblems(qvWindow()).join(u'\n').toStdString();
    EXPECT_EQ(listedIDs().indexOf(sample.contactIDs[0]), 0) << "Ann still lists first";
    qvtest::saveScreenshot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(),
                           QStringLiteral("huge-value-%1x%2")
                               .arg(screenArea().width())
                               .arg(screenArea().height()));
    // Showing it changed nothing: the stored text is the one written, whole.
    EXPECT_TRUE(storedText(sample.contactIDs[0], sample.cityID) == huge);
}

// A text of a hundred million characters in one field (a file pasted or imported into one
// cell), clicked into and typed into in the record editor and on a layout made by the
// designer's drops: the field edits the part of it around the caret, so the click and each key
// hold the window well under a second of its main thread's own time, whatever the length, and
// the key typed is stored in its place in the whole value.
TEST_F(HugeValueRowsTest, AClickAndAKeyInAHugeTextHoldTheWindowUnderASecondAndTheKeyIsStored)
{
    ASSERT_TRUE(openSampleWindow());
    // A hundred million characters, not the 300 million users met: what the click and the key
    // cost does not grow with the length (the field never holds more than a part; the
    // record_editor_bench runs 300 million), while storing the value twice does, the store's
    // own cost: at 300 million this row took over two minutes of a busy machine and 2.7 GB,
    // a good part of its session's time limit. One length for both panes.
    QString huge = wordsOfLength(100'000'000);
    QString expected = huge;
    ASSERT_TRUE(storeCity(huge));
    huge.clear();
    for (const HugePane pane : {HugePane::Editor, HugePane::Layout}) {
        SCOPED_TRACE(pane == HugePane::Editor ? "record editor" : "layout made by dropping fields");
        choose(sample.projectsID);
        choose(sample.contactsID);
        ASSERT_TRUE(waitFor([&] {
            return selection() && selection()->selectedFormEntry() &&
                   selection()->selectedFormEntry()->documentID() == sample.contactIDs[0] &&
                   editorField(QStringLiteral("City"));
        }, 120000));
        if (pane == HugePane::Layout) {
            ASSERT_TRUE(layoutOfEveryDroppedField()) << "the layout is made by the designer's drop";
        }
        input().settle(300);

        qvtest::BusyGaps gaps;
        QVTextField* city = clickCity(pane);
        ASSERT_TRUE(city && city->hasFocus()) << "the click puts the caret in the City field";
        const qvtest::BusyGaps::Gap click = gaps.longest();
        std::cout << "[  GAP     ] click: main thread busy " << click.busyMs << " ms in "
                  << click.wallMs << " ms" << std::endl;
        EXPECT_LT(click.busyMs, 1000) << "the click holds the window";
        EXPECT_TRUE(city->isEditingPart()) << "the field edits a part of the value, not all of it";
        EXPECT_LE(city->text().size(), 2 * QVTextField::kEditedPartLength);

        const qsizetype at = city->editedPartStart() + city->cursorPosition();
        gaps.restart();
        input().type(QStringLiteral("!"));
        ASSERT_TRUE(waitFor([&] { return city->text().contains(u'!'); }, 30000)) << "the key arrives";
        const qvtest::BusyGaps::Gap key = gaps.longest();
        std::cout << "[  GAP     ] key: main thread busy " << key.busyMs << " ms in " << key.wallMs
                  << " ms" << std::endl;
        EXPECT_LT(key.busyMs, 1000) << "the key holds the window";
        qvtest::saveScreenshot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(),
                               QStringLiteral("huge-value-typed-%1-%2x%3")
                                   .arg(pane == HugePane::Editor ? u"editor" : u"layout")
                                   .arg(screenArea().width())
                                   .arg(screenArea().height()));

        // Tab ends the edit: the whole value, with the key in its place, is stored.
        expected.insert(at, u'!');
        gaps.restart();
        {
            // Storing a value of 600 MB is the store's own cost, which the README states.
            qvtest::WatchdogAllowance storing(60);
            input().key(Qt::Key_Tab);
            ASSERT_TRUE(waitFor([&] {
                const auto shown = selection()->selectedFormEntry();
                return shown && shown->values().value(sample.cityID).toString().size() == expected.size();
            }, 120000)) << "the key reaches the record";
        }
        const qvtest::BusyGaps::Gap store = gaps.longest();
        std::cout << "[  GAP     ] Tab and store: main thread busy " << store.busyMs << " ms in "
                  << store.wallMs << " ms" << std::endl;
        EXPECT_TRUE(storedText(sample.contactIDs[0], sample.cityID) == expected)
            << "the key in its place, the rest as it was";
    }
}
