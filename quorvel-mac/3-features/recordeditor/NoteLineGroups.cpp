#include "recordeditor/NoteLineGroups.h"

#include <QtCore/QList>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

namespace {

// What a text cursor makes a paragraph break of when it inserts text.
bool isBreak(QChar c)
{
    switch (c.unicode()) {
    case u'\n':
    case u'\r':
    case QChar::ParagraphSeparator:
    case 0xfdd0: // a frame's start
    case 0xfdd1: // a frame's end
        return true;
    default:
        return false;
    }
}

} // namespace

QString NoteLineGroups::grouped(const QString& plain, bool* grouped)
{
    *grouped = false;
    if (plain.count(u'\n') < kManyLines)
        return plain;
    QString shown = plain;
    QChar* const data = shown.data();
    const qsizetype size = shown.size();
    // The line feed that ended the line before, while it may still be joined; -1 when not.
    qsizetype pending = -1;
    int groupLines = 0;
    qsizetype groupLength = 0;
    for (qsizetype start = 0;;) {
        qsizetype end = start;
        while (end < size && !isBreak(data[end]))
            ++end;
        const qsizetype length = end - start;
        if (pending >= 0 && groupLines < kLinesPerGroup && groupLength + 1 + length <= kGroupLength) {
            data[pending] = QChar::LineSeparator;
            *grouped = true;
            ++groupLines;
            groupLength += 1 + length;
        } else {
            groupLines = 1;
            groupLength = length;
        }
        pending = -1;
        if (end == size)
            break;
        // Only a line feed of its own joins lines: a carriage return before it, or any other
        // break, ends the group.
        const bool lineFeed = data[end] == u'\n';
        if (data[end] == u'\r' && end + 1 < size && data[end + 1] == u'\n')
            ++end;
        else if (lineFeed && length < kGroupLength)
            pending = end;
        start = end + 1;
    }
    return *grouped ? shown : plain;
}

void NoteLineGroups::setText(QTextDocument* text, bool grouped)
{
    m_text = text;
    m_grouped = grouped;
}

void NoteLineGroups::restoreIn(QString& rawText) const
{
    if (!isGrouped())
        return;
    for (QChar& c : rawText)
        if (c == QChar::LineSeparator)
            c = QChar::ParagraphSeparator;
}

void NoteLineGroups::split()
{
    if (!isGrouped())
        return;
    m_grouped = false;
    const QString raw = m_text->toRawText();
    QList<int> at;
    for (qsizetype i = 0; i < raw.size(); ++i)
        if (raw.at(i) == QChar::LineSeparator)
            at.append(int(i));
    if (at.isEmpty())
        return;
    QTextCursor cursor(m_text);
    cursor.beginEditBlock();
    // From the end: the positions before each edit stay as found.
    for (auto it = at.crbegin(); it != at.crend(); ++it) {
        cursor.setPosition(*it);
        cursor.setPosition(*it + 1, QTextCursor::KeepAnchor);
        // The new paragraph is of its paragraph's formats, as the line was when it was one.
        const QTextBlock block = cursor.block();
        cursor.insertBlock(block.blockFormat(), block.charFormat());
    }
    cursor.endEditBlock();
}
