#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

class QVDatabaseDocument;

// The outside way to run a document's script: each open document has an object on the session
// bus, at objectPath(), with the method RunScript(form, script, search) of the interface
// "org.quorvel.Document". An empty search names none. It runs the script named `script` of the
// form named `form` as QVDatabaseDocument::handleRunScriptCommand does; nothing is returned.
// Without a session bus documents simply have no object.
class DocumentScriptingBus : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.quorvel.Document")
public:
    static inline const char* const interfaceName = "org.quorvel.Document";

    // Puts the document on the bus while its store is open (called once per document).
    static void attach(QVDatabaseDocument* document);
    // "/org/quorvel/Documents/<identifier>", with characters the bus does not allow as "_".
    static QString objectPath(const QString& documentID);

    explicit DocumentScriptingBus(QVDatabaseDocument* document);
    ~DocumentScriptingBus() override;
    bool isRegistered() const { return !m_path.isEmpty(); }

public slots:
    Q_SCRIPTABLE void RunScript(const QString& form, const QString& script, const QString& search);

private:
    void registerOnBus();
    void unregisterFromBus();

    QPointer<QVDatabaseDocument> m_document;
    QString m_path;
};
