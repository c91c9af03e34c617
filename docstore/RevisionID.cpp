#include "docstore/RevisionID.h"

#include "docstore/CanonicalJSON.h"

#include <QtCore/QCryptographicHash>

namespace docstore {

RevisionID RevisionID::parse(const QString& text)
{
    RevisionID rev;
    const qsizetype dash = text.indexOf(QLatin1Char('-'));
    if (dash <= 0 || dash == text.size() - 1 || dash > 9)
        return rev;
    bool ok = false;
    const int generation = text.left(dash).toInt(&ok);
    if (!ok || generation <= 0 || text.at(0) == QLatin1Char('+'))
        return rev;
    const QString digest = text.mid(dash + 1);
    for (QChar c : digest) {
        // The digest is opaque to us, but it must be safe text: letters, digits and a few marks.
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_') &&
            c != QLatin1Char('-'))
            return rev;
    }
    rev.m_generation = generation;
    rev.m_digest = digest;
    return rev;
}

QString RevisionID::toString() const
{
    if (!isValid())
        return {};
    return QString::number(m_generation) + QLatin1Char('-') + m_digest;
}

RevisionID RevisionID::make(const RevisionID& parent, bool deleted,
                            const QVariantMap& userProperties,
                            const QList<QPair<QString, QString>>& attachmentDigests)
{
    // [parent or null, deleted, [[name, digest], …] sorted by name, user properties]
    QVariantList atts;
    auto sorted = attachmentDigests;
    std::sort(sorted.begin(), sorted.end());
    for (const auto& [name, digest] : sorted)
        atts.append(QVariant(QVariantList{name, digest}));
    QByteArray json;
    json.reserve(256);
    json.append('[');
    if (parent.isValid()) {
        CanonicalJSON::encode(parent.toString(), json);
    } else {
        json.append("null");
    }
    json.append(deleted ? ",true," : ",false,");
    CanonicalJSON::encode(atts, json);
    json.append(',');
    CanonicalJSON::encode(userProperties, json);
    json.append(']');

    RevisionID rev;
    rev.m_generation = parent.isValid() ? parent.m_generation + 1 : 1;
    rev.m_digest =
        QString::fromLatin1(QCryptographicHash::hash(json, QCryptographicHash::Md5).toHex());
    return rev;
}

bool RevisionID::isNewer(const RevisionID& a, const RevisionID& b)
{
    if (a.m_generation != b.m_generation)
        return a.m_generation > b.m_generation;
    return a.m_digest > b.m_digest;
}

} // namespace docstore
