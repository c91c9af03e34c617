// A binary property list's top dictionary looked at where its values lie: the values of the
// written list come back, anything else gives nothing, and no damaged or cut copy of a list
// leads a look outside its data.

#include "foundation/PropertyList.h"
#include "foundation/PropertyListPeek.h"

#include <gtest/gtest.h>

using qv::PropertyList;
using qv::PropertyListPeek;

namespace {

// Error details are dropped here; a value that can't be written would show up as empty data and
// fail the checks that follow.
QByteArray binary(const QVariant& value)
{
    return PropertyList::toData(value, PropertyList::Format::Binary);
}

} // namespace

TEST(PropertyListPeek, FindsAsciiTextAndIntegersOfTheTopDictionaryAndNothingElse)
{
    // The lengths sit around changes in how the format stores a count: up to 14 fits in the marker
    // byte, 15 is the first to need a separate integer, 300 takes two bytes for it and 70000 four.
    for (const qsizetype length : {0, 5, 14, 15, 300, 70000}) {
        SCOPED_TRACE(length);
        const QString html = QString(u'h').repeated(length);
        const QByteArray data = binary(QVariantMap{{QStringLiteral("html"), html},
                                                   {QStringLiteral("version"), 1},
                                                   {QStringLiteral("big"), qlonglong(1) << 40},
                                                   {QStringLiteral("accented"), QStringLiteral("caf\u00e9")},
                                                   {QStringLiteral("list"), QVariantList{1, 2}}});
        const PropertyListPeek peek(data);
        const auto text = peek.asciiText(QLatin1StringView("html"));
        ASSERT_TRUE(text);
        EXPECT_EQ(QString(*text), html);
        // The text is a view into the buffer of data, not a copy, so data must outlive it. Its end
        // may equal the end of the buffer, hence LE and not LT.
        EXPECT_GE(text->data(), data.constData());
        EXPECT_LE(text->data() + text->size(), data.constData() + data.size());
        EXPECT_EQ(peek.integer(QLatin1StringView("version")), 1);
        EXPECT_EQ(peek.integer(QLatin1StringView("big")), qlonglong(1) << 40);
        EXPECT_FALSE(peek.asciiText(QLatin1StringView("accented"))) << "UTF-16 text is read whole";
        EXPECT_FALSE(peek.asciiText(QLatin1StringView("list")));
        EXPECT_FALSE(peek.integer(QLatin1StringView("html")));
        EXPECT_FALSE(peek.asciiText(QLatin1StringView("missing")));
    }
    EXPECT_FALSE(PropertyListPeek(PropertyList::toData(QVariantMap{{QStringLiteral("html"), QStringLiteral("x")}},
                                                       PropertyList::Format::Xml))
                     .asciiText(QLatin1StringView("html")));
    // An array holding the text "html" is no dictionary with that key, so the look must end at the
    // type of the top object.
    EXPECT_FALSE(PropertyListPeek(binary(QVariantList{QStringLiteral("html"), QStringLiteral("x")}))
                     .asciiText(QLatin1StringView("html")));
    EXPECT_FALSE(PropertyListPeek(QByteArray()).integer(QLatin1StringView("version")));
}

TEST(PropertyListPeek, ADamagedOrCutListIsNeverLookedAtOutsideItsData)
{
    const QByteArray data = binary(QVariantMap{{QStringLiteral("html"), QString(u'h').repeated(40)},
                                               {QStringLiteral("version"), 1}});
    // Having found nothing counts as inside: a damaged list may give no text or a wrong one, but
    // any view returned must lie within bytes.
    const auto inside = [](const QByteArray& bytes, const std::optional<QLatin1StringView>& text) {
        return !text || (text->data() >= bytes.constData() &&
                         text->data() + text->size() <= bytes.constData() + bytes.size());
    };
    for (qsizetype cut = 0; cut < data.size(); ++cut) {
        const QByteArray shorter = data.left(cut);
        const PropertyListPeek peek(shorter);
        EXPECT_TRUE(inside(shorter, peek.asciiText(QLatin1StringView("html")))) << cut;
        // The number itself isn't checked, since there is no view to test; the call only has to
        // return.
        peek.integer(QLatin1StringView("version"));
    }
    for (qsizetype at = 0; at < data.size(); ++at) {
        for (const char value : {'\x00', '\x0f', '\x5f', '\x7f', '\xd1', '\xff'}) {
            // Each round starts from the sound list, so just one byte is wrong at a time. Writing
            // through the index detaches the copy and leaves data as it was.
            QByteArray damaged = data;
            damaged[at] = value;
            const PropertyListPeek peek(damaged);
            EXPECT_TRUE(inside(damaged, peek.asciiText(QLatin1StringView("html")))) << at;
            peek.integer(QLatin1StringView("version"));
        }
    }
}
