// A record holding a text of tens of millions of characters (an imported file in one cell):
// the window shows the record, paints and keeps the value as stored.
#include "RealDisplayFixture.h"

#include "BusyGaps.h"
#include "Screenshots.h"
#include "Watchdog.h"

#include <QtWidgets/QLineEdit>

#include <iostream>

namespace {

class HugeValueRowsTest : public RealDisplayFixture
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
