// Links, files and command-line arguments from outside a document window, and the
// application menu's own commands.
#include "application/Quorvel_MacAppDelegate.h"

#include "base/BuildNumber.h"

#include "base/AlertPresenter.h"
#include "base/FileChooser.h"
#include "base/QVAppNotifications.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVDocumentController.h"
#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "model/QVForm.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/RouteMatcher.h"
#include "foundation/Scheduler.h"
#include "foundation/Workspace.h"
#include "mainwindow/MainWindowController.h"
#include "utilities/QVUserDefaults.h"
#include "utilities/Utilities.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSysInfo>
#include <QtCore/QtDebug>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <chrono>

namespace {

// The names after the colons become the keys that handleGetURL reads from the parameters, so
// renaming a segment here means changing the lookups there as well.
const QString kRecordRoute = QStringLiteral("/record/view/:docID/:formID/:recordID");
const QString kLinkScheme = QStringLiteral("quorvelz");
const QString kWebSite = QStringLiteral("https://www.quorvel.com");
const QString kSupportAddress = QStringLiteral("support@quorvel.com");

// Identifiers reach us from links other programs hand over: only well-formed ones of the
// expected kind are used.
bool isModelID(const QString& prefix, const QString& value)
{
    // Three lowercase letters, a hyphen, then 1 to 64 letters, digits, underscores or hyphens:
    // "rec-7Fa_2" passes, while "rec-" and "rec-a/b" fail. The pattern alone takes any
    // three-letter kind, so the prefix check below is what keeps a form's identifier from passing
    // as a record's.
    static const QRegularExpression pattern(QStringLiteral("^[a-z]{3}-[A-Za-z0-9_-]{1,64}$"));
    return value.startsWith(prefix) && pattern.match(value).hasMatch();
}

// Trailing slashes are cut first because QFileInfo sees an empty file name after a final slash:
// "/d/Books.quorvel/" would otherwise have no suffix. The result is lower case, so callers compare
// with lower-case literals, and "Books.QUORVEL" matches too.
QString extensionOf(const QString& path)
{
    QString clean = path;
    while (clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    return QFileInfo(clean).suffix().toLower();
}

// Shows the refused path in the platform's own notation. The answer changes nothing, hence the
// empty callback; openFiles and openDocument carry on with their next item.
void refuse(const QString& path)
{
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = qv::localized("Quorvel cannot open this file.");
    request.informativeText = QDir::toNativeSeparators(path);
    AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
}

} // namespace

// Returns false at once for a foreign scheme. For a link that matches the route the handler
// returns true even when nothing could be opened, so a malformed or unknown document ID is dropped
// without an alert.
bool Quorvel_MacAppDelegate::handleGetURL(const QUrl& url)
{
    if (url.scheme().compare(kLinkScheme, Qt::CaseInsensitive) != 0)
        return false;
    qv::RouteMatcher routes;
    routes.addRoute(kRecordRoute, [this](const QVariantMap& parameters) {
        const QString documentID = parameters.value(QStringLiteral("docID")).toString();
        if (!Utilities::isValidDocumentID(documentID))
            return true;
        QString formID = parameters.value(QStringLiteral("formID")).toString();
        QString recordID = parameters.value(QStringLiteral("recordID")).toString();
        // The two identifiers stand or fall together, as openDatabaseDoc needs both to show a
        // record. With "frm-a1" and "rec-", the second fails the pattern, both are cleared, and
        // the document opens without a record.
        if (!isModelID(QStringLiteral("frm-"), formID) || !isModelID(QStringLiteral("rec-"), recordID)) {
            // The document still opens; only the record is not shown.
            formID.clear();
            recordID.clear();
        }
        const QUrl package = packageForDocumentID(documentID);
        if (!package.isEmpty())
            openDatabaseDoc(package, recordID, formID);
        return true;
    });
    return routes.routeURL(url);
}

// Shared by links, which may name a record, and by openDocument, which passes empty identifiers. A
// document the controller already holds is brought to the front instead of being made a second
// time; otherwise it is made, added to the controller and then opened, and a failure in making or
// opening it ends the call before any record is scheduled.
void Quorvel_MacAppDelegate::openDatabaseDoc(const QUrl& packageURL, const QString& recordID,
                                             const QString& formID)
{
    if (packageURL.isEmpty())
        return;
    auto& controller = QVDocumentController::shared();
    std::shared_ptr<QVDatabaseDocument> document = controller.documentForURL(packageURL);
    if (document) {
        if (auto* window = document->mainWindowController()) {
            if (QWidget* w = window->window()) {
                w->show();
                w->raise();
                w->activateWindow();
            }
        }
    } else {
        document = controller.makeDocWithContentsOfURL(packageURL, QVDatabaseDocument::documentType);
        if (!document)
            return;
        controller.addDocument(document);
        if (!controller.openStoreAndShowWindow(document))
            return;
    }
    if (recordID.isEmpty() || formID.isEmpty())
        return;
    // The window needs a moment to load its forms before the sidebar can select the record.
    // The task holds the document weakly: a document closed or locked meanwhile shows nothing.
    std::weak_ptr<QVDatabaseDocument> weak = document;
    // Copied so that the delayed task carries its own hook and need not reach into the delegate
    // for it.
    auto viewRecord = m_hooks.viewRecord;
    qv::after(std::chrono::seconds(1), this, [weak, viewRecord, recordID, formID] {
        const auto open = weak.lock();
        // Checked when the task runs, not when it is scheduled: the store may have closed or the
        // document been locked during that second, even if someone still holds the object.
        if (!open || open->storeState() != QVDatabaseDocument::StoreState::Open ||
            open->documentIsLocked())
            return;
        if (viewRecord)
            viewRecord(open, recordID, formID);
    });
}

// Hands a file to the current document, which must be unlocked and have a window. False means
// nobody took the file, and openFiles then shows the refusal; true means only that it was passed
// on, not that the import succeeded.
bool Quorvel_MacAppDelegate::openFile(const QString& path)
{
    const auto document = QVDocumentController::shared().currentDocument();
    if (!document || document->documentIsLocked() || !document->mainWindowController())
        return false;
    auto* window = qobject_cast<MainWindowController*>(document->mainWindowController());
    const QUrl url = QUrl::fromLocalFile(path);
    const QString extension = extensionOf(path);
    if (extension == QLatin1String("qvf")) {
        qv::NotificationCenter::defaultCenter().post(QVAppNotifications::formTemplateURLSelected,
                                                      window, {{QStringLiteral("selectedUrl"), url}});
        return true;
    }
    // A template package of the other program is a folder; its import reads it where it lies.
    if (extension == QLatin1String("bentotemplate")) {
        // extensionOf accepts a folder path that ends in a slash, so the slash can still be in the
        // URL here. It is stripped so that the last path component is the folder's name and not
        // empty.
        qv::NotificationCenter::defaultCenter().post(
            QVAppNotifications::bentoTemplateURLSelected, window,
            {{QStringLiteral("selectedUrl"), url.adjusted(QUrl::StripTrailingSlash)}});
        return true;
    }
    if (extension == QLatin1String("qvarc")) {
        // Without the hook the archive counts as not taken, so openFiles reports it instead of
        // losing it silently.
        if (!m_hooks.importArchive)
            return false;
        m_hooks.importArchive(window, url);
        return true;
    }
    return false;
}

void Quorvel_MacAppDelegate::openFiles(const QStringList& paths)
{
    for (const QString& path : paths) {
        const QString extension = extensionOf(path);
        // A document package is a folder. A plain file that merely ends in ".quorvel" goes on to
        // openFile, which has no case for that extension, and is refused.
        if (extension == QLatin1String("quorvel") && QFileInfo(path).isDir()) {
            QVDocumentController::shared().openDocumentWithContentsOfURL(
                QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()), true,
                [](std::shared_ptr<QVDatabaseDocument>, bool, const QVError&) {});
        } else if (!openFile(path)) {
            refuse(path);
        }
    }
}

