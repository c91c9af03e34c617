#pragma once

#include <QtCore/QPointer>
#include <QtCore/QString>

class QTextCharFormat;
class QTextCursor;
class QTextDocument;

// The short lines of a note of very many lines, shown several to a paragraph. Qt keeps each
// paragraph of a text as a piece of its own, and building hundreds of thousands of them (a note
// of 10 MB in short lines) held the window for a second each time the note was opened; each key
// typed above them cost a good part of a second more. Such a note is shown with the line feeds
// between its short lines, a few lines at a time, as line breaks within one paragraph (line
// separators, U+2028), which look the same where paragraphs have no spacing of their own. In a
// note shown so every line break stands for a paragraph break: the text read out for saving
// and the styled copy written of it hold the note's paragraphs as before, and a line break
// typed with Shift+Return is stored as a paragraph break, which looks the same there too.
class NoteLineGroups
{
public:
    // A note with fewer line feeds than this is shown paragraph for paragraph.
    static constexpr int kManyLines = 10000;
    // At most this many lines go into one paragraph...
    static constexpr int kLinesPerGroup = 16;
    // ... of at most this many characters; a longer line stands alone.
    static constexpr int kGroupLength = 2000;

    // Inserts `plain` at `cursor` in `format` as it is shown: when it has many lines, with the
    // line feeds within each group of short lines made line separators, and true then; as
    // QTextCursor::insertText() does, and false, for any other note.
    static bool insert(QTextCursor& cursor, const QString& plain, const QTextCharFormat& format);
    // `text` is now the note's text, shown grouped or not.
    void setText(QTextDocument* text, bool grouped);
    bool isGrouped() const { return m_grouped && m_text; }
    // Makes each line separator in `rawText` (the text's toRawText() or a part of it) the
    // paragraph separator it stands for, when the note is shown grouped.
    void restoreIn(QString& rawText) const;
    // Makes the line separators paragraph breaks in the text itself: its lines are paragraphs
    // again, and the note is no longer shown grouped.
    void split();

private:
    QPointer<QTextDocument> m_text;
    bool m_grouped = false;
};
