/*
 * Checks layout items from their stored keys outward: defaults, bounds, change announcements,
 * styled text, copies, archives and the style kept for drawing. Most tests make or load a
 * QVLayoutItem through the fixture's factory, change it through setters or by key, and compare its
 * getters with the stored document. Archives are read in two ways, into models by QVLayoutItem and
 * into plain property maps by QVNewLayoutItems, and the two must agree in values, kinds and error
 * messages. The last tests fill the kept style or field before a change, since only then could an
 * outdated value show.
 */
#include "ModelFixture.h"

#include "model/QVField.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutConstants.h"
#include "model/QVLayoutItem.h"
#include "model/QVNewLayoutItems.h"
#include "model/QVScript.h"

#include "foundation/PropertyList.h"

#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

// The format is handed to insertText with the text, so the characters themselves are bold and the
// weight has to survive being archived.
std::unique_ptr<QTextDocument> boldText(const QString& text)
{
    auto document = std::make_unique<QTextDocument>();
    QTextCursor cursor(document.get());
    QTextCharFormat format;
    format.setFontWeight(QFont::Bold);
    cursor.insertText(text, format);
    return document;
}

bool isBold(QTextDocument& document)
{
    QTextCursor cursor(&document);
    // A cursor reports the format of the character before it, so position 1 asks about the first
    // character. The document must hold at least one.
    cursor.setPosition(1);
    return cursor.charFormat().fontWeight() == QFont::Bold;
}

// The stored keys two items must share to be copies of each other.
QVariantMap ownKeys(QVariantMap properties)
{
    // The map is taken by value, so the caller's properties keep these keys.
    for (const char* key : {"dbID", "deviceName"})
        properties.remove(QString::fromLatin1(key));
    return properties;
}

} // namespace

// One item is left without a view class and the other is given one. Saving fills in TextLayoutItem
// for the first and keeps LineLayoutItem for the second; until then the first reads as empty.
TEST_F(ModelFixture, NewItemDefaultsAndTheViewClassAtSave)
{
    auto item = newModel<QVLayoutItem>();
    auto typed = newModel<QVLayoutItem>();
    typed->setObjectType(QStringLiteral("LineLayoutItem"));
    EXPECT_TRUE(item->documentID().startsWith(u"itm-"));
    EXPECT_TRUE(item->objectType().isEmpty());
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    const QList<std::pair<const char*, QVariant>> defaults = {
        {"type", QStringLiteral("QVLayoutItem")},
        {"isDrawingFill", true},
        {"fillColour", QStringLiteral("0x00ffffff")},
        {"isDrawingStroke", true},
        {"strokeColour", QStringLiteral("0x00777777")},
        {"strokeWidth", 1.0},
        {"isPositionLocked", false},
        {"isVisible", true},
        {"valueFontSize", qlonglong(12)},
        {"valueFontStyle", QStringLiteral("Helvetica")},
        {"objectType", QStringLiteral("TextLayoutItem")},
    };
    const QVariantMap written = stored(item->documentID());
    for (const auto& [key, expected] : defaults)
        EXPECT_TRUE(sameValue(written.value(QString::fromLatin1(key)), expected)) << key;
    // Keys without a value are left out of the document rather than written as zero or null.
    // Bounds and drawing bounds are worked out from other keys and are not stored under their own
    // names.
    for (const char* absent : {"layout", "field", "sortOrder", "originX", "showLabel", "tabOrder",
                               "cornerRadius", "bounds", "drawingBounds"})
        EXPECT_FALSE(written.contains(QString::fromLatin1(absent))) << absent;
    EXPECT_EQ(stored(typed->documentID()).value(QStringLiteral("objectType")).toString(),
              u"LineLayoutItem");
    // The alpha digits of the defaults are ignored: opaque white and grey.
    EXPECT_EQ(item->fillColor(), QColor(255, 255, 255));
    EXPECT_EQ(item->strokeColor(), QColor(0x77, 0x77, 0x77));
}

