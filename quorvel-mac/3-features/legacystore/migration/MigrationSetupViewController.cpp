/*
 * Runs the sheet that turns a backup archive into a new document, and cleans up after each
 * outcome. Begin checks the name, takes a lock file, unpacks on a background queue, returns to the
 * main thread to create a document in a hidden folder, fills it on the document's own queue, and
 * comes back to the main thread to move it into place. A process-wide flag and the lock keep two
 * runs from sharing the working folder; both are given up together, after the run's files have
 * been dealt with. Background blocks hold the controller only through a QPointer, so they can end
 * a run whose sheet has gone. Results reach the caller through migrationEnded.
 */
#include "legacystore/migration/MigrationSetupViewController.h"

#include "base/AlertPresenter.h"
#include "base/ApplicationSettingsKeys.h"
#include "base/DocumentNames.h"
#include "base/DocumentsFolder.h"
#include "base/FileChooser.h"
#include "base/ProgressPanelWindowController.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVDocumentController.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/Progress.h"
#include "utilities/QVConstants.h"
#include "utilities/StringExtensions.h"
#include "utilities/Utilities.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLockFile>
#include <QtCore/QTimer>
#include <QtWidgets/QDialog>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Spans all controllers of this process, while m_running speaks for one sheet only. Written on the
// main thread, together with the lock.
bool g_migrationRunning = false;
// Held from the start of a migration to its ending, so that a launch of another instance
// leaves the working folder and the unfinished document alone while they are in use; a
// killed run's lock is stale at once and no longer counts.
std::unique_ptr<QLockFile> g_migrationLock;

// The lock lies beside the working folder, not in it, because that folder is deleted and made anew
// during a run: for a folder "X" the lock is "X.lock".
QString migrationLockPath()
{
    return MigrationSetupViewController::workingFolderPath() + QStringLiteral(".lock");
}

bool lockMigration()
{
    const QString path = migrationLockPath();
    // QLockFile does not create folders, so the parent has to exist before the first attempt.
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto lock = std::make_unique<QLockFile>(path);
    // A timeout of 0 gives up at once instead of blocking the main thread. The lock reaches the
    // global only when taken, so a failed attempt leaves g_migrationLock as it was.
    if (!lock->tryLock(0))
        return false;
    g_migrationLock = std::move(lock);
    return true;
}

// Call this after the run's files are cleaned up: once the lock is gone, another instance may
// empty or refill the same working folder.
void endMigration()
{
    g_migrationRunning = false;
    g_migrationLock.reset();
}

void setMigratingDefault(bool on)
{
    qv::ApplicationDefaults::standardUserDefaults().setBool(on, ApplicationSettingsKeys::migratingToDocstore);
}

// Removes whatever stands at `path` without following a link found there. True when nothing
// is left.
bool removeMigrationFolderItem(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    struct stat st;
    // lstat looks at the link itself, so a link whose target is gone still counts as something to
    // remove.
    if (::lstat(encoded.constData(), &st) != 0)
        return true;
    // A link to a folder is not a directory to lstat and goes to unlink, which removes the link
    // and leaves the folder it points to untouched.
    if (S_ISDIR(st.st_mode))
        QDir(path).removeRecursively();
    else
        ::unlink(encoded.constData());
    // Looks again rather than trusting the removal calls, so a folder that was only partly deleted
    // is reported as still there.
    return ::lstat(encoded.constData(), &st) != 0;
}

// The end of a run for the package built under its unfinished name: a complete one takes its
// name beside the other documents, any other goes. False, with `reason`, when a complete one
// cannot take its name (a document of that name appeared meanwhile).
bool finishMigratedPackage(const QString& unfinished, const QString& final, bool complete, QString* reason)
{
    // Stays false for an incomplete run, a missing path, a taken name or a failed move; in each
    // case the unfinished package is removed below.
    bool placed = false;
    if (complete && !unfinished.isEmpty() && !final.isEmpty()) {
        // The name was free when the run began, but a long run leaves time for another document to
        // take it.
        if (QFileInfo::exists(final))
            *reason = qv::localized("A document named “%1” already exists.").arg(QFileInfo(final).completeBaseName());
        else if (!QDir().rename(unfinished, final))
            *reason = qv::localized("The new document could not be moved to %1.").arg(final);
        else
            placed = true;
    }
    if (!placed && !unfinished.isEmpty())
        removeMigrationFolderItem(unfinished);
    // Empty once no run is under way: nothing of a run stays hidden there.
    QDir().rmdir(MigrationSetupViewController::unfinishedDocumentsFolderPath());
    // An incomplete run counts as finished properly, since dropping its package is the intended
    // outcome; false is kept for a complete document that found no place.
    return placed || !complete;
}

