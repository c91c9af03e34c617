#pragma once

#include "recordeditor/QVBaseCellController.h"

#include <QtCore/QStringList>

class QComboBox;
class QVSelection;

// The row of text, phone and section fields. A text field shows a plain text field (with
// completions from the field's earlier values, capitalisation and masking as the field asks),
// a pop-up button or a combo box for a pick list; a phone is reformatted when editing ends and
// can be dialled; a section heading shows its name and a button that collapses its members.
class TextCellController : public QVBaseCellController
{
    Q_OBJECT
public:
    explicit TextCellController(const RowControllerArguments& arguments);

    QWidget* viewForTableColumn(QTableView* table, const QString& column, int row) override;
    bool acceptsTabFocus() const override;

    QVariant fieldValue() const { return m_fieldValue; }
    QStringList completions() const { return m_completions; }

    // Reads the earlier values of the field for completion (text, e-mail and phone fields with
    // completion on): the current saved search's records, else the form's.
    void setupCompletions();
    // The text field took the keyboard: completions are read now, not when the row is made.
    void controlTextDidBeginEditing();
    // Writes what was typed (reformatting a phone) and posts "QVNumberValueChanged".
    void controlTextDidEndEditing();
    void selectPickListValue(const QString& text);
    void toggleSectionHeader(QAbstractButton* sender);
    void accessoryButtonAction();
    // Another row's value changed: show the record's value again.
    void updateCell(const qv::Notification& notification);

    static QString sectionToolTip(const QString& name, bool collapsed);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* makeSectionCell();
    QWidget* makeValueCell();
    void refreshLabel();

    QVariant m_fieldValue;
    QStringList m_completions;
    bool m_completionsRead = false;
};

// The earlier values of `field` for completion, shared by the text and e-mail rows.
QStringList recordEditorCompletions(const std::shared_ptr<QVField>& field,
                                    const std::shared_ptr<QVSelection>& selection);
