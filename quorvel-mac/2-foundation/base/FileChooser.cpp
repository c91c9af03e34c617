#include "base/FileChooser.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtWidgets/QFileDialog>

#include <mutex>

namespace {
std::mutex g_mutexFileChooser;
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
    if (!sharedSlotFileChooser())
        sharedSlotFileChooser() = std::make_shared<DialogFileChooser>();
    return sharedSlotFileChooser();
}

std::shared_ptr<FileChooser> FileChooser::setShared(std::shared_ptr<FileChooser> chooser)
{
    std::lock_guard lock(g_mutexFileChooser);
    std::shared_ptr<FileChooser> previous = std::move(sharedSlotFileChooser());
    sharedSlotFileChooser() = std::move(chooser);
    return previous;
}

void DialogFileChooser::beginOpenPanel(const FileChooserRequest& request, Completion completion)
{
    auto* dialog = new QFileDialog(request.parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!request.message.isEmpty())
        dialog->setWindowTitle(request.message);
    if (!request.prompt.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, request.prompt);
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
        dialog->setNameFilter(patterns.join(QLatin1Char(' ')));
    }
    dialog->setDirectory(FileChooser::startingDirectory(request));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, completion](int result) {
        const QList<QUrl> urls = result == QDialog::Accepted ? dialog->selectedUrls() : QList<QUrl>();
        if (completion)
            completion(urls);
    });
    dialog->open();
}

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
    FileChooserRequest recorded = request;
    recorded.isSavePanel = true;
    beginOpenPanel(recorded, std::move(completion));
}

void ScriptedFileChooser::beginOpenPanel(const FileChooserRequest& request, Completion completion)
{
    m_requests.append(request);
    const QList<QUrl> choice = m_script.isEmpty() ? QList<QUrl>() : m_script.takeFirst();
    if (completion)
        completion(choice);
}
