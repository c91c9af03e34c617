/*
 * Checks that two ways of ordering JSON-like values agree: comparing two QVariants directly, and
 * comparing the bytes of their encoded keys. One ascending table drives each pair of its values
 * through both forms. The other tests cover values that differ in spelling yet are equal, an
 * encoded key used as the upper end of a range, and the cutting of encoded keys into group
 * prefixes.
 */
#include "docstore/Collation.h"
#include "docstore/CanonicalJSON.h"

#include <gtest/gtest.h>

#include <limits>

using docstore::Collation;

namespace {

// Holds a real null pointer value, so the variant is valid, unlike a default-constructed QVariant;
// the equality test expects the two to collate alike.
QVariant null()
{
    return QVariant::fromValue(nullptr);
}

QVariantMap object(std::initializer_list<std::pair<QString, QVariant>> members)
{
    QVariantMap m;
    for (const auto& [k, v] : members)
        m.insert(k, v);
    return m;
}

std::string show(const QVariant& v)
{
    return docstore::CanonicalJSON::encode(v).toStdString() + " (" + v.typeName() + ")";
}

// Strictly ascending under the collation.
const QVariantList& ascending()
{
    // The position in the list is the expectation, so a new value must go exactly between its
    // neighbours and may not equal one. Case and accents only break ties: a, A, á and Á come
    // before aa. Arrays compare element by element, so [1, "a"] stands after [1, 2] and before
    // [2].
    static const QVariantList values = {
        null(),
        false,
        true,
        -1e300,
        std::numeric_limits<qlonglong>::min(),
        qlonglong(-2),
        -1.5,
        0,
        0.5,
        qlonglong(1),
        2.5,
        qlonglong(9007199254740992), // 2^53: the last integer a double holds exactly…
        qlonglong(9007199254740993), // …so these two differ only in the remainder
        std::numeric_limits<qlonglong>::max(),
        1e19,
        QString(),
        QStringLiteral(" "),
        QStringLiteral("1"),
        QStringLiteral("10"),
        QStringLiteral("9"),
        QStringLiteral("a"),
        QStringLiteral("A"),
        QStringLiteral("á"),
        QStringLiteral("Á"),
        QStringLiteral("aa"),
        QStringLiteral("b"),
        QStringLiteral("B"),
        QStringLiteral("e"),
        QStringLiteral("é"),
        QStringLiteral("z"),
        QStringLiteral("Ω"),
        QVariantList{},
        QVariantList{null()},
        QVariantList{false},
        QVariantList{1},
        QVariantList{1, 2},
        QVariantList{1, QStringLiteral("a")},
        QVariantList{2},
        QVariantList{QStringLiteral("a")},
        QVariantList{QVariantList{1}},
        QVariantList{QVariantList{1, 2}},
        QVariantList{QVariantList{1, 2}, 0},
        QVariantList{QVariantMap{}},
        QVariantMap{},
        object({{QStringLiteral("a"), 1}}),
        object({{QStringLiteral("a"), 2}}),
        object({{QStringLiteral("a"), 2}, {QStringLiteral("b"), null()}}),
        object({{QStringLiteral("b"), 1}}),
    };
    return values;
}

} // namespace

TEST(CollationTest, conformanceTableOrdersEveryPairInBothForms)
{
    const QVariantList& values = ascending();
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QByteArray ei = Collation::encodeKey(values[i]);
        EXPECT_EQ(Collation::compare(values[i], values[i]), 0) << show(values[i]);
        // Starting at i + 1 visits each unordered pair once; the reversed compare below covers the
        // other direction.
        for (qsizetype j = i + 1; j < values.size(); ++j) {
            const QByteArray ej = Collation::encodeKey(values[j]);
            EXPECT_LT(Collation::compare(values[i], values[j]), 0)
                << show(values[i]) << " < " << show(values[j]);
            EXPECT_GT(Collation::compare(values[j], values[i]), 0)
                << show(values[j]) << " > " << show(values[i]);
            // SQLite orders BLOBs by memcmp, then by length.
            EXPECT_LT(ei, ej) << "encoded " << show(values[i]) << " < " << show(values[j]);
        }
    }
}

