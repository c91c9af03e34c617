/*
 * Lets the user manage the scripts of the selected form: a list with buttons beside a details pane
 * whose edits are saved as soon as they are finished. reloadList copies the form's scripts into
 * m_formScripts and fills the list from it, so a row number is also an index into that copy;
 * showSelectedScript then fills the details. Edits travel the other way, from a widget's signal
 * through the script's setter to saveScript, which renumbers, saves and tells the Scripts menu.
 * m_updating is raised while code rather than the user changes the widgets, and the handlers check
 * it before they act. ShortcutRecorder turns one key press into a shortcut and asks the tab's
 * validator before it reports it.
 */
#include "formdesigner/scripts/ScriptPropertiesTabViewController.h"

#include "formdesigner/scripts/QVShortcutTransformer.h"
#include "formdesigner/scripts/ScriptEditorPresenter.h"

#include "base/AlertPresenter.h"
#include "base/CommandRegistry.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/DocumentWindow.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVScript.h"
#include "model/QVSearch.h"
#include "recordlist/RecordListNotifications.h"

#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"
#include "widgets/FilteredObject.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

// --- ShortcutRecorder ---

ShortcutRecorder::ShortcutRecorder(QWidget* parent) : QKeySequenceEdit(parent)
{
    setObjectName(QStringLiteral("shortcutControl"));
}

void ShortcutRecorder::setShortcut(const QVariantMap& shortcut)
{
    // m_shortcut is the last accepted value, which record() shows again after a refusal. Setting
    // it here does not emit shortcutRecorded, so filling the control from a script saves nothing.
    m_shortcut = shortcut;
    setKeySequence(QVShortcut::keySequence(shortcut));
}

bool ShortcutRecorder::allowsWithoutModifier(const QVariantMap& shortcut)
{
    const quint32 flags = shortcut.value(QStringLiteral("modifierFlags")).toUInt();
    // Shift is left out on purpose: Shift with a letter gives no required flag, so the result
    // depends on isFunctionKey and the combination is refused as ordinary typing.
    const quint32 required =
        QVShortcut::kCommandFlag | QVShortcut::kControlFlag | QVShortcut::kOptionFlag;
    if (flags & required)
        return true;
    return QVShortcut::isFunctionKey(shortcut);
}

// Returns true only when the combination was stored and reported. An unusable combination just
// beeps and changes nothing, while one the validator turns down also emits shortcutRefused with
// the validator's text.
bool ShortcutRecorder::record(QKeyCombination combination)
{
    const QVariantMap shortcut = QVShortcut::fromKeySequence(QKeySequence(combination));
    if (shortcut.isEmpty() || !allowsWithoutModifier(shortcut)) {
        QApplication::beep();
        return false;
    }
    QString error;
    if (m_validator && !m_validator(shortcut, &error)) {
        setKeySequence(QVShortcut::keySequence(m_shortcut));
        emit shortcutRefused(error);
        return false;
    }
    setShortcut(shortcut);
    emit shortcutRecorded(m_shortcut);
    return true;
}

// Does not call the base class, which would collect several key presses into one sequence. Here a
// single press is the whole shortcut and is settled at once.
void ShortcutRecorder::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // Other modifier bits, such as the keypad flag, are dropped; they would keep the NoModifier
    // tests below from matching.
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier | Qt::ShiftModifier);
    switch (key) {
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_Shift:
    case Qt::Key_AltGr:
    case Qt::Key_unknown:
        // A modifier pressed alone arrives as a key of its own, so nothing is recorded until the
        // real key follows.
        return;
    default:
        break;
    }
    // Clearing goes round record() and the validator, and reports an empty map for the tab to
    // store. With a modifier held, these two keys are recorded like others.
    if (modifiers == Qt::NoModifier && (key == Qt::Key_Backspace || key == Qt::Key_Delete)) {
        setShortcut({});
        emit shortcutRecorded({});
        return;
    }
    if (modifiers == Qt::NoModifier && (key == Qt::Key_Escape || key == Qt::Key_Tab)) {
        // Leaves the shortcut as it was; Tab moves on as everywhere else.
        if (key == Qt::Key_Tab)
            focusNextChild();
        return;
    }
    // The key without Shift's effect: Shift-1 records Shift and 1, not "!".
    int base = key;
    if ((modifiers & Qt::ShiftModifier) && event->nativeVirtualKey() >= 0x20 &&
        event->nativeVirtualKey() < 0x7F)
        base = QChar(char16_t(event->nativeVirtualKey())).toUpper().unicode();
    record(QKeyCombination(modifiers, Qt::Key(base)));
}

