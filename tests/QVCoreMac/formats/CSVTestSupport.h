#pragma once

#include "formats/CSVParser.h"

#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QStringList>

#include <functional>
#include <memory>

namespace csvtest {

// Keeps every row it is handed, with its number; `onRow` may act on the parser mid-parse.
class CollectingDelegate : public CSVParserDelegate
{
public:
    void didParseRow(CSVParser* parser, qint64 row, QStringList content,
                     const std::shared_ptr<void>& object) override
    {
        numbers.append(row);
        rows.append(content);
        lastObject = object;
        if (onRow)
            onRow(parser, row);
    }

    QList<qint64> numbers;
    QList<QStringList> rows;
    std::shared_ptr<void> lastObject;
    std::function<void(CSVParser*, qint64)> onRow;
};

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The UTF-16LE bytes of a text, without a mark.
inline QByteArray utf16le(const QString& text)
{
    QByteArray out;
    for (const QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

} // namespace csvtest