// A fresh, owner-only working folder: an earlier attempt's files must never be migrated, and
// nobody else may read the backup while it lies unpacked.
bool makeFreshMigrationFolder(const QString& path, QString* reason)
{
    if (!removeMigrationFolderItem(path)) {
        *reason = qv::localized("The working folder %1 could not be emptied.").arg(path);
        return false;
    }
    // mkpath makes only the parents. The last step is a plain mkdir, which fails if anything
    // already stands at the path, so a folder or link that appeared since the removal is not taken
    // over. The umask can take bits from mkdir's mode (0700 under umask 0277 becomes 0500), hence
    // the chmod to exactly 0700.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()) ||
        ::mkdir(QFile::encodeName(path).constData(), 0700) != 0 ||
        ::chmod(QFile::encodeName(path).constData(), 0700) != 0) {
        *reason = qv::localized("The working folder %1 could not be created.").arg(path);
        return false;
    }
    return true;
}

// Drops blank paragraphs and trims the others, so callers can pass optional parts without testing
// them: "A ", "" and " B" become "A", an empty line and "B".
QString joinedMigrationText(const QStringList& paragraphs)
{
    QStringList kept;
    for (const QString& paragraph : paragraphs)
        if (!paragraph.trimmed().isEmpty())
            kept << paragraph.trimmed();
    return kept.join(QStringLiteral("\n\n"));
}

} // namespace

MigrationSetupViewController::MigrationSetupViewController(QWidget* parentWindow, QObject* parent)
    : QVBaseViewController(parent), m_parentWindow(parentWindow)
{
}

// A run may outlast this object. Its blocks find their QPointer null and release the flag and the
// lock themselves, so nothing is ended here; the panel only lets go of its progress.
MigrationSetupViewController::~MigrationSetupViewController()
{
    if (m_progressPanel)
        m_progressPanel->setMainProgress(nullptr);
    if (m_window)
        delete m_window.data();
}

bool MigrationSetupViewController::isMigrationRunning()
{
    return g_migrationRunning;
}

// The folder that holds the old database file. Runs delete it whole, at the start and again at the
// end, so nothing that must last may be kept in it.
QString MigrationSetupViewController::workingFolderPath()
{
    return QFileInfo(QVConstants::databaseFilePath()).absolutePath();
}

// Lies inside the documents folder, so that putting a finished package in place is normally a
// rename on one volume and not a copy. The leading dot hides it in the Finder.
QString MigrationSetupViewController::unfinishedDocumentsFolderPath()
{
    return QDir(DocumentsFolder::path()).filePath(QStringLiteral(".quorvel-migrating"));
}

void MigrationSetupViewController::removeLeftoversOfStoppedMigrations()
{
    // A run of this same process is using both folders, so they are left alone.
    if (g_migrationRunning)
        return;
    // A local lock, released on return. Holding it during the removal keeps another instance from
    // starting a migration in a folder that is just being deleted; failing to get it means that
    // one is under way.
    QLockFile lock(migrationLockPath());
    if (!QDir().mkpath(QFileInfo(migrationLockPath()).absolutePath()) || !lock.tryLock(0))
        return;
    for (const QString& path : {workingFolderPath(), unfinishedDocumentsFolderPath()}) {
        // exists() follows links and is false for one that points nowhere, so links are asked for
        // separately.
        if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) {
            qInfo().noquote() << "removing what a stopped migration left:" << path;
            removeMigrationFolderItem(path);
        }
    }
}

// Proposes a document name from the backup's file name. "QV-Books-2019.zip" loses its prefix, is
// cut at the next dash and gives "Books"; "Books.v2.zip" has no dash and loses only its last
// extension, giving "Books.v2".
QString MigrationSetupViewController::documentNameForBackupFileName(const QString& fileName)
{
    QString name = fileName;
    if (name.startsWith(QLatin1String("QV-")))
        name.remove(0, 3);
    const qsizetype dash = name.indexOf(QLatin1Char('-'));
    if (dash >= 0)
        name.truncate(dash);
    // The path extension: what follows the last "." of a name that is more than its extension.
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Above 0 and not at 0, so that a name such as ".zip" does not become empty.
    if (dot > 0)
        name.truncate(dot);
    return name;
}