void ShortcutRecorder::keyReleaseEvent(QKeyEvent* event)
{
    // The base class uses the release to time the end of its own recording. The press has already
    // settled everything here, so the release is only swallowed.
    event->accept();
}

// --- ScriptPropertiesTabViewController ---

ScriptPropertiesTabViewController::ScriptPropertiesTabViewController(QObject* window,
                                                                     QObject* parent)
    : QVBaseViewController(parent), m_window(window)
{}

// Builds the widgets and connects the buttons; the handlers that read or write a script are
// connected in viewDidLoad. The order in which the two pages are added gives them the indexes that
// showSelectedScript selects, so it must stay in step with NoScriptsPage and ScriptPage.
QWidget* ScriptPropertiesTabViewController::loadView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("ScriptPropertiesTabView"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabView = new QStackedWidget(view);
    m_tabView->setObjectName(QStringLiteral("tabView"));
    layout->addWidget(m_tabView);

    // Page 0: the form has no scripts yet.
    auto* empty = new QWidget;
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setContentsMargins(16, 24, 16, 16);
    auto* emptyText = new QLabel(
        qv::localized("This form has no scripts. A script can change records, ask for input and "
                      "be run from the Scripts menu."),
        empty);
    emptyText->setWordWrap(true);
    emptyText->setAlignment(Qt::AlignCenter);
    auto* addFirst = new QPushButton(qv::localized("New Script"), empty);
    addFirst->setObjectName(QStringLiteral("addFirstScript"));
    connect(addFirst, &QPushButton::clicked, this, &ScriptPropertiesTabViewController::addScript);
    emptyLayout->addWidget(emptyText);
    emptyLayout->addWidget(addFirst, 0, Qt::AlignHCenter);
    emptyLayout->addStretch(1);
    m_tabView->addWidget(empty);

    // Page 1: the list and the selected script.
    auto* page = new QWidget;
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(8, 8, 8, 8);
    m_scriptsTableView = new QListWidget(page);
    m_scriptsTableView->setObjectName(QStringLiteral("scriptsTableView"));
    // Several rows can be selected, but only deleteScript acts on them together. The details and
    // the other buttons work on the current row.
    m_scriptsTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_scriptsTableView->setMinimumHeight(120);
    pageLayout->addWidget(m_scriptsTableView, 1);

    auto* buttons = new QHBoxLayout;
    // The tip doubles as the accessible name, because a bare plus or minus sign tells a screen
    // reader user little.
    auto toolButton = [page](const QString& text, const QString& name, const QString& tip) {
        auto* button = new QToolButton(page);
        button->setText(text);
        button->setObjectName(name);
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        return button;
    };
    auto* add = toolButton(QStringLiteral("+"), QStringLiteral("addScript"), qv::localized("New Script"));
    m_deleteButton = toolButton(QStringLiteral("\u2212"), QStringLiteral("deleteScript"),
                                qv::localized("Delete Script"));
    m_duplicateButton = toolButton(qv::localized("Duplicate"), QStringLiteral("duplicateScript"),
                                   qv::localized("Duplicate Script"));
    m_editButton = new QPushButton(qv::localized("Edit Script..."), page);
    m_editButton->setObjectName(QStringLiteral("editScript"));
    m_runButton = new QPushButton(qv::localized("Run Script"), page);
    m_runButton->setObjectName(QStringLiteral("runScript"));
    connect(add, &QToolButton::clicked, this, &ScriptPropertiesTabViewController::addScript);
    connect(m_deleteButton, &QToolButton::clicked, this, &ScriptPropertiesTabViewController::deleteScript);
    connect(m_duplicateButton, &QToolButton::clicked, this,
            &ScriptPropertiesTabViewController::duplicateScript);
    connect(m_editButton, &QPushButton::clicked, this, &ScriptPropertiesTabViewController::editScript);
    connect(m_runButton, &QPushButton::clicked, this, &ScriptPropertiesTabViewController::runScript);
    buttons->addWidget(add);
    buttons->addWidget(m_deleteButton);
    buttons->addWidget(m_duplicateButton);
    buttons->addStretch(1);
    buttons->addWidget(m_editButton);
    buttons->addWidget(m_runButton);
    pageLayout->addLayout(buttons);

    m_detailsView = new QWidget(page);
    auto* details = new QFormLayout(m_detailsView);
    details->setContentsMargins(0, 8, 0, 0);
    details->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    details->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    m_scriptNameField = new QLineEdit(m_detailsView);
    m_scriptNameField->setObjectName(QStringLiteral("scriptNameField"));
    m_descriptionView = new QPlainTextEdit(m_detailsView);
    m_descriptionView->setObjectName(QStringLiteral("descriptionView"));
    m_descriptionView->setTabChangesFocus(true);
    m_descriptionView->setFixedHeight(64);
    // QPlainTextEdit has no editingFinished signal, so eventFilter watches for the loss of focus
    // to save the description.
    m_descriptionView->installEventFilter(this);
    m_askBeforeRunningBox = new QCheckBox(qv::localized("Ask before running"), m_detailsView);
    m_askBeforeRunningBox->setObjectName(QStringLiteral("askBeforeRunning"));
    m_shortcutControl = new ShortcutRecorder(m_detailsView);
    m_shortcutControl->setToolTip(
        qv::localized("Press the keys of the shortcut; Delete clears it. F1 to F20 work alone."));
    details->addRow(qv::localized("Name:"), m_scriptNameField);
    details->addRow(qv::localized("Description:"), m_descriptionView);
    details->addRow(qv::localized("Shortcut:"), m_shortcutControl);
    details->addRow(QString(), m_askBeforeRunningBox);
    pageLayout->addWidget(m_detailsView);
    m_tabView->addWidget(page);
    return view;
}

