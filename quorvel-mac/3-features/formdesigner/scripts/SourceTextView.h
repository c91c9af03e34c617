#pragma once

#include "formdesigner/scripts/ScriptTextOperations.h"
#include "formdesigner/scripts/SourceTokenizer.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtGui/QColor>
#include <QtWidgets/QPlainTextEdit>

#include <optional>

class QCompleter;
class QStringListModel;
class SourceHighlighter;

// The plain-text view in which scripts are written: coloured by the tokenizer (strings,
// comments, preprocessor lines, keywords from a table) in colours that suit the palette,
// numbered lines in a margin, a new line indented like the one before, lines shifted by a tab
// as one undoable edit, plain-text pasting, word completion from the keywords and the owner's
// words, and a line that can be marked with a background colour.
//
// Main thread only.
class SourceTextView : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit SourceTextView(QWidget* parent = nullptr);
    ~SourceTextView() override;

    int language() const { return m_language; }
    void setLanguage(int language);

    QString source() const { return toPlainText(); }
    // Replaces the text only when it differs; an empty text empties the view.
    void setSource(const QString& source);

    // Keyword to colour as given (the palette may lighten it); none colours no keywords.
    const std::optional<QHash<QString, QColor>>& keywordColors() const { return m_keywordColors; }
    void setKeywordColors(const std::optional<QHash<QString, QColor>>& keywordColors);

    QStringList completions() const { return m_completions; }
    void setCompletions(const QStringList& completions)
    {
        m_completions = completions;
        m_completionWords.reset();
    }

    // The colours for a light background; on a dark one they are lightened until they read.
    QColor stringColor() const { return m_stringColor; }
    void setStringColor(const QColor& colour);
    QColor commentColor() const { return m_commentColor; }
    void setCommentColor(const QColor& colour);
    QColor preprocessorColor() const { return m_preprocessorColor; }
    void setPreprocessorColor(const QColor& colour);
    QColor errorHighlightColor() const { return m_errorHighlightColor; }
    void setErrorHighlightColor(const QColor& colour);

    // Numbered lines in a margin, or no margin and lines wrapped at the view's width.
    bool showLineNumbers() const { return m_showLineNumbers; }
    void setShowLineNumbers(bool show);
    int lineNumberAreaWidth() const;
    QWidget* lineNumberView() const;

    // Marks line `line` (from 1) with the error highlight colour until the next edit; 0
    // removes the mark; a line past the last marks nothing.
    void setErrorLine(int line);
    int markedErrorLine() const { return m_errorLine; }

    // Shift the selected lines by one tab, each as one undoable edit.
    void shiftLeft();
    void shiftRight();

    // --- Completion ---
    QCompleter* completer() const { return m_completer; }
    // Offers the candidates for the partial word before the caret, when the caret's lines
    // have balanced quotes; hides the list when there are none.
    void complete();
    // How a choice from the list was made: only Return and Tab insert it.
    enum class CompletionMovement
    {
        Return,
        Tab,
        Other
    };
    // Replaces the partial word before the caret with the chosen word ("name." kept).
    // Returns whether something was inserted.
    bool insertCompletion(const QString& candidate, CompletionMovement movement);
    // The candidates the list offers now.
    QStringList currentCandidates() const;

    // The colours in use after the palette: keyword colours, strings, comments.
    QColor effectiveColour(const QColor& colour) const;
    bool isDarkBackground() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    friend class SourceLineNumberArea;
    void applyColours();
    void applyLineNumbers();
    void updateLineNumberAreaWidth();
    void updateLineNumberArea(const QRect& rect, int dy);
    void paintLineNumbers(QPaintEvent* event);
    void insertNewlineWithIndentation();
    bool applyShift(bool right);
    void textContentsChanged();

    SourceHighlighter* m_highlighter = nullptr;
    QWidget* m_lineNumberArea = nullptr;
    QCompleter* m_completer = nullptr;
    QStringListModel* m_completionModel = nullptr;
    int m_language = SourceTokenizer::PlainText;
    std::optional<QHash<QString, QColor>> m_keywordColors;
    QStringList m_completions;
    // The keywords and then the completions, each with its folded form; made on first use after
    // either changed, so a keystroke does not fold every word again.
    std::optional<QList<QPair<QString, QString>>> m_completionWords;
    QColor m_stringColor;
    QColor m_commentColor;
    QColor m_preprocessorColor;
    QColor m_errorHighlightColor;
    bool m_showLineNumbers = true;
    int m_errorLine = 0;
    // What the margin last drew: while neither changes, an edit inside a line leaves every
    // number where it was, so the margin is not repainted for it.
    int m_paintedBlockCount = -1;
    int m_paintedFirstBlock = -1;
    bool m_isCompleting = false;
    bool m_isDoingCommand = false;
};
