/*
 * Completes what the user types in the combo box's line edit. Each edit is compared with the
 * previous text; if it grew at its end, the first item starting with it replaces the text and the
 * added tail is selected.
 */
#include "widgets/QVCaseComboBoxCell.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

#include <algorithm>

QVCaseComboBoxCell::QVCaseComboBoxCell(QComboBox* comboBox)
    : QObject(comboBox), m_comboBox(comboBox)
{
    Q_ASSERT(comboBox && comboBox->lineEdit());
    comboBox->setCompleter(nullptr);
    connect(comboBox->lineEdit(), &QLineEdit::textEdited, this, &QVCaseComboBoxCell::textEdited);
}

QString QVCaseComboBoxCell::completedString(const QStringList& values, const QString& typed)
{
    if (typed.isEmpty())
        return {};
    for (const QString& value : values) {
        // An item shorter than the typed text cannot match: "Al" is compared whole with "Ali" and
        // differs.
        const qsizetype n = std::min(value.size(), typed.size());
        if (QStringView(value).left(n).compare(typed, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QString QVCaseComboBoxCell::completedString(const QString& typed) const
{
    if (!m_comboBox)
        return {};
    QStringList values;
    for (int i = 0; i < m_comboBox->count(); ++i)
        values << m_comboBox->itemText(i);
    return completedString(values, typed);
}

void QVCaseComboBoxCell::textEdited(const QString& text)
{
    // Only typing at the end completes; deleting (which shortens the text) never does, or the
    // user could not erase a completed tail.
    const bool grew = text.size() > m_lastTyped.size();
    // Stored before any return, so the next edit is measured against this one even when nothing
    // was completed.
    m_lastTyped = text;
    QLineEdit* edit = m_comboBox ? m_comboBox->lineEdit() : nullptr;
    if (!m_completes || !grew || !edit || edit->cursorPosition() != text.size())
        return;
    const QString completion = completedString(text);
    if (completion.isNull() || completion == text)
        return;
    // setText does not emit textEdited, so this does not call itself. Typing "an" with the item
    // "Anna" shows "Anna" with "na" selected.
    edit->setText(completion);
    const int start = int(std::min(text.size(), completion.size()));
    edit->setSelection(start, int(completion.size()) - start);
}
