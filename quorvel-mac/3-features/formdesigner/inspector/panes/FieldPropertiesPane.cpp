/*
 * Keeps a column of form controls in step with the properties of one field. Each add method
 * creates a control, registers a loader under the property's key and connects the user's edits to
 * a write on the field followed by changed(), which calls the save handler. Loaders run together
 * when a field is set or refreshed, and by key when the field announces a change. All of this
 * shares m_loading: it is true while loaders run, so that signals from controls being filled are
 * not taken for edits and written back.
 */
#include "formdesigner/inspector/panes/FieldPropertiesPane.h"

#include "model/QVField.h"

#include "foundation/Localization.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>

FieldPropertiesPane::FieldPropertiesPane(const QString& objectName, QWidget* parent) : QWidget(parent)
{
    setObjectName(objectName);
    m_form = new QFormLayout(this);
    m_form->setContentsMargins(8, 4, 8, 8);
    // Set explicitly because the default comes from the style, and the macOS style keeps fields at
    // their size hint.
    m_form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // In a narrow inspector a label goes above its control rather than pushing it off the edge.
    m_form->setRowWrapPolicy(QFormLayout::WrapLongRows);
}

FieldPropertiesPane::~FieldPropertiesPane()
{
    // Qt would end the connection by itself only in the QObject destructor, after m_bindings is
    // gone; ending it here keeps the lambda from running on destroyed members.
    disconnect(m_fieldConnection);
}

// Reaches every pop-up below the pane, including those made without addPopup(), and lowers the
// minimum of 8 characters set there to 6.
void FieldPropertiesPane::showEvent(QShowEvent* event)
{
    // Pop-ups whose entries are long (currencies, formats, forms) shrink with the inspector
    // rather than widening it; each shows at least a few characters.
    for (QComboBox* popup : findChildren<QComboBox*>()) {
        popup->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        popup->setMinimumContentsLength(6);
    }
    QWidget::showEvent(event);
}

void FieldPropertiesPane::setField(const std::shared_ptr<QVField>& field)
{
    // Must come before the switch, or changes of the previous field would go on reloading this
    // pane.
    disconnect(m_fieldConnection);
    // Holding the shared pointer keeps the connected field alive, and the loaders read m_field, so
    // it is set before refresh(). With null the controls keep their last contents and their
    // handlers ignore edits.
    m_field = field;
    if (field)
        m_fieldConnection = connect(field.get(), &docstore::Model::propertyChanged, this, [this](const QString& key) {
            // Ignores changes announced while controls are being loaded. A user's edit does pass:
            // ticking a box writes the field, the field announces the key, the box is set to the
            // value it already has, and then changed() saves.
            if (m_loading)
                return;
            m_loading = true;
            // Does not stop at the first match, since a key may have several loaders:
            // "displayAsBarcode" has one for its check box and one for the options row.
            for (const auto& [bound, load] : m_bindings)
                if (bound == key)
                    load();
            m_loading = false;
        });
    refresh();
}

void FieldPropertiesPane::refresh()
{
    if (!m_field)
        return;
    m_loading = true;
    for (const auto& binding : m_bindings)
        binding.second();
    m_loading = false;
}

QWidget* FieldPropertiesPane::labelForControl(QWidget* control) const
{
    return m_form->labelForField(control);
}

// Takes the widget that was added to the form row itself; for one nested inside such a widget no
// label is found. Rows that span the form have no label either.
void FieldPropertiesPane::setRowVisible(QWidget* control, bool visible)
{
    if (!control)
        return;
    control->setVisible(visible);
    if (QWidget* label = labelForControl(control))
        label->setVisible(visible);
}

// Only registers the loader; it first runs at the next refresh() or change of its key. It may use
// the field without a null check, and must not call refresh(), which would clear m_loading too
// early.
void FieldPropertiesPane::addBinding(const QString& key, std::function<void()> load)
{
    m_bindings.append({key, std::move(load)});
}

void FieldPropertiesPane::changed()
{
    // Nothing is saved while loading or without a field. Callers write to the field first, so that
    // the handler saves the new value.
    if (m_loading || !m_field)
        return;
    if (m_saveHandler)
        m_saveHandler();
}

QCheckBox* FieldPropertiesPane::addCheckBox(const QString& key, const QString& title)
{
    auto* box = new QCheckBox(title);
    box->setObjectName(key + QStringLiteral("Checkbox"));
    // Across the whole row: a long title must not widen the pane past a narrow inspector.
    m_form->addRow(box);
    addBinding(key, [this, box, key] { box->setChecked(m_field->valueForKey(key).toBool()); });
    // toggled also fires for setChecked() in the loader, hence the test of m_loading.
    connect(box, &QCheckBox::toggled, this, [this, key](bool on) {
        if (m_loading || !m_field)
            return;
        m_field->setValueForKey(key, on);
        changed();
    });
    return box;
}

