#pragma once

#include "utilities/QVNameValue.h"

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVField;

// One type's pane of the field inspector's property area. A pane edits properties of the
// field it shows: each control is bound to a key of the field, loaded from it when the field
// is set and again whenever the field says that key changed (`propertyChanged`), and written
// back when the user changes the control, after which the pane asks its host to save.
//
// Panes are made once per inspector and stay in its property area, shown while their type
// is the selected field's.
class FieldPropertiesPane : public QWidget
{
    Q_OBJECT
public:
    explicit FieldPropertiesPane(const QString& objectName, QWidget* parent = nullptr);
    ~FieldPropertiesPane() override;

    std::shared_ptr<QVField> field() const { return m_field; }
    // Loads every bound control from the field and follows its changes.
    void setField(const std::shared_ptr<QVField>& field);
    // Called after a control wrote to the field: saves it (the inspector's saveField).
    void setSaveHandler(std::function<void()> handler) { m_saveHandler = std::move(handler); }
    // Reloads every bound control.
    void refresh();
    bool isLoading() const { return m_loading; }

    QFormLayout* formLayout() const { return m_form; }
    // The label of the row a control sits in; null when it has none.
    QWidget* labelForControl(QWidget* control) const;
    // Shows or hides a control with its row label.
    void setRowVisible(QWidget* control, bool visible);
    // The button that opens the barcode options; null in a pane of a type never drawn as one.
    QPushButton* barcodeOptionsButton() const { return m_barcodeButton; }

protected:
    void showEvent(QShowEvent* event) override;
    // A check box bound to a boolean key.
    QCheckBox* addCheckBox(const QString& key, const QString& title);
    // A text field bound to a text key, written when editing ends.
    QLineEdit* addLineEdit(const QString& key, const QString& label);
    // A number field bound to an integer key.
    QSpinBox* addSpinBox(const QString& key, const QString& label, int minimum, int maximum);
    // A pop-up bound to a key: it selects the entry whose value equals the stored one (the first
    // when none does) and stores the chosen entry's value.
    QComboBox* addPopup(const QString& key, const QString& label, const QList<QVNameValue>& options);
    // A loader for a key; also run by refresh().
    void addBinding(const QString& key, std::function<void()> load);
    // After a control wrote to the field.
    void changed();
    // "Display as Barcode", the chosen kind and the button that opens its options.
    void addBarcodeOptions();

private:
    QFormLayout* m_form = nullptr;
    std::shared_ptr<QVField> m_field;
    QMetaObject::Connection m_fieldConnection;
    QList<std::pair<QString, std::function<void()>>> m_bindings;
    std::function<void()> m_saveHandler;
    bool m_loading = false;
    QPushButton* m_barcodeButton = nullptr;
};
