#pragma once

#include "base/QVBaseViewController.h"
#include "widgets/CWColorWell.h"

#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QStringList>
#include <QtGui/QFont>
#include <QtWidgets/QComboBox>

#include <memory>
#include <optional>

class LayoutDisplayView;
class LayoutItemView;
class QButtonGroup;
class QGraphicsOpacityEffect;
class QTextCursor;
class QToolButton;
class QVFormEntry;
class QVLayoutItem;
class QVTextView;

// The strip of text controls above the layout canvas: font family, style and size, bold,
// italic and underline, paragraph alignment and colour of the items selected on the canvas,
// and the designer's six alignment buttons. Text objects are styled over the selection of
// their editor (their whole text when nothing is selected); field items keep one value font,
// size, colour and alignment in their stored item. Every command writes the models at once,
// saves once, and remembers what it applied as the defaults new items take.
//
// The eight alignment and same-size commands act on the same selection, the first item being
// the reference (+Alignment.cpp).
//
// Split by concern: TextInspectorViewController.cpp (the strip, selection, enabling),
// +Fonts.cpp (font lists, showing an item or a text selection), +Commands.cpp (the style
// commands, end of editing, quitting), +Alignment.cpp. Main thread only.
class TextInspectorViewController : public QVBaseViewController
{
    Q_OBJECT
public:
    static constexpr qint64 kNotFound = -1;

    explicit TextInspectorViewController(QObject* parent = nullptr);
    ~TextInspectorViewController() override;

    // --- Relations ---
    LayoutDisplayView* layoutDisplayView() const;
    void setLayoutDisplayView(LayoutDisplayView* canvas);
    QList<LayoutItemView*> allLayoutItems() const;
    void setAllLayoutItems(const QList<LayoutItemView*>& items);
    std::shared_ptr<QVFormEntry> formEntry() const { return m_formEntry; }
    void setFormEntry(const std::shared_ptr<QVFormEntry>& record) { m_formEntry = record; }
    QList<LayoutItemView*> selectedLayoutItems() const;
    // Shows and enables the controls for the items (front of the list: the reference).
    void setSelectedLayoutItems(const QList<LayoutItemView*>& items);

    // --- Fonts (+Fonts.cpp) ---
    const QStringList& fontFamilies() const { return m_fontFamilies; }
    QString selectedFontFamily() const { return m_selectedFontFamily; }
    void setSelectedFontFamily(const QString& family);
    const QStringList& fontsForSelectedFamily() const { return m_fontsForSelectedFamily; }
    const QStringList& fontNamesForSelectedFamily() const { return m_fontNamesForSelectedFamily; }
    qint64 selectedFontIndex() const { return m_selectedFontIndex; }
    void setSelectedFontIndex(qint64 index);
    static const QList<double>& fontSizes();
    double selectedFontSize() const { return m_selectedFontSize; }
    void setSelectedFontSize(double size);
    // Rebuilds the style and PostScript-name lists of the selected family.
    void updateFontStyles();
    // The font with bold and italic as given, same family and size; none when the face is
    // not installed.
    static std::optional<QFont> fontWithSelectedTraits(const QFont& font, bool bold, bool italic);
    // Shows a stored item's value look (a text object's first character).
    void setInspectorControlsFromSelection(const QVLayoutItem& item);
    // The caret moved in the edited text: the controls show the text at its start.
    void textViewDidChangeSelection(QVTextView* view);

    // --- Commands (+Commands.cpp) ---
    void selectFontFamily();
    void selectFontStyle();
    void selectFontTrait();
    void selectFontSize();
    void selectAlignment();
    void selectTextColour(const QColor& colour);
    // A text view of the selection ended editing: its record field takes its text.
    void textDidEndEditing(QVTextView* view);
    // Before the application quits: nothing typed is left unsaved.
    void handleAppWillTerminate();