QLineEdit* FieldPropertiesPane::addLineEdit(const QString& key, const QString& label)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(key + QStringLiteral("TextField"));
    edit->setAccessibleName(label);
    m_form->addRow(label, edit);
    addBinding(key, [this, edit, key] { edit->setText(m_field->valueForKey(key).toString()); });
    connect(edit, &QLineEdit::editingFinished, this, [this, edit, key] {
        // Editing can finish by merely leaving the box, so unchanged text is neither written nor
        // saved.
        if (m_loading || !m_field || m_field->valueForKey(key).toString() == edit->text())
            return;
        // Cleared text is stored as a null value, which reads back as an empty string and so
        // compares equal above.
        m_field->setValueForKey(key, edit->text().isEmpty() ? QVariant() : QVariant(edit->text()));
        changed();
    });
    return edit;
}

QSpinBox* FieldPropertiesPane::addSpinBox(const QString& key, const QString& label, int minimum, int maximum)
{
    auto* spin = new QSpinBox;
    spin->setObjectName(key + QStringLiteral("Stepper"));
    spin->setRange(minimum, maximum);
    spin->setAccessibleName(label);
    m_form->addRow(label, spin);
    // The box clamps to its range: with 0 to 10, a stored 12 shows as 10, and the field keeps 12
    // until the user changes the number.
    addBinding(key, [this, spin, key] { spin->setValue(int(m_field->valueForKey(key).toLongLong())); });
    connect(spin, &QSpinBox::valueChanged, this, [this, key](int value) {
        if (m_loading || !m_field)
            return;
        m_field->setValueForKey(key, qlonglong(value));
        changed();
    });
    return spin;
}

QComboBox* FieldPropertiesPane::addPopup(const QString& key, const QString& label, const QList<QVNameValue>& options)
{
    auto* popup = new QComboBox;
    popup->setObjectName(key + QStringLiteral("PopupButton"));
    popup->setAccessibleName(label);
    popup->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    popup->setMinimumContentsLength(8);
    for (const auto& option : options)
        popup->addItem(option.name, option.value);
    m_form->addRow(label, popup);
    addBinding(key, [this, popup, key] {
        const QVariant stored = m_field->valueForKey(key);
        int index = -1;
        // The first match wins. Comparing as text too lets a stored number 2 find an entry whose
        // value is the string "2".
        for (int i = 0; i < popup->count() && index < 0; ++i)
            if (popup->itemData(i) == stored || popup->itemData(i).toString() == stored.toString())
                index = i;
        popup->setCurrentIndex(index < 0 ? 0 : index);
    });
    // activated fires for the user's choice only, so falling back to the first entry while loading
    // never overwrites an unknown stored value.
    connect(popup, &QComboBox::activated, this, [this, popup, key](int index) {
        if (m_loading || !m_field || index < 0)
            return;
        m_field->setValueForKey(key, popup->itemData(index));
        changed();
    });
    return popup;
}

void FieldPropertiesPane::addBarcodeOptions()
{
    QCheckBox* display = addCheckBox(QStringLiteral("displayAsBarcode"), qv::localized("Display as Barcode"));
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLabel;
    name->setObjectName(QStringLiteral("barcodeName"));
    name->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(name, 1);
    m_barcodeButton = new QPushButton(qv::localized("Options…"));
    m_barcodeButton->setObjectName(QStringLiteral("barcodeOptionsButton"));
    m_barcodeButton->setAccessibleName(qv::localized("Barcode Options"));
    layout->addWidget(m_barcodeButton);
    m_form->addRow(qv::localized("Barcode:"), row);
    // The options matter only while the value is drawn as a barcode.
    const auto load = [this, name, display] {
        const bool on = field()->displayAsBarcode();
        m_barcodeButton->setEnabled(on);
        name->setEnabled(on);
        const QString kind = field()->barcodeName();
        // An empty name shows as "None" instead of leaving the row blank.
        name->setText(kind.isEmpty() ? qv::localized("None") : kind);
        (void)display;
    };
    // One loader under both keys, because the row shows the on state as well as the kind.
    addBinding(QStringLiteral("displayAsBarcode"), load);
    addBinding(QStringLiteral("barcodeSymbology"), load);
}