// The document is put into the database directly with only a type and a view class, so loading has
// to supply the font. The supplied values count as unsaved changes, which is why the item needs
// saving although nobody set anything.
TEST_F(ModelFixture, LoadedItemGetsTheValueFontAndWritesItNextSave)
{
    ASSERT_TRUE(db->document(QStringLiteral("itm-old"))
                    ->putProperties({{QStringLiteral("type"), QStringLiteral("QVLayoutItem")},
                                     {QStringLiteral("objectType"), QStringLiteral("BoxItem")}}));
    const auto item = factory->modelForDocumentID<QVLayoutItem>(QStringLiteral("itm-old"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->valueFontSize(), 12);
    EXPECT_EQ(item->valueFontStyle(), u"Helvetica");
    // Loaded, so no new-item defaults.
    EXPECT_FALSE(item->isDrawingFill());
    EXPECT_TRUE(item->needsSave());
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    const QVariantMap written = stored(QStringLiteral("itm-old"));
    EXPECT_EQ(written.value(QStringLiteral("valueFontSize")).toInt(), 12);
    EXPECT_EQ(written.value(QStringLiteral("valueFontStyle")).toString(), u"Helvetica");
    EXPECT_FALSE(written.contains(QStringLiteral("isDrawingFill")));
}

TEST_F(ModelFixture, BoundsAreSinglePrecisionAndDrawingBoundsAddHandleRoom)
{
    auto item = newModel<QVLayoutItem>();
    item->setBounds(QRectF(10.1, 20, 30, 40));
    // The nearest single precision value to 10.1 is about 10.10000038. Bounds parts are stored as
    // that value widened to a double, so an expectation written as 10.1 would not match.
    const double single = double(10.1f);
    EXPECT_NE(single, 10.1);
    EXPECT_TRUE(sameValue(item->valueForKey(QStringLiteral("originX")), single));
    EXPECT_EQ(item->bounds(), QRectF(single, 20, 30, 40));
    EXPECT_EQ(item->valueForKey(QVLayoutItemBoundsKey).toRectF(), item->bounds());
    // Parts set as whole numbers or text read as their numbers; a missing one is 0.
    ASSERT_TRUE(item->setValueForKey(QStringLiteral("originY"), qlonglong(7)));
    ASSERT_TRUE(item->setValueForKey(QStringLiteral("sizeWidth"), QStringLiteral("12.5")));
    // An invalid variant takes the key away. The height then reads as 0 while the other three
    // parts keep their values.
    ASSERT_TRUE(item->setValueForKey(QStringLiteral("sizeHeight"), QVariant()));
    EXPECT_EQ(item->bounds(), QRectF(single, 7, 12.5, 0));
    item->setBounds(QRectF(10.1, 20, 30, 40));
    // The single-part setters replace one stored part each: width 30 becomes 55 and y 20 becomes
    // -5, while x and height stay as setBounds left them.
    item->setWidth(55);
    item->setYPosition(-5);
    EXPECT_EQ(item->bounds(), QRectF(single, -5, 55, 40));
    EXPECT_EQ(item->height(), 40);

    struct Case
    {
        bool stroke;
        double strokeWidth;
        QRectF expected;
    };
    // The outset is the larger of 4 and half a drawn stroke, and 8 more is added to the width and
    // height only. With a stroke of 20 the outset is 10: the origin goes to -10, the width to 100
    // + 20 + 8 = 128 and the height to 50 + 20 + 8 = 78. With an outset of 4 the size is 116 by
    // 66.
    const Case cases[] = {
        {false, 20, QRectF(-4, -4, 116, 66)},  // no stroke: half a handle
        {true, 20, QRectF(-10, -10, 128, 78)}, // half the stroke
        {true, 3, QRectF(-4, -4, 116, 66)},    // thin stroke: still half a handle
    };
    for (const Case& c : cases) {
        item->setBounds(QRectF(0, 0, 100, 50));
        item->setIsDrawingStroke(c.stroke);
        item->setStrokeWidth(c.strokeWidth);
        EXPECT_EQ(item->drawingBounds(), c.expected) << c.stroke << " " << c.strokeWidth;
    }
}

// Views listen for derived keys such as the drawing bounds, so a change of a stored key has to
// announce those that depend on it. The cases ask only that the listed keys are among the
// announcements; others may come too.
TEST_F(ModelFixture, DependentItemKeysAreAnnounced)
{
    auto item = newModel<QVLayoutItem>();
    QStringList changed;
    QObject::connect(item.get(), &docstore::Model::propertyChanged,
                     [&](const QString& key) { changed.append(key); });
    struct Case
    {
        QString key;
        QVariant value;
        QStringList announced;
    };
    // The values differ from those a new item has, for example stroke width 9 against the default
    // 1. A value equal to the current one could pass without any announcement.
    const Case cases[] = {
        {QStringLiteral("originX"),
         5.0,
         {QVLayoutItemBoundsKey, QVLayoutItemXPositionKey, QVLayoutItemHeightKey,
          QVLayoutItemDrawingBoundsKey}},
        {QVLayoutItemStrokeWidthKey, 9.0, {QVLayoutItemDrawingBoundsKey}},
        {QVLayoutItemIsDrawingStrokeKey,
         false,
         {QVLayoutItemDrawingContentsKey, QVLayoutItemDrawingBoundsKey}},
        {QVLayoutItemFillColorKey, QStringLiteral("0xFF000000"), {QVLayoutItemDrawingContentsKey}},
        {QVLayoutItemCornerRadiusKey, 3.0, {QVLayoutItemDrawingContentsKey}},
    };
    for (const Case& c : cases) {
        changed.clear();
        ASSERT_TRUE(item->setValueForKey(c.key, c.value));
        for (const QString& key : c.announced)
            EXPECT_TRUE(changed.contains(key))
                << c.key.toStdString() << " -> " << key.toStdString();
    }
    changed.clear();
    // The name has no dependent keys, so here the whole list is compared: one announcement and
    // nothing beside it.
    item->setName(QStringLiteral("n"));
    EXPECT_EQ(changed, QStringList{QStringLiteral("name")});
}

// The listener reads the bounds during every announcement it hears. If setBounds announced one
// part before storing the next, a listener would see a mixture such as the new x with the old
// width.
TEST_F(ModelFixture, NewBoundsAreAnnouncedOnceAndWhole)
{
    auto item = newModel<QVLayoutItem>();
    // All four parts get values before the listener is connected, so the first case changes
    // existing parts and this call is not heard.
    item->setBounds(QRectF(1, 2, 3, 4));
    QStringList heard;
    QList<QRectF> boundsSeen;
    QObject::connect(item.get(), &docstore::Model::propertyChanged, [&](const QString& key) {
        heard.append(key);
        boundsSeen.append(item->bounds());
    });
    struct Case
    {
        QRectF bounds;
        QStringList parts; // the stored parts that change
    };
    // The cases build on each other. The first changes four parts, the second only y from 20 to
    // 25, and the third repeats the same bounds and must stay silent. Whole numbers are used
    // because single precision holds them exactly.
    const Case cases[] = {
        {QRectF(10, 20, 30, 40), {"originX", "originY", "sizeWidth", "sizeHeight"}},
        {QRectF(10, 25, 30, 40), {"originY"}},
        {QRectF(10, 25, 30, 40), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bounds.y());
        heard.clear();
        boundsSeen.clear();
        item->setBounds(c.bounds);
        EXPECT_EQ(boundsSeen, QList<QRectF>(heard.size(), c.bounds)); // never half-changed
        for (const QString& part : c.parts)
            EXPECT_EQ(heard.count(part), 1) << part.toStdString();
        // The derived keys are announced once however many parts changed. The x position is among
        // them even when only y moved, because it follows the bounds as a whole.
        const int expectedBounds = c.parts.isEmpty() ? 0 : 1;
        for (const QString& key : {QVLayoutItemBoundsKey, QVLayoutItemXPositionKey,
                                   QVLayoutItemDrawingBoundsKey})
            EXPECT_EQ(heard.count(key), expectedBounds) << key.toStdString();
    }
}

TEST_F(ModelFixture, UndoKeysNamesAndSettingNothing)
{
    auto item = newModel<QVLayoutItem>();
    // Undo watches the bounds as one value instead of the four stored parts, so a move or resize
    // is recorded whole. The order of the list is compared as well.
    EXPECT_EQ(item->keysForValuesToObserveForUndo(),
              (QStringList{"isDrawingFill", "fillColour", "isDrawingStroke", "strokeColour",
                           "strokeWidth", "cornerRadius", "bounds"}));
    const std::pair<const char*, const char*> names[] = {
        {"isDrawingFill", "Filling"},    {"fillColour", "Fill Color"},
        {"isDrawingStroke", "Stroking"}, {"strokeColour", "Stroke Color"},
        {"strokeWidth", "Stroke Width"}, {"bounds", "Bounds"},
        {"cornerRadius", "Radius"},      {"name", ""},
    };
    // A key without a presentable name, here the name itself, gives an empty text.
    for (const auto& [key, name] : names)
        EXPECT_EQ(QVLayoutItem::presentablePropertyNameForKey(QString::fromLatin1(key)),
                  QString::fromLatin1(name));

    item->setTabOrder(4);
    item->setCornerRadius(2);
    // Setting nothing differs by key: the tab order goes back to a stored 0, while the corner
    // radius is removed from the properties.
    item->setNilValueForKey(QStringLiteral("tabOrder"));
    item->setNilValueForKey(QStringLiteral("cornerRadius"));
    const QVariantMap properties = item->storedProperties();
    EXPECT_TRUE(sameValue(properties.value(QStringLiteral("tabOrder")), qlonglong(0)));
    EXPECT_FALSE(properties.contains(QStringLiteral("cornerRadius")));
}

// The text goes in as a document, is kept as property list bytes and comes out as a document
// again. The bytes are also opened directly, to check that the plain text can be had without
// parsing the rich text.
TEST_F(ModelFixture, StyledTextIsArchivedAndReadAfresh)
{
    auto item = newModel<QVLayoutItem>();
    EXPECT_FALSE(item->attributedTextValue());
    const auto text = boldText(QStringLiteral("Total due"));
    item->setAttributedTextValue(text.get());
    ASSERT_FALSE(item->attributedTextValueData().isEmpty());
    const auto read = item->attributedTextValue();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->toPlainText(), u"Total due");
    EXPECT_TRUE(isBold(*read));
    // Stored beside the rich text, the plain text is readable without it.
    const QVariantMap archive = qv::PropertyList::fromData(item->attributedTextValueData()).toMap();
    EXPECT_EQ(archive.value(QStringLiteral("plainText")).toString(), u"Total due");

    // Bytes that are no archive read as no text instead of failing. Setting a null document
    // afterwards removes the key altogether.
    item->setAttributedTextValueData("not an archive");
    EXPECT_FALSE(item->attributedTextValue());
    item->setAttributedTextValue(nullptr);
    EXPECT_FALSE(item->storedProperties().contains(QStringLiteral("attributedTextValueData")));
}