void Quorvel_MacAppDelegate::handleArguments(const QStringList& arguments)
{
    // No arguments means the program was merely started again: the browser is brought up, but only
    // if no top-level window is visible.
    if (arguments.isEmpty()) {
        bool visible = false;
        for (QWidget* widget : QApplication::topLevelWidgets())
            visible = visible || (widget->isWindow() && widget->isVisible());
        applicationShouldHandleReopen(visible);
        return;
    }
    // Links are handled inside the loop, files are collected and opened after it. For "a.qvf"
    // followed by a link, the link is therefore handled first.
    QStringList paths;
    for (const QString& argument : arguments) {
        // A bare name such as "a.qvf" also parses as a valid, relative URL, so validity alone does
        // not mark a link; the scheme has to match too. Whatever is not a file URL is then taken
        // as a path in its original spelling.
        const QUrl url(argument, QUrl::StrictMode);
        if (url.isValid() && url.scheme().compare(kLinkScheme, Qt::CaseInsensitive) == 0) {
            handleGetURL(url);
            continue;
        }
        const QString path = url.isLocalFile() ? url.toLocalFile() : argument;
        const QFileInfo info(path);
        // Relative paths are resolved against the current directory and passed on as absolute
        // ones. Arguments that name nothing on disk, such as unknown switches, are only logged.
        if (info.isAbsolute() ? info.exists() : QFileInfo(QDir::current(), path).exists())
            paths << QFileInfo(QDir::current(), path).absoluteFilePath();
        else
            qInfo().noquote() << QStringLiteral("Ignored argument %1").arg(argument);
    }
    if (!paths.isEmpty())
        openFiles(paths);
}

