#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QLatin1StringView>

#include <optional>

namespace qv {

// Values of a binary property list's top dictionary read where they lie in its data, without
// reading the rest: a text of tens of megabytes is looked at where it is, never copied out.
// Nothing is answered for anything else (an XML property list, a top object that is no
// dictionary, a key missing or holding another kind of value, data that is damaged); the
// caller reads the property list whole then. The data must outlive the answers.
class PropertyListPeek
{
public:
    explicit PropertyListPeek(const QByteArray& data);

    // The ASCII text under `key` (an ASCII key), as Latin-1 where it lies.
    std::optional<QLatin1StringView> asciiText(QLatin1StringView key) const;
    // The integer under `key`.
    std::optional<qint64> integer(QLatin1StringView key) const;

private:
    std::optional<quint64> objectOffset(quint64 index) const;
    // The object's count at `*at` (its marker) and where its content starts.
    bool count(quint64* at, quint64* count) const;
    std::optional<quint64> valueOffset(QLatin1StringView key) const;

    const uchar* m_data = nullptr;
    // Objects lie before the offset table, which ends where the trailer starts.
    quint64 m_tableOffset = 0;
    quint64 m_objectCount = 0;
    quint64 m_top = 0;
    int m_offsetSize = 0;
    int m_refSize = 0;
    bool m_valid = false;
};

} // namespace qv
