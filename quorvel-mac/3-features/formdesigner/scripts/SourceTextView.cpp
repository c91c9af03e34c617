/*
 * Builds the script editor and keeps its colours, margin and error mark in step with its state.
 * The stored text colours go through effectiveColour() and applyColours() to the highlighter, and
 * again after a palette change. The margin is a child widget that hands its painting back to the
 * view; its width follows the number of lines, and updateRequest scrolls or repaints it. The error
 * mark is an extra selection that a change of the text clears.
 */
#include "formdesigner/scripts/SourceTextView.h"

#include "formdesigner/scripts/SourceHighlighter.h"

#include <QtCore/QStringListModel>
#include <QtGui/QFontDatabase>
#include <QtGui/QPainter>
#include <QtGui/QTextBlock>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QCompleter>
#include <QtWidgets/QScrollBar>

// The numbered margin left of the text.
class SourceLineNumberArea : public QWidget
{
public:
    explicit SourceLineNumberArea(SourceTextView* view)
        : QWidget(view)
        , m_view(view)
    {
        setObjectName(QStringLiteral("lineNumberView"));
    }
    QSize sizeHint() const override { return {m_view->lineNumberAreaWidth(), 0}; }

protected:
    // The view does the drawing because firstVisibleBlock(), contentOffset() and the block
    // geometry are protected in QPlainTextEdit.
    void paintEvent(QPaintEvent* event) override { m_view->paintLineNumbers(event); }

private:
    SourceTextView* m_view;
};

namespace {

// lineNumberAreaWidth() measures with this font and paintLineNumbers() draws with it. Two
// different fonts could leave the numbers clipped or badly spaced.
QFont lineNumberFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(12);
    font.setWeight(QFont::Normal);
    // Digits of one width, so the numbers line up on the right.
    font.setStyleHint(QFont::TypeWriter, QFont::PreferDefault);
    return font;
}

} // namespace

SourceTextView::SourceTextView(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("scriptEditorView"));
    m_stringColor = QColor::fromRgbF(0.761f, 0.243f, 0.165f);
    m_commentColor = QColor::fromRgbF(0.2f, 0.506f, 0.133f);
    m_preprocessorColor = QColor(0, 102, 214);
    m_errorHighlightColor = QColor(255, 59, 48, 110);

    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(11);
    // This can send a FontChange to changeEvent() at once, which sets the tab width while the
    // margin does not exist yet. The null checks there and in updateLineNumberAreaWidth() cover
    // that moment.
    setFont(font);
    setUndoRedoEnabled(true);
    setTabChangesFocus(false);
    setWordWrapMode(QTextOption::NoWrap);
    document()->setDocumentMargin(5);

    m_highlighter = new SourceHighlighter(document());
    m_lineNumberArea = new SourceLineNumberArea(this);

    m_completionModel = new QStringListModel(this);
    m_completer = new QCompleter(m_completionModel, this);
    m_completer->setWidget(this);
    // complete() has already picked the candidates, so the completer shows the model as it is
    // instead of filtering it by a prefix of its own.
    m_completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    m_completer->setCaseSensitivity(Qt::CaseInsensitive);
    m_completer->setWrapAround(false);
    // Choosing from the list with Return, Tab or a click inserts; moving through it does not.
    connect(m_completer, qOverload<const QString&>(&QCompleter::activated), this,
            [this](const QString& word) { insertCompletion(word, CompletionMovement::Return); });

    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { updateLineNumberAreaWidth(); });
    connect(this, &QPlainTextEdit::updateRequest, this, &SourceTextView::updateLineNumberArea);
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int, int removed, int added) {
                if (removed || added)
                    textContentsChanged();
            });
    // These calls dereference the highlighter and the margin, so they must come after both are
    // made.
    applyColours();
    applyLineNumbers();
}

SourceTextView::~SourceTextView() = default;

void SourceTextView::setLanguage(int language)
{
    m_language = language;
    m_highlighter->setLanguage(language);
}

void SourceTextView::setSource(const QString& source)
{
    // setPlainText() clears the undo history and resets the caret, so setting an equal text must
    // not reach it.
    if (source == toPlainText())
        return;
    setPlainText(source);
}

