#pragma once

#include "mainwindow/search/QVRuleEditor.h"

#include "foundation/NotificationCenter.h"
#include "utilities/QVPredicate.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QToolButton>

#include <functional>
#include <memory>
#include <optional>

class MainWindowController;
class QVDatabaseDocument;
class QVForm;
class QVSearch;
class QVSelection;
namespace docstore {
class Database;
}

// The search of one workspace: the scope bar below the toolbar (the selected form or all
// forms), the rule editor in its pop-up, and the strip that names the saved search being
// edited. It decides the scope and the rules and hands them to the record list by
// notification; the list runs the search.
//
// The workspace owns it, places `scopeBarView()` and `editSearchBarView()` above its list and
// gives it the layout-tab hooks. Every notification it hears or posts is filtered on its own
// window's controller or on the workspace, so open windows never re-run each other's searches.
// Main thread only.
class WorkspaceSearchController : public QObject
{
    Q_OBJECT
public:
    // `windowController`: the window's controller, the object of the window notifications it
    // hears and posts (normally the MainWindowController); `workspace`: the object of the
    // scope notifications it posts.
    WorkspaceSearchController(QObject* windowController, QObject* workspace,
                              QObject* parent = nullptr);
    ~WorkspaceSearchController() override;

    // What the workspace's layout tabs do for the search (each may be left empty).
    struct LayoutTabHooks
    {
        std::function<void()> removeNonDefaultTabs; // every tab but the default layout's
        std::function<void()> selectDefaultLayout;
        std::function<void()> addDefaultTabs;       // rebuild the tabs
        std::function<void(bool)> setTabBarVisible; // the tab bar and layout buttons
    };
    void setLayoutTabHooks(LayoutTabHooks hooks) { m_hooks = std::move(hooks); }
    // The selection the workspace shows; without a provider, the window's.
    using SelectionProvider = std::function<std::shared_ptr<QVSelection>()>;
    void setSelectionProvider(SelectionProvider provider) { m_selectionProvider = std::move(provider); }
    // The control the editor opens below; without one, the window's advanced-search button.
    using SearchButtonProvider = std::function<QWidget*()>;
    void setSearchButtonProvider(SearchButtonProvider provider)
    {
        m_searchButtonProvider = std::move(provider);
    }
    // The document searched; without a provider, the window's.
    using DocumentProvider = std::function<std::shared_ptr<QVDatabaseDocument>()>;
    void setDocumentProvider(DocumentProvider provider) { m_documentProvider = std::move(provider); }

    // The scope bar's top offset while hidden: it sits out of sight above the list.
    static constexpr int kHiddenScopeBarTopSpace = -27;
    // "last-search-rule-" followed by the form's document identifier.
    static QString lastSearchRuleKey(const QString& formID);

    // --- Views ---
    QWidget* scopeBarView() const { return m_scopeBarView; }
    int scopeBarTopSpace() const { return m_scopeBarTopSpace; }
    bool isScopeBarVisible() const { return m_scopeBarVisible; }
    // The scope bar shows and its "All Forms" scope is chosen: the list holds records of every
    // form.
    bool isSearchingAllForms() const
    {
        return m_scopeBarVisible && m_allFormsButton && m_allFormsButton->isChecked();
    }
    QToolButton* selectedFormButton() const { return m_selectedFormButton; }
    QToolButton* allFormsButton() const { return m_allFormsButton; }
    QToolButton* saveSearchButton() const { return m_saveSearchButton; }
    QToolButton* predicateEditorButton() const { return m_predicateEditorButton; }
    QToolButton* addSearchRuleButton() const { return m_addSearchRuleButton; }
    QVRuleEditor* predicateEditor() const { return m_predicateEditor; }
    QWidget* searchPopover() const { return m_searchPopover; }
    // Between opening the editor and applying, saving or cancelling its rules (the user may
    // have dismissed the pop-up meanwhile).
    bool isEditorOpen() const { return m_editorOpen; }
    QWidget* editSearchBarView() const { return m_editSearchBarView; }
    QLabel* editSearchTitleField() const { return m_editSearchTitleField; }
    bool isEditSearchBarVisible() const { return m_editSearchBarVisible; }

