#pragma once

#include "formdesigner/scripts/SourceTokenizer.h"

#include <QtCore/QHash>
#include <QtGui/QColor>
#include <QtGui/QSyntaxHighlighter>
#include <QtGui/QTextCharFormat>

// Colours the code view line by line. Each line is tokenized from the state the line before
// ended in (kept as the block's state), so an edit recolours its own line and only those after
// it whose starting state changed: typing stays quick in long scripts, with the same colours a
// pass over the whole text gives.
class SourceHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    explicit SourceHighlighter(QTextDocument* document);

    struct Colours
    {
        QColor string;
        QColor comment;
        QColor preprocessor;
    };

    int language() const { return m_language; }
    // Each setter recolours the whole text when something changed.
    void setLanguage(int language);
    // The colours of strings, comments and preprocessor lines (an invalid colour leaves that
    // kind uncoloured) and of keywords (an empty table colours none).
    void setStyle(const Colours& colours, const QHash<QString, QColor>& keywordColors);

protected:
    void highlightBlock(const QString& text) override;

private:
    int m_language = SourceTokenizer::PlainText;
    QHash<QString, QTextCharFormat> m_keywordFormats;
    QTextCharFormat m_string;
    QTextCharFormat m_comment;
    QTextCharFormat m_preprocessor;
    bool m_hasString = false;
    bool m_hasComment = false;
    bool m_hasPreprocessor = false;
};
