#include "utilities/LegacyKeyedArchive.h"

#include "foundation/QVError.h"

#include <gtest/gtest.h>

#include <plist/plist.h>

#include <functional>

namespace {

// A keyed archive built object by object, references and all, as a hostile sender can.
class RawKeyedArchive
{
public:
    RawKeyedArchive() : m_objects(plist_new_array()) { plist_array_append_item(m_objects, plist_new_string("$null")); }
    ~RawKeyedArchive() { plist_free(m_objects); }

    quint64 addString(const char* text) { return append(plist_new_string(text)); }
    quint64 addClass(const QList<const char*>& chain)
    {
        plist_t object = plist_new_dict();
        plist_dict_set_item(object, "$classname", plist_new_string(chain.first()));
        plist_t classes = plist_new_array();
        for (const char* name : chain)
            plist_array_append_item(classes, plist_new_string(name));
        plist_dict_set_item(object, "$classes", classes);
        return append(object);
    }
    // An object of `classUid` with integer fields and fields naming other objects.
    quint64 addObject(quint64 classUid, const QList<QPair<const char*, qint64>>& numbers,
                      const QList<QPair<const char*, quint64>>& references)
    {
        plist_t object = plist_new_dict();
        plist_dict_set_item(object, "$class", plist_new_uid(classUid));
        for (const auto& [key, value] : numbers)
            plist_dict_set_item(object, key, plist_new_uint(uint64_t(value)));
        for (const auto& [key, uid] : references)
            plist_dict_set_item(object, key, plist_new_uid(uid));
        return append(object);
    }
    quint64 addArray(quint64 arrayClassUid, const QList<quint64>& items)
    {
        plist_t object = plist_new_dict();
        plist_dict_set_item(object, "$class", plist_new_uid(arrayClassUid));
        plist_t list = plist_new_array();
        for (quint64 uid : items)
            plist_array_append_item(list, plist_new_uid(uid));
        plist_dict_set_item(object, "NS.objects", list);
        return append(object);
    }

    QByteArray finish(quint64 root) const
    {
        plist_t archive = plist_new_dict();
        plist_dict_set_item(archive, "$archiver", plist_new_string("NSKeyedArchiver"));
        plist_dict_set_item(archive, "$version", plist_new_uint(100000));
        plist_t top = plist_new_dict();
        plist_dict_set_item(top, "root", plist_new_uid(root));
        plist_dict_set_item(archive, "$top", top);
        plist_dict_set_item(archive, "$objects", plist_copy(m_objects));
        char* bytes = nullptr;
        uint32_t length = 0;
        plist_to_bin(archive, &bytes, &length);
        QByteArray out(bytes, qsizetype(length));
        plist_to_bin_free(bytes);
        plist_free(archive);
        return out;
    }

private:
    quint64 append(plist_t object)
    {
        plist_array_append_item(m_objects, object);
        return plist_array_get_size(m_objects) - 1;
    }

    plist_t m_objects;
};

// Each level refers twice to the one below: `levels` small objects expand to 2^levels leaves for
// whoever walks the result. As plain arrays of text, or as a saved search's nested groups.
QByteArray doublingArchive(int levels, bool asRules)
{
    RawKeyedArchive archive;
    const quint64 arrayClass = archive.addClass({"NSArray", "NSObject"});
    quint64 inner = 0;
    quint64 groupClass = 0;
    if (asRules) {
        groupClass = archive.addClass({"NSCompoundPredicate", "NSPredicate", "NSObject"});
        inner = archive.addObject(archive.addClass({"NSComparisonPredicate", "NSPredicate", "NSObject"}),
                                  {}, {});
    } else {
        inner = archive.addString("leaf");
    }
    for (int i = 0; i < levels; ++i) {
        const quint64 pair = archive.addArray(arrayClass, {inner, inner});
        inner = asRules ? archive.addObject(groupClass, {{"NSCompoundPredicateType", 1}},
                                            {{"NSSubpredicates", pair}})
                        : pair;
    }
    return archive.finish(inner);
}

int leafCount(const QVariant& value)
{
    if (value.typeId() != QMetaType::QVariantList)
        return 1;
    int n = 0;
    for (const QVariant& item : value.toList())
        n += leafCount(item);
    return n;
}

// Shared objects are decoded once, but their expanded size is what every reader walks. A
// moderately shared archive still reads whole; twenty levels (a million leaves from about a
// kilobyte, which took minutes and gigabytes) are refused as damaged at once.
TEST(KeyedArchiveLimits, SharedObjectsCannotExpandExponentially)
{
    const auto moderate = qv::LegacyKeyedArchive::decodeRootObject(doublingArchive(12, false));
    ASSERT_TRUE(moderate);
    EXPECT_EQ(leafCount(*moderate), 4096);

    for (const bool asRules : {false, true}) {
        SCOPED_TRACE(asRules ? "saved search rules" : "values");
        const QByteArray bomb = doublingArchive(20, asRules);
        EXPECT_LT(bomb.size(), 2000);
        QVError error;
        const bool read = asRules ? qv::LegacyKeyedArchive::decodePredicate(bomb, &error).has_value()
                                  : qv::LegacyKeyedArchive::decodeRootObject(bomb, &error).has_value();
        EXPECT_FALSE(read);
        EXPECT_TRUE(error.description().contains(QStringLiteral("damaged")))
            << error.description().toStdString();
    }
}

} // namespace