void ScriptPropertiesTabViewController::viewDidLoad()
{
    // While reloadList clears and refills the list the signal is ignored; otherwise the details
    // would be filled from a half-built list.
    connect(m_scriptsTableView, &QListWidget::itemSelectionChanged, this, [this] {
        if (!m_updating)
            showSelectedScript();
    });
    // editingFinished can come on Return and again when the focus leaves. Comparing the names
    // first keeps the second one from saving again.
    connect(m_scriptNameField, &QLineEdit::editingFinished, this, [this] {
        const auto script = selectedScript();
        if (!script || m_updating || script->name() == m_scriptNameField->text())
            return;
        script->setName(m_scriptNameField->text());
        // The row is renamed by hand because the notification that saveScript posts is ignored by
        // this tab's own observer, so the list is not rebuilt.
        if (auto* item = m_scriptsTableView->currentItem())
            item->setText(script->name());
        saveScript();
    });
    // toggled also fires when showSelectedScript sets the box for another script; without the
    // m_updating test, just selecting a script could save it.
    connect(m_askBeforeRunningBox, &QCheckBox::toggled, this, [this](bool on) {
        const auto script = selectedScript();
        if (!script || m_updating)
            return;
        script->setAskBeforeRunning(on);
        saveScript();
    });
    // The validator's result is the reverse of isShortcutTaken: true means free. The text put into
    // error comes back through shortcutRefused and becomes the alert's explanation.
    m_shortcutControl->setValidator([this](const QVariantMap& shortcut, QString* error) {
        return !isShortcutTaken(shortcut, error);
    });
    connect(m_shortcutControl, &ShortcutRecorder::shortcutRecorded, this,
            [this](const QVariantMap& shortcut) {
                const auto script = selectedScript();
                if (!script || m_updating)
                    return;
                // The map is empty when the user cleared the shortcut, and it is stored in the
                // same way.
                script->setShortcut(shortcut);
                saveScript();
            });
    connect(m_shortcutControl, &ShortcutRecorder::shortcutRefused, this, [this](const QString& error) {
        QApplication::beep();
        AlertRequest request;
        request.style = AlertRequest::Warning;
        request.messageText = qv::localized("This shortcut cannot be used.");
        request.informativeText = error;
        request.sheetParent = view()->window();
        AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
    });
    // The script editor renames and saves scripts too.
    qv::NotificationCenter::defaultCenter().addObserver(
        this, RecordListNotifications::updateScriptsMenu, nullptr, [this](const qv::Notification&) {
            // Posts made by this tab's own saves arrive with m_updating set and are skipped. For
            // others the list is rebuilt and the current position kept.
            if (!m_updating)
                reloadList(m_scriptsTableView->currentRow());
        });
    // No row is wanted yet; -1 makes reloadList choose the first script if there is one.
    reloadList(-1);
}

