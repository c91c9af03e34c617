#pragma once

#include "model/QVFieldProxy.h"
#include "widgets/QVTokenFieldDelegate.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtGui/QFont>
#include <QtGui/QFontMetricsF>
#include <QtGui/QTextObjectInterface>
#include <QtWidgets/QTextEdit>

#include <optional>
#include <variant>

class QCompleter;
class QMenu;
class QMimeData;
class QVTokenField;

// Draws the tokens of a token field: each an inline object of the document.
class QVTokenFieldObjectHandler : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit QVTokenFieldObjectHandler(QVTokenField* field);
    QSizeF intrinsicSize(QTextDocument* document, int position, const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document, int position,
                    const QTextFormat& format) override;

private:
    QVTokenField* m_field;
    // Measuring with the field's font is asked once per token at every layout: the metrics are
    // kept while the font stays the same.
    QFont m_measuredFont;
    std::optional<QFontMetricsF> m_metrics;
};

// A text field whose value mixes typed text with tokens. Each token is one inline object of
// the document (a single U+FFFC character), so cursor positions, selections and lengths count
// a token as one character; code that maps positions (the formula editor) relies on that.
// Typing never makes a token: tokens come from `setObjectValue`, `insertToken`, a completion
// the delegate turns into one, a paste or a drop of "com.quorvel.field".
//
// A value set with `setObjectValue` goes in as one run of a single format, its tokens known by
// their order: a run of its own per token made loading a long formula many times slower than
// plain text. Before anything can take such a token out of the document, each gets a format of
// its own (holding its index into the token table), so that undo brings back the same token.
class QVTokenField : public QTextEdit
{
    Q_OBJECT
public:
    static constexpr int TokenObjectType = QTextFormat::UserObject + 17;
    // A token's format holds only its index into the field's token table, so formats are
    // cheap to build, hash and compare however large the piece.
    static constexpr int TokenIndexProperty = QTextFormat::UserProperty + 17;

    explicit QVTokenField(QWidget* parent = nullptr);
    ~QVTokenField() override;

    QVTokenFieldDelegate* delegate() const { return m_delegate; }
    // Not owned; must outlive the field or be cleared first.
    void setDelegate(QVTokenFieldDelegate* delegate);

    // The value: adjacent texts are joined, empty texts dropped.
    QVTokenPieces objectValue() const;
    void setObjectValue(const QVTokenPieces& pieces);
    // Inserts the token at the cursor, replacing the selection.
    void insertToken(const QVTokenPiece& piece);
    // Inserts typed text at the cursor, replacing the selection (which may hold tokens).
    void replaceSelection(const QString& text);
    // The pieces of the document range [from, to).
    QVTokenPieces piecesInRange(int from, int to) const;
    // The piece at a character position when it is a token.
    std::optional<QVTokenPiece> tokenAt(int position) const;
    int tokenCount() const;
    // Characters in the document, a token counting one.
    int length() const;

    QCompleter* completer() const { return m_completer; }
    // The text a token shows (through the delegate).
    QString displayString(const QVTokenPiece& piece);
    QVTokenFieldDelegate::TokenStyle tokenStyle(const QVTokenPiece& piece);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user changed the value and left the field (or pressed Return).
    void editingFinished();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    QMimeData* createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    friend class QVTokenFieldObjectHandler;

    // What a token holds: its piece, and how it shows, both fixed when it was inserted.
    struct TokenEntry
    {
        QVTokenPiece piece;
        QString display;
        bool rounded = false;
        // The drawn width in `widthFont`'s metrics; measured on first layout.
        qreal width = -1;
    };
    const TokenEntry* tokenEntry(const QTextFormat& format) const;
    // The token drawn by the character at `position` of the given format, whether it holds its
    // own index or is one of a loaded value's tokens.
    const TokenEntry* tokenEntryAt(int position, const QTextFormat& format) const;
    // Where the loaded value's tokens (still in their shared format) are, in document order.
    const QList<int>& loadedTokenPositions() const;
    const TokenEntry* loadedTokenAt(int position) const;
    void loadedContentsChanged(int position, int added);
    // Gives each loaded token still in the shared format its own format. Called, inside one edit
    // block with it, before an edit that may take text out. Any other edit that takes a loaded
    // token out is caught afterwards: the tokens it left keep their identity, and the undo steps
    // are dropped since they could bring back tokens nobody can tell apart.
    void attachLoadedTokenFormats();
    // The same for an edit that cannot be wrapped in one block with it (a drag's): unrecorded
    // with nothing to undo, else as an undo step of its own. Not while something can be redone,
    // which a new step would drop.
    void attachLoadedTokenFormatsBeforeAnyUndo();
    bool hasUnattachedTokens() const;
    bool keyMayRemoveText(QKeyEvent* event) const;
    void insertPieces(const QVTokenPieces& pieces);
    void updateCompletions();
    void applyCompletion(const QString& completion);
    // The typed word before the cursor: its start and text.
    std::pair<int, QString> wordBeforeCursor() const;

    QVTokenFieldDelegate* m_delegate = nullptr;
    QVTokenFieldDelegate m_defaultDelegate;
    QVTokenFieldObjectHandler* m_handler = nullptr;
    QCompleter* m_completer = nullptr;
    bool m_changedSinceFinish = false;
    // Every token inserted since the value was last set, in insertion order. Entries are not
    // reused: the undo stack may bring back a deleted token's format. Setting a value clears the
    // undo stack, and with it this table.
    QList<TokenEntry> m_tokens;
    // The tokens of the value last set, in the order they were set; which of them the document
    // holds in the shared format, in document order (-1 for a token whose identity was lost); and
    // the index each got in `m_tokens` when its format was attached (-1 before), reused if undo
    // takes the formats back and they are attached again.
    QList<TokenEntry> m_loaded;
    QList<int> m_loadedPresent;
    QList<int> m_loadedTable;
    mutable QList<int> m_loadedPositions;
    mutable bool m_loadedPositionsValid = false;
    bool m_loadedRepairQueued = false;
    int m_loadedValueNumber = 0;
};