// The source has a layout, an attachment, and values that differ from a new item's defaults, so a
// key dropped in copying would show as a difference in the map comparison.
TEST_F(ModelFixture, ItemCopyCarriesEveryKeyAndItsOwnPicture)
{
    auto layout = newModel<QVFormLayout>();
    auto picture = newModel<QVLayoutItem>();
    picture->setLayout(layout);
    picture->setObjectType(QStringLiteral("ImageLayoutItem"));
    picture->setImagePath(QStringLiteral("photo.png"));
    picture->setAttachment(QStringLiteral("photo.png"), QStringLiteral("image/png"), "PNG-BYTES");
    picture->setBounds(QRectF(1, 2, 3, 4));
    picture->setSortOrder(7);
    picture->setFillColour(QStringLiteral("0xFF112233"));
    picture->setIsDrawingStroke(false);
    picture->setValueFontSize(18);
    picture->setLayoutOrientation(1);
    picture->setViewSettingsInfo({{QStringLiteral("zoom"), 2}});
    // This item names an image it has no attachment for. Its copy must keep the path and still
    // succeed, with no attachment made up.
    auto dangling = newModel<QVLayoutItem>();
    dangling->setImagePath(QStringLiteral("missing.png"));
    // Saving here leaves the name set below as the picture's only unsaved change.
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // Unsaved changes are copied too.
    picture->setName(QStringLiteral("Logo"));

    // The copy is written during this call: it has nothing left to save and its document can be
    // read from the database. That document is compared with the source's current properties,
    // which hold the unsaved name too.
    const auto copy = picture->duplicateLayoutItem();
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->documentID(), picture->documentID());
    EXPECT_EQ(copy->layout(), layout);
    EXPECT_FALSE(copy->needsSave());
    EXPECT_EQ(ownKeys(stored(copy->documentID())), ownKeys(picture->storedProperties()));
    EXPECT_EQ(copy->attachmentContent(QStringLiteral("photo.png")), "PNG-BYTES");
    EXPECT_EQ(copy->attachmentContentType(QStringLiteral("photo.png")), u"image/png");
    // Its own attachment: removing the source's leaves the copy's.
    picture->removeAttachment(QStringLiteral("photo.png"));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    EXPECT_EQ(copy->attachmentContent(QStringLiteral("photo.png")), "PNG-BYTES");

    const auto danglingCopy = dangling->mutableCopy();
    ASSERT_TRUE(danglingCopy);
    EXPECT_TRUE(danglingCopy->attachmentNames().isEmpty());
    EXPECT_EQ(danglingCopy->imagePath(), u"missing.png");

    // A source never saved has no view class yet; its copy, written at once, gets one.
    const auto fresh = newModel<QVLayoutItem>()->mutableCopy();
    ASSERT_TRUE(fresh);
    EXPECT_EQ(stored(fresh->documentID()).value(QStringLiteral("objectType")).toString(),
              u"TextLayoutItem");
}

