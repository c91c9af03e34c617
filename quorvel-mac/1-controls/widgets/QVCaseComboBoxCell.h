#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

class QComboBox;

// Completion of typed text against an editable combo box's items that ignores letter case
// but not accents: the first item in list order whose start matches wins, with its own case,
// and the completed tail is selected so typing on replaces it.
class QVCaseComboBoxCell : public QObject
{
    Q_OBJECT
public:
    // Owned by `comboBox`, which must be editable; replaces its own completer.
    explicit QVCaseComboBoxCell(QComboBox* comboBox);

    // The item completing `typed`, or a null text when none does.
    static QString completedString(const QStringList& values, const QString& typed);
    QString completedString(const QString& typed) const;

    bool completes() const { return m_completes; }
    void setCompletes(bool completes) { m_completes = completes; }

private:
    void textEdited(const QString& text);

    QPointer<QComboBox> m_comboBox;
    QString m_lastTyped;
    bool m_completes = true;
};
