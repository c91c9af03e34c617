/*
 * Checks how models and field proxies travel through the pasteboard: an object writes an archived
 * property list under its pasteboard type, the type becomes a MIME type, and reading reverses both
 * steps. QVPasteboardMimeData can also keep the original value beside the bytes, and a paste may
 * take it in place of reading when object, type and bytes still match. The tests compare each
 * written value with what reading returns, and check that foreign types, unsuitable values and
 * malformed archives give an empty result. In the kept-value tests the bytes are set before the
 * value is kept, since a value kept without bytes is not given back.
 */
#include "ModelFixture.h"

#include "model/QVCategory.h"
#include "model/QVFieldProxy.h"
#include "model/QVPasteboard.h"
#include "model/QVPasteboardTypes.h"

#include "foundation/PropertyList.h"

#include <QtCore/QDateTime>
#include <QtCore/QMimeData>

namespace {

// Forms and categories are database models and need the fixture's factory. The suites below work
// on plain values and do without a database.
class PasteboardTest : public ModelFixture
{
};

TEST_F(PasteboardTest, FormsAndCategoriesWriteTheirIdentifierUnderTheirOwnTypeOnly)
{
    const auto form = newModel<QVForm>();
    const auto category = newModel<QVCategory>();
    EXPECT_EQ(form->writableTypesForPasteboard(), QStringList{QVFormPasteboardType});
    EXPECT_EQ(QVForm::readableTypesForPasteboard(), QStringList{QVFormPasteboardType});
    EXPECT_EQ(category->writableTypesForPasteboard(), QStringList{QVCategoryPasteboardType});
    EXPECT_EQ(form->writingOptionsForType(QVFormPasteboardType), 0);
    EXPECT_EQ(QVCategory::readingOptionsForType(QVCategoryPasteboardType), 0);

    // The property list is an archive, so it has to be unarchived before its root can be compared.
    // The root is the identifier text alone, not the content of the form.
    const auto root = QVPasteboard::unarchivedRootObject(
        form->pasteboardPropertyListForType(QVFormPasteboardType));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->toString(), form->documentID());
    EXPECT_TRUE(root->toString().startsWith(QStringLiteral("frm-")));
    // Asking an object for a type it doesn't write gives empty data, not its identifier under the
    // wrong type.
    EXPECT_TRUE(form->pasteboardPropertyListForType(QVCategoryPasteboardType).isEmpty());
    EXPECT_TRUE(category->pasteboardPropertyListForType(QVFormPasteboardType).isEmpty());

    // On the desktop clipboard: one MIME type each, read back to the identifier.
    QMimeData mime;
    // The objects are passed as raw pointers, and the shared pointers above keep them alive during
    // the call. Each writes under its own type, and the types are listed in the order the objects
    // were given.
    QVPasteboard::writeObjects(mime, {form.get(), category.get()});
    EXPECT_TRUE(
        mime.hasFormat(QStringLiteral("application/x-com.quorvel.mac.form-pasteboard.data")));
    EXPECT_EQ(QVPasteboard::types(mime),
              (QStringList{QVFormPasteboardType, QVCategoryPasteboardType}));
    EXPECT_EQ(QVPasteboard::identifierForType(mime, QVFormPasteboardType), form->documentID());
    EXPECT_EQ(QVPasteboard::identifierForType(mime, QVCategoryPasteboardType),
              category->documentID());
    // A type that was not written reads as an empty identifier, so a caller can ask without
    // checking for the type first.
    EXPECT_EQ(QVPasteboard::identifierForType(
                  mime, QStringLiteral("com.quorvel.mac.search-pasteboard.data")),
              QString());

    const QVariantList items{QStringLiteral("a"), qlonglong(2)};
    EXPECT_EQ(QVForm::itemsWithPasteboardData(QVForm::pasteboardDataWithItems(items)), items);
    // Bytes that are not an archive give no list, which differs from an archive holding an empty
    // list.
    EXPECT_FALSE(QVCategory::itemsWithPasteboardData(QByteArray("junk")));
}

TEST(PasteboardTypesTest, TypesTravelAsMimeTypes)
{
    for (const QString& type : {QVFormPasteboardType, QVCategoryPasteboardType,
                                QVFieldProxyPasteboardType, QVLayoutDisplayViewPasteboardType}) {
        // The general rule puts a fixed prefix before the pasteboard type, and removing it gives
        // the type back.
        const QString mimeType = QVPasteboard::mimeTypeForPasteboardType(type);
        EXPECT_EQ(mimeType, QStringLiteral("application/x-") + type);
        EXPECT_EQ(QVPasteboard::pasteboardTypeForMimeType(mimeType), type);
    }
    // The form item type is an exception to the prefix rule: it maps to the generic binary MIME
    // type. A MIME type that has neither the prefix nor a special case, such as text/plain, maps
    // to an empty type.
    EXPECT_EQ(QVPasteboard::mimeTypeForPasteboardType(QVFormItemPasteboardType),
              QStringLiteral("application/octet-stream"));
    EXPECT_EQ(QVPasteboard::pasteboardTypeForMimeType(QStringLiteral("application/octet-stream")),
              QStringLiteral("public.data"));
    EXPECT_EQ(QVPasteboard::pasteboardTypeForMimeType(QStringLiteral("text/plain")), QString());
}