// --- The view ---

QWidget* MigrationSetupViewController::loadView()
{
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("migrationSetupView"));
    auto* outer = new QVBoxLayout(root);
    outer->setContentsMargins(20, 20, 20, 16);
    outer->setSpacing(12);

    auto* title = new QLabel(qv::localized("Migrate from a Backup of the Previous Version"), root);
    QFont bold = title->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    title->setFont(bold);
    outer->addWidget(title);
    auto* explanation = new QLabel(
        qv::localized("Choose a backup file made by the previous version, name the new document and "
                      "enter the old database's encryption key. Leave the key empty if the old "
                      "database was never encrypted."),
        root);
    explanation->setWordWrap(true);
    outer->addWidget(explanation);

    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto* fileRow = new QHBoxLayout;
    m_selectedFilenameTextField = new QLabel(qv::localized("No file chosen"), root);
    m_selectedFilenameTextField->setObjectName(QStringLiteral("selectedFilenameTextField"));
    m_selectedFilenameTextField->setForegroundRole(QPalette::PlaceholderText);
    m_selectedFilenameTextField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_selectedFilenameTextField->setMinimumWidth(220);
    fileRow->addWidget(m_selectedFilenameTextField, 1);
    m_chooseButton = new QPushButton(qv::localized("Choose…"), root);
    m_chooseButton->setObjectName(QStringLiteral("chooseBackupFileButton"));
    // Push buttons in a dialog are auto-default unless told otherwise, and Return could then press
    // this one while it has the focus. Begin is meant to be the default.
    m_chooseButton->setAutoDefault(false);
    fileRow->addWidget(m_chooseButton);
    form->addRow(qv::localized("Backup file:"), fileRow);

    m_databaseNameTextField = new QLineEdit(root);
    m_databaseNameTextField->setObjectName(QStringLiteral("databaseNameTextField"));
    m_databaseNameTextField->setAccessibleName(qv::localized("Document name"));
    m_databaseNameTextField->setPlaceholderText(qv::localized("Name of the new document"));
    form->addRow(qv::localized("Document name:"), m_databaseNameTextField);

    m_encryptionKeyTextField = new QLineEdit(root);
    m_encryptionKeyTextField->setObjectName(QStringLiteral("encryptionKeyTextField"));
    m_encryptionKeyTextField->setAccessibleName(qv::localized("Encryption key"));
    m_encryptionKeyTextField->setEchoMode(QLineEdit::Password);
    m_encryptionKeyTextField->setPlaceholderText(qv::localized("Only if the old database was encrypted"));
    form->addRow(qv::localized("Encryption key:"), m_encryptionKeyTextField);
    outer->addLayout(form);
    outer->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(qv::localized("Cancel"), root);
    m_cancelButton->setObjectName(QStringLiteral("cancelMigrationButton"));
    m_cancelButton->setAutoDefault(false);
    buttons->addWidget(m_cancelButton);
    m_beginButton = new QPushButton(qv::localized("Begin"), root);
    m_beginButton->setObjectName(QStringLiteral("beginMigrationButton"));
    m_beginButton->setDefault(true);
    buttons->addWidget(m_beginButton);
    outer->addLayout(buttons);
    return root;
}

void MigrationSetupViewController::viewDidLoad()
{
    connect(m_chooseButton, &QPushButton::clicked, this, &MigrationSetupViewController::chooseBackupFile);
    connect(m_beginButton, &QPushButton::clicked, this, &MigrationSetupViewController::beginMigration);
    connect(m_cancelButton, &QPushButton::clicked, this, &MigrationSetupViewController::cancelMigration);
    // textEdited fires for typing but not for setText, so setDatabaseName can write to the field
    // without being called again by it.
    connect(m_databaseNameTextField, &QLineEdit::textEdited, this,
            [this](const QString& text) { setDatabaseName(text); });
    // Nothing is chosen or named at first, so this is what disables Begin in a newly loaded sheet.
    updateControls();
}

