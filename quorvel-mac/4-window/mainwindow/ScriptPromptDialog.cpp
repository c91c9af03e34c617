/*
 * Builds a dialog from a parameter list and turns what the user enters into a map from variable
 * name to value. The constructor takes each entry down one of two paths: builder entries become
 * rows whose signal handlers write into m_changed at once, while the others become text fields
 * listed in m_inputs and are read only when values() is called. values() starts from m_changed and
 * adds the m_inputs fields, so one call serves both kinds. The widgets are children of the dialog,
 * and the pointers kept in the lists are valid as long as it lives.
 */
#include "mainwindow/ScriptPromptDialog.h"

#include "foundation/Localization.h"

#include <QtCore/QTimer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

ScriptPromptDialog::ScriptPromptDialog(const QString& title, const QVariantList& parameters,
                                       const QString& continueTitle, const QString& cancelTitle,
                                       QWidget* parent, bool builderStyle,
                                       PickListValues pickListValues)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("ScriptPromptDialog"));
    setWindowTitle(title.isEmpty() ? qv::localized("Script") : title);
    auto* layout = new QVBoxLayout(this);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("promptTitle"));
    heading->setWordWrap(true);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setVisible(!title.isEmpty());
    layout->addWidget(heading);

    m_form = new QFormLayout;
    m_form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    m_form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (const QVariant& parameter : parameters) {
        if (builderStyle) {
            // Given a dictionary, a string and another dictionary, only the first one makes a row.
            if (parameter.typeId() != QMetaType::QVariantMap)
                break;
            addBuilderParameter(m_form, parameter.toMap(), pickListValues);
            continue;
        }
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
        // The name is the key of the answer, so an entry without one gets no field.
        if (name.isEmpty())
            continue;
        auto* edit = new QLineEdit(value, this);
        edit->setObjectName(name);
        edit->setMinimumWidth(240);
        // The colon is added here only; builder rows show their label as given.
        m_form->addRow((label.isEmpty() ? name : label) + QLatin1Char(':'), edit);
        m_inputs.append({name, edit});
        m_fields.append(edit);
    }
    layout->addLayout(m_form);

    auto* buttons = new QDialogButtonBox(this);
    QPushButton* ok = buttons->addButton(
        continueTitle.isEmpty() ? qv::localized("Continue") : continueTitle,
        QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("continueButton"));
    QPushButton* cancel = buttons->addButton(
        cancelTitle.isEmpty() ? qv::localized("Cancel") : cancelTitle, QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    ok->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // m_fields holds no pop-ups, so a dialog made only of pop-ups sets no focus here.
    if (!m_fields.isEmpty()) {
        m_fields.first()->setFocus();
        // Again once shown: the sheet's window takes the focus when it opens.
        QTimer::singleShot(0, m_fields.first(), [field = m_fields.first()] { field->setFocus(); });
    }
}

// Adds one pop-up row and records its choice in m_changed. Each choice is shown as text but kept
// as its original variant in the item data, so a number 3 reads "3" in the list and is answered as
// the number 3. With an empty variable the row still appears, but its choice is not recorded.
QComboBox* ScriptPromptDialog::addPopup(QFormLayout* form, const QString& label,
                                        const QString& variable, const QVariantList& choices)
{
    auto* popup = new QComboBox(this);
    popup->setObjectName(variable);
    popup->addItem(qv::localized("< Unspecified >"));
    for (const QVariant& choice : choices)
        popup->addItem(choice.toString(), choice);
    popup->setToolTip(label);
    popup->setAccessibleName(label);
    if (!variable.isEmpty())
        connect(popup, &QComboBox::currentIndexChanged, this, [this, popup, variable](int index) {
            // Index 0 is "< Unspecified >" and -1 means no current item. Both remove the entry, so
            // going back to the first item undoes an earlier choice.
            if (index <= 0)
                m_changed.remove(variable);
            else
                m_changed.insert(variable, popup->itemData(index));
        });
    form->addRow(label, popup);
    m_popups.append(popup);
    return popup;
}

void ScriptPromptDialog::addBuilderParameter(QFormLayout* form, const QVariantMap& parameter,
                                             const PickListValues& pickListValues)
{
    // A row without a label still lines up with the others.
    const QString label = parameter.value(QStringLiteral("label")).toString();
    const QString variable = parameter.value(QStringLiteral("var")).toString();
    const QString type = parameter.value(QStringLiteral("type")).toString();
    const QVariant values = parameter.value(QStringLiteral("values"));
    if (type == u"popup") {
        addPopup(form, label, variable, values.toList());
        return;
    }
    if (type == u"picklist") {
        // The pick list is looked up by name, so both a string and a lookup function are needed to
        // make a row.
        if (values.typeId() != QMetaType::QString || !pickListValues)
            return;
        // Only a missing list drops the row; an empty one still gives a pop-up holding just "<
        // Unspecified >".
        if (const auto choices = pickListValues(values.toString()))
            addPopup(form, label, variable, *choices);
        return;
    }
    auto* edit = new QLineEdit(this);
    edit->setObjectName(variable);
    edit->setMinimumWidth(240);
    edit->setToolTip(label);
    edit->setAccessibleName(label);
    if (type == u"secure")
        edit->setEchoMode(QLineEdit::Password);
    // textEdited fires for the user's edits and not for setText. A field that was typed in and
    // then emptied stays in the answers as an empty string, unlike a pop-up put back to its first
    // item.
    if (!variable.isEmpty())
        connect(edit, &QLineEdit::textEdited, this,
                [this, variable](const QString& text) { m_changed.insert(variable, text); });
    form->addRow(label, edit);
    m_fields.append(edit);
}

QVariantMap ScriptPromptDialog::values() const
{
    // Builder answers are copied as they are: "12" typed in a builder's text field stays a string.
    QVariantMap values = m_changed;
    for (const Input& input : m_inputs) {
        const QString text = input.edit->text();
        bool isNumber = false;
        // The whole trimmed text has to parse: " 12 " becomes 12 and "007" becomes 7, while "12a"
        // and an empty field stay strings, with their spaces kept.
        const double number = text.trimmed().toDouble(&isNumber);
        // Where two fields share a name, the later one overwrites the earlier.
        values.insert(input.name, isNumber ? QVariant(number) : QVariant(text));
    }
    return values;
}

QList<QLineEdit*> ScriptPromptDialog::fields() const
{
    return m_fields;
}

QStringList ScriptPromptDialog::rowLabels() const
{
    QStringList labels;
    // Rows without a label widget are skipped, so the result can be shorter than the row count and
    // its indexes need not match the rows.
    for (int row = 0; row < m_form->rowCount(); ++row)
        if (auto* item = m_form->itemAt(row, QFormLayout::LabelRole))
            if (auto* label = qobject_cast<QLabel*>(item->widget()))
                labels << label->text();
    return labels;
}
