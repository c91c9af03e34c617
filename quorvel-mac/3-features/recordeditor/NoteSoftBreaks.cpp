/*
 * Cuts overlong paragraphs into shorter ones for display and takes those cuts out again. split()
 * comes first: it inserts the breaks and keeps a cursor selecting each one. positions() turns the
 * surviving cursors into sorted positions, which removeFrom() uses to filter a text already read
 * out and join() uses to delete the breaks from the document.
 */
#include "recordeditor/NoteSoftBreaks.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>

#include <algorithm>

void NoteSoftBreaks::split(QTextDocument* text)
{
    m_breaks.clear();
    m_text = text;
    if (!text)
        return;
    // Where the splits go, found first: inserting moves the positions after them.
    QList<int> splits;
    for (QTextBlock block = text->begin(); block.isValid(); block = block.next()) {
        if (block.length() - 1 <= kLongParagraph)
            continue;
        const QString words = block.text();
        const int start = block.position();
        int at = 0;
        while (words.size() - at > kLongParagraph) {
            // The loop condition keeps cut inside words, so words.at(cut) below is in range. With
            // no space, 9000 characters are cut at 4000 and 8000, and the last 1000 stay together.
            int cut = at + kLongParagraph;
            // After a space, where a line would wrap anyway.
            int space = cut;
            while (space > cut - kSpaceSearch && !words.at(space - 1).isSpace())
                --space;
            if (space > cut - kSpaceSearch)
                cut = space;
            // Never between the halves of a pair.
            if (words.at(cut).isLowSurrogate())
                --cut;
            splits.append(start + cut);
            at = cut;
        }
    }
    if (splits.isEmpty())
        return;
    const bool undo = text->isUndoRedoEnabled();
    // Switching undo off also empties the history, so earlier steps are gone once a split is made.
    text->setUndoRedoEnabled(false);
    QTextCursor cursor(text);
    cursor.beginEditBlock();
    // From the end: the positions before each insertion stay as found.
    for (auto it = splits.crbegin(); it != splits.crend(); ++it) {
        cursor.setPosition(*it);
        cursor.insertBlock();
    }
    cursor.endEditBlock();
    text->setUndoRedoEnabled(undo);
    m_breaks.reserve(splits.size());
    for (qsizetype i = 0; i < splits.size(); ++i) {
        // The i-th split lies after the i breaks put in before it.
        QTextCursor selecting(text);
        selecting.setPosition(splits[i] + int(i));
        selecting.setPosition(splits[i] + int(i) + 1, QTextCursor::KeepAnchor);
        m_breaks.append(selecting);
    }
}

QList<int> NoteSoftBreaks::positions() const
{
    QList<int> at;
    if (!m_text)
        return at;
    // Text typed right after a break stretches its selection, so only the character at the start
    // is tested.
    for (const QTextCursor& cursor : m_breaks)
        if (cursor.hasSelection() && m_text->characterAt(cursor.selectionStart()) == QChar::ParagraphSeparator)
            at.append(cursor.selectionStart());
    std::sort(at.begin(), at.end());
    return at;
}

QString NoteSoftBreaks::removeFrom(QString text, int from) const
{
    const QList<int> at = positions();
    if (at.isEmpty())
        return text;
    QChar* out = text.data();
    const QChar* in = out;
    const QChar* const end = in + text.size();
    auto next = std::lower_bound(at.cbegin(), at.cend(), from);
    for (qsizetype i = 0; in != end; ++in, ++i) {
        // Character i sits at document position from + i, so the text must still match the
        // document one for one: with from 3990, a break at 4000 drops index 10.
        if (next != at.cend() && *next == from + i) {
            ++next;
            continue;
        }
        *out++ = *in;
    }
    text.truncate(out - text.constData());
    return text;
}

void NoteSoftBreaks::join()
{
    // Read before m_breaks is cleared, since positions() works from those cursors.
    const QList<int> at = positions();
    m_breaks.clear();
    if (!m_text || at.isEmpty())
        return;
    QTextCursor cursor(m_text);
    cursor.beginEditBlock();
    for (auto it = at.crbegin(); it != at.crend(); ++it) {
        cursor.setPosition(*it);
        cursor.deleteChar();
    }
    cursor.endEditBlock();
}
