#pragma once

#include "grid/SGAutoSelectDelegate.h"
#include "widgets/LayoutDrawingProperties.h"
#include "widgets/QVControlSupport.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QLineEdit>

#include <optional>
#include <vector>

class QVTextField;
class SGAutoCompleteWindow;

// The owner of a styled text field: the layout field item or the record editor's cell
// controller.
class QVTextFieldDelegate : public QVControlDelegate
{
public:
    // Asked first about every editing command typed in the field ("moveDown:", "insertTab:",
    // "insertNewline:", "cancelOperation:", ...). True consumes it; false leaves it to the
    // field's own handling (the completion list), then to the line edit.
    virtual bool doCommandBySelector(QVTextField*, const QString& /*command*/) { return false; }
};

// The single-line field of text-like fields on layouts and in the record editor: it draws the
// layout item's border, fill and baseline guide and its own focus band, can mask its text,
// and offers the values of `completions` that begin with what was typed.
//
// What the field shows is one of three looks ("cells"): the styled edit look, the vertically
// centred clear look (`shouldCenter`), and the masked look. Switching swaps the echo mode and
// the look; text, font and selection stay.
class QVTextField : public QLineEdit, public SGAutoSelectDelegate
{
    Q_OBJECT
public:
    enum class Cell
    {
        TextEdit,
        VerticallyCentered,
        Secure
    };

    static constexpr double kCompletionListWidth = 250;
    static constexpr double kCompletionRowHeight = 21;
    static constexpr double kCompletionListMaxHeight = 400;

    // A field made in code: clear text, 1-point stroke, square corners.
    explicit QVTextField(QWidget* parent = nullptr);
    ~QVTextField() override;

    // The values of `completions` that begin with `typed`, ignoring case and accents, in
    // their order.
    static QStringList matchingCompletions(const QStringList& completions, const QString& typed);
    // Where the completion list goes, in the field's coordinates: one point below it.
    static QRectF completionListRect(const QRectF& bounds, int matchCount);

    QVTextFieldDelegate* delegate() const { return m_delegate; }
    // Not owned; the owner clears it before it goes away.
    void setDelegate(QVTextFieldDelegate* delegate) { m_delegate = delegate; }

    const LayoutDrawingProperties& drawingProperties() const { return m_properties; }
    void setBorderColour(const QColor& colour);
    void setFillColour(const QColor& colour);
    void setIsDrawingStroke(bool drawing);
    void setIsDrawingFill(bool drawing);
    void setStrokeWidth(std::optional<double> width);
    void setBorderCornerRadius(std::optional<double> radius);
    void setIsDrawingBaseline(bool drawing);
    // 0 makes the next `baseline()` compute it again (after a font change).
    void setBaseline(double baseline);
    // Takes effect with the next change of look.
    void setIsPrinting(bool printing) { m_properties.isPrinting = printing; }
    bool isPrinting() const { return m_properties.isPrinting; }
    // The current look's baseline: computed for the styled look, the stored value otherwise.
    double baseline();

    // Draws the border at all (a stroke also needs `isDrawingStroke`).
    bool isBordered() const { return m_bordered; }
    void setBordered(bool bordered);

    Cell cell() const { return m_cell; }
    bool showsText() const { return m_showsText; }
    void setShowsText(bool shows);
    void showText() { setShowsText(true); }
    void secureText() { setShowsText(false); }
    // Flips the mode and puts the caret at the end of the line.
    void toggleTextShown();
    bool shouldCenter() const { return m_shouldCenter; }
    void setShouldCenter(bool center) { m_shouldCenter = center; }
    bool becomesFirstResponderWhenToggled() const { return m_becomesFirstResponderWhenToggled; }
    void setBecomesFirstResponderWhenToggled(bool becomes)
    {
        m_becomesFirstResponderWhenToggled = becomes;
    }
    // Stored for the record editor; the field draws nothing for it.
    bool isRequired() const { return m_isRequired; }
    void setIsRequired(bool required) { m_isRequired = required; }
    QWidget* handlesView() const { return m_handlesView; }
    void setHandlesView(QWidget* view) { m_handlesView = view; }

