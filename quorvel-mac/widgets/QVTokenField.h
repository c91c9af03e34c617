#pragma once

#include "model/QVFieldProxy.h"
#include "widgets/QVTokenFieldDelegate.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtGui/QTextObjectInterface>
#include <QtWidgets/QTextEdit>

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
};

// A text field whose value mixes typed text with tokens. Each token is one inline object of
// the document (a single U+FFFC character), so cursor positions, selections and lengths count
// a token as one character; code that maps positions (the formula editor) relies on that.
// Typing never makes a token: tokens come from `setObjectValue`, `insertToken`, a completion
// the delegate turns into one, a paste or a drop of "com.quorvel.field".
class QVTokenField : public QTextEdit
{
    Q_OBJECT
public:
    static constexpr int TokenObjectType = QTextFormat::UserObject + 17;
    static constexpr int TokenPieceProperty = QTextFormat::UserProperty + 17;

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
    QMimeData* createMimeDataFromSelection() const override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    void insertPieces(const QVTokenPieces& pieces);
    void updateCompletions();
    void applyCompletion(const QString& completion);
    // The typed word before the cursor: its start and text.
    std::pair<int, QString> wordBeforeCursor() const;
    static QVariant encodePiece(const QVTokenPiece& piece);
    static QVTokenPiece decodePiece(const QVariant& value);

    QVTokenFieldDelegate* m_delegate = nullptr;
    QVTokenFieldDelegate m_defaultDelegate;
    QVTokenFieldObjectHandler* m_handler = nullptr;
    QCompleter* m_completer = nullptr;
    bool m_changedSinceFinish = false;
};