void SourceTextView::setKeywordColors(const std::optional<QHash<QString, QColor>>& keywordColors)
{
    m_keywordColors = keywordColors;
    // Keywords are offered as completions too, so the cached word list is stale now.
    m_completionWords.reset();
    applyColours();
}

void SourceTextView::setStringColor(const QColor& colour)
{
    m_stringColor = colour.isValid() ? colour.toRgb() : QColor();
    applyColours();
}

void SourceTextView::setCommentColor(const QColor& colour)
{
    m_commentColor = colour.isValid() ? colour.toRgb() : QColor();
    applyColours();
}

void SourceTextView::setPreprocessorColor(const QColor& colour)
{
    m_preprocessorColor = colour.isValid() ? colour.toRgb() : QColor();
    applyColours();
}

void SourceTextView::setErrorHighlightColor(const QColor& colour)
{
    m_errorHighlightColor = colour.isValid() ? colour.toRgb() : QColor();
    // Makes the mark again in the new colour. The number is passed by value, so setErrorLine()
    // zeroing m_errorLine first does not lose it.
    if (m_errorLine > 0)
        setErrorLine(m_errorLine);
}

bool SourceTextView::isDarkBackground() const
{
    return palette().color(QPalette::Base).lightnessF() < 0.5;
}

QColor SourceTextView::effectiveColour(const QColor& colour) const
{
    if (!colour.isValid() || !isDarkBackground())
        return colour;
    // Colours chosen for white paper are too dark on a dark one: keep the hue, raise the
    // lightness until the text reads.
    QColor hsl = colour.toHsl();
    const float lightness = std::max(hsl.lightnessF(), 0.7f);
    // The default preprocessor blue (0, 102, 214) has lightness 0.42 and saturation 1.0; it
    // becomes 0.7 and 0.85 at the same hue. Alpha is kept, and a grey's hue of -1 is accepted by
    // setHslF().
    hsl.setHslF(hsl.hslHueF(), std::min(hsl.hslSaturationF(), 0.85f), lightness, hsl.alphaF());
    return hsl.toRgb();
}

// The members keep the colours as given and only adjusted copies go out. Storing the adjusted ones
// would lose the originals, which are needed when the palette turns light again.
void SourceTextView::applyColours()
{
    QHash<QString, QColor> keywords;
    if (m_keywordColors)
        for (auto it = m_keywordColors->cbegin(); it != m_keywordColors->cend(); ++it)
            keywords.insert(it.key(), effectiveColour(it.value()));
    m_highlighter->setStyle({effectiveColour(m_stringColor), effectiveColour(m_commentColor),
                             effectiveColour(m_preprocessorColor)},
                            keywords);
}

void SourceTextView::changeEvent(QEvent* event)
{
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        applyColours();
        if (m_lineNumberArea)
            m_lineNumberArea->update();
    } else if (event->type() == QEvent::FontChange) {
        // The tab distance is in pixels, so it goes stale with the font: a space 7 pixels wide
        // gives stops every 28.
        setTabStopDistance(fontMetrics().horizontalAdvance(QLatin1Char(' ')) * 4);
        updateLineNumberAreaWidth();
        if (m_lineNumberArea)
            m_lineNumberArea->update();
    }
}

// --- Line numbers ---

QWidget* SourceTextView::lineNumberView() const
{
    return m_showLineNumbers ? m_lineNumberArea : nullptr;
}

void SourceTextView::setShowLineNumbers(bool show)
{
    if (m_showLineNumbers == show)
        return;
    m_showLineNumbers = show;
    applyLineNumbers();
}

// The constructor calls this directly, since setShowLineNumbers() returns early when asked for the
// value already set.
void SourceTextView::applyLineNumbers()
{
    m_lineNumberArea->setVisible(m_showLineNumbers);
    if (m_showLineNumbers) {
        setLineWrapMode(QPlainTextEdit::NoWrap);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    } else {
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    }
    verticalScrollBar()->setSingleStep(13);
    updateLineNumberAreaWidth();
}

