#pragma once

#include "app/QVWindowController.h"

#include <memory>

class QLabel;
class QStackedWidget;
class QVDatabaseDocument;

// The window of one open document. For now it shows the document's name and a placeholder
// (or a locked notice) where the sidebar and workspace will go. When its window has loaded it
// opens the document's store; a store that fails to open closes the window again. Closing
// the window closes the store and removes the document from the controller.
class MainWindowController : public QVWindowController
{
    Q_OBJECT
public:
    explicit MainWindowController(const std::shared_ptr<QVDatabaseDocument>& document);
    ~MainWindowController() override;

    std::shared_ptr<QVDatabaseDocument> databaseDocument() const { return m_document.lock(); }
    QVResponder* nextResponder() const override;

    // The widget shown in the window's content area (for tests and later screens).
    QWidget* contentView() const;
    bool isShowingLockedView() const;

protected:
    QVWindow* makeWindow() override;
    void windowDidLoad() override;
    void windowWillClose() override;
    void windowDidBecomeKey() override;

private:
    void showStoreState();

    std::weak_ptr<QVDatabaseDocument> m_document;
    QStackedWidget* m_content = nullptr;
    QLabel* m_placeholder = nullptr;
    QLabel* m_locked = nullptr;
    bool m_startedDatabase = false;
};