// The archive is decoded into a new, unsaved item with another identifier. The properties must be
// equal apart from the layout, which the archive does not bring along.
TEST_F(ModelFixture, ItemArchiveRoundTrip)
{
    // Neither the field nor the script is saved in this test, so the decoded item's references can
    // only be found among the models the factory already holds.
    auto field = newModel<QVField>();
    auto script = factory->newModel<QVScript>();
    auto layout = newModel<QVFormLayout>();
    auto item = newModel<QVLayoutItem>();
    item->setLayout(layout);
    item->setField(field);
    item->setButtonScript(script);
    item->setName(QStringLiteral("Price"));
    item->setSortOrder(2);
    item->setBounds(QRectF(10.5, 20, 100, 24));
    item->setLineBeginPoint(QStringLiteral("{1, 2}"));
    item->setShowLabel(true);
    item->setLabelColour(QStringLiteral("0xFF102030"));
    item->setValueAlignment(QStringLiteral("right"));
    item->setIsDrawingFill(false);
    item->setStrokeWidth(2.5);
    item->setCornerRadius(4);
    item->setTabOrder(3);
    item->setLayoutOrientation(1);
    item->setShowFieldTitleAsPlaceholder(true);
    const auto text = boldText(QStringLiteral("Styled"));
    item->setAttributedTextValue(text.get());

    QVError error;
    const QByteArray data = item->archivedData(&error);
    ASSERT_FALSE(data.isEmpty()) << error.message().toStdString();
    const auto decoded = QVLayoutItem::fromArchivedData(data, *factory, &error);
    ASSERT_TRUE(decoded) << error.message().toStdString();
    EXPECT_NE(decoded->documentID(), item->documentID());
    EXPECT_TRUE(decoded->isNew());
    EXPECT_FALSE(decoded->layout()); // the caller places it

    QVariantMap expected = item->storedProperties();
    expected.remove(QStringLiteral("layout"));
    QVariantMap actual = decoded->storedProperties();
    // Layout was taken out of the expected map only. Were it decoded after all, this comparison
    // would fail as well as the check above.
    EXPECT_EQ(actual, expected);
    // Read together, each archive gives what it gives alone, under an identifier of its own.
    const auto together = QVLayoutItem::fromArchivedDataList({data, data}, *factory, &error);
    ASSERT_TRUE(together && together->size() == 2) << error.message().toStdString();
    for (const auto& copy : *together) {
        EXPECT_TRUE(copy->isNew());
        EXPECT_EQ(copy->storedProperties(), actual);
    }
    EXPECT_NE(together->at(0)->documentID(), together->at(1)->documentID());
    // These two items were needed only for the comparison. Discarding drops them as unsaved
    // models.
    for (const auto& copy : *together)
        copy->discardChanges();
    // These compare pointers, not contents: resolving a reference gives the model already in use
    // and not a second one for the same identifier.
    EXPECT_EQ(decoded->field(), field);
    EXPECT_EQ(decoded->buttonScript(), script);
    ASSERT_TRUE(decoded->attributedTextValue());
    EXPECT_TRUE(isBold(*decoded->attributedTextValue()));

    // An archive without the optional keys clears the new item's drawing defaults it lacks.
    const auto sparse = QVLayoutItem::fromArchive(
        QVariantMap{{QStringLiteral("version"), 1}, {QStringLiteral("name"), QStringLiteral("n")}},
        *factory, &error);
    ASSERT_TRUE(sparse);
    EXPECT_FALSE(sparse->isDrawingFill());
    EXPECT_EQ(sparse->tabOrder(), 0);
    EXPECT_FALSE(sparse->storedProperties().contains(QStringLiteral("strokeWidth")));

    // A text archived as html only, without its stored bytes beside it, is still the text.
    const auto htmlOnly = QVLayoutItem::fromArchive(
        QVariantMap{{QStringLiteral("version"), 1},
                    {QStringLiteral("attributedTextValue"), QVLayoutItem::styledTextArchive(*text)}},
        *factory, &error);
    ASSERT_TRUE(htmlOnly) << error.message().toStdString();
    const auto htmlText = htmlOnly->attributedTextValue();
    ASSERT_TRUE(htmlText);
    EXPECT_EQ(htmlText->toPlainText(), u"Styled");
    EXPECT_TRUE(isBold(*htmlText));
}

// Reading is strict about kinds where setting a key by name is lenient: the text 5 is no number, 1
// is no boolean and 1.5 is no integer. A refusal has to carry the item's own error domain and a
// code that tells a newer version from damage.
TEST_F(ModelFixture, BadItemArchivesAreRefused)
{
    struct Case
    {
        const char* what;
        QVariant archive;
        int code;
    };
    // The smallest archive that is accepted. The helper below adds one bad key to a copy of it, so
    // a refusal can only be due to that key.
    const QVariantMap valid{{QStringLiteral("version"), 1}};
    auto with = [&](const char* key, const QVariant& value) {
        QVariantMap map = valid;
        map.insert(QString::fromLatin1(key), value);
        return QVariant(map);
    };
    const Case cases[] = {
        {"not a dictionary", QVariantList{1, 2}, QVLayoutItem::DamagedArchive},
        {"no version", QVariantMap{{QStringLiteral("name"), QStringLiteral("x")}},
         QVLayoutItem::DamagedArchive},
        {"newer", QVariantMap{{QStringLiteral("version"), 2}}, QVLayoutItem::NewerArchive},
        {"text", with("name", 5), QVLayoutItem::DamagedArchive},
        {"number", with("originX", QStringLiteral("5")), QVLayoutItem::DamagedArchive},
        {"boolean", with("isVisible", 1), QVLayoutItem::DamagedArchive},
        {"integer", with("tabOrder", 1.5), QVLayoutItem::DamagedArchive},
        {"reference", with("field", 12), QVLayoutItem::DamagedArchive},
        {"bad identifier", with("buttonScript", QStringLiteral("_local")),
         QVLayoutItem::DamagedArchive},
        {"styled text", with("attributedTextValue", QStringLiteral("<b>x</b>")),
         QVLayoutItem::DamagedArchive},
        {"data", with("attributedTextValueData", QStringLiteral("x")),
         QVLayoutItem::DamagedArchive},
    };
    for (const Case& c : cases) {
        // A fresh error for each case keeps an earlier refusal from passing for this one.
        QVError error;
        EXPECT_FALSE(QVLayoutItem::fromArchive(c.archive, *factory, &error)) << c.what;
        EXPECT_EQ(error.domain(), QVLayoutItem::errorDomain) << c.what;
        EXPECT_EQ(error.code(), c.code) << c.what;
    }
    QVError error;
    // These bytes begin like a binary property list but cannot be read as one, so reading fails
    // before there are any keys to check.
    EXPECT_FALSE(QVLayoutItem::fromArchivedData("bplist00 damaged", *factory, &error));
    EXPECT_TRUE(error);
    // A refused archive leaves no half-made item to be saved.
    EXPECT_TRUE(factory->unsavedModels().isEmpty());
}