// Equality must hold in the bytes too, or one key would become two once encoded: 1 and 1.0 have to
// give identical bytes although their variant types differ.
TEST(CollationTest, equalValuesHaveEqualEncodings)
{
    const std::pair<QVariant, QVariant> pairs[] = {
        {1, 1.0},
        {qlonglong(-7), -7.0},
        {0.0, -0.0},
        {QStringLiteral("\u00e9"), QStringLiteral("e\u0301")}, // composed and decomposed é
        {QVariantList{1, QStringLiteral("x")}, QVariantList{1.0, QStringLiteral("x")}},
        {object({{QStringLiteral("a"), 1}}), object({{QStringLiteral("a"), 1.0}})},
        {QVariant(), null()},
    };
    for (const auto& [a, b] : pairs) {
        EXPECT_EQ(Collation::compare(a, b), 0) << show(a) << " == " << show(b);
        EXPECT_EQ(Collation::encodeKey(a), Collation::encodeKey(b)) << show(a);
    }
}

TEST(CollationTest, trailingEmptyObjectClosesAnUpperBound)
{
    const QString id = QStringLiteral("form-1");
    // With true, a closing {} encodes as an end above what may follow the identifier. Without it
    // {} is the smallest object, and ["form-1", {"z": 1}] would fall outside.
    const QByteArray upper = Collation::encodeKey(QVariantList{id, QVariantMap{}}, true);
    const QVariantList inside[] = {
        {id},
        {id, QVariantMap{}},
        {id, object({{QStringLiteral("z"), 1}})},
        {id, QStringLiteral("zzz"), 3},
        {id, QVariantList{QVariantList{}}},
    };
    for (const QVariantList& key : inside)
        EXPECT_LE(Collation::encodeKey(key), upper) << show(key);
    // form-10 has form-1 as a text prefix, so this also proves that the bound ends at the whole
    // string and not at its characters.
    const QVariantList outside[] = {{QStringLiteral("form-2")}, {QStringLiteral("form-10")}};
    for (const QVariantList& key : outside)
        EXPECT_GT(Collation::encodeKey(key), upper) << show(key);
    // As a lower bound, or not at the end, {} is an ordinary (smallest) object.
    EXPECT_LT(Collation::encodeKey(QVariantList{id, QVariantMap{}}),
              Collation::encodeKey(QVariantList{id, object({{QStringLiteral("a"), 1}})}));
}

TEST(CollationTest, groupPrefixesSeparateGroupsExactly)
{
    struct Case
    {
        QVariantList a, b;
        int level;
        bool sameGroup;
    };
    // At level 2 the key [1] is too short and stays apart from [1, 2], while ["x", 2] and ["x",
    // 2.0, 9] share their first two elements.
    const Case cases[] = {
        {{1, 2}, {1, 3}, 1, true},
        {{1, 2}, {1, 2, 3}, 2, true},
        {{1}, {1, 2}, 2, false},
        {{QStringLiteral("x"), 2}, {QStringLiteral("x"), 2.0, 9}, 2, true},
        {{QVariantList{1, 2}, 5}, {QVariantList{1, 2}, 6}, 1, true},
        {{QVariantList{1, 2}, 5}, {QVariantList{1, 3}, 5}, 1, false},
        {{QStringLiteral("a")}, {QStringLiteral("A")}, 1, false},
    };
    for (const Case& c : cases) {
        const QByteArray pa = Collation::groupPrefix(Collation::encodeKey(c.a), c.level);
        const QByteArray pb = Collation::groupPrefix(Collation::encodeKey(c.b), c.level);
        EXPECT_EQ(pa == pb, c.sameGroup) << show(c.a) << " / " << show(c.b) << " @" << c.level;
    }
    // groupKey gives the grouped value itself: an array cut to the level, or a key that is no
    // array unchanged.
    EXPECT_EQ(Collation::groupKey(QVariantList{1, 2, 3}, 2), QVariant(QVariantList{1, 2}));
    EXPECT_EQ(Collation::groupKey(QStringLiteral("k"), 2), QVariant(QStringLiteral("k")));
}
