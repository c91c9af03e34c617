// Backing up the document package from its window: the zip runs on the global queue, the
// progress sheet and the report on the main thread.
#include "mainwindow/MainWindowController.h"

#include "app/AlertPresenter.h"
#include "app/ProgressPanelWindowController.h"
#include "app/QVDatabaseDocument.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "utilities/Utilities.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>

#include <memory>

namespace {

// The hook lives in a function-local static, built on first use; the reference lets the setter and
// startBackup share one object.
MainWindowController::StartBackupHook& startBackupHook()
{
    static MainWindowController::StartBackupHook hook;
    return hook;
}

} // namespace

// Passing an empty hook brings the real backup back, since startBackup tests the hook before using
// it.
void MainWindowController::setStartBackupHook(StartBackupHook hook)
{
    startBackupHook() = std::move(hook);
}

void MainWindowController::startBackup(const QUrl& target, QWidget* sheetWindow,
                                       BackupCompletion completion)
{
    // A set hook replaces the whole backup: no sheet, zip or alert follows, and since the
    // completion is moved into it, calling that is up to the hook.
    if (const auto& hook = startBackupHook()) {
        hook(*this, target, sheetWindow, std::move(completion));
        return;
    }
    auto document = databaseDocument();
    if (!document) {
        if (completion)
            completion(false);
        return;
    }
    // Both queued lambdas hold this pointer, which keeps the panel alive after this function
    // returns.
    auto sheet = std::make_shared<ProgressPanelWindowController>(sheetWindow ? sheetWindow : window());
    sheet->progressIndicator()->setRange(0, 0);
    sheet->progressLabel()->setText(qv::localized("Backing Up..."));
    sheet->beginSheet();
    const QUrl package = document->fileURL();
    // Becomes null if the widget is destroyed while the zip runs, so the alert never gets a
    // dangling parent.
    QPointer<QWidget> parent(sheetWindow);
    qv::DispatchQueue::global().async([package, target, sheet, parent, completion] {
        QVError error;
        const bool ok = Utilities::zipItemAtURL(package, target, {}, {}, &error);
        // Widgets may only be touched on the main thread, so the result is carried back there by
        // value.
        qv::DispatchQueue::main().async([ok, error, sheet, parent, completion] {
            sheet->endSheet();
            if (!ok) {
                AlertRequest request;
                request.messageText = qv::localized("The backup failed.");
                request.informativeText = error.message();
                request.sheetParent = parent;
                AlertPresenter::shared()->present(request, [](const AlertResponse&) {});
            }
            if (completion)
                completion(ok);
        });
    });
}