// An archive's keys are found by walking it beside the known keys in their sorted order; the
// bodies a paste writes put them in the same way. Keys the archive does not know sit before,
// between and after known ones, and a known key may be missing or hold nothing.
TEST_F(ModelFixture, ArchivesReadAsBodiesHoldWhatItemsReadFromThemHold)
{
    auto field = newModel<QVField>();
    auto item = newModel<QVLayoutItem>();
    item->setField(field);
    item->setName(QStringLiteral("Price"));
    item->setBounds(QRectF(10.5, 20, 100, 24));
    item->setShowLabel(true);
    item->setStrokeWidth(2.5);
    item->setTabOrder(3);
    const auto text = boldText(QStringLiteral("Styled"));
    item->setAttributedTextValue(text.get());
    const QVariantMap full = item->toArchive();
    // The map comes in by value, so the original archive stays as it was. The added names fall
    // close to known ones in sorted order, such as \"fieldX\" after \"field\" and \"originW\"
    // before \"originX\", where a walk through both lists could lose its place.
    auto withExtras = [](QVariantMap map) {
        for (const char* key : {"", "aaa", "fieldX", "nameless", "originW", "sizeZ", "zzz", "~"})
            map.insert(QString::fromLatin1(key), QStringLiteral("unknown"));
        return map;
    };
    QVariantMap sparse{{QStringLiteral("version"), 1}, {QStringLiteral("objectType"), QStringLiteral("TextLayoutItem")}};
    // Without the stored bytes, the text has to be rebuilt from the html that remains in the
    // archive.
    QVariantMap htmlOnly = full;
    htmlOnly.remove(QStringLiteral("attributedTextValueData"));
    // Empty stored bytes stand for no text at all, even beside the html.
    QVariantMap emptyTextData = full;
    emptyTextData.insert(QStringLiteral("attributedTextValueData"), QByteArray());
    QVariantMap locked = sparse;
    locked.insert(QStringLiteral("isPositionLocked"), true);
    locked.insert(QStringLiteral("fillColour"), QStringLiteral("0x00ff0000"));
    locked.insert(QStringLiteral("cornerRadius"), 4);
    // The order matters, because the checks at the end pick archives by index: 0 and 1 are the
    // full one without and with unknown keys, 2 and 3 the sparse one likewise, and 5 the one with
    // empty text bytes.
    const QVariantMap archives[] = {full,          withExtras(full), sparse, withExtras(sparse), htmlOnly,
                                    emptyTextData, locked};
    QList<QByteArray> data;
    QVariantList values;
    for (const QVariantMap& archive : archives) {
        // Each archive is kept both as binary bytes and as the map itself, so the same content can
        // be read along both paths.
        data.append(qv::PropertyList::toData(archive, qv::PropertyList::Format::Binary));
        values.append(archive);
    }
    // Equal values of another kind (a whole number held as a real) would be written as other
    // bytes: each value's kind is compared too.
    auto kinds = [](const QVariantMap& properties) {
        QMap<QString, int> made;
        for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
            made.insert(it.key(), it->typeId());
        return made;
    };

    QVError error;
    // Three readers run over the same archives: bodies from bytes, bodies from values and items
    // from bytes. The first two are compared directly, then the bodies with the items, which ties
    // all three together.
    const auto bodies = QVNewLayoutItems::fromArchivedDataList(data, &error);
    ASSERT_TRUE(bodies) << error.message().toStdString();
    // A paste of this process's own copy reads the archives' values instead of their bytes.
    const auto fromValues = QVNewLayoutItems::fromArchives(values, &error);
    ASSERT_TRUE(fromValues) << error.message().toStdString();
    ASSERT_EQ(fromValues->size(), bodies->size());
    for (qsizetype i = 0; i < bodies->size(); ++i) {
        EXPECT_EQ(fromValues->at(i), bodies->at(i)) << "archive " << i;
        EXPECT_EQ(kinds(fromValues->at(i)), kinds(bodies->at(i))) << "archive " << i;
    }
    const auto items = QVLayoutItem::fromArchivedDataList(data, *factory, &error);
    ASSERT_TRUE(items) << error.message().toStdString();
    ASSERT_EQ(bodies->size(), items->size());
    for (qsizetype i = 0; i < items->size(); ++i) {
        // Keys that belong to a single item or to where it was written are left out on both sides
        // before comparing.
        EXPECT_EQ(ownKeys(bodies->at(i)), ownKeys(items->at(i)->storedProperties())) << "archive " << i;
        EXPECT_EQ(kinds(ownKeys(bodies->at(i))), kinds(ownKeys(items->at(i)->storedProperties()))) << "archive " << i;
        items->at(i)->discardChanges();
    }
    EXPECT_EQ(bodies->at(0).value(QStringLiteral("field")), field->documentID());
    // Unknown keys must leave no trace: the archives with extras give exactly the bodies of those
    // without.
    EXPECT_EQ(bodies->at(1), bodies->at(0));
    EXPECT_EQ(bodies->at(3), bodies->at(2));
    // A body takes no default stroke width when its archive has none, just as a decoded item does
    // not.
    EXPECT_FALSE(bodies->at(2).contains(QStringLiteral("strokeWidth")));
    EXPECT_FALSE(bodies->at(5).contains(QStringLiteral("attributedTextValueData")));
}