// Saves the description when its editor loses the focus and the text differs from the script's.
// The event is then passed on to the base class, so the editor still handles its own focus change.
bool ScriptPropertiesTabViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (qv::isFilteredObject(watched, m_descriptionView) && event->type() == QEvent::FocusOut) {
        const auto script = selectedScript();
        if (script && !m_updating && script->scriptDescription() != m_descriptionView->toPlainText()) {
            script->setScriptDescription(m_descriptionView->toPlainText());
            saveScript();
        }
    }
    return QVBaseViewController::eventFilter(watched, event);
}

// A pseudo form counts as no form, so the list stays empty for it and addScript, deleteScript and
// saveScript do nothing.
std::shared_ptr<QVForm> ScriptPropertiesTabViewController::selectedForm() const
{
    const auto form = m_selection ? m_selection->selectedForm() : nullptr;
    if (!form || QVBaseModel::isPseudoIdentifier(form->documentID()))
        return nullptr;
    return form;
}

void ScriptPropertiesTabViewController::setSelection(const std::shared_ptr<QVSelection>& selection)
{
    // Before the view is loaded the selection is only kept; viewDidLoad fills the list from it
    // later.
    m_selection = selection;
    if (!isViewLoaded())
        return;
    // The same positions stay selected when another form comes.
    reloadList(m_scriptsTableView->currentRow());
}

// Takes a fresh copy of the form's scripts, rebuilds the rows and selects selectRow, moved into
// range. With three scripts, 4 becomes 2 and -1 becomes 0; with none, the row ends at -1 and
// nothing is selected.
void ScriptPropertiesTabViewController::reloadList(int selectRow)
{
    const auto form = selectedForm();
    m_formScripts = form ? form->formScripts() : QList<std::shared_ptr<QVScript>>();
    m_updating = true;
    m_scriptsTableView->clear();
    // A null script still gets a row, because skipping it would shift the rows after it away from
    // their indexes in m_formScripts.
    for (const auto& script : m_formScripts) {
        const QString name = script && !script->name().isEmpty() ? script->name()
                                                                 : qv::localized("< Unspecified >");
        auto* item = new QListWidgetItem(name, m_scriptsTableView);
        const QString keys = script ? QVShortcutTransformer().transformedValue(script->shortcut()).toString()
                                    : QString();
        if (!keys.isEmpty())
            item->setToolTip(keys);
    }
    if (selectRow >= m_formScripts.size())
        selectRow = int(m_formScripts.size()) - 1;
    if (selectRow < 0 && !m_formScripts.isEmpty())
        selectRow = 0;
    if (selectRow >= 0)
        m_scriptsTableView->setCurrentRow(selectRow);
    // Must be lowered before the details are shown by the direct call, which raises and lowers the
    // flag itself.
    m_updating = false;
    showSelectedScript();
}

// The current row alone is not enough: in this selection mode the current item can be deselected,
// and then there is no selected script and the details are disabled.
std::shared_ptr<QVScript> ScriptPropertiesTabViewController::selectedScript() const
{
    const int row = m_scriptsTableView ? m_scriptsTableView->currentRow() : -1;
    if (row < 0 || row >= m_formScripts.size() || !m_scriptsTableView->currentItem() ||
        !m_scriptsTableView->currentItem()->isSelected())
        return nullptr;
    return m_formScripts.at(row);
}

void ScriptPropertiesTabViewController::selectScriptAt(int row)
{
    // Called for its effect: the list widget has to exist before a row can be selected.
    view();
    m_scriptsTableView->setCurrentRow(row);
}

int ScriptPropertiesTabViewController::currentPage() const
{
    // -1 stands for a view that has not been loaded.
    return m_tabView ? m_tabView->currentIndex() : -1;
}

