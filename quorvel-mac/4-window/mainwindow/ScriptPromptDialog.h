#pragma once

#include <QtCore/QList>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>
#include <QtWidgets/QDialog>

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;

// The input sheet a script asks for: the title above one right-aligned, labelled row per
// parameter, then the continue and cancel buttons (continue is the default).
//
// Two kinds of parameter lists arrive. A Prompter builder's (`builderStyle`) holds dictionaries
// {"label", "var", "type", "values"}: "popup" is a pop-up of "values" after "< Unspecified >",
// "picklist" a pop-up of the values of the pick list named by "values" (no row when there is
// none), "secure" a password field, anything else a text field; the walk stops at the first
// entry that is not a dictionary. Only what the user changed is answered, per keystroke, under
// "var"; a pop-up on "< Unspecified >" answers nothing. Utils' lists hold names or
// dictionaries {"name", "label", "value"}: every field is answered, numbers as numbers.
class ScriptPromptDialog : public QDialog
{
    Q_OBJECT
public:
    using PickListValues = std::function<std::optional<QVariantList>(const QString& name)>;

    ScriptPromptDialog(const QString& title, const QVariantList& parameters,
                       const QString& continueTitle, const QString& cancelTitle,
                       QWidget* parent = nullptr, bool builderStyle = false,
                       PickListValues pickListValues = {});

    // The entered values by variable name.
    QVariantMap values() const;
    // The text fields, plain and secure, in order.
    QList<QLineEdit*> fields() const;
    QList<QComboBox*> popups() const { return m_popups; }
    // The row labels, in order.
    QStringList rowLabels() const;

private:
    void addBuilderParameter(class QFormLayout* form, const QVariantMap& parameter,
                             const PickListValues& pickListValues);
    QComboBox* addPopup(QFormLayout* form, const QString& label, const QString& variable,
                        const QVariantList& choices);

    struct Input
    {
        QString name;
        QLineEdit* edit = nullptr;
    };
    QList<Input> m_inputs;        // Utils' fields, all answered
    QList<QLineEdit*> m_fields;   // every text field, for focus and tests
    QList<QComboBox*> m_popups;
    QVariantMap m_changed;        // a builder's answers as the user gives them
    class QFormLayout* m_form = nullptr;
};