// Builds the dialog on first use and keeps it; hiding it in dismiss does not destroy it, so its
// fields and connections serve the next run too.
QDialog* MigrationSetupViewController::window()
{
    if (!m_window) {
        auto* dialog = new QDialog(m_parentWindow);
        dialog->setObjectName(QStringLiteral("MigrationSetupSheet"));
        dialog->setWindowTitle(qv::localized("Migrate from Backup"));
        dialog->setWindowModality(m_parentWindow ? Qt::WindowModal : Qt::ApplicationModal);
        auto* layout = new QVBoxLayout(dialog);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(view());
        dialog->setMinimumWidth(480);
        // Escape or the window's close button: the same as Cancel, refused while running.
        connect(dialog, &QDialog::rejected, this, [this] {
            // By the time rejected arrives the dialog is already hidden, so a refusal during a run
            // has to show it again.
            if (m_running && m_window)
                m_window->show();
            else
                dismiss();
        });
        m_window = dialog;
    }
    return m_window;
}

void MigrationSetupViewController::beginSheet()
{
    // The sheet is kept between runs; each run starts empty, or the next backup would be
    // offered under the previous run's file and document name.
    if (!m_running) {
        // Loads the view first, because the label and the key field are used directly below.
        view();
        setSelectedBackupFileURL({});
        setDatabaseName({});
        m_selectedFilenameTextField->setText(qv::localized("No file chosen"));
        m_selectedFilenameTextField->setForegroundRole(QPalette::PlaceholderText);
        m_encryptionKeyTextField->clear();
    }
    // open() returns at once, so the outcome reaches callers through migrationEnded and not
    // through a return value. During a run this merely brings the sheet back with its fields
    // untouched.
    window()->open();
}

bool MigrationSetupViewController::isSheetVisible() const
{
    return m_window && m_window->isVisible();
}

// This accessor and the ones below call view() first, since the controls are created in loadView
// and do not exist before that.
QLabel* MigrationSetupViewController::selectedFilenameTextField()
{
    view();
    return m_selectedFilenameTextField;
}

QLineEdit* MigrationSetupViewController::encryptionKeyTextField()
{
    view();
    return m_encryptionKeyTextField;
}

QLineEdit* MigrationSetupViewController::databaseNameTextField()
{
    view();
    return m_databaseNameTextField;
}

QPushButton* MigrationSetupViewController::chooseButton()
{
    view();
    return m_chooseButton;
}

QPushButton* MigrationSetupViewController::beginButton()
{
    view();
    return m_beginButton;
}

QPushButton* MigrationSetupViewController::cancelButton()
{
    view();
    return m_cancelButton;
}

// Derives the state of all controls from m_running and m_allFieldsComplete, so it has to be called
// after either changes. Cancel is disabled during a run as well, because a run cannot be
// interrupted.
void MigrationSetupViewController::updateControls()
{
    // State may be set before the view exists; viewDidLoad then applies it.
    if (!isViewLoaded())
        return;
    m_beginButton->setEnabled(m_allFieldsComplete && !m_running);
    m_chooseButton->setEnabled(!m_running);
    m_cancelButton->setEnabled(!m_running);
    m_databaseNameTextField->setEnabled(!m_running);
    m_encryptionKeyTextField->setEnabled(!m_running);
}

// --- State ---

void MigrationSetupViewController::setDatabaseName(const QString& name)
{
    m_databaseName = name;
    // While the user types, the field already holds this text. Setting it again would move the
    // cursor to the end at each keystroke.
    if (isViewLoaded() && m_databaseNameTextField->text() != name)
        m_databaseNameTextField->setText(name);
    // The encryption key is left out on purpose: an empty one is valid and stands for a database
    // that was never encrypted.
    m_allFieldsComplete = !m_selectedBackupFileURL.isEmpty() && StringExtensions::isNotEmptyString(m_databaseName);
    updateControls();
}

void MigrationSetupViewController::setSelectedBackupFileURL(const QUrl& url)
{
    m_selectedBackupFileURL = url;
    m_allFieldsComplete = !m_selectedBackupFileURL.isEmpty() && StringExtensions::isNotEmptyString(m_databaseName);
    updateControls();
}

// Pass true only with the lock already held. False releases the lock and the process-wide flag
// along with this sheet's own, so it belongs after the removal of the run's files.
void MigrationSetupViewController::setRunning(bool running)
{
    m_running = running;
    if (running)
        g_migrationRunning = true;
    else
        endMigration();
    updateControls();
}

// --- Actions ---