bool Quorvel_MacAppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (!hasVisibleWindows && m_hooks.showDatabasesWindow)
        m_hooks.showDatabasesWindow();
    return true;
}

void Quorvel_MacAppDelegate::didActivateNotification(const QVariantMap& userInfo)
{
    m_userNotificationContent = userInfo;
    // The window shows the alert's record: the user info names it ("QVFormEntryId", "QVFormId").
    // Without a window the content waits for the next sidebar shown.
    MainWindowController* window = mainWindowController();
    // Pending only when no window could receive the notification posted below. A later alert
    // overwrites the stored content, so at most the newest one waits.
    m_notificationContentPending = !window;
    qv::NotificationCenter::defaultCenter().post(QStringLiteral("QVShowAlertFormNotification"),
                                                  window, userInfo);
}

// Hands the waiting content out once: the flag is cleared before returning, so a second call gets
// an empty map until another alert arrives without a window.
QVariantMap Quorvel_MacAppDelegate::takePendingNotificationContent()
{
    if (!m_notificationContentPending)
        return {};
    m_notificationContentPending = false;
    return m_userNotificationContent;
}

void Quorvel_MacAppDelegate::openDocument()
{
    FileChooserRequest request;
    request.prompt = qv::localized("Open");
    request.allowedTypes = {QStringLiteral("quorvel")};
    request.canChooseFiles = true;
    request.canChooseDirectories = true;
    request.allowsMultipleSelection = true;
    // The panel's answer may come after the delegate is gone, so the callback holds a guarded
    // pointer and tests it first.
    QPointer<Quorvel_MacAppDelegate> self(this);
    FileChooser::shared()->beginOpenPanel(request, [self](const QList<QUrl>& urls) {
        if (!self)
            return;
        for (const QUrl& chosen : urls) {
            qInfo().noquote() << QStringLiteral("file selected: %1").arg(chosen.toString());
            // A file picked inside a package means that package.
            QString path = QDir::cleanPath(chosen.toLocalFile());
            // Climbs to the nearest enclosing package: "/d/Books.quorvel/data/x.db" becomes
            // "/d/Books.quorvel/data", then "/d/Books.quorvel", where it stops.
            while (!path.isEmpty() && extensionOf(path) != QLatin1String("quorvel")) {
                const QString parent = QFileInfo(path).path();
                // The root is its own parent; without this test a choice outside any package would
                // loop forever.
                if (parent == path)
                    break;
                path = parent;
            }
            if (extensionOf(path) != QLatin1String("quorvel")) {
                // Names the original choice, since path has by now climbed away from it.
                refuse(chosen.toLocalFile());
                continue;
            }
            self->openDatabaseDoc(QUrl::fromLocalFile(path), {}, {});
        }
    });
}

void Quorvel_MacAppDelegate::showAboutWindow()
{
    // The dialog is built only when none is held. It deletes itself on closing, so m_aboutWindow
    // has to read null afterwards for the next call to build a new one.
    if (!m_aboutWindow) {
        auto* dialog = new QDialog;
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setWindowTitle(qv::localized("About Quorvel"));
        auto* layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(32, 24, 32, 20);
        layout->setSpacing(8);
        auto* name = new QLabel(QStringLiteral("Quorvel 5"), dialog);
        QFont big = name->font();
        big.setPointSizeF(big.pointSizeF() * 1.6);
        big.setBold(true);
        name->setFont(big);
        name->setAlignment(Qt::AlignCenter);
        // The same version and build the browser's footer shows.
        const QString build = quorvelBuildNumber();
        // Three cases: no version leaves the label empty, a version without a build shows the
        // version alone, and with both, say "5.3" and "120", it reads "Version 5.3 (Build 120)".
        auto* version = new QLabel(
            appVersion().isEmpty() ? QString()
            : build.isEmpty()      ? qv::localized("Version %1").arg(appVersion())
                              : qv::localized("Version %1 (Build %2)").arg(appVersion(), build),
            dialog);
        version->setObjectName(QStringLiteral("aboutVersionLabel"));
        version->setAlignment(Qt::AlignCenter);
        auto* site = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(kWebSite), dialog);
        site->setAlignment(Qt::AlignCenter);
        // With this on, QLabel would open the link itself and not emit linkActivated, bypassing
        // the Workspace call connected below.
        site->setOpenExternalLinks(false);
        QObject::connect(site, &QLabel::linkActivated, dialog,
                         [](const QString& link) { qv::Workspace::shared()->openURL(QUrl(link)); });
        auto* rights = new QLabel(qv::localized("Copyright © Quorvel. All rights reserved."), dialog);
        rights->setAlignment(Qt::AlignCenter);
        rights->setForegroundRole(QPalette::PlaceholderText);
        QFont small = rights->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        rights->setFont(small);
        auto* close = new QPushButton(qv::localized("OK"), dialog);
        close->setDefault(true);
        QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
        layout->addWidget(name);
        layout->addWidget(version);
        layout->addWidget(site);
        layout->addSpacing(8);
        layout->addWidget(rights);
        layout->addWidget(close, 0, Qt::AlignCenter);
        m_aboutWindow = dialog;
    }
    m_aboutWindow->show();
    m_aboutWindow->raise();
    m_aboutWindow->activateWindow();
}

