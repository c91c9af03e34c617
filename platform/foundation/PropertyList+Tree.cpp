/*
 * Turns a binary property list into a QVariant from two passes over the same bytes. walkBinary
 * runs first and fills a list of scalars; libplist then parses the bytes into a tree. Reader
 * descends that tree and takes structure, booleans, reals, strings and data from it, but integers,
 * dates and UIDs from the list, in the order it meets them. Both passes must therefore visit those
 * scalars in the same order, and a difference in kind or number is reported as damage.
 */
#include "foundation/PropertyList+Internal.h"
#include "foundation/PropertyListTree.h"

#include <QtCore/QStringDecoder>

#include <cstdlib>

namespace qv::propertylist {

namespace {

// One Reader serves one conversion: m_next only moves forward through the scalar list and is not
// reset. The list is held by reference and must outlive the Reader.
class Reader
{
public:
    explicit Reader(const Scalars& scalars) : m_scalars(scalars) {}

    // Success needs the whole tree converted and the scalar list used up. If the list holds five
    // scalars and the tree asks for four, the leftover one is a mismatch.
    bool convert(plist_t node, QVariant* out, QVError* error)
    {
        m_error = error;
        return value(node, out, 0) && (m_next == m_scalars.size() || mismatch());
    }

private:
    bool mismatch() { return damaged(m_error, QStringLiteral("inconsistent contents")); }

    // libplist's UTF-8, every character kept: QString::fromUtf8 would drop a leading U+FEFF
    // as a byte-order mark, losing the first character of such a text or merging two keys.
    static QString treeText(const char* text)
    {
        // Null and empty text both give an empty QString that is not null.
        if (!text || !*text)
            return QString::fromUtf8("");
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                         QStringDecoder::Flag::ConvertInitialBom);
        return decoder(QByteArrayView(text));
    }

    bool scalar(Scalar::Kind kind, QVariant* out)
    {
        // The recorded kind must be the one the tree node calls for. The cursor moves only on a
        // match, so a recorded date cannot be handed out for an integer node.
        if (m_next >= m_scalars.size() || m_scalars[m_next].kind != kind)
            return mismatch();
        *out = m_scalars[m_next++].value;
        return true;
    }

    bool value(plist_t node, QVariant* out, int depth)
    {
        // The root has depth 0, so a node at exactly kMaxDepth is still read and the next level
        // down is refused.
        if (!node || depth > kMaxDepth)
            return mismatch();
        switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            uint8_t b = 0;
            plist_get_bool_val(node, &b);
            *out = bool(b);
            return true;
        }
        case PLIST_UINT:
            return scalar(Scalar::Integer, out);
        case PLIST_DATE:
            return scalar(Scalar::Date, out);
        case PLIST_UID:
            return scalar(Scalar::Uid, out);
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            *out = d;
            return true;
        }
        case PLIST_STRING: {
            char* s = nullptr;
            plist_get_string_val(node, &s);
            *out = treeText(s);
            std::free(s);
            return true;
        }
        case PLIST_DATA: {
            char* bytes = nullptr;
            uint64_t length = 0;
            plist_get_data_val(node, &bytes, &length);
            *out = QByteArray(bytes ? bytes : "", bytes ? qsizetype(length) : 0);
            std::free(bytes);
            return true;
        }
        case PLIST_ARRAY: {
            // Walked with the iterator: fetching item i by index walks the list from its start
            // each time, which made large arrays quadratic.
            QVariantList list;
            list.reserve(plist_array_get_size(node));
            plist_array_iter it = nullptr;
            plist_array_new_iter(node, &it);
            bool ok = true;
            for (;;) {
                plist_t item = nullptr;
                plist_array_next_item(node, it, &item);
                if (!item)
                    break;
                // The child is converted straight into its slot. The reference from last() stays
                // valid because nothing is appended until the call returns.
                list.append(QVariant());
                if (!(ok = value(item, &list.last(), depth + 1)))
                    break;
            }
            std::free(it);
            if (ok)
                *out = std::move(list);
            return ok;
        }
        case PLIST_DICT: {
            QVariantMap map;
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            bool ok = true;
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, it, &key, &item);
                if (!item) {
                    std::free(key);
                    break;
                }
                QVariant v;
                ok = value(item, &v, depth + 1);
                // Written keys come sorted: each goes in at the end without a search.
                if (ok)
                    map.insert(map.cend(), treeText(key), std::move(v));
                // The key is an allocation handed over by libplist, so it is freed before a
                // failure can leave the loop.
                std::free(key);
                if (!ok)
                    break;
            }
            std::free(it);
            if (ok)
                *out = std::move(map);
            return ok;
        }
        default:
            return fail(m_error, PropertyList::UnsupportedValue,
                        QStringLiteral("The property list holds a value of an unsupported "
                                       "type."));
        }
    }

    const Scalars& m_scalars;
    size_t m_next = 0;
    QVError* m_error = nullptr;
};

} // namespace

} // namespace qv::propertylist

namespace qv {

QVariant detail::binaryPropertyListThroughTree(const QByteArray& data,
                                               PropertyList::ReadOptions options, QVError* error)
{
    propertylist::Scalars scalars;
    plist_t root = nullptr;
    // The walk comes before libplist, so data it refuses does not reach the parser, and the
    // scalars are complete before Reader needs them.
    if (!propertylist::walkBinary(data, &scalars, options.mapUids, error))
        return {};
    plist_from_bin(data.constData(), uint32_t(data.size()), &root);
    // Ownership passes to the PlistPtr at once, which frees the tree on the returns below.
    propertylist::PlistPtr tree(root);
    if (!tree) {
        propertylist::damaged(error, QStringLiteral("it could not be parsed"));
        return {};
    }
    QVariant result;
    if (!propertylist::Reader(scalars).convert(tree.get(), &result, error))
        return {};
    return result;
}

} // namespace qv
