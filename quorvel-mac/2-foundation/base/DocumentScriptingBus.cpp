/*
 * Publishes a document on the session bus and hands script requests that arrive there to the
 * document. The object is a child of its document and follows the store: storeDidOpen registers
 * it, storeDidClose and destruction take it off again. A non-empty m_path is the one sign of
 * registration, so a repeated call in either direction does nothing.
 */
#include "base/DocumentScriptingBus.h"

#include "base/QVDatabaseDocument.h"

#include <QtCore/QTimer>
#include <QtDBus/QDBusConnection>

void DocumentScriptingBus::attach(QVDatabaseDocument* document)
{
    // The direct child itself marks the document as attached, so a second call adds nothing.
    if (!document || document->findChild<DocumentScriptingBus*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    new DocumentScriptingBus(document);
}

QString DocumentScriptingBus::objectPath(const QString& documentID)
{
    QString part;
    // Qt counts letters beyond ASCII as letters too, hence the test below 128: "é-7" becomes
    // "__7".
    for (const QChar c : documentID)
        part += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'_' ? c : QChar(u'_');
    return QStringLiteral("/org/quorvel/Documents/") + (part.isEmpty() ? QStringLiteral("_") : part);
}

DocumentScriptingBus::DocumentScriptingBus(QVDatabaseDocument* document)
    : QObject(document), m_document(document)
{
    connect(document, &QVDatabaseDocument::storeDidOpen, this, &DocumentScriptingBus::registerOnBus);
    connect(document, &QVDatabaseDocument::storeDidClose, this, &DocumentScriptingBus::unregisterFromBus);
    // A store that is already open may have sent storeDidOpen before the connection above existed.
    if (document->couchDatabase())
        registerOnBus();
}

DocumentScriptingBus::~DocumentScriptingBus()
{
    unregisterFromBus();
}

void DocumentScriptingBus::registerOnBus()
{
    if (!m_document || isRegistered())
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    const QString path = objectPath(m_document->documentID());
    if (bus.registerObject(path, this, QDBusConnection::ExportScriptableSlots))
        m_path = path;
}

void DocumentScriptingBus::unregisterFromBus()
{
    if (!isRegistered())
        return;
    // Uses the stored path, since m_document may already be null when the destructor comes here.
    QDBusConnection::sessionBus().unregisterObject(m_path);
    m_path.clear();
}

void DocumentScriptingBus::RunScript(const QString& form, const QString& script, const QString& search)
{
    QVariantMap arguments{{QStringLiteral("form"), form}, {QStringLiteral("script"), script}};
    if (!search.isEmpty())
        arguments.insert(QStringLiteral("search"), search);
    // After the bus call has returned: the script may ask the user and take its time.
    QTimer::singleShot(0, this, [document = m_document, arguments] {
        if (document)
            document->handleRunScriptCommand(arguments);
    });
}
