#include "RecordListFixture.h"
#include "Screenshots.h"

#include "docstore/Database.h"
#include "docstore/Document.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QElapsedTimer>
#include <QtGui/QImage>

namespace {

// Writes `count` records of `form` straight into the store, in one transaction.
void writeRecords(docstore::Database& db, const QVForm& form, const QString& nameField, int count,
                  const std::function<QVariantMap(int)>& extra = {})
{
    ASSERT_TRUE(db.inTransaction([&] {
        for (int i = 0; i < count; ++i) {
            auto document = db.createDocument();
            QVariantMap values{{nameField, QStringLiteral("Record %1").arg(i, 6, 10, QLatin1Char('0'))}};
            QVariantMap properties{{QStringLiteral("type"), form.documentID()},
                                   {QStringLiteral("form"), form.documentID()},
                                   {QStringLiteral("values"), values}};
            if (extra)
                properties.insert(extra(i));
            if (!document->putProperties(properties))
                return false;
        }
        return true;
    }));
}

} // namespace

TEST_F(RecordListFixture, LiveRecordsStayUnderTheCacheBoundWhileManyRowsScrollBy)
{
    const auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    const int count = 100000;
    writeRecords(*document->currentDatabase(), *form, name->documentID(), count);
    auto list = gridList();
    ASSERT_EQ(list->recordsWithoutSections().size(), count);
    auto* grid = list->theTableGrid();
    const auto factory = document->modelFactory();
    qsizetype maximumLive = 0;
    for (qsizetype row = 0; row < count; ++row) {
        list->objectValueForColumn(grid, 0, row);
        if (row % 5000 == 0) {
            qsizetype live = 0;
            for (qsizetype r = std::max<qsizetype>(0, row - 2000); r <= row; ++r)
                live += factory->existingModel(list->sortedFormEntries()[r].text) ? 1 : 0;
            maximumLive = std::max(maximumLive, live);
        }
    }
    EXPECT_LE(list->recordCache().size(), list->recordCache().capacity());
    EXPECT_LE(maximumLive, list->recordCache().capacity());
    qsizetype live = 0;
    for (const auto& row : list->sortedFormEntries())
        live += factory->existingModel(row.text) ? 1 : 0;
    // The selected record (held by the selection) may come on top of the cache's records.
    EXPECT_LE(live, list->recordCache().capacity() + 1);
}

TEST_F(RecordListFixture, GridOfASectionedFormWithColouredRecords)
{
    auto pickList = make<QVPickList>();
    pickList->setValues({QVariantMap{{"value", "Ripe"}, {"valueColour", "0xFFE0463C"}},
                         QVariantMap{{"value", "Green"}, {"valueColour", "0xFF3CA046"}}});
    ASSERT_TRUE(pickList->save());
    const auto name = field(QStringLiteral("text"), QStringLiteral("Name"));
    const auto state = field(QStringLiteral("text"), QStringLiteral("State"));
    state->setToOne(QStringLiteral("pickList"), pickList);
    const auto price = field(QStringLiteral("number"), QStringLiteral("Price"));
    price->setNumberFormatter(QStringLiteral("currency"));
    price->setDecimalPlaces(2);
    const auto picked = field(QStringLiteral("date"), QStringLiteral("Picked"));
    const auto done = field(QStringLiteral("check_mark"), QStringLiteral("Sold"));
    const auto stars = field(QStringLiteral("rating"), QStringLiteral("Taste"));
    stars->setValueForKey(QStringLiteral("maximumValue"), 5.0);
    const auto photo = field(QStringLiteral("photo"), QStringLiteral("Photo"));
    form->setToOne(QStringLiteral("sortField1"), name);
    form->setToOne(QStringLiteral("recordColourField"), state);
    ASSERT_TRUE(form->save());

    const struct
    {
        const char* name;
        const char* state;
        double price;
        const char* picked;
        bool sold;
        int taste;
        const char* colour;
    } fruits[] = {
        {"Apple", "Ripe", 1.2, "2026-03-04T12:00:00.000Z", true, 4, ""},
        {"Apricot", "Green", 2.5, "2026-03-05T12:00:00.000Z", false, 3, "0xFFFFF4C2"},
        {"Banana", "Ripe", 0.35, "2026-02-28T12:00:00.000Z", false, 5, ""},
        {"Blackberry", "Green", 4, "2026-03-01T12:00:00.000Z", true, 2, "0xFFDCEBFF"},
        {"Cherry", "Ripe", 6.75, "2026-03-10T12:00:00.000Z", false, 5, ""},
    };
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(200, 60, 60));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
    }
    for (const auto& f : fruits) {
        auto r = record({{name->documentID(), QString::fromLatin1(f.name)},
                         {state->documentID(), QString::fromLatin1(f.state)},
                         {price->documentID(), f.price},
                         {picked->documentID(), QVariantMap{{"date", QString::fromLatin1(f.picked)}}},
                         {done->documentID(), f.sold},
                         {stars->documentID(), f.taste}});
        if (*f.colour)
            r->setRecordColourHex(QString::fromLatin1(f.colour));
        r->setAttachment(QStringLiteral("fruit.png"), QStringLiteral("image/png"), png);
        r->setValue(QVariantList{QVariantMap{{"filename", "fruit.png"}, {"digest", QString::fromLatin1(f.name)}}},
                    photo);
        ASSERT_TRUE(r->save());
    }
    auto list = gridList();
    QWidget* view = list->view();
    view->resize(760, 260);
    view->show();
    list->theTableGrid()->selectRow(1, 0);
    // The thumbnails are decoded on the preview queue and drawn when they arrive.
    ASSERT_TRUE(waitFor([&] {
        return list->objectValueForColumn(list->theTableGrid(), 6, 1).typeId() == QMetaType::QImage;
    }));
    const QImage thumbnail = list->objectValueForColumn(list->theTableGrid(), 6, 1).value<QImage>();
    EXPECT_LE(std::max(thumbnail.width(), thumbnail.height()), 32);
    EXPECT_FALSE(QDir(list->thumbnailFolder()).entryList({QStringLiteral("mini-*")}).isEmpty());
    drainEvents();
    for (const auto scheme : {Qt::white, Qt::black}) {
        QPalette palette = view->palette();
        if (scheme == Qt::black) {
            palette.setColor(QPalette::Window, QColor(40, 40, 40));
            palette.setColor(QPalette::Base, QColor(30, 30, 30));
            palette.setColor(QPalette::Text, QColor(230, 230, 230));
            palette.setColor(QPalette::WindowText, QColor(230, 230, 230));
            palette.setColor(QPalette::ButtonText, QColor(230, 230, 230));
            palette.setColor(QPalette::Button, QColor(60, 60, 60));
        }
        view->setPalette(palette);
        drainEvents();
        const QImage shot = view->grab().toImage();
        EXPECT_FALSE(shot.isNull());
        qvtest::saveScreenshot(shot, QStringLiteral("recordlist-grid-%1")
                                         .arg(scheme == Qt::black ? QStringLiteral("dark")
                                                                  : QStringLiteral("light")));
    }
}
