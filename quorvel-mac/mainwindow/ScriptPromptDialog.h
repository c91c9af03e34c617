#pragma once

#include <QtCore/QList>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>
#include <QtWidgets/QDialog>

class QLineEdit;

// The input sheet a script asks for (Utils.promptForInputParametersFunction): the title above
// one labelled field per parameter. A parameter is a name, or a dictionary with "name" (the
// script variable the answer is stored in), optional "label" (else the name) and optional
// "value" (the initial text). Answers are texts, or numbers where the text is one.
class ScriptPromptDialog : public QDialog
{
    Q_OBJECT
public:
    ScriptPromptDialog(const QString& title, const QVariantList& parameters,
                       const QString& continueTitle, const QString& cancelTitle,
                       QWidget* parent = nullptr);

    // The entered values by parameter name.
    QVariantMap values() const;
    QList<QLineEdit*> fields() const;

private:
    struct Input
    {
        QString name;
        QLineEdit* edit = nullptr;
    };
    QList<Input> m_inputs;
};