    // --- Search state ---
    QString searchTerm() const { return m_searchTerm; }
    void setSearchTerm(const QString& term) { m_searchTerm = term; }
    std::optional<QVPredicate> searchPredicate() const { return m_searchPredicate; }
    std::optional<QVPredicate> originalSearchPredicate() const { return m_originalSearchPredicate; }
    QString searchName() const { return m_searchName; }
    bool searchIsFolder() const { return m_searchIsFolder; }
    std::shared_ptr<QVSearch> selectedSearch() const { return m_selectedSearch; }
    // What a change of selection clears.
    void resetSearchState();

    // --- Operations ---
    void setupPredicateEditor();
    void showScopeBar(const qv::Notification* note);
    void hideScopeBar(const qv::Notification* note = nullptr);
    void searchAllForms();
    void searchSelectedForm();
    void showPredicateEditor();
    void predicateRowAdded();
    void addOrClearSearchRule();
    // False when the save failed: the alert was shown, the editor stays open and nothing was
    // announced.
    bool saveSearch();
    void showEditSearchBar();
    void hideEditSearchBar(const qv::Notification* note = nullptr);
    void cancelEditSearch();
    // The search part of a change of form: resets scope, state and editor and hides the bar,
    // unless the change only switched the record pane ("updateListView" in the user info).
    void formChanged(const QVariantMap& userInfo);

    // Replaces the save of saveSearch (tests inject write errors).
    using SaveFunction = std::function<bool(const std::shared_ptr<docstore::Database>&, QVError*)>;
    static void setSaveFunctionForTesting(SaveFunction save);

private:
    void buildViews();
    void registerObservers();
    void applyRules(bool closeEditor);
    void fitPopoverToRules();
    void setScopeButtons(bool selectedForm);
    void setEditorButtonState(bool hasRules);
    std::shared_ptr<QVDatabaseDocument> document() const;
    std::shared_ptr<QVSelection> selection() const;
    std::shared_ptr<QVForm> selectedForm() const;
    QVariantMap scopeUserInfo() const;

    QPointer<MainWindowController> m_window;
    QPointer<QObject> m_workspace;
    LayoutTabHooks m_hooks;
    SelectionProvider m_selectionProvider;
    SearchButtonProvider m_searchButtonProvider;
    DocumentProvider m_documentProvider;
    QPointer<QObject> m_windowObject;

    QString m_searchTerm;
    std::optional<QVPredicate> m_searchPredicate;
    std::optional<QVPredicate> m_originalSearchPredicate;
    QString m_searchName;
    bool m_searchIsFolder = false;
    std::shared_ptr<QVSearch> m_selectedSearch;

    QPointer<QWidget> m_scopeBarView;
    QPointer<QToolButton> m_selectedFormButton;
    QPointer<QToolButton> m_allFormsButton;
    QPointer<QToolButton> m_saveSearchButton;
    QPointer<QToolButton> m_predicateEditorButton;
    QPointer<QToolButton> m_addSearchRuleButton;
    QPointer<QWidget> m_searchPopover;
    QPointer<QVRuleEditor> m_predicateEditor;
    QPointer<QScrollArea> m_rulesScrollArea;
    QPointer<QWidget> m_editSearchBarView;
    QPointer<QLabel> m_editSearchTitleField;
    int m_scopeBarTopSpace = kHiddenScopeBarTopSpace;
    bool m_scopeBarVisible = false;
    bool m_editSearchBarVisible = false;
    bool m_editorOpen = false;
};

// Names of the notifications the workspace search posts.
namespace QVWorkspaceSearchNotifications {
inline const QString searchSelectedForm = QStringLiteral("QVSearchSelectedFormNotification");
inline const QString searchAllForms = QStringLiteral("QVSearchAllFormsNotification");
inline const QString predicateTextDidChange = QStringLiteral("QVPredicateTextDidChange");
} // namespace QVWorkspaceSearchNotifications
