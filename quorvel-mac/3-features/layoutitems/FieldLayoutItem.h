#pragma once

#include "grid/SGAutoCompleteWindow.h" // QVTextField keeps its list in a QPointer
#include "layoutitems/LayoutItemView.h"
#include "widgets/QVPopupButton.h"
#include "widgets/QVTextField.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QComboBox>

#include <functional>
#include <initializer_list>
#include <optional>

class QImage;
class QPainter;
class QVField;
class QVImageView;

// The base of every item bound to a field of the form. It paints in page points like every
// item; the live control that takes the keyboard is made only when the user (or Tab) puts the
// focus on the item in record mode, and kept until the host's cleanup. Each kind puts the
// control it makes into its slot so the host can release it.
class FieldLayoutItem : public LayoutItemView
{
    Q_OBJECT
public:
    explicit FieldLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem);
    ~FieldLayoutItem() override;

    QString className() const override { return QStringLiteral("FieldLayoutItem"); }
    bool isFieldItem() const override { return true; }
    QIcon icon() const override;

    std::shared_ptr<QVField> field() const;
    // The record's current value for the field; none without a record.
    QVariant fieldValue() const;

    // Whole points: the origin rounded down, the far edges rounded up.
    void setBounds(const QRectF& bounds) override;
    QRectF constrainedBounds(const QRectF& bounds) const override { return integralBounds(bounds); }
    static QRectF integralBounds(const QRectF& bounds);

    // The colour a stored value or label colour text is drawn in; none (the default colour)
    // when there is none or it is "clear". Text in no colour cannot be seen, and documents
    // hold "clear" that no user chose: selecting an item once stored it.
    static std::optional<QColor> textColourToDraw(const QString& stored);

    // True when the kind makes a control the user can type into (the canvas makes it on focus).
    virtual bool takesKeyboard() const { return false; }
    // True when what the user types is written as the value (a line or page of text), not read
    // as a choice or a command: New Record gives the first such item the keys typed after it.
    virtual bool takesTypedText() const { return false; }
    // The host moved or zoomed: live controls take their new place.
    virtual void placeEditingViews(const QTransform& pageToHost) { (void)pageToHost; }
    // Kinds whose views stay up in record mode (embedded lists, accessory buttons) make them
    // in `host` and place them when `shown`, and hide them otherwise (design mode). The
    // others make their control only on focus.
    virtual void showResidentViews(QWidget* host, const QTransform& pageToHost, bool shown)
    {
        (void)host, (void)pageToHost, (void)shown;
    }

    bool showBorders() const { return m_showBorders; }
    void setShowBorders(bool show) { m_showBorders = show; }

    // --- Control slots ---
    QVTextField* textField() const { return m_textField; }
    QComboBox* combobox() const { return m_combobox; }
    QVPopupButton* popup() const { return m_popup; }

    // Writes a value into the record, recomputes what depends on it and saves. A failure is
    // told once on the document's window and the value stays in the record in memory.
    virtual bool updateFieldValueForText(const QVariant& value);

protected:
    // The item model takes its field's name the first time the item is shown unnamed.
    void nameAfterFieldIfUnnamed();
    void discardEditingViews() override;
    // Writes `value` in place of the field's value and takes the attachment named `attachment`
    // (if the record has one) out of the record, in one save. A failed save puts the old value
    // and the attachment back, tells `failure` and returns false.
    bool saveValueDroppingAttachment(const QVariant& value, const QString& attachment, const QString& failure);
    // The text control of a kind whose views stay up in record mode: bordered as the item asks,
    // named after the field, dark on white like the page it lies on.
    QVTextField* newResidentTextField(QWidget* host, const QString& objectName, QVTextFieldDelegate* delegate);
    // Lists showing the record pick the change up once the current event is done.
    void postFieldValueChangedLater();
    // Tells the document's views that a typed value of this item's record is stored, naming the
    // record: the list re-sections it even when another record is selected by then.
    void postFieldValueStored();
    // Hides those of a kind's resident views that were made.
    static void hideWidgets(std::initializer_list<QWidget*> widgets);
    // The page look of a picture field (photo, drawing): the fill, the picture centred in the
    // frame (`pictureFor` decodes it for the frame and the painter's device), the field's name
    // in its place on screen when there is none, and the border (when `stroke`, in
    // `strokeColour`, which the kinds give for a required field left empty too).
    void paintPictureFrame(QPainter& painter, const LayoutPaintContext& context,
                           const std::function<QImage(QPainter&, const QRectF&)>& pictureFor,
                           bool enlarge, bool stroke, const QColor& strokeColour);
    // The same look on a picture field's live view: the fill, the stroke width (1 unless the
    // item gives a larger one) and the border (when `stroke`, in `strokeColour`).
    void applyPictureFrameLook(QVImageView& view, bool stroke, const QColor& strokeColour) const;

    QPointer<QVTextField> m_textField;
    QPointer<QComboBox> m_combobox;
    QPointer<QVPopupButton> m_popup;

private:
    bool m_showBorders = true;
    bool m_namedChecked = false;
};
