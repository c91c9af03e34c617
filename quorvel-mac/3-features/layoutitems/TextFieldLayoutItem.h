#pragma once

#include "layoutitems/FieldLayoutItem.h"
#include "widgets/QVTextField.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QFont>
#include <QtGui/QTransform>

#include <optional>

#include <QtWidgets/QAbstractButton>
class QLineEdit;
class QVFormLayout;
class QWidget;

// A field shown as one line of text: text, phone and audio fields, and until their own items
// exist every other kind (read-only, showing the value's display text). Painted with its
// control's look; in record mode the focus makes it a live QVTextField, or a QVComboBox or
// QVPopupButton for a pick list shown that way, with completions, capitals, masking, the
// phone's dial button and Tab to the next field.
//
// Split by concern: TextFieldLayoutItem.cpp (look and painting), +Controls.cpp (the live
// control), +Editing.cpp (typing, write-back, accessory, completions), +TabOrder.cpp (the
// tab-order badge's popover).
class TextFieldLayoutItem : public FieldLayoutItem, public QVTextFieldDelegate
{
    Q_OBJECT
public:
    enum class Control
    {
        TextField,
        ComboBox,
        PopupButton,
    };
    enum class Accessory
    {
        None,
        Dial,
        PickList,
    };

    // `editsValues` off: a kind not built yet, shown read-only through its display text.
    explicit TextFieldLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem, bool editsValues = true,
                                 QString kindName = QStringLiteral("TextFieldLayoutItem"));
    ~TextFieldLayoutItem() override;

    QString className() const override { return m_kindName; }
    bool takesKeyboard() const override { return m_editsValues; }
    // A pop-up takes a choice, not text.
    bool takesTypedText() const override { return takesKeyboard() && controlKind(false) != Control::PopupButton; }
    bool editsValues() const { return m_editsValues; }

    // --- The look (widget-free, shared by screen and paper) ---
    struct Look
    {
        Control control = Control::TextField;
        Accessory accessory = Accessory::None;
        QRectF controlRect; // page points
        QRectF textRect;
        QFont font;
        Qt::Alignment alignment = Qt::AlignLeft;
        std::optional<QColor> textColour;
        std::optional<QColor> fill;
        bool drawsBorder = false;
        QColor borderColour;
        double borderWidth = 1;
        bool masked = false;     // the text is hidden (a check box reveals it on screen)
        bool showsCheckBox = false;
        QString text;            // the value as shown
        QString placeholder;     // shown while there is no value
    };
    virtual Look look(bool printing) const;
    // Which control the field gets: a pick list shown as a combo box or pop-up gets that,
    // except on paper.
    Control controlKind(bool printing) const;
    Accessory accessoryKind(bool printing) const;
    // The value alignment's table: none or "left", "center", "right", anything else justified.
    static Qt::Alignment alignmentForValue(const QString& alignment);
    // The font the value is shown in (by PostScript name; the standard font when it names
    // none), at the stored size or the regular control size.
    QFont valueFont() const;
    // Red for a required field without a value; else the item's stroke colour.
    QColor borderColourForValue(const QVariant& value) const;
    static QColor requiredColour() { return QColor::fromRgbF(0.788f, 0.0f, 0.0f, 1.0f); }

    void paint(QPainter& painter, const LayoutPaintContext& context) override;
    void refresh() override;
    // Listens for number changes of this document (a pick or a calculation elsewhere).
    void setDatabaseDocument(QVDatabaseDocument* document) override;

    // --- Live control (+Controls.cpp) ---
    QWidget* newEditingView(QWidget* host, const QTransform& pageToHost) override;
    void finalizeEditingView(QWidget* editor) override;
    void placeEditingViews(const QTransform& pageToHost) override;
    void setIsEditable(bool editable) override;
    QAbstractButton* accessoryButton() const { return m_accessoryButton; }
    QAbstractButton* showTextButton() const { return m_showTextButton; }

    // --- Editing (+Editing.cpp) ---
    // The text typed ends: read through the field's codec and written back; text the field
    // cannot read keeps the stored value and says so.
    virtual void controlTextDidEndEditing();
    // The text a live control shows for `value` while it is typed into.
    virtual QString editingText(const QVariant& value) const;
    // A pick-list choice in the pop-up or combo box.
    void selectPickListValue(const QString& text);
    // The dial or pick-list button.
    void accessoryClicked();
    // Earlier values of the field from the listed records, in numeric-aware order.
    QStringList setupCompletions();
    QStringList completions() const { return m_completions; }
    bool doCommandBySelector(QVTextField* field, const QString& command) override;
    void controlDidBecomeFirstResponder(const qv::Notification& notification) override;

    // --- Tab order (+TabOrder.cpp) ---
    // The 45 x 45 popover with the item's tab order, beside the badge at `globalPos`.
    QWidget* tabButtonAction(QWidget* parent, const QPoint& globalPos);
    QWidget* tabOrderPopover() const { return m_tabOrderPopover; }
    // The popover's text: a whole number becomes the tab order and is saved; anything else
    // keeps the order the item had. Closes the popover.
    bool tabOrderUpdated(const QString& text);

protected:
    void discardEditingViews() override;
    void layoutItemChanged(const QString& key) override;
    // A value shown in one line in `frame` beside accessory buttons (contact, location): the
    // fill and the border the look asks for (the border in the painter's brush), then `text`
    // in `textColour`, aligned as the look says (justified as left) and elided to fit.
    static void paintValueLine(QPainter& painter, const QRectF& frame, const Look& look,
                               const QString& text, const QColor& textColour);
    // Puts the resident text field over `frame` (page points), its value font zoomed as the
    // page is shown.
    void placeResidentTextField(const QRectF& frame, const QTransform& pageToHost);

private:
    // The look less what the record's value decides (its text, a required field's red), with
    // what it was made from. Kept until the item, its field, the field's pick list or the layout
    // changes: a layout of hundreds of fields is repainted far more often than it is restyled.
    struct KeptLook
    {
        Look look;
        std::shared_ptr<QVField> field;
        QString fieldType;
        bool required = false;
        bool showBorders = true;
        // The layout the host gave; compared only, never followed.
        const QVFormLayout* layout = nullptr;
        QFont applicationFont;
    };
    const KeptLook& keptLook(bool printing) const;
    KeptLook makeKeptLook(bool printing) const;
    void watchLookSources(const QList<QObject*>& sources) const;
    void forgetKeptLooks() const;

    void applyLookToControls();
    void refreshDisplay();
    QLineEdit* editorLine() const;

    bool m_editsValues = true;
    QString m_kindName;
    QStringList m_completions;
    QTransform m_hostTransform;
    QPointer<QAbstractButton> m_accessoryButton;
    QPointer<QAbstractButton> m_showTextButton;
    QPointer<QWidget> m_tabOrderPopover;
    // The record the controls show: another one replaces even text being typed.
    std::weak_ptr<QVFormEntry> m_shownRecord;
    bool m_writing = false;
    // [0] on screen, [1] on paper.
    mutable std::optional<KeptLook> m_keptLooks[2];
    mutable QList<QMetaObject::Connection> m_lookWatches;
    mutable QList<const QObject*> m_watchedSources;
};