void ScriptPropertiesTabViewController::showSelectedScript()
{
    const auto script = selectedScript();
    // selectedScript() already answers with the new script, while the widgets still show the old
    // one. Switching pages or disabling the details can take the focus from a field, and without
    // the flag its handler would write the old text into the new script.
    m_updating = true;
    m_tabView->setCurrentIndex(m_formScripts.isEmpty() && !script ? NoScriptsPage : ScriptPage);
    m_detailsView->setEnabled(bool(script));
    for (QWidget* button : {static_cast<QWidget*>(m_deleteButton), static_cast<QWidget*>(m_duplicateButton),
                            static_cast<QWidget*>(m_editButton), static_cast<QWidget*>(m_runButton)})
        button->setEnabled(bool(script));
    m_scriptNameField->setText(script ? script->name() : QString());
    m_descriptionView->setPlainText(script ? script->scriptDescription() : QString());
    m_askBeforeRunningBox->setChecked(script && script->askBeforeRunning());
    m_shortcutControl->setShortcut(script ? script->shortcut() : QVariantMap());
    m_updating = false;
}

void ScriptPropertiesTabViewController::reportFailedSave(const QString& error)
{
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = qv::localized("The scripts could not be saved.");
    request.informativeText = error;
    request.sheetParent = view()->window();
    AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
}

void ScriptPropertiesTabViewController::scriptsChanged()
{
    // The Scripts menu lists them, with their shortcuts.
    m_updating = true;
    // The flag is up during the post so that this tab's observer does not rebuild the list in the
    // middle of an edit. This depends on the observers being called before post returns.
    qv::NotificationCenter::defaultCenter().post(RecordListNotifications::updateScriptsMenu, nullptr);
    m_updating = false;
}

// Saves through saveAllModelsInDatabase, so it is not limited to the script just edited. A missing
// form or document returns false silently; a missing database or a failed save also shows an
// alert.
bool ScriptPropertiesTabViewController::saveScript()
{
    const auto form = selectedForm();
    const auto document = databaseDocument();
    if (!form || !document)
        return false;
    // Positions 0…n, so the order read back on reopening is the order shown.
    const auto scripts = form->formScripts();
    // Only positions that differ are written: after the middle of three scripts is deleted, 0 and
    // 2 remain, and the second is set to 1. The isValid test also gives a position to a script
    // that has no stored value, even if its sortOrder() happens to equal i.
    for (qsizetype i = 0; i < scripts.size(); ++i)
        if (scripts[i] && (scripts[i]->sortOrder() != i ||
                           !scripts[i]->valueForKey(QStringLiteral("sortOrder")).isValid()))
            scripts[i]->setSortOrder(i);
    const auto database = document->couchDatabase() ? document->couchDatabase() : document->currentDatabase();
    QVError error;
    if (!database || !QVBaseModel::saveAllModelsInDatabase(database, &error)) {
        reportFailedSave(error.description());
        return false;
    }
    scriptsChanged();
    return true;
}

void ScriptPropertiesTabViewController::addScript()
{
    const auto form = selectedForm();
    if (!form)
        return;
    QVError error;
    const auto script = form->addNewScriptWithTitle(qv::localized("New Script"), QString(), &error);
    if (!script) {
        reportFailedSave(error.description());
        return;
    }
    // The result is not checked: after a failed save the new script stays in the list, and giving
    // it another name tries to save again. The list is reloaded here because saveScript does not
    // do it.
    saveScript();
    reloadList(int(form->formScripts().indexOf(script)));
    m_scriptNameField->setFocus();
    m_scriptNameField->selectAll();
}

