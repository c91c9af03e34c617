/*
 * Checks the reader of keyed archives and the import of form templates stored in that format.
 * KeyedArchiveWriter makes the input, either from a value or object by object, and
 * LegacyKeyedArchive turns the bytes back into values or styled text, or gives nothing and sets an
 * error. The later tests go one step further: QVRecordSerializer builds a form in a second
 * database from such bytes. They also check that a refused template leaves no documents and no
 * unsaved models there.
 */
#include "support/LegacyBackupBuilder.h"

#include "formats/QVRecordSerializer.h"
#include "model/QVPasteboard.h"
#include "utilities/LegacyKeyedArchive.h"

#include "../../QVCoreMac/model/DesignFixture.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>

#include <gtest/gtest.h>

#include <random>

namespace {

using legacytest::KeyedArchiveWriter;
using qv::LegacyKeyedArchive;

TEST(KeyedArchiveTest, ClassesDecodeToTheirValues)
{
    const QDateTime date(QDate(2014, 6, 1), QTime(12, 30, 0), Qt::UTC);
    struct Case
    {
        const char* name;
        QVariant value;
    };
    // The data case gives its length explicitly, because its first byte is zero and would
    // otherwise end the literal at length 0. The array and dictionary cases nest other values, so
    // references between objects are followed more than one level down.
    const QList<Case> cases = {
        {"string", QStringLiteral("héllo")},
        {"integer", QVariant::fromValue<qlonglong>(42)},
        {"real", 2.5},
        {"boolean", true},
        {"date", date},
        {"data", QByteArray("\x00\x01\x02", 3)},
        {"array", QVariantList{QStringLiteral("a"), QVariant::fromValue<qlonglong>(1)}},
        {"dictionary",
         QVariantMap{{QStringLiteral("k"), QVariantList{QStringLiteral("v"), date}},
                     {QStringLiteral("n"), QVariantMap{{QStringLiteral("deep"), 1.5}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = KeyedArchiveWriter::archive(c.value);
        ASSERT_TRUE(LegacyKeyedArchive::looksLikeKeyedArchive(bytes));
        const auto decoded = LegacyKeyedArchive::decodeRootObject(bytes);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, c.value);
    }
}

TEST(KeyedArchiveTest, StyledTextKeepsEveryRunAndAllOfTheText)
{
    qv::LegacyAttributedString styled;
    styled.text = QStringLiteral("Red bold, plain, blue ünderlined");
    // Each run is start, length, font, size, colour and underline, and the runs meet without gaps:
    // 0+8 = 8, 8+9 = 17 and 17+15 = 32, the length of the text. Lengths count QString characters,
    // so "ü" is one. The middle run sets no attributes but must still come back as a run of its
    // own.
    styled.runs = {{0, 8, QStringLiteral("Helvetica-Bold"), 18, QColor(255, 0, 0), false},
                   {8, 9, QString(), 0, QColor(), false},
                   {17, 15, QStringLiteral("Courier"), 11, QColor(0, 0, 255), true}};
    const auto decoded = LegacyKeyedArchive::decodeAttributedString(
        KeyedArchiveWriter::archive(QVariant::fromValue(styled)));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->text, styled.text);
    ASSERT_EQ(decoded->runs.size(), 3);
    EXPECT_EQ(decoded->runs[0].fontName, QStringLiteral("Helvetica-Bold"));
    EXPECT_DOUBLE_EQ(decoded->runs[0].pointSize, 18);
    EXPECT_EQ(decoded->runs[0].colour, QColor(255, 0, 0));
    EXPECT_EQ(decoded->runs[2].start, 17);
    EXPECT_TRUE(decoded->runs[2].underline);
    EXPECT_EQ(decoded->runs[2].colour, QColor(0, 0, 255));

    const auto document = decoded->toTextDocument();
    EXPECT_EQ(document->toPlainText(), styled.text);
    int underlined = 0;
    // The text has no line break, so the document has a single block, and walking the fragments of
    // the first one covers the whole text.
    for (QTextBlock::iterator it = document->begin().begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.charFormat().fontUnderline()) {
            ++underlined;
            EXPECT_EQ(fragment.text(), QStringLiteral("blue ünderlined"));
            EXPECT_EQ(fragment.charFormat().foreground().color(), QColor(0, 0, 255));
            EXPECT_DOUBLE_EQ(fragment.charFormat().fontPointSize(), 11);
        }
    }
    // The checks in the loop run only for an underlined fragment. Without this count the test
    // would pass even if the underline were lost.
    EXPECT_EQ(underlined, 1);

    // Runs longer than the text are cut at its end; the text is never lost.
    styled.runs = {{0, 1000, QStringLiteral("Courier"), 12, QColor(), false}};
    const auto clipped = LegacyKeyedArchive::decodeAttributedString(
        KeyedArchiveWriter::archive(QVariant::fromValue(styled)));
    ASSERT_TRUE(clipped);
    EXPECT_EQ(clipped->toTextDocument()->toPlainText(), styled.text);
}

TEST(KeyedArchiveTest, HostileArchivesGiveNothing)
{
    struct Case
    {
        const char* name;
        std::function<QByteArray()> make;
    };
    const QList<Case> cases = {
        {"a cycle of references",
         [] {
             KeyedArchiveWriter writer;
             // reserve() hands out a reference before the object has any content. A cycle needs
             // that: b is built to point at a, and a is then filled in to point at b.
             const quint64 a = writer.reserve();
             const quint64 b = writer.addArrayOfUids({a});
             writer.setArrayOfUids(a, {b});
             return writer.finish(a);
         }},
        {"an object holding itself",
         [] {
             KeyedArchiveWriter writer;
             const quint64 a = writer.reserve();
             writer.setArrayOfUids(a, {a});
             return writer.finish(a);
         }},
        {"a reference out of range",
         [] {
             KeyedArchiveWriter writer;
             // The archive holds far fewer than 999 objects, so the reference inside the array
             // leads nowhere. The next case does the same with the root itself.
             return writer.finish(writer.addArrayOfUids({999}));
         }},
        {"a root out of range", [] { return KeyedArchiveWriter().finish(77); }},
        {"nesting thousands deep",
         [] {
             KeyedArchiveWriter writer;
             // Starting from one string, each round wraps the last object in another array, giving
             // 3,000 levels. There is no cycle here, so detecting repeated objects is not enough;
             // the depth itself has to be limited.
             quint64 inner = writer.add(QStringLiteral("bottom"));
             for (int i = 0; i < 3000; ++i)
                 inner = writer.addArrayOfUids({inner});
             return writer.finish(inner);
         }},
        {"a truncated archive",
         [] {
             const QByteArray whole =
                 KeyedArchiveWriter::archive(QVariantMap{{QStringLiteral("a"), 1.0}});
             return whole.left(whole.size() - 20);
         }},
        {"not an archive", [] { return QByteArray("plain text, $archiver $objects"); }},
    };
    // Both entry points must refuse each case. The last one contains words found in real archives,
    // which shows that finding those words is not enough. make() builds the bytes afresh for each
    // call.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QVError error;
        EXPECT_FALSE(LegacyKeyedArchive::decodeRootObject(c.make(), &error));
        EXPECT_TRUE(error.isSet());
        EXPECT_FALSE(LegacyKeyedArchive::decodeAttributedString(c.make()));
    }
}

// Random damage to a valid archive: whatever comes out, nothing crashes or hangs. Meant to run
// under the sanitizer build too.
TEST(KeyedArchiveTest, RandomlyDamagedArchivesNeverCrash)
{
    qv::LegacyAttributedString styled;
    styled.text = QStringLiteral("Fuzz me");
    styled.runs = {{0, 4, QStringLiteral("Courier"), 12, QColor(Qt::green), true}};
    // The seed mixes styled text, a list, a number, a string and a date, so the damage can hit the
    // readers of several classes.
    const QByteArray seed = KeyedArchiveWriter::archive(QVariantMap{
        {QStringLiteral("text"), QVariant::fromValue(styled)},
        {QStringLiteral("list"),
         QVariantList{1.5, QStringLiteral("x"), QDateTime::fromSecsSinceEpoch(0, Qt::UTC)}}});
    // A fixed seed gives the same sequence on each run, so a round that fails can be repeated.
    std::mt19937 random(20140601);
    int decoded = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray bytes = seed;
        // This gives 1 to 4 overwritten bytes. A new value can equal the old one, and the same
        // place can be hit twice, so some rounds change less than that.
        const int flips = 1 + int(random() % 4);
        for (int i = 0; i < flips; ++i)
            bytes[qsizetype(random() % quint32(bytes.size()))] = char(random() % 256);
        // Rounds 0, 7, 14 and so on are also cut, to a length from 0 up to one byte less than the
        // whole, so empty input can occur too.
        if (round % 7 == 0)
            bytes.truncate(qsizetype(random() % quint32(bytes.size())));
        // Decoding successfully is no failure here, since damage may fall where the result stays
        // readable. The count is only reported, not checked.
        if (LegacyKeyedArchive::decodeRootObject(bytes))
            ++decoded;
    }
    SUCCEED() << decoded << " of 3000 damaged archives still decoded";
}