void MigrationSetupViewController::chooseBackupFile()
{
    if (m_running)
        return;
    FileChooserRequest request;
    request.message = qv::localized("Locate a Quorvel Backup File:");
    request.prompt = qv::localized("Choose");
    request.allowedTypes = {QStringLiteral("zip")};
    request.allowsMultipleSelection = false;
    request.parent = window();
    QPointer<MigrationSetupViewController> self(this);
    FileChooser::shared()->beginOpenPanel(request, [self](const QList<QUrl>& urls) {
        // An empty list means nothing was picked; an earlier choice then stays in force.
        if (!self || urls.isEmpty())
            return;
        const QUrl url = urls.first();
        qInfo().noquote() << "file selected:" << url.toDisplayString();
        self->setSelectedBackupFileURL(url);
        self->selectedFilenameTextField()->setText(url.fileName());
        self->selectedFilenameTextField()->setForegroundRole(QPalette::WindowText);
        // Replaces a name typed earlier with the one proposed by the new file.
        self->setDatabaseName(documentNameForBackupFileName(url.fileName()));
        // After the chooser has gone, so the focus lands in the sheet rather than in the panel.
        QTimer::singleShot(0, self.data(), [self] {
            // Checked again, as the controller may have gone before the event loop came round to
            // this. The proposed name is selected so that typing replaces it.
            if (self && self->m_databaseNameTextField) {
                self->m_databaseNameTextField->setFocus(Qt::OtherFocusReason);
                self->m_databaseNameTextField->selectAll();
            }
        });
    });
}

void MigrationSetupViewController::cancelMigration()
{
    if (m_running)
        return;
    dismiss();
}

// Hides the sheet without rejecting it, so the rejected handler is not triggered again. Calling it
// on a sheet that is already hidden only clears the key.
void MigrationSetupViewController::dismiss()
{
    // The key is not kept beyond the sheet.
    if (m_encryptionKeyTextField)
        m_encryptionKeyTextField->clear();
    if (m_window && m_window->isVisible())
        m_window->hide();
}

void MigrationSetupViewController::showProgress(const std::shared_ptr<qv::Progress>& progress)
{
    // The old progress must stop writing to the labels before the panel turns to another one; a
    // run goes from the unpacking progress to the manager's.
    if (m_progressTexts)
        disconnect(m_progressTexts);
    m_progressPanel->setMainProgress(progress);
    if (!progress)
        return;
    // Queued copies may arrive after the progress is gone: they hold it only weakly.
    const auto copyTexts = [this, weak = std::weak_ptr<qv::Progress>(progress)] {
        const auto raw = weak.lock();
        if (!m_progressPanel || !raw)
            return;
        m_progressPanel->progressLabel()->setText(raw->localizedDescription());
        m_progressPanel->progressSubLabel()->setText(raw->localizedAdditionalDescription());
    };
    // The signal may come from a worker thread. The queued connection runs the copy in this
    // object's thread, where widgets may be touched.
    m_progressTexts = connect(progress.get(), &qv::Progress::changed, this, copyTexts, Qt::QueuedConnection);
    // Fills the labels right away, without waiting for the first change.
    copyTexts();
}

