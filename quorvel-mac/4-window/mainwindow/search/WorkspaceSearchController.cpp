/*
 * Turns typed search text and edited rules into notifications posted on the workspace, and stores
 * the rules as saved searches in the document. The views are built once, before the observers are
 * registered, and later steps show, hide and refill them. Opening the editor loads the selected
 * form's rules; Apply, Save, Cancel and typing in a rule then meet in applyRules, which rereads
 * the editor and posts the search. The state they share is the current rules, the rules Cancel
 * restores, and the selected saved search, which decides whether saving updates a model or creates
 * one.
 */
#include "mainwindow/search/WorkspaceSearchController.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/Localization.h"
#include "mainwindow/MainWindowController.h"
#include "base/MainWindowNotifications.h"
#include "model/QVBaseModel.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVSearch.h"
#include "utilities/QVUserDefaults.h"
#include "utilities/Utilities.h"
#include "widgets/QVFlowLayout.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace MWN = QVMainWindowNotifications;
namespace S = QVWorkspaceSearchNotifications;

namespace {

// A function-local static, so one override serves every controller in the process. While it is
// empty it tests false and saveSearch uses QVBaseModel's own save.
WorkspaceSearchController::SaveFunction& saveOverrideWorkspaceSearchController()
{
    static WorkspaceSearchController::SaveFunction save;
    return save;
}

QToolButton* scopeButton(const QString& title, const char* name)
{
    auto* button = new QToolButton;
    button->setObjectName(QString::fromLatin1(name));
    button->setText(title);
    button->setCheckable(true);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

} // namespace

// The override stays in place until it is replaced; passing an empty function brings the normal
// save back.
void WorkspaceSearchController::setSaveFunctionForTesting(SaveFunction save)
{
    saveOverrideWorkspaceSearchController() = std::move(save);
}

// saveSearch writes under this key and showPredicateEditor reads it back, so a changed format
// would lose the rules already remembered for a form.
QString WorkspaceSearchController::lastSearchRuleKey(const QString& formID)
{
    return QStringLiteral("last-search-rule-") + formID;
}

// The window controller is kept twice. m_window is null when the object is not a
// MainWindowController, and then form, document and anchor can come only from the providers;
// m_windowObject still works as the notification filter.
WorkspaceSearchController::WorkspaceSearchController(QObject* windowController,
                                                     QObject* workspace, QObject* parent)
    : QObject(parent), m_window(qobject_cast<MainWindowController*>(windowController)),
      m_workspace(workspace), m_windowObject(windowController)
{
    buildViews();
    registerObservers();
}

WorkspaceSearchController::~WorkspaceSearchController()
{
    // The observer callbacks capture this, so they have to be gone before the widgets they use are
    // deleted.
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    // The pop-up was created without a parent, so nothing else deletes it. The QPointer is null if
    // it is already gone, and deleting null does nothing.
    delete m_searchPopover.data();
    // The bars belong to the workspace's view once placed; unplaced ones are ours.
    if (m_scopeBarView && !m_scopeBarView->parent())
        delete m_scopeBarView.data();
    if (m_editSearchBarView && !m_editSearchBarView->parent())
        delete m_editSearchBarView.data();
}

// A provider that is set has the last word: if it returns null, the window's document is not tried
// instead. selection() follows the same rule.
std::shared_ptr<QVDatabaseDocument> WorkspaceSearchController::document() const
{
    if (m_documentProvider)
        return m_documentProvider();
    return m_window ? m_window->databaseDocument() : nullptr;
}

std::shared_ptr<QVSelection> WorkspaceSearchController::selection() const
{
    if (m_selectionProvider)
        return m_selectionProvider();
    return m_window ? m_window->selection() : nullptr;
}

// Null without a selection as well as without a selected form, so callers need just one check.
std::shared_ptr<QVForm> WorkspaceSearchController::selectedForm() const
{
    auto current = selection();
    return current ? current->selectedForm() : nullptr;
}

// --- Views ---

void WorkspaceSearchController::buildViews()
{
    m_scopeBarView = new QWidget;
    m_scopeBarView->setObjectName(QStringLiteral("scopeBarView"));
    m_scopeBarView->setAutoFillBackground(true);
    // Beside an inspector the list is narrow: the bar's controls go onto a second line there
    // rather than widening the list (and squeezing the record pane) or being cut.
    auto* bar = new QVFlowLayout(m_scopeBarView, 4);
    bar->setContentsMargins(8, 2, 8, 2);
    bar->addWidget(new QLabel(qv::localized("Search:")));
    m_selectedFormButton = scopeButton(qv::localized("Selected Form"), "selectedFormButton");
    m_allFormsButton = scopeButton(qv::localized("All Forms"), "allFormsButton");
    bar->addWidget(m_selectedFormButton);
    bar->addWidget(m_allFormsButton);
    m_predicateEditorButton = new QToolButton;
    m_predicateEditorButton->setObjectName(QStringLiteral("predicateEditorButton"));
    m_predicateEditorButton->setText(qv::localized("Rules\u2026"));
    m_predicateEditorButton->setToolTip(qv::localized("Edit Search Rules"));
    m_predicateEditorButton->setAutoRaise(true);
    m_saveSearchButton = new QToolButton;
    m_saveSearchButton->setObjectName(QStringLiteral("saveSearchButton"));
    m_saveSearchButton->setText(qv::localized("Save"));
    m_saveSearchButton->setToolTip(qv::localized("Save as a Saved Search"));
    m_saveSearchButton->setAutoRaise(true);
    bar->addWidget(m_predicateEditorButton);
    bar->addWidget(m_saveSearchButton);
    m_scopeBarView->hide();
    // Needs both scope buttons to exist already, since it checks one and unchecks the other.
    setScopeButtons(true);
    connect(m_selectedFormButton, &QToolButton::clicked, this,
            [this] { searchSelectedForm(); });
    connect(m_allFormsButton, &QToolButton::clicked, this, [this] { searchAllForms(); });
    connect(m_predicateEditorButton, &QToolButton::clicked, this,
            [this] { showPredicateEditor(); });
    connect(m_saveSearchButton, &QToolButton::clicked, this, [this] { saveSearch(); });

    // The rule editor's pop-up.
    m_searchPopover = new QWidget(nullptr, Qt::Popup);
    m_searchPopover->setObjectName(QStringLiteral("searchPopover"));
    auto* column = new QVBoxLayout(m_searchPopover);
    column->setContentsMargins(6, 6, 6, 6);
    auto* top = new QHBoxLayout;
    auto* title = new QLabel(qv::localized("Search Rules"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    top->addWidget(title);
    top->addStretch(1);
    m_addSearchRuleButton = new QToolButton;
    m_addSearchRuleButton->setObjectName(QStringLiteral("addSearchRuleButton"));
    m_addSearchRuleButton->setAutoRaise(true);
    top->addWidget(m_addSearchRuleButton);
    column->addLayout(top);
    m_predicateEditor = new QVRuleEditor;
    m_predicateEditor->setObjectName(QStringLiteral("predicateEditor"));
    m_rulesScrollArea = new QScrollArea;
    // The scroll area takes ownership of the editor, so the editor goes when the pop-up is
    // deleted.
    m_rulesScrollArea->setWidget(m_predicateEditor);
    m_rulesScrollArea->setWidgetResizable(true);
    m_rulesScrollArea->setFrameShape(QFrame::StyledPanel);
    m_rulesScrollArea->setMinimumWidth(640);
    column->addWidget(m_rulesScrollArea, 1);
    auto* buttons = new QHBoxLayout;
    auto* cancel = new QPushButton(qv::localized("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelSearchButton"));
    auto* apply = new QPushButton(qv::localized("Apply"));
    apply->setObjectName(QStringLiteral("applySearchButton"));
    auto* save = new QPushButton(qv::localized("Save"));
    save->setObjectName(QStringLiteral("saveSearchRulesButton"));
    save->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(cancel);
    buttons->addWidget(apply);
    buttons->addWidget(save);
    column->addLayout(buttons);
    // The editor starts without rules, so the button begins as the one that adds a rule.
    setEditorButtonState(false);
    connect(m_addSearchRuleButton, &QToolButton::clicked, this, [this] { addOrClearSearchRule(); });
    // Fires for edits made in the rows; it updates the controller's copy of the rules and the
    // button but does not run a search.
    connect(m_predicateEditor, &QVRuleEditor::valueChanged, this, [this] { predicateRowAdded(); });
    connect(m_predicateEditor, &QVRuleEditor::rowsChanged, this,
            &WorkspaceSearchController::fitPopoverToRules);
    connect(cancel, &QPushButton::clicked, this, [this] { cancelEditSearch(); });
    // Apply takes the same path as the Selected Form scope button, so it also closes the pop-up
    // and moves the scope back to the selected form.
    connect(apply, &QPushButton::clicked, this, [this] { searchSelectedForm(); });
    connect(save, &QPushButton::clicked, this, [this] { saveSearch(); });

    // The strip naming the saved search whose rules are edited.
    m_editSearchBarView = new QWidget;
    m_editSearchBarView->setObjectName(QStringLiteral("editSearchBarView"));
    m_editSearchBarView->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* strip = new QHBoxLayout(m_editSearchBarView);
    strip->setContentsMargins(8, 2, 8, 2);
    m_editSearchTitleField = new QLabel;
    m_editSearchTitleField->setObjectName(QStringLiteral("editSearchTitleField"));
    // A long name wraps rather than widening the list.
    m_editSearchTitleField->setWordWrap(true);
    strip->addWidget(m_editSearchTitleField, 1);
    auto* stripCancel = new QPushButton(qv::localized("Cancel"));
    connect(stripCancel, &QPushButton::clicked, this, [this] { cancelEditSearch(); });
    strip->addWidget(stripCancel);
    m_editSearchBarView->hide();
}

void WorkspaceSearchController::registerObservers()
{
    auto& center = qv::NotificationCenter::defaultCenter();
    // The same object is given to the rule templates in setupPredicateEditor. The two must match,
    // or typing in a rule would not reach the observer below.
    const qv::NotificationObject window(m_windowObject.data());
    center.addObserver(this, MWN::searchTextDidChange, window,
                       [this](const qv::Notification& n) { showScopeBar(&n); });
    center.addObserver(this, MWN::searchTextDidClear, window,
                       [this](const qv::Notification& n) { hideScopeBar(&n); });
    center.addObserver(this, MWN::searchButtonClicked, window,
                       [this](const qv::Notification&) { showPredicateEditor(); });
    // Typing in a text rule of this window's editor: the list follows, the editor stays open.
    center.addObserver(this, S::predicateTextDidChange, window,
                       [this](const qv::Notification&) { applyRules(false); });
}

void WorkspaceSearchController::fitPopoverToRules()
{
    // Tall enough for the rules up to a dozen rows or so; beyond that the rules scroll.
    const int frame = 2 * m_rulesScrollArea->frameWidth();
    // With a one-pixel frame, an editor hint of 30 gives 32 and is raised to 80, while a hint of
    // 500 gives 502 and is cut to 420.
    const int wanted = m_predicateEditor->sizeHint().height() + frame;
    m_rulesScrollArea->setMinimumHeight(std::clamp(wanted, 80, 420));
    // With the same frame, a hint of 700 asks for 722, while a hint of 600 gives 622 and stays at
    // 640.
    m_rulesScrollArea->setMinimumWidth(
        std::max(640, m_predicateEditor->sizeHint().width() + frame + 20));
    // The minimums are set on the scroll area; resizing the pop-up to its new size hint lets it
    // shrink again after rules are removed.
    m_searchPopover->adjustSize();
}

// The buttons are checkable but not in an exclusive group, so a click on the checked one unchecks
// it. The click handlers call this to put both right again. setChecked does not emit clicked, so
// this cannot start another search.
void WorkspaceSearchController::setScopeButtons(bool selectedForm)
{
    m_selectedFormButton->setChecked(selectedForm);
    m_allFormsButton->setChecked(!selectedForm);
}

// This changes the button's look only. addOrClearSearchRule decides by the editor's value, so this
// has to be called whenever that value may have become empty or stopped being so.
void WorkspaceSearchController::setEditorButtonState(bool hasRules)
{
    if (hasRules) {
        m_addSearchRuleButton->setText(QStringLiteral("\u00d7"));
        m_addSearchRuleButton->setToolTip(qv::localized("Clear All Search Rules"));
    } else {
        m_addSearchRuleButton->setText(QStringLiteral("+"));
        m_addSearchRuleButton->setToolTip(qv::localized("Add Search Rule"));
    }
}

// --- Rule editor ---

void WorkspaceSearchController::setupPredicateEditor()
{
    auto form = selectedForm();
    std::vector<std::unique_ptr<QVRuleRowTemplate>> templates;
    const qv::NotificationObject window(m_windowObject.data());
    if (form) {
        // The order matters beyond display: the front template supplies the field and kind of the
        // default rule and of a rule added with the button.
        for (const auto& field : QVRuleRowModel::fieldsSortedForEditor(form->fields())) {
            // A field gets one template for each row kind it supports, so one field can contribute
            // several.
            for (QVRuleRowKind kind : QVRuleRowModel::rowKindsForField(*field)) {
                auto rowTemplate = makeRuleRowTemplate(kind, field->name(), field->documentID());
                rowTemplate->setSelectedForm(form);
                rowTemplate->setNotificationObject(window);
                templates.push_back(std::move(rowTemplate));
            }
        }
    }
    // Also runs without a form, so an empty list replaces the templates of the form shown before.
    m_predicateEditor->setRowTemplates(std::move(templates));
}

// The rules come from the first source that has some: the selected saved search, then the rule
// remembered for this form, then a default built from the front template. The templates are set up
// first because that last step reads them.
void WorkspaceSearchController::showPredicateEditor()
{
    auto form = selectedForm();
    if (!form)
        return;
    setupPredicateEditor();
    auto current = selection();
    // Null when no saved search is selected, which later makes saveSearch create a new one.
    m_selectedSearch = current ? current->selectedSearch() : nullptr;
    m_searchPredicate = m_selectedSearch ? m_selectedSearch->searchPredicate() : std::nullopt;
    // A selected search brings its own term, even an empty one; otherwise the typed term stays.
    m_searchTerm = m_selectedSearch ? m_selectedSearch->searchTerm() : m_searchTerm;
    m_searchName = m_selectedSearch ? m_selectedSearch->name() : QString();
    m_searchIsFolder = m_selectedSearch && m_selectedSearch->isFolder();
    // What Cancel goes back to.
    m_originalSearchPredicate = m_searchPredicate;

    const auto& templates = m_predicateEditor->rowTemplates();
    if (!m_searchPredicate) {
        auto document = this->document();
        auto defaults = document ? document->documentDefaults() : nullptr;
        const QVariant remembered =
            defaults ? defaults->objectForKey(lastSearchRuleKey(form->documentID())) : QVariant();
        // The stored text is the description of the first rule of the last successful save. A
        // value that is not a string is passed over, and the default rule is used instead.
        if (remembered.typeId() == QMetaType::QString)
            m_searchPredicate = QVRuleRowModel::lastRules(remembered.toString());
    }
    if (!m_searchPredicate && !templates.empty()) {
        const auto& first = templates.front();
        m_searchPredicate =
            QVRuleRowModel::defaultRules(first->fieldName(), first->fieldID(), first->kind());
    }
    m_predicateEditor->setObjectValue(m_searchPredicate);
    // Asks the editor rather than m_searchPredicate, because the editor's value is what the button
    // acts on.
    setEditorButtonState(m_predicateEditor->objectValue().has_value());
    if (m_selectedSearch)
        showEditSearchBar();

    QWidget* anchor = m_searchButtonProvider ? m_searchButtonProvider() : nullptr;
    if (!anchor && m_window)
        anchor = m_window->searchButton();
    // Must come before the move, which uses the pop-up's final width.
    fitPopoverToRules();
    if (anchor && anchor->isVisible()) {
        const QPoint below = anchor->mapToGlobal(QPoint(0, anchor->height()));
        // Lines up the right edges. An anchor at x 900 that is 30 wide and a pop-up 660 wide give
        // 900 + 30 - 660 = 270, so both end at 930. Without a visible anchor the pop-up is not
        // moved.
        m_searchPopover->move(below.x() + anchor->width() - m_searchPopover->width(), below.y());
    }
    m_searchPopover->show();
    m_editorOpen = true;
}

// Keeps the editor's value as it is, including rules that applyRules would strip for having no
// value, so a half-entered row still counts as a rule for the button.
void WorkspaceSearchController::predicateRowAdded()
{
    m_searchPredicate = m_predicateEditor->objectValue();
    setEditorButtonState(m_searchPredicate.has_value());
}

// Clears when the editor holds rules and adds one when it does not. Neither branch posts anything,
// so the list keeps its present search until the rules are applied.
void WorkspaceSearchController::addOrClearSearchRule()
{
    if (m_predicateEditor->objectValue()) {
        m_predicateEditor->setObjectValue(std::nullopt);
        m_searchPredicate.reset();
        setEditorButtonState(false);
        return;
    }
    const auto& templates = m_predicateEditor->rowTemplates();
    if (templates.empty())
        return;
    const auto& first = templates.front();
    // The new rule starts with the template's first operator and the current search term as its
    // value. The operator list must not be empty, as first() requires an element.
    QVPredicate rule = QVRuleRowModel::rule(first->fieldName(), first->fieldID(),
                                            first->operators().first(), m_searchTerm);
    // The single rule is wrapped in an AND group before it goes to the editor.
    m_searchPredicate = QVPredicate::andPredicate({rule});
    m_predicateEditor->setObjectValue(m_searchPredicate);
    setEditorButtonState(true);
}

// Updates the selected saved search or creates one, writes it, and only then changes the
// controller's own state. A missing form, database or factory ends it early with false and no
// alert.
bool WorkspaceSearchController::saveSearch()
{
    auto document = this->document();
    auto form = selectedForm();
    auto database = document ? document->couchDatabase() : nullptr;
    auto factory = document ? document->modelFactory() : nullptr;
    if (!form || !database || !factory)
        return false;

    std::shared_ptr<QVSearch> created;
    if (!m_selectedSearch) {
        created = factory->newModel<QVSearch>();
        if (!created)
            return false;
        created->setDocumentDefaults(document->documentDefaults());
        created->setType(QStringLiteral("QVSearch"));
        created->setForm(form); // takes the form's sort and group settings
        form->addNewSearch(created);
    }
    auto search = created ? created : m_selectedSearch;

    // Reads the editor directly instead of m_searchPredicate, so the latest edits are saved even
    // if they were not applied.
    const auto rules = Utilities::stripPredicateOfNonValueRules(m_predicateEditor->objectValue());
    search->setSearchPredicate(rules);
    std::optional<QVPredicate> first = rules ? QVRuleRowModel::firstRule(*rules) : std::nullopt;
    // A name already known is kept; otherwise the first rule supplies one, and without rules the
    // search term does. A new search with no rules and the term "invoice" is named "invoice".
    QString name = m_searchName;
    if (name.isEmpty())
        name = first ? QVRuleRowModel::searchNameForRule(*first) : m_searchTerm;
    search->setName(name);
    search->setSearchTerm(m_searchTerm);

    QVError error;
    const bool saved = saveOverrideWorkspaceSearchController() ? saveOverrideWorkspaceSearchController()(database, &error)
                                      : QVBaseModel::saveAllModelsInDatabase(database, &error);
    if (!saved) {
        // Nothing is announced and the editor keeps the rules for another try.
        if (created) {
            // The new search was added to the form before the write, so it is taken out again.
            // m_selectedSearch is still null here, and another try creates a fresh model.
            form->removeSearch(created);
            created->deleteDocument();
        } else {
            // The setters above have already changed the existing model, so its edits are dropped,
            // and its cached predicate is cleared separately.
            search->discardChanges();
            search->clearCachedSearchPredicate();
        }
        AlertRequest request;
        request.style = AlertRequest::Critical;
        request.messageText = qv::localized("The search could not be saved.");
        request.informativeText = error.description();
        request.sheetParent = m_window ? static_cast<QWidget*>(m_window->window()) : nullptr;
        AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
        return false;
    }

    // From here on another Save updates this search instead of creating a second one, and Cancel
    // goes back to the rules just saved.
    m_selectedSearch = search;
    m_searchPredicate = rules;
    m_originalSearchPredicate = rules;
    m_searchName = name;
    if (first) {
        // Remembers the first rule alone. Saving a search without rules leaves the earlier entry
        // for this form untouched.
        if (auto defaults = document->documentDefaults())
            defaults->setObject(first->description(), lastSearchRuleKey(form->documentID()));
    }
    // Called without a notification, so m_selectedSearch remains the search just saved.
    hideEditSearchBar();
    applyRules(true);
    // The sidebar selects the search on a later turn, after the list has the new rules.
    qv::NotificationCenter::defaultCenter().postWhenIdle(
        MWN::savedSearch, m_windowObject.data(),
        {{QStringLiteral("search"), QVariant::fromValue(search)}});
    return true;
}

// --- Scopes ---

QVariantMap WorkspaceSearchController::scopeUserInfo() const
{
    // Rules win over the term: with both present only the rules are sent. The term goes out when
    // there are no rules, and with neither the map is empty.
    if (m_searchPredicate)
        return {{QStringLiteral("searchPredicate"), QVariant::fromValue(*m_searchPredicate)}};
    if (!m_searchTerm.isEmpty())
        return {{QStringLiteral("searchTerm"), m_searchTerm}};
    return {};
}

// The shared last step of applying, saving, cancelling and live typing. It takes the rules from
// the editor, so a caller that wants other rules in force must put them there first.
void WorkspaceSearchController::applyRules(bool closeEditor)
{
    setScopeButtons(true);
    if (m_hooks.setTabBarVisible)
        m_hooks.setTabBarVisible(true);
    // Edits reach the list only; the saved search itself changes when it is saved.
    m_searchPredicate = Utilities::stripPredicateOfNonValueRules(m_predicateEditor->objectValue());
    qv::NotificationCenter::defaultCenter().post(S::searchSelectedForm, m_workspace.data(),
                                                 scopeUserInfo());
    m_predicateEditorButton->setEnabled(true);
    // Undoes searchAllForms, which disables Save.
    m_saveSearchButton->setEnabled(true);
    if (closeEditor) {
        m_searchPopover->hide();
        m_editorOpen = false;
        // Tabs are rebuilt only when the editor closes, so typing in a rule does not rebuild them
        // at every change.
        if (m_hooks.addDefaultTabs)
            m_hooks.addDefaultTabs();
    }
}

void WorkspaceSearchController::searchSelectedForm()
{
    applyRules(true);
}

// The rules in the editor are left alone, so going back to the selected form applies them again.
// The notification itself carries neither rules nor term.
void WorkspaceSearchController::searchAllForms()
{
    setScopeButtons(false);
    // A saved search is attached to one form, so there is nothing to save it under in this scope.
    m_saveSearchButton->setEnabled(false);
    if (m_hooks.removeNonDefaultTabs)
        m_hooks.removeNonDefaultTabs();
    qv::NotificationCenter::defaultCenter().post(S::searchAllForms, m_workspace.data());
    if (m_hooks.selectDefaultLayout)
        m_hooks.selectDefaultLayout();
}

void WorkspaceSearchController::showScopeBar(const qv::Notification* note)
{
    // The term comes from the line edit in the notification, else from a string there, else from
    // the window's search field. Without a notification the term is unchanged.
    if (note) {
        const QVariant field = note->userInfo.value(QStringLiteral("searchField"));
        if (auto* edit = qobject_cast<QLineEdit*>(field.value<QObject*>()))
            m_searchTerm = edit->text();
        else if (field.typeId() == QMetaType::QString)
            m_searchTerm = field.toString();
        else if (m_window && m_window->searchField())
            m_searchTerm = m_window->searchField()->text();
    }
    // Happens on every call, even when the bar already shows. The rows in the editor are not
    // cleared here.
    m_searchPredicate.reset();
    if (m_scopeBarVisible)
        return;
    // The button's text is set only as the bar appears. formChanged hides the bar, so the next
    // form's name is picked up when it shows again.
    if (auto form = selectedForm())
        m_selectedFormButton->setText(form->name());
    m_selectedFormButton->adjustSize();
    m_scopeBarView->show();
    m_scopeBarTopSpace = 0;
    m_scopeBarVisible = true;
}

void WorkspaceSearchController::hideScopeBar(const qv::Notification*)
{
    // With the bar already hidden nothing below runs, so rules in the editor survive.
    if (!m_scopeBarVisible)
        return;
    m_scopeBarView->hide();
    m_searchPredicate.reset();
    m_predicateEditor->setObjectValue(std::nullopt);
    setEditorButtonState(false);
    m_scopeBarTopSpace = kHiddenScopeBarTopSpace;
    m_scopeBarVisible = false;
    setScopeButtons(true);
}

// --- Edit-search bar ---

void WorkspaceSearchController::showEditSearchBar()
{
    if (m_editSearchBarVisible)
        return;
    const QString name = m_selectedSearch ? m_selectedSearch->name() : QString();
    m_editSearchTitleField->setText(qv::localized("Edit selected search: %1").arg(name));
    m_editSearchBarView->show();
    m_editSearchBarVisible = true;
}

void WorkspaceSearchController::hideEditSearchBar(const qv::Notification* note)
{
    // With a notification the selection follows it: a missing entry or one that is not a QVSearch
    // gives null, and the next Save creates a new search. Without one the selection is kept.
    if (note) {
        const QVariant search = note->userInfo.value(QStringLiteral("selectedSearch"));
        m_selectedSearch =
            std::dynamic_pointer_cast<QVSearch>(search.value<std::shared_ptr<QObject>>());
    }
    m_editSearchBarView->hide();
    m_editSearchBarVisible = false;
}

void WorkspaceSearchController::cancelEditSearch()
{
    m_predicateEditorButton->setText(qv::localized("Rules\u2026"));
    hideEditSearchBar();
    // Applying never wrote into the saved search, so it still holds the remembered rules.
    m_selectedSearch.reset();
    // Has to precede applyRules, which reads the editor; otherwise the cancelled edits would be
    // searched once more.
    m_predicateEditor->setObjectValue(m_originalSearchPredicate);
    setEditorButtonState(m_originalSearchPredicate.has_value());
    applyRules(true);
    // applyRules stored a stripped copy, so the full original is put back.
    m_searchPredicate = m_originalSearchPredicate;
}

// --- Selection changes ---

void WorkspaceSearchController::resetSearchState()
{
    // Clears values only; the editor, the bars and the list are left to the caller.
    m_searchPredicate.reset();
    m_originalSearchPredicate.reset();
    m_selectedSearch.reset();
    m_searchName.clear();
    m_searchTerm.clear();
    m_searchIsFolder = false;
}

void WorkspaceSearchController::formChanged(const QVariantMap& userInfo)
{
    if (userInfo.contains(QStringLiteral("updateListView")))
        return;
    setScopeButtons(true);
    resetSearchState();
    // Cleared here as well because hideScopeBar returns early when the bar is hidden, which would
    // leave the old form's rules in the editor.
    m_predicateEditor->setObjectValue(std::nullopt);
    setEditorButtonState(false);
    hideEditSearchBar();
    hideScopeBar();
}