// A copy keeps, beside its bytes, the values they were made from; a paste takes those in place
// of reading the bytes, so they must be exactly what reading gives, type for type.
TEST(PasteboardKeptValuesTest, KeptValuesAreWhatReadingTheBytesGives)
{
    // The nested map mixes types that an archive may widen or replace, such as float, short,
    // unsigned int and string list, at several depths. The conversion must therefore reach inside
    // maps and lists, not just the outermost value.
    const QVariantMap nested{{"colour", QStringLiteral("#FF8000")},
                             {"font", QStringLiteral("Helvetica Neue")},
                             {"size", 12.5f},
                             {"count", QVariant::fromValue(short(3))},
                             {"words", QStringList{QStringLiteral("a"), QStringLiteral("b")}},
                             {"deeper", QVariantList{QVariantMap{{"n", 7u}}, QVariantList{true, -0.0}}}};
    // These cover number widths, binary data and empty containers. The byte array is given its
    // length because it starts with a zero byte, and without the length it would come out empty.
    // The shift by 40 needs more than 32 bits.
    const QList<QVariant> values{
        true,
        int(-7),
        uint(7),
        qlonglong(1) << 40,
        qulonglong(5),
        3.25,
        1.0f / 3.0f,
        QStringLiteral("text é ✓"),
        QByteArray("\x00\x01bytes", 7),
        QStringList{QStringLiteral("x")},
        QVariantList{},
        QVariantMap{},
        nested,
        QVariantList{nested, int(1), QByteArray()},
    };
    for (const QVariant& value : values) {
        const QByteArray bytes = QVPasteboard::archivedDataWithRootObject(value);
        ASSERT_FALSE(bytes.isEmpty()) << value.metaType().name();
        const auto read = QVPasteboard::unarchivedRootObject(bytes);
        ASSERT_TRUE(read);
        const auto asRead = QVPasteboard::valueAsRead(value);
        ASSERT_TRUE(asRead) << value.metaType().name();
        // Plain equality of QVariant lets an int 1 equal a qlonglong 1, which would hide a change
        // of type. The comparison helper reports the first difference as text, so an empty text is
        // the wanted result.
        EXPECT_EQ(qvtest::firstDifference(*asRead, *read), QString()) << value.metaType().name();

        QVPasteboardMimeData mime;
        mime.setData(QStringLiteral("application/x-test"), bytes);
        // The value is kept after its bytes are set, because it is tied to the bytes present at
        // that moment. The original value goes in, and what comes out must already have the types
        // that reading would give.
        mime.keepValue(QStringLiteral("application/x-test"), value);
        const auto kept = QVPasteboardMimeData::keptValue(mime, QStringLiteral("application/x-test"));
        ASSERT_TRUE(kept) << value.metaType().name();
        EXPECT_EQ(qvtest::firstDifference(*kept, *read), QString()) << value.metaType().name();
    }

    // Values whose reading their type does not tell are not kept: a date comes back in
    // universal time, and inside a list it spoils the whole. Unsigned integers past the signed
    // range cannot be written at all.
    const QDateTime local = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9, 123), Qt::LocalTime);
    // The shifted number is 9223372036854775808, one more than the largest signed 64-bit integer.
    // The last entry is an invalid QVariant, which has no value to keep.
    for (const QVariant& value : {QVariant(local), QVariant(QVariantList{1, local}),
                                  QVariant(qulonglong(1) << 63), QVariant()}) {
        EXPECT_FALSE(QVPasteboard::valueAsRead(value)) << value.metaType().name();
        QVPasteboardMimeData mime;
        // The bytes are there so that the missing kept value is due to the kind of value, not to
        // absent data.
        mime.setData(QStringLiteral("application/x-test"), QByteArray("bytes"));
        mime.keepValue(QStringLiteral("application/x-test"), value);
        EXPECT_FALSE(QVPasteboardMimeData::keptValue(mime, QStringLiteral("application/x-test")));
    }
}