// Adds a second database to the design fixture, so a template made from a form in the first is
// imported somewhere else. The model classes are registered with the second database's factory
// before any import. A failed assertion in SetUp() keeps the test body from running.
class KeyedArchiveTemplateTest : public DesignFixture
{
protected:
    void SetUp() override
    {
        DesignFixture::SetUp();
        QVError error;
        second = manager->databaseNamed(QStringLiteral("db-0123456789abcdef0123456789abcdef"), {},
                                        &error);
        ASSERT_TRUE(second) << error.description().toStdString();
        registerModelClasses(*docstore::ModelFactory::forDatabase(second));
    }

    std::shared_ptr<docstore::Database> second;
};

// A template the previous version wrote (the same tree, as a keyed archive) imports like ours:
// the form and the form its link field leads to.
TEST_F(KeyedArchiveTemplateTest, AKeyedArchiveTemplateOfTwoLinkedFormsImports)
{
    QVError error;
    const QByteArray ours = QVRecordSerializer::formToData(books, &error);
    ASSERT_FALSE(ours.isEmpty()) << error.description().toStdString();
    const auto tree = QVPasteboard::unarchivedRootObject(ours);
    ASSERT_TRUE(tree);
    // The tree is unpacked from our own format and written again as a keyed archive. The content
    // is therefore the same, and a difference in the result can come only from reading the other
    // format.
    const QByteArray keyed = KeyedArchiveWriter::archive(*tree);
    ASSERT_TRUE(LegacyKeyedArchive::looksLikeKeyedArchive(keyed));

    const auto form = QVRecordSerializer::createFormFromData(keyed, second, &error);
    ASSERT_TRUE(form) << error.description().toStdString();
    EXPECT_EQ(form->name(), QStringLiteral("Books"));
    QStringList names;
    std::shared_ptr<QVField> linkField;
    for (const auto& field : form->fields()) {
        names << field->name();
        if (field->name() == u"Author")
            linkField = field;
    }
    EXPECT_TRUE(names.contains(QStringLiteral("Title")));
    ASSERT_TRUE(linkField);
    const auto linked = linkField->linkToForm();
    // The import was given the Books form alone. That its link field leads to Authors shows the
    // linked form travelled in the same template and was connected again.
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->name(), QStringLiteral("Authors"));

    // Damaged keyed bytes are refused with an error and save nothing.
    QVError damagedError;
    qvtest::ExpectWarning refused(QStringLiteral("Couldn't load"));
    EXPECT_FALSE(QVRecordSerializer::createFormFromData(keyed.left(keyed.size() / 2), second,
                                                        &damagedError));
    EXPECT_TRUE(damagedError.isSet());
}

} // namespace