// Does the checks and the unpacking. The work goes on in createMigratedDatabaseDocument once the
// files lie in the working folder; until the checks have passed, nothing on disk but the lock is
// touched.
void MigrationSetupViewController::beginMigration()
{
    if (m_running || g_migrationRunning || !m_allFieldsComplete)
        return;

    // The name goes into a path: the browser's rules apply, and a taken name is refused now
    // rather than after the backup was unpacked.
    const DocumentNames::NameCheck name =
        DocumentNames::checkName(m_databaseName, DocumentNames::NameKind::Document);
    // Holds the first reason found; each later check runs only while it is still empty.
    QString refusal = name.error;
    if (refusal.isEmpty() && name.fileName.isEmpty())
        refusal = qv::localized("The document needs a name.");
    if (refusal.isEmpty() &&
        QFileInfo::exists(QDir(DocumentsFolder::path()).filePath(name.fileName + QStringLiteral(".quorvel"))))
        refusal = qv::localized("A document named “%1” already exists.").arg(m_databaseName.trimmed());
    // Comes last, so that a refusal for any other reason cannot leave the lock held with no run to
    // release it.
    if (refusal.isEmpty() && !lockMigration())
        refusal = qv::localized("Another window of Quorvel is migrating a backup. Try again when it has finished.");
    // The sheet stays open with its entries, ready for a corrected name or another attempt.
    if (!refusal.isEmpty()) {
        AlertRequest request;
        request.style = AlertRequest::Warning;
        request.messageText = qv::localized("Migration Failed");
        request.informativeText = refusal;
        request.sheetParent = window();
        QPointer<MigrationSetupViewController> self(this);
        AlertPresenter::shared()->present(request, [self](const AlertResponse&) {
            if (self)
                emit self->migrationEnded(false);
        });
        return;
    }

    setRunning(true);
    if (!m_progressPanel)
        m_progressPanel = std::make_shared<ProgressPanelWindowController>(window());
    // 100 units, so that the completed count set during unpacking is a percentage.
    auto progress = std::make_shared<qv::Progress>(100);
    progress->setLocalizedDescription(qv::localized("Reading backup file..."));
    m_progressPanel->setCanCancelProgress(false);
    showProgress(progress);
    m_progressPanel->beginSheet();

    // Copied out here because the background block must not read the controller, which belongs to
    // the main thread and may be deleted meanwhile.
    const QString folder = workingFolderPath();
    const QUrl backup = m_selectedBackupFileURL;
    QPointer<MigrationSetupViewController> self(this);
    qv::DispatchQueue::global().async([self, folder, backup, progress] {
        QString reason;
        bool refused = false;
        bool unpacked = makeFreshMigrationFolder(folder, &reason);
        if (unpacked) {
            QVError error;
            unpacked = Utilities::unzipItemAtURL(
                backup, QUrl::fromLocalFile(folder), Utilities::UnzipLimits(), {},
                [progress](qv::Progress& unzip) {
                    // The cast cuts the fraction off: 0.427 becomes 42 of 100.
                    const qint64 completed = qint64(unzip.fractionCompleted() * 100);
                    const QString entry = QFileInfo(unzip.localizedAdditionalDescription()).fileName();
                    // The panel follows this progress, so it is changed on the main thread only.
                    qv::DispatchQueue::main().async([progress, completed, entry] {
                        progress->setCompletedUnitCount(completed);
                        progress->setLocalizedAdditionalDescription(entry);
                    });
                },
                &error);
            // Restores the owner-only mode, whatever unpacking did to the mode of the folder
            // itself.
            if (unpacked) {
                ::chmod(QFile::encodeName(folder).constData(), 0700);
            } else {
                reason = error.message();
                // These two codes mean that the archive was turned down by a rule, and
                // unpackingDidFail words its alert accordingly.
                refused = error.code() == Utilities::UnzipLimitError ||
                          error.code() == Utilities::UnzipUnsafeEntryError;
            }
        }
        // Removes a partly unpacked backup here, while the lock is still held and before the main
        // thread hears of the failure.
        if (!unpacked)
            removeMigrationFolderItem(folder);
        qv::DispatchQueue::main().async([self, unpacked, reason, refused] {
            // With the controller gone, nobody else would release the flag and the lock, and no
            // further migration could start in this process.
            if (!self) {
                endMigration();
                return;
            }
            if (!unpacked) {
                self->unpackingDidFail(reason, refused);
                return;
            }
            QVError error;
            if (!self->createMigratedDatabaseDocument(&error))
                self->creationDidFail(error);
        });
    });
}