// With several damaged keys the archive is refused for the first in the order keys are
// written, whatever order the archive keeps them in.
// A new item's body set from a map and from a list of keys and values holds what a new model
// holds after the same setValuesForKeys, kinds included; a value that does not fit changes
// nothing at all.
TEST_F(ModelFixture, NewItemBodiesAreSetAsModelsSetThem)
{
    const QString name = QStringLiteral("name"), width = QStringLiteral("sizeWidth");
    const QString fill = QStringLiteral("isDrawingFill"), colour = QStringLiteral("fillColour");
    struct Case
    {
        const char* what;
        // The list does not own its elements. They live as long as the array of cases because the
        // cases are initialised directly with braces; a constructor taking such a list would leave
        // it pointing at elements already gone.
        std::initializer_list<std::pair<QString, QVariant>> values;
        bool fits;
    };
    // In the first case the kinds are wrong but convertible. In the second an invalid value
    // removes the default fill colour. In the last the name fits and sorts before the width, so
    // setting values one by one would already have changed the name when \"wide\" is refused.
    const Case cases[] = {
        {"coerced kinds", {{name, 12}, {width, QStringLiteral("40")}, {fill, 0}}, true},
        {"a removed key", {{colour, QVariant()}, {width, 7.5}}, true},
        {"a misfit after fitting values", {{name, QStringLiteral("Kept")}, {width, QStringLiteral("wide")}}, false},
    };
    auto kinds = [](const QVariantMap& properties) {
        QMap<QString, int> made;
        for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
            made.insert(it.key(), it->typeId());
        return made;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QVariantMap asMap;
        for (const auto& [key, value] : c.values)
            asMap.insert(key, value);
        auto model = newModel<QVLayoutItem>();
        QVError modelError;
        EXPECT_EQ(model->setValuesForKeys(asMap, &modelError), c.fits);
        QVariantMap expected = model->storedProperties();
        // The bodies compared with it carry no identifier, so the model's is left out.
        expected.remove(QStringLiteral("_id"));
        const QVariantMap initial = QVNewLayoutItems::initialProperties();
        // Both start from the same initial properties, one for each form of setValues, so neither
        // call sees the other's result.
        QVariantMap fromMap = initial, fromList = initial;
        QVError mapError, listError;
        EXPECT_EQ(QVNewLayoutItems::setValues(fromMap, asMap, &mapError), c.fits);
        EXPECT_EQ(QVNewLayoutItems::setValues(fromList, c.values, &listError), c.fits);
        // After a misfit both forms must give the same message and leave their map as it began.
        // There are no new values to compare, so the case ends here once the model's changes are
        // dropped.
        if (!c.fits) {
            EXPECT_FALSE(mapError.message().isEmpty());
            EXPECT_EQ(listError.message(), mapError.message());
            EXPECT_EQ(fromMap, initial);
            EXPECT_EQ(fromList, initial);
            model->discardChanges();
            continue;
        }
        EXPECT_EQ(fromMap, expected);
        EXPECT_EQ(kinds(fromMap), kinds(expected));
        EXPECT_EQ(fromList, fromMap);
        EXPECT_EQ(kinds(fromList), kinds(fromMap));
        model->discardChanges();
    }
}

// The map sorts \"buttonScript\" first and \"name\" third, and all three of its item keys have the
// wrong kind. The message must still speak of the name, which shows that the check follows the
// order of writing and not that of the map.
TEST_F(ModelFixture, ADamagedArchiveNamesItsFirstBadKey)
{
    const QVariantMap archive{{QStringLiteral("version"), 1},
                              {QStringLiteral("buttonScript"), 12},
                              {QStringLiteral("name"), 5},
                              {QStringLiteral("isVisible"), 1}};
    QVError error;
    EXPECT_FALSE(QVLayoutItem::fromArchive(archive, *factory, &error));
    EXPECT_EQ(error.code(), QVLayoutItem::DamagedArchive);
    EXPECT_TRUE(error.message().contains(QStringLiteral("\"name\" is not a text"))) << error.message().toStdString();
    QVError listError;
    EXPECT_FALSE(QVNewLayoutItems::fromArchivedDataList(
        {qv::PropertyList::toData(archive, qv::PropertyList::Format::Binary)}, &listError));
    // The reader that makes bodies has to refuse the same archive in the same words, so a paste
    // reports damage no differently from a decoded item.
    EXPECT_EQ(listError.message(), error.message());
    EXPECT_TRUE(factory->unsavedModels().isEmpty());
}