int SourceTextView::lineNumberAreaWidth() const
{
    if (!m_showLineNumbers || !m_lineNumberArea)
        return 0;
    int digits = 1;
    for (int max = std::max(1, blockCount()); max >= 10; max /= 10)
        ++digits;
    digits = std::max(digits, 2);
    const QFontMetrics metrics(lineNumberFont());
    return 12 + metrics.horizontalAdvance(QLatin1Char('9')) * digits;
}

void SourceTextView::updateLineNumberAreaWidth()
{
    if (!m_lineNumberArea)
        return;
    // The viewport margin clears the space and the geometry below fills it, both with the same
    // width. Changing one alone would cover text or leave a gap.
    setViewportMargins(lineNumberAreaWidth(), 0, 0, 0);
    const QRect area = contentsRect();
    m_lineNumberArea->setGeometry(QRect(area.left(), area.top(), lineNumberAreaWidth(), area.height()));
}

void SourceTextView::updateLineNumberArea(const QRect& rect, int dy)
{
    if (!m_showLineNumbers)
        return;
    if (dy) {
        // Moves the numbers already drawn. The uncovered strip gets its own paint event, in which
        // paintLineNumbers() records the new first block.
        m_lineNumberArea->scroll(0, dy);
        return;
    }
    // Typing inside a line asks to repaint the whole text; the numbers beside it stay the
    // same unless lines were added or removed or the first shown line moved.
    if (blockCount() == m_paintedBlockCount && firstVisibleBlock().blockNumber() == m_paintedFirstBlock)
        return;
    m_lineNumberArea->update(0, rect.y(), m_lineNumberArea->width(), rect.height());
}

void SourceTextView::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    updateLineNumberAreaWidth();
}

void SourceTextView::paintLineNumbers(QPaintEvent* event)
{
    QPainter painter(m_lineNumberArea);
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(m_lineNumberArea->width() - 1, event->rect().top(),
                     m_lineNumberArea->width() - 1, event->rect().bottom());
    painter.setFont(lineNumberFont());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    QTextBlock block = firstVisibleBlock();
    // Noted while painting, because updateLineNumberArea() compares against what the margin really
    // drew.
    m_paintedBlockCount = blockCount();
    m_paintedFirstBlock = block.blockNumber();
    int number = block.blockNumber() + 1;
    // contentOffset() turns document geometry into viewport coordinates. They fit the margin as
    // well, because the viewport margins leave nothing at the top.
    qreal top = blockBoundingGeometry(block).translated(contentOffset()).top();
    const int width = m_lineNumberArea->width() - 6;
    while (block.isValid() && top <= event->rect().bottom()) {
        const qreal height = blockBoundingRect(block).height();
        // Blocks above the rectangle are not drawn but still advance top and number below, or the
        // later numbers would be wrong.
        if (block.isVisible() && top + height >= event->rect().top()) {
            // Aligned with the first line of the block's text.
            const qreal lineHeight = block.layout() && block.layout()->lineCount() > 0
                                         ? block.layout()->lineAt(0).height()
                                         : height;
            painter.drawText(QRectF(0, top, width, lineHeight), Qt::AlignRight | Qt::AlignVCenter,
                             QString::number(number));
        }
        top += height;
        block = block.next();
        ++number;
    }
}

// --- Marking a line ---

void SourceTextView::setErrorLine(int line)
{
    // One line is marked at a time: a new number replaces the old mark.
    m_errorLine = 0;
    setExtraSelections({});
    if (line <= 0)
        return;
    const QTextBlock block = document()->findBlockByNumber(line - 1);
    if (!block.isValid())
        return;
    QTextEdit::ExtraSelection mark;
    mark.cursor = QTextCursor(block);
    mark.cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    if (m_errorHighlightColor.isValid())
        mark.format.setBackground(m_errorHighlightColor);
    setExtraSelections({mark});
    // Set last, so that a line past the end leaves 0 here.
    m_errorLine = line;
}

void SourceTextView::textContentsChanged()
{
    // A mark belongs to the text it was made for.
    if (m_errorLine > 0) {
        m_errorLine = 0;
        setExtraSelections({});
    }
}