// Returns false, with an error, only for failures before the filling starts; the caller then
// cleans up through creationDidFail. After true the run ends in migrationDidEnd, or in the block
// below if the controller is gone.
bool MigrationSetupViewController::createMigratedDatabaseDocument(QVError* error)
{
    // Stays set until the run has ended; each way out from here on clears it.
    setMigratingDefault(true);
    const DocumentNames::NameCheck name =
        DocumentNames::checkName(m_databaseName, DocumentNames::NameKind::Document);
    if (name.fileName.isEmpty())
        return QVError::set(error, QVDatabaseDocument::errorDomain, QVDatabaseDocument::PackageCreationError,
                            name.error.isEmpty() ? qv::localized("The document needs a name.") : name.error);
    // Built out of the browser's sight under the same name, and moved beside the other
    // documents when complete.
    const QString packageName = name.fileName + QLatin1Char('.') + QVDatabaseDocument::packageExtension;
    const QString unfinishedFolder = unfinishedDocumentsFolderPath();
    const QUrl target = QUrl::fromLocalFile(QDir(unfinishedFolder).filePath(packageName));
    // A stopped run may have left a package of the same name, and saving has to start from an
    // empty place.
    if (!removeMigrationFolderItem(target.toLocalFile()) || !QDir().mkpath(unfinishedFolder))
        return QVError::set(error, QVDatabaseDocument::errorDomain, QVDatabaseDocument::PackageCreationError,
                            qv::localized("The folder %1 could not be created.").arg(unfinishedFolder));

    QVError made;
    auto document = QVDocumentController::shared().makeUntitledDocOfType(QVDatabaseDocument::documentType, &made);
    if (!document) {
        if (error)
            *error = made;
        return false;
    }
    // Set before the first save, so it is already in force when the migration begins to write.
    document->setDisableListenerDuringMigration(true);
    QVError saved;
    // The error is read straight after the call, so this relies on the callback having run by the
    // time saveToURL returns.
    document->saveToURL(target, [&saved](const QVError& e) { saved = e; });
    if (saved.isSet()) {
        document->close();
        if (error)
            *error = saved;
        return false;
    }
    // Packages are plain folders here: nothing marks them further.
    m_document = document;
    setDatabaseDocument(document);
    // Both paths are recorded only after a successful save. While they are empty,
    // finishMigratedPackage has no package to move or remove.
    m_createdPackagePath = target.toLocalFile();
    m_finalPackagePath = QDir(DocumentsFolder::path()).filePath(packageName);

    m_manager = std::make_shared<CouchMigrationManager>();
    m_manager->setDocument(document.get());
    // The panel follows the run's progress; holding it keeps the manager alive for the panel.
    showProgress(std::shared_ptr<qv::Progress>(m_manager, m_manager->mainProgress()));

    // Read on the main thread, since the queue below must not touch a widget.
    const QString key = m_encryptionKeyTextField ? m_encryptionKeyTextField->text() : QString();
    auto manager = m_manager;
    QPointer<MigrationSetupViewController> self(this);
    const auto queue = document->docstoreQueue();
    // Without a queue the run is ended here with a default result. True is still returned, or the
    // caller would report a second failure for a run already closed.
    if (!queue) {
        migrationDidEnd(CouchMigrationManager::Result{});
        return true;
    }
    const QString package = m_createdPackagePath;
    const QString finalPackage = m_finalPackagePath;
    // mutable lets the captured pointers really be moved on. In a constant block std::move would
    // copy them, and the last reference could be dropped on this queue.
    queue->async([self, manager, document, key, package, finalPackage]() mutable {
        const CouchMigrationManager::Result result =
            manager->migrateToCouchWithEncryptionKey(key, document->backgroundDatabase());
        // Both hold objects of the main thread: their last references go there with the result.
        qv::DispatchQueue::main().async([self, manager = std::move(manager), document = std::move(document), result,
                                         package, finalPackage] {
            Q_UNUSED(manager);
            if (self) {
                self->migrationDidEnd(result);
                return;
            }
            // The sheet went away meanwhile: still leave nothing half-done behind.
            document->close();
            QString reason;
            finishMigratedPackage(package, finalPackage, result.succeeded(), &reason);
            removeMigrationFolderItem(workingFolderPath());
            setMigratingDefault(false);
            endMigration();
        });
    });
    return true;
}

// No document exists at this stage and the background block has already removed the working
// folder, so only the panel, the flags and the sheet are left to put back.
void MigrationSetupViewController::unpackingDidFail(const QString& reason, bool refused)
{
    showProgress(nullptr);
    m_progressPanel->endSheet();
    setRunning(false);
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = qv::localized("Migration Failed");
    // A refusal for a reason the reader knows (an item or the whole too large, items sharing
    // their data) is said as it is: the file is not damaged, and checking it would not help.
    request.informativeText =
        refused ? joinedMigrationText({qv::localized("Quorvel did not uncompress the backup file."), reason})
                : joinedMigrationText(
                      {qv::localized("Quorvel failed to uncompress the backup file. Check to see if the backup "
                                     "file's integrity is intact by uncompressing it in the Finder and looking "
                                     "inside to see if all the files are there. Please e-mail "
                                     "support@quorvel.com for assistance."),
                       reason});
    // The alert hangs on the parent window, as the sheet it would otherwise belong to is hidden in
    // the next step.
    request.sheetParent = m_parentWindow;
    dismiss();
    AlertPresenter::shared()->present(request, {});
    emit migrationEnded(false);
}