    // Values up to this many UTF-16 code units are shown and edited whole.
    static constexpr qsizetype kShownWholeLength = 65536;
    // Of a longer value, the start shown until the field is edited.
    static constexpr qsizetype kShownStartLength = 1024;
    // Of a longer value, the part the field edits at a time.
    static constexpr qsizetype kEditedPartLength = 4096;
    // How near the caret may come to an end of the edited part before the part moves.
    static constexpr qsizetype kEditedPartMargin = 1024;
    // Shows `value`. A line edit lays its whole text out on one line, which for a value of
    // megabytes takes seconds (and past some hundred million characters overflows), though the
    // field shows a few dozen characters of it. So a value longer than kShownWholeLength is
    // shown by its start and an ellipsis, and edited a part at a time: once the user reaches
    // the field (focus, a click, a drop) the line edit holds the part around the caret, which
    // moves along as the caret nears its ends (Home and End go to the ends of the value).
    // What is edited and written back is always the whole value; Select All, then typing,
    // Delete, Cut or Copy act on the whole value. Text entering the field by any way (typing,
    // paste, drop, an input method, Undo, Redo) is put into the value, never whole into the
    // line edit, so a pasted text of millions of characters is edited the same way. A new
    // value forgets what Undo would have taken back.
    void setValueText(const QString& value);
    // The value as `setValueText` gave it or as it has been edited since: use it, never
    // text(), to read what the field holds. The parts edited so far are put into the value
    // once, so asking again costs nothing.
    QString valueText() const;
    // What `edit` holds: the whole value of a styled field, which may edit only a part of it
    // in its text(), else the line edit's text. Owners that end an edit read the value so.
    static QString valueTextOf(const QLineEdit* edit);
    // The length of the value, read without putting the edited part into it.
    qsizetype valueSize() const;
    // Whether the field shows only the start of its value, not being edited.
    bool isShowingStart() const { return m_value.has_value() && !m_editingPart; }
    // Whether the field edits only a part of its value: text() is that part, which starts at
    // `editedPartStart()` in the value.
    bool isEditingPart() const { return m_value.has_value() && m_editingPart; }
    qsizetype editedPartStart() const { return m_editingPart ? m_partStart : 0; }

    // Undo and Redo act on the whole value: each takes back or does again one edit exactly,
    // whatever part of the value the line edit held (QLineEdit's own history knows only the
    // part, and would give back the part for the whole). The Edit menu, the keys and the
    // context menu all come here.
    bool canUndo() const { return !isReadOnly() && !m_undoSteps.empty(); }
    bool canRedo() const { return !isReadOnly() && !m_redoSteps.empty(); }
    void undo();
    void redo();
    // The clipboard's text in place of the selection (the whole value after Select All).
    void paste();
    // `text` in place of the selection, the caret after it, as one edit the user made.
    void insertValueText(const QString& text);

    // Placeholder text, coloured to stand out from the field's own fill.
    void setPlaceholderString(const QString& placeholder);

    const QStringList& completions() const { return m_completions; }
    void setCompletions(const QStringList& completions) { m_completions = completions; }
    // The open completion list, if any.
    SGAutoCompleteWindow* autoCompleteWindow() const { return m_autoCompleteWindow; }
    int fieldEditorLength() const { return m_fieldEditorLength; }

