#include "docstore/NumberTypes.h"
#include "docstore/CanonicalJSON.h"

#include <gtest/gtest.h>

namespace {

struct NumberTypeCase
{
    const char* name;
    QVariant value;
    bool stored;
    bool any;
};

// Many callers add their own types (bool, char) to these two sets, so a type moving in or out
// of either changes searches, predicates, display and stored properties at once.
TEST(NumberTypesTest, SaysWhichTypesHoldANumber)
{
    const NumberTypeCase cases[] = {
        {"int", QVariant(int(-3)), true, true},
        {"unsigned", QVariant(uint(3)), true, true},
        {"64-bit", QVariant(qlonglong(1) << 40), true, true},
        {"unsigned 64-bit", QVariant(qulonglong(1) << 63), true, true},
        {"double", QVariant(2.5), true, true},
        {"float", QVariant(2.5f), true, true},
        {"short", QVariant::fromValue(short(3)), false, true},
        {"unsigned short", QVariant::fromValue(ushort(3)), false, true},
        {"long", QVariant::fromValue(long(3)), false, true},
        {"unsigned long", QVariant::fromValue(ulong(3)), false, true},
        {"bool", QVariant(true), false, false},
        {"char", QVariant::fromValue(char('3')), false, false},
        {"numeric text", QVariant(QStringLiteral("3")), false, false},
        {"null", QVariant::fromValue(nullptr), false, false},
        {"invalid", QVariant(), false, false},
        {"list of a number", QVariant(QVariantList{3}), false, false},
    };
    for (const NumberTypeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(docstore::isStoredNumberType(c.value), c.stored);
        EXPECT_EQ(docstore::isNumberType(c.value), c.any);
    }
}

// What the parser reads is what the stored set must take in, or stored numbers would pass for
// something else.
TEST(NumberTypesTest, EveryParsedNumberIsAStoredNumber)
{
    for (const char* json :
         {"0", "-7", "9223372036854775807", "18446744073709551615", "1e-400", "2.5"}) {
        SCOPED_TRACE(json);
        bool ok = false;
        const QVariant value = docstore::CanonicalJSON::decode(QByteArray(json), &ok);
        ASSERT_TRUE(ok);
        EXPECT_TRUE(docstore::isStoredNumberType(value));
    }
}

} // namespace