    // --- Alignment and same size (+Alignment.cpp) ---
    void alignLeft();
    void alignHorizontal();
    void alignVertical();
    void alignTop();
    void alignBottom();
    void alignRight();
    void makeSameWidth();
    void makeSameHeight();
    // By action name ("alignLeft" …); false for an unknown one.
    bool performItemCommand(const QString& action);
    // Two or more items selected and the strip's controls enabled.
    bool canPerformItemCommand(const QString& action) const;
    // The new bounds of each item after `action` with the first as the reference; every rect
    // is the item's current bounds where it does not move. Empty for an unknown action.
    static QList<QRectF> alignedBounds(const QString& action, const QList<QRectF>& bounds);

    // --- Controls ---
    void enableControls();
    void disableControls();
    // The alignment buttons fade in for the designer and out for record mode.
    void showAlignmentTools(bool show);
    bool areControlsEnabled() const;
    bool isBold() const;
    bool isItalic() const;
    bool isUnderlined() const;
    // 0 left, 1 centred, 2 right, 3 justified; -1 none.
    int selectedAlignmentSegment() const;
    void setTraitSegments(bool bold, bool italic, std::optional<bool> underline = std::nullopt);
    void setAlignmentSegment(int segment);
    QColor shownColour() const;

    QComboBox* fontsPopup() const { return m_fontsPopup; }
    QComboBox* stylesPopup() const { return m_stylesPopup; }
    QComboBox* sizesComboBox() const { return m_sizesComboBox; }
    CWColorWell* colourWell() const { return m_colourWell; }
    QToolButton* traitButton(int segment) const;
    QToolButton* alignmentSegmentButton(int segment) const;
    // alignLeft, alignHorizontal, alignVertical, alignTop, alignBottom, alignRight.
    QToolButton* alignmentButton(const QString& action) const;
    QWidget* alignmentControlsView() const { return m_alignmentControlsView; }

signals:
    // After a command changed items (hosts repaint and name the undo step).
    void itemsChanged(const QString& actionName);

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    struct RichTextRange;
    // The rich-text range a command styles in `item`, or none (then the field step runs).
    std::optional<RichTextRange> richTextRange(LayoutItemView* item) const;
    void applyToSelection(const std::function<bool(LayoutItemView*, QTextCursor&)>& richText,
                          const std::function<void(LayoutItemView*)>& field, const QString& actionName,
                          bool fieldStepAlways = false);
    void saveChanges(const QString& what);
    void setDefault(const QString& key, const QVariant& value);
    void redrawItem(LayoutItemView* item);
    void showFontFamilyAndStyle(const QFont& font);
    void reloadFontControls();
    void alignWith(const QString& action, const QString& undoKey);
    void watchTextView(QVTextView* view);

    QPointer<LayoutDisplayView> m_layoutDisplayView;
    QList<QPointer<LayoutItemView>> m_selectedLayoutItems;
    QList<QPointer<LayoutItemView>> m_allLayoutItems;
    std::shared_ptr<QVFormEntry> m_formEntry;
    QPointer<QVTextView> m_watchedTextView;

    QStringList m_fontFamilies;
    QString m_selectedFontFamily;
    QStringList m_fontsForSelectedFamily;
    QStringList m_fontNamesForSelectedFamily;
    qint64 m_selectedFontIndex = 0;
    qint64 m_selectedFontSizeIndex = 3;
    double m_selectedFontSize = 12;
    bool m_updatingControls = false;

    QPointer<QComboBox> m_fontsPopup;
    QPointer<QComboBox> m_stylesPopup;
    QPointer<QComboBox> m_sizesComboBox;
    QList<QToolButton*> m_traitButtons;
    QList<QToolButton*> m_alignmentSegments;
    QButtonGroup* m_alignmentGroup = nullptr;
    QPointer<CWColorWell> m_colourWell;
    QHash<QString, QToolButton*> m_alignmentButtons;
    QPointer<QWidget> m_alignmentControlsView;
    QGraphicsOpacityEffect* m_alignmentOpacity = nullptr;
};
