#pragma once

#include "grid/SGAutoSelectDelegate.h"
#include "widgets/LayoutDrawingProperties.h"
#include "widgets/QVControlSupport.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtWidgets/QLineEdit>

#include <optional>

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

    // Values up to this many UTF-16 code units are shown whole.
    static constexpr qsizetype kShownWholeLength = 65536;
    // Of a longer value, the start shown until the field is edited.
    static constexpr qsizetype kShownStartLength = 1024;
    // Shows `value`. A line edit lays its whole text out on one line, which for a value of
    // megabytes takes seconds, though the field shows a few dozen characters of it: a value
    // longer than kShownWholeLength is shown by its start and an ellipsis, and put in whole
    // the moment the user reaches the field (focus, a click, a drop), so what is edited and
    // written back is always the whole value.
    void setValueText(const QString& value);
    // The value as `setValueText` gave it or as it has been edited since: use it, never
    // text(), to read what the field holds.
    QString valueText() const { return m_elidedValue ? *m_elidedValue : text(); }
    // Whether the field shows only the start of its value.
    bool isShowingStart() const { return m_elidedValue.has_value(); }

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

private:
    void swapCell(Cell cell);
    void applyCellLook();
    void applyPlaceholderColour();
    void closeCompletionList();
    bool runCommand(const QString& command);
    void showWholeValue();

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
    // The whole value while only its start is shown.
    std::optional<QString> m_elidedValue;
    bool m_settingShownStart = false;
};
