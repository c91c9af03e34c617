/*
 * Runs open and save panels behind one replaceable chooser and reports the result through a
 * completion. The shared slot is filled with the dialog version on first use, and setShared()
 * swaps it and hands back the previous one. The dialog version returns as soon as the panel is
 * open and answers when it finishes, while the scripted version answers before it returns, so
 * callers must work with both orders. An empty list stands for a cancelled panel.
 */
#include "base/FileChooser.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <mutex>

namespace {
// Guards the shared slot, whose function returns a bare reference and does no locking of its own.
std::mutex g_mutexFileChooser;

// The open dialog where some folders are packages: a package is a folder, which the dialog
// would enter where it opens a file (its name typed or selected and accepted, or opened with a
// double click). That is the moment it is chosen instead.
class PackageFileDialog : public QFileDialog
{
public:
    PackageFileDialog(QWidget* parent, const QStringList& packageTypes, const QString& acceptTitle)
        : QFileDialog(parent), m_packageTypes(packageTypes), m_acceptTitle(acceptTitle)
    {
        // Only the dialog's own widgets say what was typed and when a folder is entered.
        setOption(QFileDialog::DontUseNativeDialog);
        // Queued, so the dialog has finished entering the folder before choose() changes its
        // directory and closes it.
        connect(this, &QFileDialog::directoryEntered, this, [this](const QString& path) {
            if (isPackage(path))
                QMetaObject::invokeMethod(
                    this, [this, path] { choose(path); }, Qt::QueuedConnection);
        });
        // The dialog calls its button "Open" for a folder, which it would enter; a package is
        // chosen, so the button keeps the command's own title.
        const auto keepTitle = [this] {
            QMetaObject::invokeMethod(
                this, [this] { keepAcceptTitle(); }, Qt::QueuedConnection);
        };
        // Both a new selection and typing make the dialog set its button text again. The queued
        // call runs after that and so has the last word.
        connect(this, &QFileDialog::currentChanged, this, keepTitle);
        if (auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            connect(name, &QLineEdit::textChanged, this, keepTitle);
    }

    // The package chosen, or none.
    QUrl package() const { return m_package; }

    // The base class would enter a single selected folder here, so a package is taken out first;
    // other selections go the usual way.
    void accept() override
    {
        const QStringList chosen = selectedFiles();
        if (chosen.size() == 1 && isPackage(chosen.first())) {
            choose(chosen.first());
            return;
        }
        QFileDialog::accept();
    }

private:
    // Changes the title only while exactly one package is selected; for an ordinary folder the
    // dialog's own text stays, since accepting does enter it.
    void keepAcceptTitle()
    {
        auto* buttons = findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        QPushButton* button = buttons ? buttons->button(QDialogButtonBox::Open) : nullptr;
        const QStringList chosen = selectedFiles();
        if (button && chosen.size() == 1 && isPackage(chosen.first()) && !m_acceptTitle.isEmpty())
            button->setText(m_acceptTitle);
    }

    // Needs a real folder as well as the extension: with the type "pkg", a folder "Club.PKG"
    // counts, but a plain file of that name does not.
    bool isPackage(const QString& path) const
    {
        const QFileInfo info(path);
        return info.isDir() && m_packageTypes.contains(info.suffix(), Qt::CaseInsensitive);
    }

    // Can be reached twice for one choice, by accept() and by the queued directoryEntered call.
    // The first one wins, and a call that arrives while the dialog is not visible is dropped. It
    // ends with done() because the base accept() would enter the folder.
    void choose(const QString& path)
    {
        if (!m_package.isEmpty() || !isVisible())
            return;
        const QFileInfo info(path);
        m_package = QUrl::fromLocalFile(info.absoluteFilePath());
        setDirectory(info.absolutePath());
        done(QDialog::Accepted);
    }

    QStringList m_packageTypes;
    QString m_acceptTitle;
    QUrl m_package;
};

std::shared_ptr<FileChooser>& sharedSlotFileChooser()
{
    static std::shared_ptr<FileChooser> slot;
    return slot;
}
} // namespace

FileChooser::~FileChooser() = default;

std::shared_ptr<FileChooser> FileChooser::shared()
{
    std::lock_guard lock(g_mutexFileChooser);
    // Also makes a new dialog chooser after setShared() was given null, so callers get an object
    // in either case.
    if (!sharedSlotFileChooser())
        sharedSlotFileChooser() = std::make_shared<DialogFileChooser>();
    return sharedSlotFileChooser();
}

std::shared_ptr<FileChooser> FileChooser::setShared(std::shared_ptr<FileChooser> chooser)
{
    std::lock_guard lock(g_mutexFileChooser);
    // May be null when shared() was not called before; handing that null back later restores the
    // default.
    std::shared_ptr<FileChooser> previous = std::move(sharedSlotFileChooser());
    sharedSlotFileChooser() = std::move(chooser);
    return previous;
}

void DialogFileChooser::beginOpenPanel(const FileChooserRequest& request, Completion completion)
{
    auto* dialog =
        request.packageTypes.isEmpty()
            ? new QFileDialog(request.parent)
            : new PackageFileDialog(request.parent, request.packageTypes, request.prompt);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!request.message.isEmpty())
        dialog->setWindowTitle(request.message);
    if (!request.prompt.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, request.prompt);
    // Folder mode applies only when files are excluded; a request that allows both gets file mode.
    if (request.canChooseDirectories && !request.canChooseFiles) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(request.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                            : QFileDialog::ExistingFile);
    }
    if (!request.allowedTypes.isEmpty()) {
        QStringList patterns;
        for (const QString& type : request.allowedTypes)
            patterns.append(QStringLiteral("*.") + type);
        // One filter holding all patterns, so "csv" and "txt" give "*.csv *.txt" and both kinds
        // show together.
        dialog->setNameFilter(patterns.join(QLatin1Char(' ')));
    }
    dialog->setDirectory(FileChooser::startingDirectory(request));
    // The dialog deletes itself on close, so the URLs are read here. A package replaces
    // selectedUrls(), because choose() has moved the dialog to the package's parent folder. The
    // cast is dynamic_cast since PackageFileDialog has no Q_OBJECT.
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion](int result) {
        QList<QUrl> urls = result == QDialog::Accepted ? dialog->selectedUrls() : QList<QUrl>();
        if (auto* packages = dynamic_cast<PackageFileDialog*>(dialog);
            packages && result == QDialog::Accepted && !packages->package().isEmpty())
            urls = {packages->package()};
        if (completion)
            completion(urls);
    });
    dialog->open();
}

