#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariant>

class QVError;

namespace qv {

// Reading a property list whose dictionaries under some keys each become an object of their
// own. A binary list may refer to one container from many places, which a writer of ours never
// does: under `singleUseKeys` a dictionary (or a dictionary among the items of an array found
// there) met a second time fails the list as damaged, so that one cannot stand for thousands.
class PropertyListSingleUse
{
public:
    PropertyListSingleUse() = delete;

    // The code (in PropertyList::errorDomain) of a list refused for such a dictionary.
    static constexpr int RepeatedPart = 100;

    // As PropertyList::fromData reads the list, with the check above.
    static QVariant fromData(const QByteArray& data, const QSet<QString>& singleUseKeys,
                             QVError* error = nullptr);
};

} // namespace qv