// Undoes whatever createMigratedDatabaseDocument had reached; the paths, the document and the
// manager may each still be empty. setRunning(false) follows the removals, so the lock covers
// them.
void MigrationSetupViewController::creationDidFail(const QVError& error)
{
    showProgress(nullptr);
    m_progressPanel->endSheet();
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = qv::localized("Migration Failed");
    request.informativeText = error.message();
    request.sheetParent = m_parentWindow;
    setMigratingDefault(false);
    removeMigrationFolderItem(workingFolderPath());
    QString ignored;
    finishMigratedPackage(m_createdPackagePath, m_finalPackagePath, false, &ignored);
    m_createdPackagePath.clear();
    m_finalPackagePath.clear();
    m_document.reset();
    setDatabaseDocument({});
    m_manager.reset();
    setRunning(false);
    dismiss();
    AlertPresenter::shared()->present(request, {});
    emit migrationEnded(false);
}

// Ends a run that reached the filling, on the main thread: closes the document, clears up, moves
// or drops the package, then reports. The order matters, as each step frees something the next one
// deletes or moves.
void MigrationSetupViewController::migrationDidEnd(const CouchMigrationManager::Result& result)
{
    // Copied because the members are cleared before the package is put in place, and the name is
    // still needed for the message.
    const QString packagePath = m_createdPackagePath;
    const QString finalPath = m_finalPackagePath;
    const QString documentName = m_document ? QFileInfo(packagePath).completeBaseName() : QString();
    // Closed before its package is renamed or deleted below, so that no open document is left
    // pointing at the old path.
    if (m_document)
        m_document->close();
    m_document.reset();
    setDatabaseDocument({});
    // The panel's pointer to the progress shares ownership of the manager, so resetting m_manager
    // alone would not let go of it.
    showProgress(nullptr);
    m_manager.reset();
    m_progressPanel->endSheet();
    removeMigrationFolderItem(workingFolderPath());
    setMigratingDefault(false);
    m_createdPackagePath.clear();
    m_finalPackagePath.clear();
    // Only a complete run's document takes its name; a half-filled one would pass for a
    // complete one and block the name.
    QString placementFailure;
    // False also when the migration itself went well but its document could not take the name;
    // placementFailure then holds the reason and the user is told of a failure.
    const bool placed = finishMigratedPackage(packagePath, finalPath, result.succeeded(), &placementFailure);

    const QString report = result.report.isEmpty()
                               ? QString()
                               : qv::localized("Not everything could be carried over:") + QLatin1Char('\n') +
                                     result.report.description();
    AlertRequest request;
    request.style = AlertRequest::Informational;
    if (result.succeeded() && placed) {
        request.messageText = qv::localized("Migration Complete");
        // File names cannot contain a slash; macOS stores a colon and the Finder shows it as a
        // slash, so the message uses the form the user sees there.
        request.informativeText = joinedMigrationText(
            {qv::localized("The document “%1” is in your documents folder.")
                 .arg(QString(documentName).replace(QLatin1Char(':'), QLatin1Char('/'))),
             report});
        request.sheetParent = m_parentWindow;
        setRunning(false);
        dismiss();
    } else {
        const QString keyHint =
            qv::localized("If your old database was encrypted, please make sure the encryption key is correct.");
        const QString ending = result.endingDescription();
        request.messageText = qv::localized("Migration Failed");
        // After a complete run only the placement can have failed, so advice about the key would
        // mislead. Otherwise the key hint comes first, and an ending that says the same is left
        // out to avoid repeating it.
        request.informativeText =
            result.succeeded()
                ? joinedMigrationText({placementFailure, report})
                : joinedMigrationText({keyHint, ending == keyHint ? QString() : ending, report});
        // After a failure the sheet is not dismissed: it carries the alert and keeps the file,
        // name and key, so the user can correct one of them and press Begin again.
        request.sheetParent = window();
        setRunning(false);
    }
    qInfo().noquote() << "migration ended:" << request.messageText << request.informativeText;
    AlertPresenter::shared()->present(request, {});
    // Sent after the flag and the lock are released, so a receiver may start another migration at
    // once.
    emit migrationEnded(result.succeeded() && placed);
}
