#pragma once

#include "base/QVResponder.h"

#include <QtWidgets/QApplication>

#include <memory>

class DatabaseDocumentsWindowController;
class Quorvel_MacAppDelegate;

// The application object: names the program, owns the document browser and ends every
// responder chain (new document, open, quit, showing the browser).
class QVApplication : public QApplication, public QVResponder
{
    Q_OBJECT
public:
    QVApplication(int& argc, char** argv);
    ~QVApplication() override;

    // Registers the commands and shows the document browser. Split from the constructor so
    // tests can build the application without showing anything.
    void finishLaunching();

    DatabaseDocumentsWindowController* documentBrowser() const { return m_browser.get(); }
    Quorvel_MacAppDelegate* delegate() const { return m_delegate.get(); }

    // Quit (the command, closing the last window, the end of the session): the delegate backs
    // the open documents up first and the event loop ends when it allows.
    void terminate();

    bool validateCommand(const QString& id, CommandState& state) override;
    bool performCommand(const QString& id) override;

    // Whether the scripts of a document (a QVDatabaseDocument) may use the network and files:
    // the stored answer, else the user's, asked once and stored.
    static bool askToTrustScripts(QObject* document);

    // Closes every document's store and window; run before the event loop ends.
    void applicationWillTerminate();

private:
    std::unique_ptr<DatabaseDocumentsWindowController> m_browser;
    std::unique_ptr<Quorvel_MacAppDelegate> m_delegate;
    bool m_terminated = false;
};