TEST(LayoutItemTextTest, PointAndSizeTexts)
{
    struct Case
    {
        const char* text;
        QPointF expected;
    };
    // One table serves points and sizes, since both have the same form. A missing second number
    // reads as 0, exponents are understood (2e2 is 200), and text without numbers gives zeros
    // instead of an error.
    const Case cases[] = {
        {"{10, 20}", {10, 20}},
        {"{-1.5, 2e2}", {-1.5, 200}},
        {"{612,792}", {612, 792}},
        {"{7}", {7, 0}},
        {"", {0, 0}},
        {"junk", {0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QVLayoutItem::pointFromString(QString::fromLatin1(c.text)), c.expected) << c.text;
        const QSizeF size = QVLayoutItem::sizeFromString(QString::fromLatin1(c.text));
        EXPECT_EQ(QPointF(size.width(), size.height()), c.expected) << c.text;
    }
    EXPECT_EQ(QVLayoutItem::stringFromSize({612, 792}), u"{612, 792}");
    EXPECT_EQ(QVLayoutItem::stringFromPoint({0.5, -3}), u"{0.5, -3}");
    // Neither number has a short decimal form, so writing too few digits would show on reading
    // back. QPointF compares with a small tolerance, so this does not demand identical bits.
    const QPointF awkward(double(10.1f), 1.0 / 3);
    EXPECT_EQ(QVLayoutItem::pointFromString(QVLayoutItem::stringFromPoint(awkward)), awkward);
}

// The style gathers in one read what the getters fetch key by key. The loop checks only that the
// two agree, whatever the stored values are; fixed numbers are checked after it.
TEST_F(ModelFixture, ValueStyleReadsWhatEachKeyReadsAlone)
{
    const QVariantMap everyKey = {
        {QStringLiteral("originX"), 10.1},
        {QStringLiteral("originY"), 20},
        {QStringLiteral("sizeWidth"), 30.5},
        {QStringLiteral("sizeHeight"), 40},
        {QStringLiteral("valueFontStyle"), QStringLiteral("Courier")},
        {QStringLiteral("valueFontSize"), 14},
        {QStringLiteral("valueAlignment"), QStringLiteral("right")},
        {QStringLiteral("valueColour"), QStringLiteral("0xffc03020")},
        {QStringLiteral("isDrawingFill"), true},
        {QStringLiteral("fillColour"), QStringLiteral("0xff3080c0")},
        {QStringLiteral("isDrawingStroke"), false},
        {QStringLiteral("strokeColour"), QStringLiteral("0xff102030")},
        {QStringLiteral("strokeWidth"), 2.5},
        {QStringLiteral("showFieldTitleAsPlaceholder"), true},
    };
    // These values go into the document directly, so no setter can convert or refuse them, and
    // both ways of reading must cope with them alike. The stroke colour is absent, which adds a
    // missing key to the wrong ones.
    const QVariantMap wrongKinds = {
        {QStringLiteral("originX"), QStringLiteral("12.5")},
        {QStringLiteral("originY"), true},
        {QStringLiteral("sizeWidth"), QStringLiteral("wide")},
        {QStringLiteral("sizeHeight"), QVariantList{1, 2}},
        {QStringLiteral("valueFontStyle"), 12},
        {QStringLiteral("valueFontSize"), QStringLiteral("big")},
        {QStringLiteral("valueAlignment"), false},
        {QStringLiteral("valueColour"), QVariant()},
        {QStringLiteral("isDrawingFill"), QStringLiteral("yes")},
        {QStringLiteral("fillColour"), 5},
        {QStringLiteral("isDrawingStroke"), 0},
        {QStringLiteral("strokeWidth"), QStringLiteral("3")},
        {QStringLiteral("showFieldTitleAsPlaceholder"), 1},
    };
    struct Case
    {
        const char* name;
        // Written as the stored document of a loaded item; none: a new item.
        std::optional<QVariantMap> stored;
        // May be empty, and is therefore tested before the call: calling an empty function object
        // throws.
        std::function<void(QVLayoutItem&)> change;
    };
    const Case cases[] = {
        {"new item", std::nullopt, {}},
        {"loaded without any key", QVariantMap(), {}},
        {"every key", everyKey, {}},
        {"keys of the wrong kind", wrongKinds, {}},
        {"unsaved changes over the stored keys", everyKey,
         [](QVLayoutItem& item) {
             // The unsaved values must win over the stored ones, including a colour that was taken
             // away and so must not come back from the document.
             item.setBounds(QRectF(1.3, 2, 3, 4));
             item.setValueFontSize(20);
             item.setValueForKey(QStringLiteral("valueColour"), QVariant());
             item.setIsDrawingFill(false);
             item.setStrokeColour(QStringLiteral("0xff405060"));
             item.setShowFieldTitleAsPlaceholder(false);
         }},
        {"a drawn stroke wider than the handles", everyKey,
         [](QVLayoutItem& item) {
             // The stored keys switch the stroke off, so it has to be switched on before its width
             // counts. Half of 13 is 6.5, more than the usual 4. In the next case half of 2.5 is
             // only 1.25, so 4 stays.
             item.setIsDrawingStroke(true);
             item.setStrokeWidth(13);
         }},
        {"a drawn stroke narrower than the handles", everyKey,
         [](QVLayoutItem& item) { item.setIsDrawingStroke(true); }},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<QVLayoutItem> item;
        if (c.stored) {
            // A separate identifier for each loaded case makes the factory load a new document
            // instead of handing back the item of an earlier one.
            const QString id = QStringLiteral("itm-%1").arg(++serial);
            QVariantMap properties = *c.stored;
            properties.insert(QStringLiteral("type"), QStringLiteral("QVLayoutItem"));
            ASSERT_TRUE(db->document(id)->putProperties(properties));
            item = factory->modelForDocumentID<QVLayoutItem>(id);
        } else {
            item = newModel<QVLayoutItem>();
        }
        ASSERT_TRUE(item);
        if (c.change)
            c.change(*item);
        const QVLayoutItem::ValueStyle style = item->valueStyle();
        EXPECT_EQ(style.bounds, item->bounds());
        EXPECT_EQ(style.valueFontStyle, item->valueFontStyle());
        EXPECT_EQ(style.valueFontSize, item->valueFontSize());
        EXPECT_EQ(style.valueAlignment, item->valueAlignment());
        EXPECT_EQ(style.valueColour, item->valueColour());
        EXPECT_EQ(style.isDrawingFill, item->isDrawingFill());
        EXPECT_EQ(style.fillColour, item->fillColour());
        EXPECT_EQ(style.isDrawingStroke, item->isDrawingStroke());
        EXPECT_EQ(style.strokeColour, item->strokeColour());
        EXPECT_EQ(style.strokeWidth, item->strokeWidth());
        EXPECT_EQ(style.showFieldTitleAsPlaceholder, item->showFieldTitleAsPlaceholder());
        // The drawing bounds come from the kept style; worked out here from each key alone.
        float outset = 4;
        if (item->isDrawingStroke())
            outset = std::max(float(item->strokeWidth()) * 0.5f, outset);
        const QRectF grown = item->bounds().adjusted(-outset, -outset, outset, outset);
        EXPECT_EQ(item->drawingBounds(),
                  QRectF(grown.topLeft(), grown.size() + QSizeF(8, 8)));
    }

    // Read as they were written, so the comparison above is not of empty values alone.
    ASSERT_TRUE(db->document(QStringLiteral("itm-every"))
                    ->putProperties([&] {
                        QVariantMap properties = everyKey;
                        properties.insert(QStringLiteral("type"), QStringLiteral("QVLayoutItem"));
                        return properties;
                    }()));
    const auto item = factory->modelForDocumentID<QVLayoutItem>(QStringLiteral("itm-every"));
    ASSERT_TRUE(item);
    const QVLayoutItem::ValueStyle style = item->valueStyle();
    EXPECT_EQ(style.bounds, QRectF(double(10.1f), 20, 30.5, 40));
    EXPECT_EQ(style.valueFontStyle, u"Courier");
    EXPECT_EQ(style.valueFontSize, 14);
    EXPECT_EQ(style.valueAlignment, u"right");
    EXPECT_TRUE(style.isDrawingFill);
    EXPECT_FALSE(style.isDrawingStroke);
    EXPECT_EQ(style.strokeColour, u"0xff102030");
    EXPECT_EQ(style.strokeWidth, 2.5);
    EXPECT_TRUE(style.showFieldTitleAsPlaceholder);
}

// The kept style takes a moved or resized item's new bounds part by part instead of being read
// again: after each change, once kept, it must still be what reading every key alone gives.
TEST_F(ModelFixture, KeptStyleFollowsEveryChangeOfTheBounds)
{
    struct Case
    {
        const char* name;
        std::function<void(QVLayoutItem&)> change;
    };
    const Case cases[] = {
        {"moved and resized to values single precision rounds",
         [](QVLayoutItem& item) { item.setBounds(QRectF(10.123456789, -3.3, 0.1, 1e7 / 3)); }},
        {"one part at a time",
         [](QVLayoutItem& item) {
             item.setXPosition(7.7);
             item.setHeight(2.2);
         }},
        {"a part set by name as text", [](QVLayoutItem& item) {
             item.setValueForKey(QStringLiteral("sizeWidth"), QStringLiteral("12.5"));
         }},
        {"a part taken away", [](QVLayoutItem& item) {
             // Once taken away the part reads as 0, so the kept bounds must move from y 20 to y 0.
             item.setValueForKey(QStringLiteral("originY"), QVariant());
         }},
        {"bounds and stroke together",
         [](QVLayoutItem& item) {
             // Both the bounds and the outset change in one call. A new item draws its stroke, so
             // a width of 20 gives an outset of 10: x becomes 3.25 - 10 = -6.75 and the height 9 +
             // 20 + 8 = 37.
             item.setValuesForKeys({{QStringLiteral("originX"), 3.25},
                                    {QStringLiteral("strokeWidth"), 20},
                                    {QStringLiteral("sizeHeight"), 9}});
         }},
        {"changes discarded",
         [](QVLayoutItem& item) {
             // Reading the drawing bounds between the change and the discard makes the item keep a
             // style with the new bounds, which the discard then has to replace.
             item.setBounds(QRectF(1, 2, 3, 4));
             (void)item.drawingBounds();
             item.discardChanges();
         }},
        {"a save rolled back with its transaction",
         [this](QVLayoutItem& item) {
             item.setBounds(QRectF(40.4, 50.5, 60.6, 70.7));
             (void)item.drawingBounds();
             // Returning false rolls the transaction back after the item has been saved inside it.
             // No particular bounds are expected afterwards, only that the kept style agrees with
             // the getters.
             db->inTransaction([&item] {
                 item.save();
                 return false;
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto item = newModel<QVLayoutItem>();
        // Saved bounds give the discard case something to go back to.
        item->setBounds(QRectF(10, 20, 100, 30));
        ASSERT_TRUE(item->save());
        (void)item->drawingBounds(); // kept from here on
        c.change(*item);
        // The bounds are read through their own getter and serve as the reference for both the
        // style and the drawing bounds.
        const QRectF bounds = item->bounds();
        EXPECT_EQ(item->valueStyle().bounds, bounds);
        float outset = 4;
        if (item->isDrawingStroke())
            outset = std::max(float(item->strokeWidth()) * 0.5f, outset);
        const QRectF grown = bounds.adjusted(-outset, -outset, outset, outset);
        EXPECT_EQ(item->drawingBounds(), QRectF(grown.topLeft(), grown.size() + QSizeF(8, 8)));
    }
}

TEST_F(ModelFixture, KeptFieldAndStyleAreReadAgainAfterEveryChange)
{
    auto form = newModel<QVForm>();
    auto first = addField(form, QStringLiteral("text"), QStringLiteral("First"));
    auto second = addField(form, QStringLiteral("number"), QStringLiteral("Second"));
    auto item = newModel<QVLayoutItem>();
    item->setField(first);
    item->setBounds(QRectF(10, 20, 100, 30));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // Each check reads the field and the style, so what is read next comes after they were
    // kept.
    const auto expectItem = [&](const char* when, const std::shared_ptr<QVField>& field,
                                const QRectF& bounds, double fontSize) {
        SCOPED_TRACE(when);
        EXPECT_EQ(item->field(), field);
        EXPECT_EQ(item->valueStyle().bounds, bounds);
        EXPECT_EQ(item->valueStyle().valueFontSize, fontSize);
        // The stroke keeps its default width of 1, so the outset is 4 and the far edges move by 4
        // + 8 = 12. The saved bounds 10, 20, 100, 30 give 6, 16, 116, 46.
        EXPECT_EQ(item->drawingBounds(), bounds.adjusted(-4, -4, 12, 12));
    };
    expectItem("saved", first, QRectF(10, 20, 100, 30), 12);

    item->setField(second);
    item->setBounds(QRectF(5, 6, 70, 80));
    item->setValueFontSize(18);
    expectItem("changed", second, QRectF(5, 6, 70, 80), 18);

    item->setField(nullptr);
    expectItem("its field taken away", nullptr, QRectF(5, 6, 70, 80), 18);

    // Returns to the saved state, which also leaves the item without unsaved values that could
    // hide the revision written next.
    item->discardChanges();
    expectItem("changes discarded", first, QRectF(10, 20, 100, 30), 12);

    QVariantMap elsewhere = stored(item->documentID());
    elsewhere.insert(QStringLiteral("field"), second->documentID());
    elsewhere.insert(QStringLiteral("originX"), 15);
    elsewhere.insert(QStringLiteral("valueFontSize"), 9);
    // The new properties name the revision they replace. They go to the document and not through
    // the item, which has to notice that its field, x and font size are no longer those it kept.
    elsewhere.insert(QStringLiteral("_rev"), db->document(item->documentID())->currentRevisionID());
    ASSERT_TRUE(db->document(item->documentID())->putProperties(elsewhere));
    expectItem("a revision written elsewhere", second, QRectF(15, 20, 100, 30), 9);

    // Only the field's document is deleted here. The item must stop giving the field it kept,
    // while its bounds and font size stay.
    ASSERT_TRUE(second->deleteDocument());
    expectItem("its field deleted", nullptr, QRectF(15, 20, 100, 30), 9);

    // A field not found yet is looked for again: it may be stored later.
    ASSERT_TRUE(db->document(QStringLiteral("itm-waiting"))
                    ->putProperties({{QStringLiteral("type"), QStringLiteral("QVLayoutItem")},
                                     {QStringLiteral("field"), QStringLiteral("fld-later")}}));
    const auto waiting = factory->modelForDocumentID<QVLayoutItem>(QStringLiteral("itm-waiting"));
    ASSERT_TRUE(waiting);
    // This first lookup comes before the field is stored and finds nothing. Were that result kept,
    // the lookup after the write below would still find nothing.
    EXPECT_FALSE(waiting->field());
    ASSERT_TRUE(db->document(QStringLiteral("fld-later"))
                    ->putProperties({{QStringLiteral("type"), QStringLiteral("QVField")},
                                     {QStringLiteral("fieldType"), QStringLiteral("text")}}));
    const auto later = waiting->field();
    ASSERT_TRUE(later);
    EXPECT_EQ(later->documentID(), u"fld-later");
}
