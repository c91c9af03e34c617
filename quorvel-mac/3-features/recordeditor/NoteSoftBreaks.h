#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QTextCursor>

class QTextDocument;

// Paragraph breaks put into a note only to show it. Qt lays a paragraph out whole, in a time
// that grows faster than its length: a note of one paragraph of millions of characters held
// the window for many seconds. Such a paragraph is shown as paragraphs of a few thousand
// characters, split after a space where there is one; the breaks are the program's own, never
// part of the note: the text read out for saving, counting or copying leaves them out. Each
// break is held by a cursor selecting it, which follows the edits around it; an edit that
// removes the break leaves an empty selection, and the break is gone.
class NoteSoftBreaks
{
public:
    // A paragraph longer than this is split for showing.
    static constexpr int kLongParagraph = 4000;
    // Where no space comes within this many characters before a split, it falls anywhere.
    static constexpr int kSpaceSearch = 400;

    // Splits the long paragraphs of `text`, which has no breaks of this kind yet. The split is
    // no edit: nothing to undo.
    void split(QTextDocument* text);
    // The positions of the breaks still in the text, ascending.
    QList<int> positions() const;
    bool isEmpty() const { return positions().isEmpty(); }
    // `text` (the note's raw or plain text, or a part of it starting at `from`) without the
    // breaks it holds.
    QString removeFrom(QString text, int from = 0) const;
    // Takes the breaks out of the text itself: its split paragraphs are whole again.
    void join();
    void clear() { m_breaks.clear(); }

private:
    QPointer<QTextDocument> m_text;
    QList<QTextCursor> m_breaks;
};
