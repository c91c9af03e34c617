#pragma once

#include "formdesigner/CodeEditViewController.h"
#include "formdesigner/scripts/ScriptTextOperations.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantList>
#include <QtCore/QVariantMap>

#include <memory>

class QAbstractButton;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QSplitter;
class QStandardItemModel;
class QToolButton;
class QPushButton;
class QVForm;
class QVScript;
class SourceTextView;

// The sheet in which the JavaScript of a script field, or of one of a form's scripts, is
// written: the code view with colours and completion, the fields a script can read (with
// ready-made access lines), code snippets, a run of the unsaved text against the current record
// with its result and console output, and saving back to the field or script.
//
// Whoever opens it sets `selection`, `field` (null for a form script), `selectedScript` (form
// scripts only) and `databaseDocument`, then presents it (presentAsSheet). Main thread only.
class ScriptEditViewController : public CodeEditViewController
{
    Q_OBJECT
public:
    explicit ScriptEditViewController(QObject* parent = nullptr);
    ~ScriptEditViewController() override;

    // Makes the editor, fills it for `field` or `script` and shows it as a window-modal sheet
    // on `window`; the sheet deletes itself (and the editor) when it closes.
    static ScriptEditViewController* presentAsSheet(QWidget* window,
                                                    const std::shared_ptr<QVDatabaseDocument>& document,
                                                    const std::shared_ptr<QVSelection>& selection,
                                                    const std::shared_ptr<QVField>& field,
                                                    const std::shared_ptr<QVScript>& script);

    std::shared_ptr<QVScript> selectedScript() const { return m_selectedScript; }
    void setSelectedScript(const std::shared_ptr<QVScript>& script) { m_selectedScript = script; }

    // --- Kept state ---
    QList<std::shared_ptr<QVField>> fieldsForCalculation() const { return m_fieldsForCalculation; }
    QVariantList snippets() const { return m_snippets; }
    QString previousCode() const { return m_previousCode; }
    bool hasPreviousCode() const { return m_hasPreviousCode; }
    qint64 previousReturnType() const { return m_previousReturnType; }
    QString scriptOrFieldName() const { return m_scriptOrFieldName; }
    QList<int> selectedFieldIndexSet() const { return m_selectedFieldIndexSet; }
    QString scriptResult() const { return m_scriptResult; }
    QString scriptConsoleLog() const { return m_scriptConsoleLog; }

    // --- Outlets ---
    SourceTextView* scriptEditorView() const { return m_scriptEditorView; }
    QListView* availableFieldsTable() const { return m_availableFieldsTable; }
    QListView* snippetsTable() const { return m_snippetsTable; }
    QAbstractButton* deleteScriptButton() const;
    QToolButton* collapseFieldsButton() const { return m_collapseFieldsButton; }
    QSplitter* mainSplitView() const { return m_mainSplitView; }
    QWidget* fieldsSplitPane() const { return m_fieldsSplitPane; }
    QWidget* lineNumberPopoverWindow() const { return m_lineNumberPopoverWindow; }
    QLineEdit* lineNumberSearchField() const { return m_lineNumberSearchField; }
    QPlainTextEdit* resultsOutputView() const { return m_resultsOutput; }
    QPlainTextEdit* consoleOutputView() const { return m_consoleOutput; }

    // --- Actions ---
    void filterFields(const QString& text);
    void addFieldToScript();
    void addFieldIDToScript();
    void addSnippetToScript();
    void showLineNumberPopoverWindow();
    void lineNumberSearched();
    void commentSelection();
    void runCurrentScript();
    // Each returns whether the save succeeded; a failure is shown and nothing is discarded.
    bool saveNote();
    bool saveScript();
    bool saveScriptAndDismiss();
    void cancelFormula() override;
    void showConsoleLog();
    void collapseFieldsPane();
    void deleteScript();

    // Selects rows of the field list (as the user would).
    void selectFieldRows(const QList<int>& rows);
    void selectSnippetRow(int row);

    // The row data of the field list, for its view and for tests.
    static inline constexpr int kIsGroupRole = Qt::UserRole + 1;
    static inline constexpr int kIsReferencedRole = Qt::UserRole + 2;
    static inline constexpr int kSummaryRole = Qt::UserRole + 3;
    QStandardItemModel* fieldListModel() const { return m_fieldModel; }
    // The nearest group row above `row` (the row itself is not looked at).
    std::shared_ptr<QVField> parentFieldForField(int row) const;

    // The owner and index suffix of a field's access line.
    static QPair<QString, QString> ownerAndSuffixForField(const std::shared_ptr<QVField>& field);

protected:
    QWidget* codeView() const override;
    QWidget* loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void saveNoteAction();
    void buildFieldList();
    void rebuildFieldRows();
    void fillSnippetRows();
    void updateCompletions();
    void insertText(const QString& text);
    void observeScriptNotifications();
    void scriptConsoleOutput(const QString& message);
    void scriptError(const QString& error);
    void setScriptResult(const QString& text);
    void setScriptConsoleLog(const QString& text);
    bool saveCode(QVError* error);
    void reportSaveFailure(const QVError& error);
    void discardUnsavedChanges();
    void dismiss();
    bool isFieldScript() const { return bool(m_field); }
    QString editedFieldID() const;

    std::shared_ptr<QVScript> m_selectedScript;

    QList<std::shared_ptr<QVField>> m_fieldsForCalculation;
    QList<std::shared_ptr<QVField>> m_sourceFields;
    QVariantList m_snippets;
    QString m_previousCode;
    bool m_hasPreviousCode = false;
    qint64 m_previousReturnType = 0;
    QString m_scriptOrFieldName;
    QList<int> m_selectedFieldIndexSet;
    QString m_scriptResult;
    QString m_scriptConsoleLog;

    SourceTextView* m_scriptEditorView = nullptr;
    QListView* m_availableFieldsTable = nullptr;
    QListView* m_snippetsTable = nullptr;
    QPushButton* m_deleteScriptButton = nullptr;
    QToolButton* m_collapseFieldsButton = nullptr;
    QSplitter* m_mainSplitView = nullptr;
    QWidget* m_fieldsSplitPane = nullptr;
    QLineEdit* m_filterField = nullptr;
    QPointer<QWidget> m_lineNumberPopoverWindow;
    QLineEdit* m_lineNumberSearchField = nullptr;
    QPlainTextEdit* m_resultsOutput = nullptr;
    QPlainTextEdit* m_consoleOutput = nullptr;
    QStandardItemModel* m_fieldModel = nullptr;
    QStandardItemModel* m_snippetModel = nullptr;
};
