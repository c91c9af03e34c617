#include "recordeditor/NoteLineGroups.h"

#include "model/UniformStyledText.h"

#include <QtCore/QList>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextCharFormat>
#include <QtGui/QTextDocument>

bool NoteLineGroups::insert(QTextCursor& cursor, const QString& plain, const QTextCharFormat& format)
{
    if (plain.count(u'\n') < kManyLines) {
        cursor.insertText(plain, format);
        return false;
    }
    // Passed on in pieces of this many characters: the note is not copied whole once more
    // (fresh memory of tens of megabytes costs as much as the rest of the opening).
    constexpr qsizetype kPiece = 64 * 1024;
    QString piece;
    piece.reserve(kPiece + kGroupLength);
    const QChar* const data = plain.constData();
    const qsizetype size = plain.size();
    bool grouped = false;
    // Whether the line feed that ended the line before may still be joined.
    bool pending = false;
    int groupLines = 0;
    qsizetype groupLength = 0;
    for (qsizetype start = 0;;) {
        qsizetype end = start;
        while (end < size && !UniformStyledText::isPlainBreak(data[end]))
            ++end;
        const qsizetype length = end - start;
        if (pending && groupLines < kLinesPerGroup && groupLength + 1 + length <= kGroupLength) {
            piece.append(QChar::LineSeparator);
            grouped = true;
            ++groupLines;
            groupLength += 1 + length;
        } else {
            if (pending)
                piece.append(u'\n');
            groupLines = 1;
            groupLength = length;
        }
        piece.append(data + start, length);
        pending = false;
        if (end == size)
            break;
        // Only a line feed of its own joins lines: a carriage return before it, or any other
        // break, ends the group and goes in as it is.
        if (data[end] == u'\n' && length < kGroupLength) {
            pending = true;
        } else {
            const qsizetype breakLength = data[end] == u'\r' && end + 1 < size && data[end + 1] == u'\n' ? 2 : 1;
            piece.append(data + end, breakLength);
            end += breakLength - 1;
        }
        start = end + 1;
        if (piece.size() >= kPiece) {
            cursor.insertText(piece, format);
            piece.clear();
        }
    }
    if (pending)
        piece.append(u'\n');
    cursor.insertText(piece, format);
    return grouped;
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
