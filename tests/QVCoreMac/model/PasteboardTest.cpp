#include "ModelFixture.h"

#include "model/QVCategory.h"
#include "model/QVFieldProxy.h"
#include "model/QVPasteboard.h"
#include "model/QVPasteboardTypes.h"

#include "foundation/PropertyList.h"

#include <QtCore/QMimeData>

namespace {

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

    const auto root = QVPasteboard::unarchivedRootObject(
        form->pasteboardPropertyListForType(QVFormPasteboardType));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->toString(), form->documentID());
    EXPECT_TRUE(root->toString().startsWith(QStringLiteral("frm-")));
    EXPECT_TRUE(form->pasteboardPropertyListForType(QVCategoryPasteboardType).isEmpty());
    EXPECT_TRUE(category->pasteboardPropertyListForType(QVFormPasteboardType).isEmpty());

    // On the desktop clipboard: one MIME type each, read back to the identifier.
    QMimeData mime;
    QVPasteboard::writeObjects(mime, {form.get(), category.get()});
    EXPECT_TRUE(
        mime.hasFormat(QStringLiteral("application/x-com.quorvel.mac.form-pasteboard.data")));
    EXPECT_EQ(QVPasteboard::types(mime),
              (QStringList{QVFormPasteboardType, QVCategoryPasteboardType}));
    EXPECT_EQ(QVPasteboard::identifierForType(mime, QVFormPasteboardType), form->documentID());
    EXPECT_EQ(QVPasteboard::identifierForType(mime, QVCategoryPasteboardType),
              category->documentID());
    EXPECT_EQ(QVPasteboard::identifierForType(
                  mime, QStringLiteral("com.quorvel.mac.search-pasteboard.data")),
              QString());

    const QVariantList items{QStringLiteral("a"), qlonglong(2)};
    EXPECT_EQ(QVForm::itemsWithPasteboardData(QVForm::pasteboardDataWithItems(items)), items);
    EXPECT_FALSE(QVCategory::itemsWithPasteboardData(QByteArray("junk")));
}

TEST(PasteboardTypesTest, TypesTravelAsMimeTypes)
{
    for (const QString& type : {QVFormPasteboardType, QVCategoryPasteboardType,
                                QVFieldProxyPasteboardType, QVLayoutDisplayViewPasteboardType}) {
        const QString mimeType = QVPasteboard::mimeTypeForPasteboardType(type);
        EXPECT_EQ(mimeType, QStringLiteral("application/x-") + type);
        EXPECT_EQ(QVPasteboard::pasteboardTypeForMimeType(mimeType), type);
    }
    EXPECT_EQ(QVPasteboard::mimeTypeForPasteboardType(QVFormItemPasteboardType),
              QStringLiteral("application/octet-stream"));
    EXPECT_EQ(QVPasteboard::pasteboardTypeForMimeType(QStringLiteral("application/octet-stream")),
              QStringLiteral("public.data"));
    EXPECT_EQ(QVPasteboard::pasteboardTypeForMimeType(QStringLiteral("text/plain")), QString());
}

TEST(FieldProxyTest, RoundTripsWithAndWithoutAnAggregate)
{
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
        EXPECT_EQ(read->calculationType().isNull(), proxy.calculationType().isNull());
    }
    EXPECT_EQ(QVFieldProxy::readingOptionsForType(QVFieldProxyPasteboardType), 4);
    EXPECT_TRUE(QVFieldProxy().pasteboardPropertyListForType(QVFormPasteboardType).isEmpty());
}

// An archive from anywhere is read with care: a number where a text belongs, a newer version,
// another shape or damaged bytes give no proxy, never a crash.
TEST(FieldProxyTest, ArchivesOfAnotherKindOrANewerVersionGiveNone)
{
    const auto archive = [](const QVariant& value) {
        return qv::PropertyList::toData(value, qv::PropertyList::Format::Binary);
    };
    const QVariantMap proxy{{QStringLiteral("documentID"), QStringLiteral("fld-a")}};
    const struct
    {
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
        QVError error;
        EXPECT_FALSE(QVFieldProxy::fromArchivedData(c.data, &error)) << c.what;
        EXPECT_TRUE(error.isSet()) << c.what;
    }
    QVError error;
    EXPECT_FALSE(QVFieldProxy::fromArchivedData(
        archive(QVariantMap{{"version", 2}, {"root", proxy}}), &error));
    EXPECT_EQ(error.code(), QVPasteboard::NewerArchive);
}

} // namespace
