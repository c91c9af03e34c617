#pragma once

#include "base/QVBaseViewController.h"

#include <QtCore/QPointer>
#include <QtCore/QVariantMap>
#include <QtWidgets/QKeySequenceEdit>

#include <functional>
#include <memory>

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

class QVForm;
class QVScript;
class QVSelection;

// Records one key combination as a script's shortcut. A combination needs Command, Control or
// Option, except F1 to F20, which work alone; Delete or Backspace alone clears the shortcut and
// Escape alone leaves it. Before a combination is taken, `validator` may refuse it with a
// message (the tab refuses shortcuts taken elsewhere).
class ShortcutRecorder : public QKeySequenceEdit
{
    Q_OBJECT
public:
    using Validator = std::function<bool(const QVariantMap& shortcut, QString* error)>;
    explicit ShortcutRecorder(QWidget* parent = nullptr);

    QVariantMap shortcut() const { return m_shortcut; }
    void setShortcut(const QVariantMap& shortcut);
    void setValidator(Validator validator) { m_validator = std::move(validator); }
    // Whether the combination may be recorded without Command, Control or Option.
    static bool allowsWithoutModifier(const QVariantMap& shortcut);
    // Records `combination` as if typed: true when it was taken.
    bool record(QKeyCombination combination);

signals:
    // A shortcut was recorded or cleared.
    void shortcutRecorded(const QVariantMap& shortcut);
    // A combination was refused, with the reason.
    void shortcutRefused(const QString& error);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    QVariantMap m_shortcut;
    Validator m_validator;
};

// The Scripts tab of the form inspector: the selected form's scripts, in their order, with add,
// delete (after asking), duplicate (the copy takes the source's place), edit (the script
// editor sheet) and run; the selected script's name, description, whether to ask before it
// runs, and its shortcut. Page 0 shows while the form has no scripts, page 1 otherwise.
// Edits are saved as each control ends editing; after every addition, duplication and
// deletion the scripts are numbered 0…n again so their order survives reopening. A failed save
// is reported and changes nothing shown.
//
// Main thread only.
class ScriptPropertiesTabViewController : public QVBaseViewController
{
    Q_OBJECT
public:
    enum Page
    {
        NoScriptsPage = 0,
        ScriptPage = 1,
    };

    // `window` is the window controller of the sheets (the script editor) and runs.
    explicit ScriptPropertiesTabViewController(QObject* window, QObject* parent = nullptr);

    void setSelection(const std::shared_ptr<QVSelection>& selection);
    std::shared_ptr<QVSelection> selection() const { return m_selection; }
    QList<std::shared_ptr<QVScript>> formScripts() const { return m_formScripts; }
    std::shared_ptr<QVScript> selectedScript() const;
    void selectScriptAt(int row);

    int currentPage() const;
    QStackedWidget* tabView() const { return m_tabView; }
    QListWidget* scriptsTableView() const { return m_scriptsTableView; }
    QLineEdit* scriptNameField() const { return m_scriptNameField; }
    QPlainTextEdit* descriptionView() const { return m_descriptionView; }
    QCheckBox* askBeforeRunningBox() const { return m_askBeforeRunningBox; }
    ShortcutRecorder* shortcutControl() const { return m_shortcutControl; }

    void addScript();
    void deleteScript();
    void duplicateScript();
    void editScript();
    void runScript();
    // Renumbers and saves; false (reported) when the save failed.
    bool saveScript();

    // Whether `shortcut` is taken by a command of the application or another script of the
    // form; `error` tells by what.
    bool isShortcutTaken(const QVariantMap& shortcut, QString* error) const;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::shared_ptr<QVForm> selectedForm() const;
    void reloadList(int selectRow);
    void showSelectedScript();
    void reportFailedSave(const QString& error);
    void scriptsChanged();

    QPointer<QObject> m_window;
    std::shared_ptr<QVSelection> m_selection;
    QList<std::shared_ptr<QVScript>> m_formScripts;
    bool m_updating = false;

    QPointer<QStackedWidget> m_tabView;
    QPointer<QListWidget> m_scriptsTableView;
    QPointer<QLineEdit> m_scriptNameField;
    QPointer<QPlainTextEdit> m_descriptionView;
    QPointer<QCheckBox> m_askBeforeRunningBox;
    QPointer<ShortcutRecorder> m_shortcutControl;
    QPointer<QWidget> m_detailsView;
    QPointer<QToolButton> m_deleteButton;
    QPointer<QToolButton> m_duplicateButton;
    QPointer<QPushButton> m_editButton;
    QPointer<QPushButton> m_runButton;
};