    // The field's own handling of an editing command; true when it consumed it. While the
    // completion list is open Up and Down move in it and Tab or Return only close it.
    bool doCommandBySelector(const QString& command);
    // Updates the completion list for the current text.
    void showCompletions();
    // The completion list's choice: the value replaces the text and the part after what was
    // typed is selected, so typing on replaces it.
    void didSelectValue(const QString& value) override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void swapCell(Cell cell);
    void applyCellLook();
    void applyPlaceholderColour();
    void closeCompletionList();
    bool runCommand(const QString& command);
    // setValueText without forgetting the history: the same value shown again.
    void showValue(const QString& value);
    void startEditingPart();
    void stopEditingPart();
    // Puts the part being edited into the value, once per change.
    void foldEditedPart() const;
    // Shows the part of the value around `caret` (a position in the value) with `anchor` kept
    // selected when it falls inside; both are positions in the value.
    void showPartAround(qsizetype caret, qsizetype anchor);
    // Before a key reaches the line edit: moves the part to where the key takes the caret.
    // True when the key was handled whole.
    bool prepareKeyForPart(QKeyEvent* key);
    void copyWholeValue() const;

    // A selection in the value: the anchor stays, the caret moves; `whole` after Select All.
    struct ValueSelection
    {
        qsizetype anchor = 0;
        qsizetype caret = 0;
        bool whole = false;
    };
    // One edit of the value: at `position`, `removed` was replaced by `inserted`.
    struct ValueEdit
    {
        qsizetype position = 0;
        QString removed;
        QString inserted;
        ValueSelection before;
        ValueSelection after;
        bool typed = false; // keys typed one after another join into one edit
    };
    // What the line edit held before a key or an input method changed it.
    struct Snapshot
    {
        QString text;
        qsizetype partStart = 0;
        ValueSelection selection;
        std::optional<QString> wholeValue; // the value, when all of it was selected
    };
    ValueSelection valueSelection() const;
    Snapshot snapshot() const;
    // Records what the line edit did to its text since `before` as an edit of the value, and
    // keeps what it holds within bounds.
    void recordLineEdit(const Snapshot& before, bool typed);
    // Replaces `length` characters at `position` by `text` as the user's edit, recorded.
    void editValue(qsizetype position, qsizetype length, const QString& text, qsizetype anchorAfter,
                   qsizetype caretAfter);
    void pushEdit(ValueEdit edit);
    // Puts `value` into the field as the user's, with `selection` shown: whole in the line
    // edit up to kShownWholeLength, else a part around the caret.
    void showEditedValue(QString value, const ValueSelection& selection);
    // Takes the whole value out of the field (the line edit's text when it holds it all).
    QString takeValue();
    void clearHistory();
    void selectWholeValue();

    LayoutDrawingProperties m_properties;
    double m_cellBaseline = 0; // the current look's own; a new look computes its own
    Cell m_cell = Cell::TextEdit;
    bool m_bordered = true;
    bool m_showsText = true;
    bool m_shouldCenter = false;
    bool m_becomesFirstResponderWhenToggled = true;
    bool m_isRequired = false;
    bool m_isCompleting = false;
    int m_fieldEditorLength = 0;
    QStringList m_completions;
    QPointer<SGAutoCompleteWindow> m_autoCompleteWindow;
    QPointer<QWidget> m_handlesView;
    QVTextFieldDelegate* m_delegate = nullptr;
    // The whole value while the field shows only its start or edits a part of it. While a
    // part is edited, the characters from m_partStart, m_partLength long, are what text()
    // stood for when the part was put in (or last folded into the value).
    mutable std::optional<QString> m_value;
    bool m_editingPart = false;
    qsizetype m_partStart = 0;
    mutable qsizetype m_partLength = 0;
    mutable bool m_partEdited = false;
    // The whole value is selected (Select All while a part is edited): an edit of the
    // selection replaces all of it.
    bool m_wholeSelected = false;
    // Set while the field handles a user's input event: text changes then are the user's
    // edits of the part shown; any other change of the text replaces the whole value.
    int m_inUserInput = 0;
    bool m_endingEdit = false;
    bool m_settingShownText = false;
    std::vector<ValueEdit> m_undoSteps;
    std::vector<ValueEdit> m_redoSteps;
    // The last edit was typed, and the next typed key may join it.
    bool m_typingOpen = false;
};
