#pragma once

#include "layoutitems/TextFieldLayoutItem.h"

#include <QtGui/QColor>

#include <optional>

class QVField;

// A number, calculation or script field. The value shows through the field's number style, or
// through a duration or byte-count transformer when its format names one; a calculation shows
// text, a date through the field's formats, or a web address as stored, by its result type.
// Negative numbers may be highlighted in red. Calculation and script fields are read-only;
// typed numbers are read back through the field's style, text it cannot read keeps the stored
// number. The live control reports no focus to the layout (no text inspector for numbers).
class NumberFieldLayoutItem : public TextFieldLayoutItem
{
    Q_OBJECT
public:
    explicit NumberFieldLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem);

    // Calculation and script fields: shown, never typed into.
    bool isComputed() const;
    bool takesKeyboard() const override { return !isComputed(); }

    Look look(bool printing) const override;
    QString editingText(const QVariant& value) const override;
    void controlTextDidEndEditing() override;
    void controlDidBecomeFirstResponder(const qv::Notification&) override {}

    // The red of a highlighted negative number.
    static QColor negativeColour() { return QColor::fromRgbF(0.8f, 0.0f, 0.0f, 1.0f); }
    // Red for a value below 0 of a field that highlights negatives; none otherwise.
    static std::optional<QColor> highlightColour(const QVField& field, const QVariant& value);
};