void ScriptPropertiesTabViewController::deleteScript()
{
    if (!selectedScript())
        return;
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = qv::localized("Are you sure you wish to delete the selected script?");
    request.buttons = {qv::localized("Delete"), qv::localized("Cancel")};
    request.sheetParent = view()->window();
    // The answer comes through a callback, and the tab may be gone by then. The form and the
    // selected rows are also read only after the answer, so they match what is selected at that
    // moment.
    QPointer<ScriptPropertiesTabViewController> self(this);
    AlertPresenter::shared()->present(request, [self](const AlertResponse& response) {
        if (!self || response.response != kAlertFirstButtonReturn)
            return;
        const auto form = self->selectedForm();
        if (!form)
            return;
        // The rows are turned into scripts before anything is removed, so the deletion below does
        // not depend on row numbers.
        QList<std::shared_ptr<QVScript>> doomed;
        for (QListWidgetItem* item : self->m_scriptsTableView->selectedItems())
            if (const int row = self->m_scriptsTableView->row(item); row >= 0 && row < self->m_formScripts.size())
                doomed << self->m_formScripts.at(row);
        // Reused after the deletion: if row 2 of three was deleted, reloadList moves the selection
        // to row 1, the new last one.
        const int row = self->m_scriptsTableView->currentRow();
        for (const auto& script : doomed) {
            // A script that was never stored skips the database and just leaves the list. When one
            // deletion fails, the loop goes on with the next script.
            QVError error;
            // A script the store kept stays listed: the list shows what is stored.
            if (!script->isNew() && !script->deleteFromDatabase(&error)) {
                self->reportFailedSave(error.description());
                continue;
            }
            // The list is read again for each script, because an earlier removal shifts the
            // indexes behind it.
            const auto list = form->formScripts();
            if (const qsizetype index = list.indexOf(script); index >= 0)
                form->removeObjectFromFormScriptsAtIndex(index);
        }
        // Closes the gaps in the positions and makes the Scripts menu list the remaining scripts
        // again.
        self->saveScript();
        self->reloadList(row);
    });
}

void ScriptPropertiesTabViewController::duplicateScript()
{
    const auto form = selectedForm();
    const auto source = selectedScript();
    if (!form || !source)
        return;
    QVError error;
    const auto copy = source->duplicateScript(&error);
    if (!copy) {
        reportFailedSave(error.description());
        return;
    }
    // The copy takes the source's place; the source and those after it move down one.
    const qsizetype index = form->formScripts().indexOf(source);
    // Duplicating B in A, B, C gives A, copy, B, C, and saveScript then numbers them 0 to 3. A
    // source that is no longer in the form's list has index -1, and its copy goes to the end.
    form->insertObjectInFormScriptsAtIndex(copy, index < 0 ? form->formScripts().size() : index);
    saveScript();
    reloadList(int(form->formScripts().indexOf(copy)));
    m_scriptNameField->setFocus();
    m_scriptNameField->selectAll();
}

void ScriptPropertiesTabViewController::editScript()
{
    const auto script = selectedScript();
    // If the tab was made with an object that is not a DocumentWindow, or that window is gone, the
    // button does nothing.
    auto* window = qobject_cast<DocumentWindow*>(m_window.data());
    if (!script || !window)
        return;
    ScriptEditorPresenter::presentForScript(*window, script);
}

// A click on a button need not move the focus on macOS, so it is moved by hand. That fires the
// name or description handler, which stores and saves the text before runScript is called.
void ScriptPropertiesTabViewController::runScript()
{
    const auto script = selectedScript();
    const auto document = databaseDocument();
    if (!script || !document || !m_selection)
        return;
    // Ends an edit in progress, so the script sees what was typed.
    view()->setFocus();
    document->runScript(m_selection->selectedForm(), m_selection->selectedSearch(),
                        m_selection->selectedFormEntry(), script);
}

// Returns true if a menu command or another script of the form already has these keys, and
// describes the first match in error unless that is null. Key sequences are compared rather than
// the maps, so only the resulting keys count. Menu commands come first and are the ones named when
// both match.
bool ScriptPropertiesTabViewController::isShortcutTaken(const QVariantMap& shortcut, QString* error) const
{
    const QKeySequence keys = QVShortcut::keySequence(shortcut);
    if (keys.isEmpty())
        return false;
    for (const CommandInfo& command : CommandRegistry::shared().commands()) {
        if (command.shortcut != keys)
            continue;
        // The dots of a menu title are dropped, so “Edit Script...” is quoted as “Edit Script”.
        if (error)
            *error = qv::localized("The shortcut is used by the menu item “%1”.")
                         .arg(QString(command.title).remove(QStringLiteral("...")));
        return true;
    }
    // The selected script is left out of the search, so recording its present shortcut again is
    // not refused.
    const auto current = selectedScript();
    for (const auto& script : m_formScripts) {
        if (!script || script == current || QVShortcut::keySequence(script->shortcut()) != keys)
            continue;
        if (error)
            *error = qv::localized("The shortcut is used by the script “%1”.").arg(script->name());
        return true;
    }
    return false;
}