TEST(PasteboardKeptValuesTest, OnlyTheSameObjectWithTheSameBytesGivesItsKeptValue)
{
    const QString type = QStringLiteral("application/x-test");
    const QVariant value = QVariantList{qlonglong(1), QStringLiteral("two")};
    QVPasteboardMimeData mime;
    mime.setData(type, QVPasteboard::archivedDataWithRootObject(value));
    mime.keepValue(type, value);
    ASSERT_TRUE(QVPasteboardMimeData::keptValue(mime, type));
    // A kept value belongs to one MIME type, so asking for another gives nothing even on the same
    // object.
    EXPECT_FALSE(QVPasteboardMimeData::keptValue(mime, QStringLiteral("application/x-other")));

    // The same bytes in another object (data of another process) are read, not taken.
    QMimeData plain;
    plain.setData(type, mime.data(type));
    EXPECT_FALSE(QVPasteboardMimeData::keptValue(plain, type));

    // Bytes set again since the value was kept no longer match it.
    mime.setData(type, QVPasteboard::archivedDataWithRootObject(QVariantList{qlonglong(9)}));
    // The object and type are unchanged, but the bytes now archive a list holding 9. Returning the
    // old list of 1 and "two" would paste something other than the current data.
    EXPECT_FALSE(QVPasteboardMimeData::keptValue(mime, type));
    // Nor does a value kept with no bytes set.
    QVPasteboardMimeData empty;
    empty.keepValue(type, value);
    EXPECT_FALSE(QVPasteboardMimeData::keptValue(empty, type));
}

TEST(FieldProxyTest, RoundTripsWithAndWithoutAnAggregate)
{
    // The three proxies drop one argument at a time: field, link and aggregate, then field and
    // link, then the field alone. Parts left out must still be absent after reading.
    for (const QVFieldProxy& proxy :
         {QVFieldProxy(QStringLiteral("fld-a"), QStringLiteral("fld-link"),
                       QStringLiteral("total")),
          QVFieldProxy(QStringLiteral("fld-a"), QStringLiteral("fld-link")),
          QVFieldProxy(QStringLiteral("fld-a"))}) {
        QMimeData mime;
        QVPasteboard::writeObjects(mime, {&proxy});
        ASSERT_TRUE(QVPasteboard::hasType(mime, QVFieldProxyPasteboardType));
        const auto read =
            QVFieldProxy::fromArchivedData(QVPasteboard::data(mime, QVFieldProxyPasteboardType));
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, proxy);
        // QString treats a null and an empty text as equal, so whether an aggregate is absent is
        // compared separately from the proxies themselves.
        EXPECT_EQ(read->calculationType().isNull(), proxy.calculationType().isNull());
    }
    EXPECT_EQ(QVFieldProxy::readingOptionsForType(QVFieldProxyPasteboardType), 4);
    EXPECT_TRUE(QVFieldProxy().pasteboardPropertyListForType(QVFormPasteboardType).isEmpty());
}

// An archive from anywhere is read with care: a number where a text belongs, a newer version,
// another shape or damaged bytes give no proxy, never a crash.
TEST(FieldProxyTest, ArchivesOfAnotherKindOrANewerVersionGiveNone)
{
    // This writes the property list directly instead of through the pasteboard's archiver, so a
    // test can choose the version and root freely or leave one out.
    const auto archive = [](const QVariant& value) {
        return qv::PropertyList::toData(value, qv::PropertyList::Format::Binary);
    };
    // The identifier here is a proper text, so in the rows using this map the version is what gets
    // the archive refused.
    const QVariantMap proxy{{QStringLiteral("documentID"), QStringLiteral("fld-a")}};
    const struct
    {
        // Each row spoils one layer: a value inside the root, the version, the shape of the root,
        // or the bytes themselves. The damaged row starts with the binary property list signature
        // and then breaks off, so checking the signature alone would not reject it.
        const char* what;
        QByteArray data;
    } cases[] = {
        {"number for a text",
         archive(QVariantMap{{"version", 1}, {"root", QVariantMap{{"documentID", 7}}}})},
        {"newer version", archive(QVariantMap{{"version", 2}, {"root", proxy}})},
        {"no version", archive(QVariantMap{{"root", proxy}})},
        {"root not a dictionary", archive(QVariantMap{{"version", 1}, {"root", "fld-a"}})},
        {"damaged bytes", QByteArray("bplist00\x01\x02", 10)},
        {"empty", QByteArray()},
    };
    for (const auto& c : cases) {
        // A new error for each row ensures that the check below sees what this call set, not
        // something left by an earlier row.
        QVError error;
        EXPECT_FALSE(QVFieldProxy::fromArchivedData(c.data, &error)) << c.what;
        EXPECT_TRUE(error.isSet()) << c.what;
    }
    QVError error;
    EXPECT_FALSE(QVFieldProxy::fromArchivedData(
        archive(QVariantMap{{"version", 2}, {"root", proxy}}), &error));
    // A newer version has its own error code, so a caller can tell it from damaged data.
    EXPECT_EQ(error.code(), QVPasteboard::NewerArchive);
}

} // namespace
