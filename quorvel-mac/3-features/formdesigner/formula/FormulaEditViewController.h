#pragma once

#include "formdesigner/CodeEditViewController.h"
#include "formdesigner/formula/FormulaTokens.h"
#include "model/FormulaCheck.h"

#include "widgets/QVTokenField.h"

#include <memory>

class QLabel;
class QListWidget;

// The sheet in which the formula of a calculation field is written: the formula as typed text
// and field tokens, the fields it may name (the form's own, then those reached through links
// and tables), the built-in functions with their descriptions, operator buttons, the kind of
// result and the font size.
//
// Every edit changes the field's formula in memory; the kind of result is saved at once. Save
// recomputes the field over the records (of the window's saved search when one is chosen),
// writes every changed model and tells the record views; a failed write is shown and the sheet
// stays. Cancel puts back the formula and the kind of result. Main thread only.
class FormulaEditViewController : public CodeEditViewController, public QVTokenFieldDelegate
{
    Q_OBJECT
public:
    explicit FormulaEditViewController(QObject* parent = nullptr);
    ~FormulaEditViewController() override;

    // Makes the editor for `field` and shows it as a window-modal sheet on `window`; the
    // sheet deletes itself (and the editor) when it closes.
    static FormulaEditViewController* presentAsSheet(QWidget* window,
                                                     const std::shared_ptr<QVDatabaseDocument>& document,
                                                     const std::shared_ptr<QVSelection>& selection,
                                                     const std::shared_ptr<QVField>& field);

    // --- Kept state ---
    const FormulaTokens::FieldList& fieldsForCalculation() const { return m_fieldsForCalculation; }
    const QList<QStringList>& mathFunctions() const { return m_mathFunctions; }
    QString previousFormula() const { return m_previousFormula; }
    qint64 previousReturnType() const { return m_previousReturnType; }
    QString functionDescription() const { return m_functionDescription; }
    QString functionResultType() const { return m_functionResultType; }
    QString decimalSeparator() const { return m_decimalSeparator; }
    // Where the next insertion goes: the token field's selection when it was last edited.
    std::pair<int, int> selectedRangeForTokenField() const { return m_selectedRange; }
    void setSelectedRangeForTokenField(int location, int length) { m_selectedRange = {location, length}; }

    // --- Outlets ---
    QVTokenField* formulaTokenField() const { return m_formulaTokenField; }
    QListWidget* availableFieldsTable() const { return m_availableFieldsTable; }
    QListWidget* functionsTable() const { return m_functionsTable; }
    QLabel* functionDescriptionLabel() const { return m_descriptionLabel; }

    // --- Actions ---
    void addFunctionToFormula();
    void addFieldToFormula();
    void insertAdd();
    void insertSubtract();
    void insertMultiply();
    void insertDivide();
    void insertParentheses();
    // The aggregate menu of a token chose `aggregate`.
    void updateFormula(const QVFieldProxy& token, const QString& aggregate);
    // False when the formula cannot be read (nothing is stored or computed: the fault is told
    // and the caret put there) or the write failed (shown); the sheet then stays open.
    bool saveFormula();
    void cancelFormula() override;
    // The kind of result is written at once, with the formula as it was stored: the one being
    // typed waits for Save, which refuses it when it cannot be read, or for Cancel.
    void updateResultType(int index) override;

    // The group heading of a row of the field list; null for a field of the form itself.
    std::shared_ptr<QVField> parentFieldForField(int row) const;

    // --- The token field's delegate ---
    QString displayStringForRepresentedObject(QVTokenField* field, const QVTokenPiece& piece) override;
    QString editingStringForRepresentedObject(QVTokenField* field, const QVTokenPiece& piece) override;
    TokenStyle styleForRepresentedObject(QVTokenField* field, const QVTokenPiece& piece) override;
    QVTokenPiece representedObjectForEditingString(QVTokenField* field, const QString& text) override;
    QStringList completionsForSubstring(QVTokenField* field, const QString& substring) override;
    QMenu* menuForRepresentedObject(QVTokenField* field, const QVTokenPiece& piece) override;
    QVTokenPieces readFromPasteboard(QVTokenField* field, const QMimeData* data) override;
    // A menu of aggregates only for a numeric field reached over records.
    bool hasMenuForRepresentedObject(const QVTokenPiece& piece);

protected:
    QWidget* codeView() const override;
    QWidget* loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    // The formula was stored (just before the sheet closes): what shows it reads it again.
    void formulaSaved();

private:
    std::shared_ptr<QVField> fieldForID(const QString& id) const;
    void fillFieldRows();
    void fillFunctionRows();
    void functionSelectionChanged();
    // Shows the field's pieces again.
    void reloadTokenField();
    // The token field changed: its pieces become the field's formula.
    void tokenFieldEdited();
    void restoreSelection();
    void insertText(const QString& text);
    // Tells why the formula cannot be saved and puts the caret where it goes wrong.
    void presentFault(const FormulaCheck::Fault& fault);
    void dismiss();

    FormulaTokens::FieldList m_fieldsForCalculation;
    QList<QStringList> m_mathFunctions;
    QString m_previousFormula;
    qint64 m_previousReturnType = 0;
    QString m_functionDescription;
    QString m_functionResultType;
    QString m_decimalSeparator;
    std::pair<int, int> m_selectedRange{0, 0};
    bool m_reloading = false;

    QVTokenField* m_formulaTokenField = nullptr;
    QListWidget* m_availableFieldsTable = nullptr;
    QListWidget* m_functionsTable = nullptr;
    QLabel* m_descriptionLabel = nullptr;
    QLabel* m_resultLabel = nullptr;
};