namespace {

// A template whose saved searches have no key of their own and share one another: each
// folder lists the folder below twice, so `levels` folders stand for 2^levels searches.
// `padding` bytes of objects nothing refers to make the file larger without adding to it.
QByteArray sharedSearchesTemplate(int levels, qsizetype padding = 0)
{
    KeyedArchiveWriter archive;
    // Each object is reckoned at 40 bytes, so a padding of 102,400 adds 2,560 strings. Every
    // string carries its number and so differs from the others, and the callers check that the
    // file really reached the size they asked for.
    for (qsizetype i = 0; i * 40 < padding; ++i)
        archive.add(QStringLiteral("padding %1 ").arg(i).leftJustified(32, u'.'));
    const QStringList searchClass{QStringLiteral("QVSearchEntity"), QStringLiteral("NSObject")};
    quint64 search = archive.addObject(searchClass, {{"name", "Leaf"}, {"isFolder", false}}, {});
    // Each level adds one folder but doubles the places below it. With 2 levels there are 3 search
    // objects standing in 1+2+4 = 7 places; with 13 there are 14 objects in 16,383 places. With 0
    // levels only the leaf is left and nothing is shared.
    for (int i = 0; i < levels; ++i) {
        const quint64 pair = archive.addArrayOfUids({search, search});
        search = archive.addObject(searchClass, {{"name", "Folder"}, {"isFolder", true}},
                                   {{"searches", pair}});
    }
    const quint64 searches = archive.addArrayOfUids({search});
    const quint64 form = archive.addObject({QStringLiteral("QVFormEntity"), QStringLiteral("NSObject")},
                                           {{"primaryKey", "F1"}, {"name", "Shared"}},
                                           {{"searches", searches}});
    return archive.finish(archive.addObject({QStringLiteral("QVTemplate"), QStringLiteral("NSObject")},
                                            {}, {{"Form", form}}));
}

} // namespace