// Checks that a candidate exists as a folder before using it; an empty or remote URL fails
// isLocalFile() and falls through to the documents folder.
QString FileChooser::startingDirectory(const FileChooserRequest& request)
{
    if (request.directoryURL.isLocalFile()) {
        const QString folder = request.directoryURL.toLocalFile();
        if (QFileInfo(folder).isDir())
            return folder;
    }
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

void FileChooser::beginSavePanel(const FileChooserRequest&, Completion completion)
{
    if (completion)
        completion({});
}

void DialogFileChooser::beginSavePanel(const FileChooserRequest& request, Completion completion)
{
    auto* dialog = new QFileDialog(request.parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setWindowModality(request.parent ? Qt::WindowModal : Qt::ApplicationModal);
    if (!request.message.isEmpty())
        dialog->setWindowTitle(request.message);
    if (!request.prompt.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, request.prompt);
    // ReadOnly takes away the New Folder command, along with renaming and deleting inside the
    // dialog.
    if (!request.canCreateDirectories)
        dialog->setOption(QFileDialog::ReadOnly);
    if (request.showsHiddenFiles)
        dialog->setFilter(dialog->filter() | QDir::Hidden);
    if (!request.allowedTypes.isEmpty()) {
        QStringList patterns;
        for (const QString& type : request.allowedTypes)
            patterns.append(QStringLiteral("*.") + type);
        dialog->setNameFilter(patterns.join(QLatin1Char(' ')));
        // A name typed without the extension still gets it.
        dialog->setDefaultSuffix(request.allowedTypes.first());
    }
    dialog->setDirectory(FileChooser::startingDirectory(request));
    if (!request.nameFieldStringValue.isEmpty())
        dialog->selectFile(request.nameFieldStringValue);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion](int result) {
        QList<QUrl> urls = result == QDialog::Accepted ? dialog->selectedUrls() : QList<QUrl>();
        if (urls.size() > 1)
            urls = urls.mid(0, 1);
        if (completion)
            completion(urls);
    });
    dialog->open();
}

void ScriptedFileChooser::beginSavePanel(const FileChooserRequest& request, Completion completion)
{
    // A copy, because the request is const; the flag lets a test tell save panels from open ones
    // in requests(), as both share one script.
    FileChooserRequest recorded = request;
    recorded.isSavePanel = true;
    beginOpenPanel(recorded, std::move(completion));
}

void ScriptedFileChooser::beginOpenPanel(const FileChooserRequest& request, Completion completion)
{
    // Recorded before the answer, so the completion already finds this request in the list, also
    // when the script has run out.
    m_requests.append(request);
    const QList<QUrl> choice = m_script.isEmpty() ? QList<QUrl>() : m_script.takeFirst();
    if (completion)
        completion(choice);
}
