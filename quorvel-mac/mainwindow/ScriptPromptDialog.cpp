/*
 * Builds a form dialog from a script's parameter list and turns the typed texts back into a map.
 * The constructor creates the widgets once and records each parameter's name and line edit in
 * m_inputs, in the order given. values() and fields() read only that list, so they work the same
 * while the dialog is open and after it has closed.
 */
#include "mainwindow/ScriptPromptDialog.h"

#include "foundation/Localization.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

ScriptPromptDialog::ScriptPromptDialog(const QString& title, const QVariantList& parameters,
                                       const QString& continueTitle, const QString& cancelTitle,
                                       QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ScriptPromptDialog"));
    setWindowTitle(title.isEmpty() ? qv::localized("Script") : title);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(title, this);
    heading->setWordWrap(true);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setVisible(!title.isEmpty());
    layout->addWidget(heading);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    for (const QVariant& parameter : parameters) {
        QString name;
        QString label;
        QString value;
        if (parameter.typeId() == QMetaType::QVariantMap) {
            const QVariantMap map = parameter.toMap();
            name = map.value(QStringLiteral("name")).toString();
            label = map.value(QStringLiteral("label")).toString();
            value = map.value(QStringLiteral("value")).toString();
        } else {
            name = parameter.toString();
        }
        // An entry without a name gets no row, since its answer would have no key in values().
        if (name.isEmpty())
            continue;
        auto* edit = new QLineEdit(value, this);
        edit->setObjectName(name);
        edit->setMinimumWidth(240);
        // A parameter with name "qty" and label "Quantity" shows "Quantity:", a plain "qty" shows
        // "qty:".
        form->addRow((label.isEmpty() ? name : label) + QLatin1Char(':'), edit);
        m_inputs.append({name, edit});
    }
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(
        continueTitle.isEmpty() ? qv::localized("Continue") : continueTitle,
        QDialogButtonBox::AcceptRole);
    buttons->addButton(cancelTitle.isEmpty() ? qv::localized("Cancel") : cancelTitle,
                       QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // With no usable parameter the dialog has only its heading and buttons, and there is no field
    // to focus.
    if (!m_inputs.isEmpty())
        m_inputs.first().edit->setFocus();
}

QVariantMap ScriptPromptDialog::values() const
{
    QVariantMap values;
    for (const Input& input : m_inputs) {
        const QString text = input.edit->text();
        bool isNumber = false;
        // The conversion follows the C locale, not the user's: " 1.5 " becomes the number 1.5,
        // while "1,5" stays a text. Trimming serves the test alone, so a text keeps its spaces,
        // and an empty field stays an empty text.
        const double number = text.trimmed().toDouble(&isNumber);
        // If two parameters share a name, both get a row but the later row's answer replaces the
        // earlier one.
        values.insert(input.name, isNumber ? QVariant(number) : QVariant(text));
    }
    return values;
}

QList<QLineEdit*> ScriptPromptDialog::fields() const
{
    QList<QLineEdit*> edits;
    for (const Input& input : m_inputs)
        edits.append(input.edit);
    return edits;
}