// Shared objects are read once, but the form reader makes a stored search per place it meets
// one: a kilobyte of shared folders stood for 16,383 searches and froze the window. Such a
// template is refused as damaged, with that reason, and leaves nothing behind.
TEST_F(KeyedArchiveTemplateTest, ATemplateWhoseSearchesShareOneAnotherIsRefusedAsDamaged)
{
    const QByteArray bomb = sharedSearchesTemplate(13);
    // The size is checked first, to make sure that the refusal is for what the template expands to
    // and not for a large file.
    ASSERT_LT(bomb.size(), 2000);
    const auto before = second->allDocuments().size();
    QVError error;
    qvtest::ExpectWarning refused(QStringLiteral("Couldn't load"));
    EXPECT_FALSE(QVRecordSerializer::createFormFromData(bomb, second, &error));
    // The code is the general one for data without a form, so the reason shows only in the
    // message. That is why the message must mention damage and differ from the plain one.
    EXPECT_EQ(error.code(), QVRecordSerializer::NoForm);
    EXPECT_TRUE(error.message().contains(QStringLiteral("damaged"))) << error.message().toStdString();
    EXPECT_NE(error.message(), QStringLiteral("The data holds no form template."));
    EXPECT_EQ(second->allDocuments().size(), before);
    EXPECT_TRUE(docstore::ModelFactory::forDatabase(second)->unsavedModels().isEmpty());

    // Padding does not buy a larger expansion: a 102 KB, a 402 KB and a 1.5 MB file of the same
    // searches are refused alike.
    for (const qsizetype padding : {qsizetype(100) << 10, qsizetype(400) << 10, qsizetype(1536) << 10}) {
        // The sizes asked for are 102,400, 409,600 and 1,572,864 bytes. A limit that grew with the
        // file, say one search for each 40 bytes, would allow 39,321 searches in the last and let
        // the 16,383 through.
        const QByteArray padded = sharedSearchesTemplate(13, padding);
        SCOPED_TRACE(padded.size());
        ASSERT_GE(padded.size(), padding);
        QVError paddedError;
        EXPECT_FALSE(QVRecordSerializer::createFormFromData(padded, second, &paddedError));
        EXPECT_TRUE(paddedError.message().contains(QStringLiteral("damaged")))
            << paddedError.message().toStdString();
        EXPECT_EQ(second->allDocuments().size(), before);
        EXPECT_TRUE(docstore::ModelFactory::forDatabase(second)->unsavedModels().isEmpty());
    }

    // A search is made once for each place it stands: one shared by two folders is damage
    // however few levels there are, and a template without sharing imports, padded or not.
    QVError smallError;
    // One level is the smallest sharing there is: a folder that lists the same leaf twice, 3
    // places in all. A limit on the number of searches alone would let it pass.
    EXPECT_FALSE(QVRecordSerializer::createFormFromData(sharedSearchesTemplate(1), second, &smallError));
    EXPECT_TRUE(smallError.message().contains(QStringLiteral("damaged")));
    const auto unshared = QVRecordSerializer::createFormFromData(sharedSearchesTemplate(0, 400 << 10), second,
                                                                 &smallError);
    ASSERT_TRUE(unshared) << smallError.description().toStdString();
    EXPECT_EQ(unshared->name(), QStringLiteral("Shared"));
}
