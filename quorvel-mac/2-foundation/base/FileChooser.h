#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

#include <functional>
#include <memory>

// An open or save panel as the program sets it up.
struct FileChooserRequest
{
    QString message;
    QString prompt; // the default button's title
    QStringList allowedTypes; // file extensions without the dot; empty: any
    bool canChooseFiles = true;
    bool canChooseDirectories = false;
    bool allowsMultipleSelection = false;
    // Folder extensions without the dot: such a folder is a package, chosen whole as a file is
    // (selecting it and accepting, or opening it, chooses it instead of entering it).
    QStringList packageTypes;
    QUrl directoryURL; // where the panel starts; empty: the dialog's own choice
    QPointer<QWidget> parent;
    // Save panels only.
    QString nameFieldStringValue; // the proposed file name
    bool canCreateDirectories = false;
    bool showsHiddenFiles = false;
    bool isSavePanel = false; // set by beginSavePanel
};

// Runs open panels. Code goes through `FileChooser::shared()`, so tests install a
// ScriptedFileChooser and never block on a dialog.
class FileChooser
{
public:
    // The chosen URLs; empty when the user cancelled.
    using Completion = std::function<void(const QList<QUrl>&)>;
    virtual ~FileChooser();
    virtual void beginOpenPanel(const FileChooserRequest& request, Completion completion) = 0;
    // A save panel: the one chosen URL, or none when the user cancelled. Without an
    // implementation the panel counts as cancelled.
    virtual void beginSavePanel(const FileChooserRequest& request, Completion completion);

    static std::shared_ptr<FileChooser> shared();
    static std::shared_ptr<FileChooser> setShared(std::shared_ptr<FileChooser> chooser);
    // Where a panel opens: the request's folder when it names an existing one, otherwise the
    // user's documents folder (or home), never the program's working folder.
    static QString startingDirectory(const FileChooserRequest& request);
};

class DialogFileChooser : public FileChooser
{
public:
    void beginOpenPanel(const FileChooserRequest& request, Completion completion) override;
    void beginSavePanel(const FileChooserRequest& request, Completion completion) override;
};

// Answers each panel, open or save, with the next scripted choice (none left: cancelled),
// synchronously, and records the requests.
class ScriptedFileChooser : public FileChooser
{
public:
    void beginOpenPanel(const FileChooserRequest& request, Completion completion) override;
    void beginSavePanel(const FileChooserRequest& request, Completion completion) override;
    void enqueue(QList<QUrl> choice) { m_script.append(std::move(choice)); }
    QList<FileChooserRequest> requests() const { return m_requests; }

private:
    QList<QList<QUrl>> m_script;
    QList<FileChooserRequest> m_requests;
};

class ScopedFileChooser
{
public:
    explicit ScopedFileChooser(std::shared_ptr<FileChooser> chooser)
        : m_previous(FileChooser::setShared(std::move(chooser)))
    {}
    ~ScopedFileChooser() { FileChooser::setShared(std::move(m_previous)); }
    ScopedFileChooser(const ScopedFileChooser&) = delete;
    ScopedFileChooser& operator=(const ScopedFileChooser&) = delete;

private:
    std::shared_ptr<FileChooser> m_previous;
};
