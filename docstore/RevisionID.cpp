#include "docstore/RevisionID.h"

#include "docstore/CanonicalJSON.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>

namespace docstore {

RevisionID RevisionID::parse(const QString& text)
{
    RevisionID rev;
    const qsizetype dash = text.indexOf(QLatin1Char('-'));
    // Up to 19 digits: every generation the store can make (2^63-1 has 19).
    if (dash <= 0 || dash == text.size() - 1 || dash > 19)
        return rev;
    const QStringView number = QStringView(text).left(dash);
    // Only the canonical spelling: "03-ab", " 3-ab" and "+3-ab" would name "3-ab" under
    // another text and are refused rather than rewritten.
    if (number.at(0) == QLatin1Char('0'))
        return rev;
    for (QChar c : number)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return rev;
    bool ok = false;
    const qint64 generation = number.toLongLong(&ok);
    if (!ok || generation <= 0)
        return rev;
    const QStringView digest = QStringView(text).mid(dash + 1);
    for (QChar c : digest) {
        // The digest is opaque to us, but it must be safe text: letters, digits and a few marks.
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('_') &&
            c != QLatin1Char('-'))
            return rev;
    }
    // "1--": a digest needs more than marks.
    if (std::none_of(digest.begin(), digest.end(), [](QChar c) { return c.isLetterOrNumber(); }))
        return rev;
    rev.m_generation = generation;
    rev.m_text = text;
    rev.m_digestStart = int(dash + 1);
    return rev;
}

RevisionID RevisionID::make(const RevisionID& parent, bool deleted,
                            const QVariantMap& userProperties,
                            const QList<QPair<QString, QString>>& attachmentDigests)
{
    QByteArray json;
    CanonicalJSON::encode(userProperties, json);
    return make(parent, deleted, json, attachmentDigests);
}

RevisionID RevisionID::make(const RevisionID& parent, bool deleted,
                            const QByteArray& canonicalUserJSON,
                            const QList<QPair<QString, QString>>& attachmentDigests)
{
    RevisionID rev;
    if (parent.isValid() && parent.m_generation == std::numeric_limits<qint64>::max())
        return rev;

    // MD5 of [parent or null, deleted, [[name, digest], …] sorted by name, user properties],
    // fed in pieces so the body is not copied. A parsed or made identifier is plain ASCII
    // without quotes or backslashes, so its JSON string is the text in quotes.
    QVarLengthArray<char, 96> head;
    const auto append = [&head](const char* text) { head.append(text, qsizetype(strlen(text))); };
    head.append('[');
    if (parent.isValid()) {
        head.append('"');
        for (QChar c : parent.m_text) {
            Q_ASSERT(c.unicode() > 0x20 && c.unicode() < 0x7f && c != QLatin1Char('"') &&
                     c != QLatin1Char('\\'));
            head.append(char(c.unicode()));
        }
        head.append('"');
    } else {
        append("null");
    }
    append(deleted ? ",true,[" : ",false,[");
    if (!attachmentDigests.isEmpty()) {
        auto sorted = attachmentDigests;
        std::sort(sorted.begin(), sorted.end());
        QByteArray list;
        bool first = true;
        for (const auto& [name, digest] : sorted) {
            list.append(first ? "[" : ",[");
            first = false;
            CanonicalJSON::encode(name, list);
            list.append(',');
            CanonicalJSON::encode(digest, list);
            list.append(']');
        }
        head.append(list.constData(), list.size());
    }
    append("],");
    // One hash object per thread, reset for each identifier, spares allocating its state.
    static thread_local QCryptographicHash md5(QCryptographicHash::Md5);
    md5.reset();
    md5.addData(QByteArrayView(head.constData(), head.size()));
    md5.addData(canonicalUserJSON);
    md5.addData(QByteArrayView("]", 1));
    const QByteArrayView digest = md5.resultView();

    rev.m_generation = parent.isValid() ? parent.m_generation + 1 : 1;
    char number[24];
    const auto [end, ec] = std::to_chars(number, number + sizeof number, rev.m_generation);
    Q_UNUSED(ec);
    const qsizetype digits = end - number;
    static constexpr char kHex[] = "0123456789abcdef";
    rev.m_text = QString(digits + 1 + digest.size() * 2, Qt::Uninitialized);
    QChar* out = rev.m_text.data();
    for (qsizetype i = 0; i < digits; ++i)
        *out++ = QLatin1Char(number[i]);
    *out++ = QLatin1Char('-');
    for (char byte : digest) {
        *out++ = QLatin1Char(kHex[(uchar(byte) >> 4) & 0xf]);
        *out++ = QLatin1Char(kHex[uchar(byte) & 0xf]);
    }
    rev.m_digestStart = int(digits + 1);
    return rev;
}

bool RevisionID::isNewer(const RevisionID& a, const RevisionID& b)
{
    if (a.m_generation != b.m_generation)
        return a.m_generation > b.m_generation;
    return a.digestView() > b.digestView();
}

} // namespace docstore