// False for a name not in the table lets QVApplication::performCommand go on to its remaining
// commands. For a listed name the result is that of openURL.
bool Quorvel_MacAppDelegate::openWebPage(const QString& action)
{
    static const QList<std::pair<QString, QString>> pages{
        {QStringLiteral("showOnlineManual:"), kWebSite + QStringLiteral("/help-mac/5.3")},
        {QStringLiteral("showSupportForumPage:"),
         kWebSite + QStringLiteral("/forums/forum/using-quorvel/")},
        {QStringLiteral("seeHowToVideos:"), kWebSite + QStringLiteral("/videos/quorvelmac5")},
        {QStringLiteral("visitQuorvelWebsite:"), kWebSite},
        {QStringLiteral("showMastodonPage:"), QStringLiteral("https://mastodon.social/quorvel")},
        {QStringLiteral("showLinkedInPage:"), QStringLiteral("https://www.linkedin.com/quorvel")},
    };
    for (const auto& [name, address] : pages) {
        if (name == action)
            return qv::Workspace::shared()->openURL(QUrl(address));
    }
    return false;
}

QString Quorvel_MacAppDelegate::supportEmailBody()
{
    // The multi-argument arg fills all markers in one pass, so a "%1" inside a value is not
    // replaced again. It applies to the second literal only; the greeting is joined on afterwards.
    return QStringLiteral("Dear Quorvel Support,\n\n") +
           QStringLiteral("Quorvel Mac: %1 Version %2 (%3)\nOperating System: %4\n\n*** describe "
                          "your issue below (in English please) ***\n\n\n")
               .arg(QStringLiteral("Direct"), appVersion(), appVersion(),
                    QSysInfo::prettyProductName());
}

void Quorvel_MacAppDelegate::emailSupport()
{
    // Every value percent-encoded whole: the body holds line breaks, "&" and the system's name.
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(kSupportAddress);
    // Encoding turns "&" into "%26" and a line break into "%0A", so nothing in the body can end it
    // early or start another mail field. The result is plain ASCII, which makes the Latin-1
    // conversion below lossless.
    const QByteArray query = "subject=" + QUrl::toPercentEncoding(QStringLiteral("Quorvel Help Requested")) +
                             "&body=" + QUrl::toPercentEncoding(supportEmailBody());
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    qv::Workspace::shared()->openURL(url);
}

// Matches the exact action name, including the final colon. QVApplication::validateCommand enables
// a command on true, whatever the state of the documents.
bool Quorvel_MacAppDelegate::validateUserInterfaceItem(const QString& action)
{
    static const QStringList enabled{
        QStringLiteral("newDatabaseDocument:"), QStringLiteral("seeHowToVideos:"),
        QStringLiteral("openDocument:"),        QStringLiteral("showDatabasesWindow:"),
        QStringLiteral("showAboutWindow:"),     QStringLiteral("emailSupport:"),
        QStringLiteral("showSupportForumPage:"), QStringLiteral("showOnlineManual:"),
        QStringLiteral("showMastodonPage:"),    QStringLiteral("showLinkedInPage:"),
    };
    return enabled.contains(action);
}

// True when the current form has a layout choice stored in the document's settings, under a key
// such as "selected-layout-id-frm-a1". Only the presence of a value is tested, not whether that
// layout still exists. A missing document, window, selection, form or settings object gives false.
bool Quorvel_MacAppDelegate::hasSelectedLayout()
{
    const auto document = databaseDocument();
    if (!document || !document->mainWindowController() || !document->selectionStack())
        return false;
    const auto selection = document->selectionStack()->lastObject();
    const auto form = selection ? selection->selectedForm() : nullptr;
    const QString formID = form ? form->documentID() : QString();
    const auto settings = document->documentDefaults();
    return settings && !formID.isEmpty() &&
           settings->objectForKey(QStringLiteral("selected-layout-id-") + formID).isValid();
}
