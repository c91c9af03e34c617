#pragma once

#include "base/QVBaseViewController.h"
#include "formdesigner/inspector/FieldPropertiesTabViewController.h"
#include "formdesigner/inspector/FormPropertiesTabViewController.h"
#include "formdesigner/scripts/ScriptPropertiesTabViewController.h"
#include "widgets/QVTabBar.h"

#include <QtCore/QPointer>

#include <memory>

#include <QtWidgets/QStackedWidget>

class DocumentWindow;
class QVSelection;

namespace qv {
struct Notification;
}

// The form inspector of one document window: a tab bar over three pages, Form, Fields and
// Scripts. It makes the tab controllers when its view loads, hands every new selection of
// its window to all of them (whichever page shows), and shows the Scripts page when the
// window's edit-scripts command asks. Each observation is filtered on its own window
// controller or document, so other windows' posts never reach it.
//
// Main thread only.
class InspectorTabViewController : public QVBaseViewController, public QVTabBarDelegate
{
    Q_OBJECT
public:
    enum Page
    {
        FormPage = 0,
        FieldsPage = 1,
        ScriptsPage = 2,
    };

    // `window` is the window controller whose posts the inspector follows.
    explicit InspectorTabViewController(QObject* window, QObject* parent = nullptr);
    ~InspectorTabViewController() override;

    // The inspector of `window`'s "form-tab": made for its document, its view loaded, then
    // given the window's selection. Null without a document.
    static QVBaseViewController* makeInspector(DocumentWindow& window);

    std::shared_ptr<QVSelection> selection() const { return m_selection; }
    // Keeps it and hands it to Form, Fields and Scripts, in that order.
    void setSelection(const std::shared_ptr<QVSelection>& selection);

    QVTabBar* tabBar() const { return m_tabBar; }
    QStackedWidget* tabView() const { return m_tabView; }
    int currentPage() const;
    void showPage(int page);
    FormPropertiesTabViewController* formInspector() const { return m_formInspector; }
    FieldPropertiesTabViewController* fieldInspector() const { return m_fieldInspector; }
    QWidget* scriptsItemView() const { return m_scriptsItemView; }
    ScriptPropertiesTabViewController* scriptInspector() const { return m_scriptInspector; }

    void handleFormChanged(const qv::Notification& note);
    void handleEditScripts();

    // Tabs are neither closed nor dragged.
    bool shouldCloseTab(QVTabBar*, int) override { return false; }
    bool disableTabClose(QVTabBar*, int) override { return true; }
    bool shouldDragTab(QVTabBar*, int) override { return false; }
    bool validateDrop(QVTabBar*, int) override { return false; }
    void didSelectTab(QVTabBar* bar, int index) override;

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    QPointer<QObject> m_window;
    std::shared_ptr<QVSelection> m_selection;
    QPointer<QVTabBar> m_tabBar;
    QPointer<QStackedWidget> m_tabView;
    QPointer<QWidget> m_scriptsItemView;
    QPointer<FormPropertiesTabViewController> m_formInspector;
    QPointer<FieldPropertiesTabViewController> m_fieldInspector;
    QPointer<ScriptPropertiesTabViewController> m_scriptInspector;
};
