/*
 * Runs the recovery sheet from scan to restore. The first call of window() builds the widgets and
 * starts the scan, whose result is passed to the main queue and lands in showScanResult, which
 * fills the outline model. Selecting rows updates the preview and the Recover button, and
 * recovering restores the chosen nodes in one transaction before their rows leave the model. The
 * document is held weakly, so each step locks it again and copes with its being gone. The progress
 * object is shared with the scan and cancelled when the sheet is rejected or the controller is
 * destroyed.
 */
#include "recovery/DataRecoveryWindowController.h"

#include "base/AlertPresenter.h"
#include "base/QVAppNotifications.h"
#include "recovery/DataRecoveryOutlineModel.h"
#include "base/QVRecoveryNode.h"
#include "docstore/Database.h"
#include "docstore/Document.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Progress.h"
#include "mainwindow/MainWindowController.h"

#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextDocumentFragment>
#include <QtWidgets/QDialog>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>

// Builds nothing yet. Until window() hands the controller to the dialog, it has no parent and the
// caller has to delete it.
DataRecoveryWindowController::DataRecoveryWindowController(
    const std::shared_ptr<QVDatabaseDocument>& document, QWidget* parentWindow)
    : m_databaseDocument(document), m_parentWindow(parentWindow)
{}

DataRecoveryWindowController::~DataRecoveryWindowController()
{
    // A scan still running finds nothing to report to.
    if (m_progress)
        m_progress->cancel();
}

void DataRecoveryWindowController::registerSheet()
{
    MainWindowController::setSheetFactory(
        QStringLiteral("DataRecoveryWindow"),
        [](DocumentWindow& windowController, const QString&) -> QDialog* {
            const auto document = windowController.databaseDocument();
            // Without an open database there is nothing to scan, so the factory returns no sheet.
            if (!document || !document->couchDatabase())
                return nullptr;
            // Not leaked: window() makes the controller a child of the dialog, which deletes it.
            auto* controller =
                new DataRecoveryWindowController(document, windowController.window());
            return controller->window();
        });
}

QDialog* DataRecoveryWindowController::window()
{
    if (!m_window) {
        m_window = new QDialog(m_parentWindow);
        m_window->setObjectName(QStringLiteral("DataRecoveryWindow"));
        m_window->setWindowTitle(qv::localized("Recover Deleted Items"));
        // The dialog has to exist before this line, and windowDidLoad relies on m_window being
        // set, so the order matters.
        setParent(m_window); // the controller goes with its sheet
        windowDidLoad();
    }
    return m_window;
}

// Builds the sheet, then starts the scan. If the document is already gone, the empty result is
// shown at once, and scanFinished is emitted before window() returns, too early for a caller that
// connects afterwards.
void DataRecoveryWindowController::windowDidLoad()
{
    auto* title = new QLabel(qv::localized("Select the items to recover:"));
    m_model = new DataRecoveryOutlineModel(this);
    // The model keeps this lookup for its whole life; a strong pointer in it would keep the
    // document alive as long as the sheet.
    std::weak_ptr<QVDatabaseDocument> weakDocument = m_databaseDocument;
    m_model->setLiveNameLookup([weakDocument](const QString& id) {
        const auto document = weakDocument.lock();
        const auto database = document ? document->currentDatabase() : nullptr;
        const auto live = database ? database->existingDocument(id) : nullptr;
        // A missing document, or a name that is not a string, gives an empty result, on which the
        // model falls back to the node's stored name.
        const QVariant name =
            live ? live->userProperties().value(QStringLiteral("name")) : QVariant();
        return name.typeId() == QMetaType::QString ? name.toString() : QString();
    });

    m_outlineView = new QTreeView;
    m_outlineView->setObjectName(QStringLiteral("outlineView"));
    m_outlineView->setHeaderHidden(true);
    m_outlineView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_outlineView->setModel(m_model);
    m_outlineView->setMinimumWidth(260);
    // Has to follow setModel, which gives the view a new selection model; an earlier connection
    // would be to the wrong object.
    connect(m_outlineView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &DataRecoveryWindowController::selectionDidChange);

    m_contentTextView = new QTextEdit;
    m_contentTextView->setObjectName(QStringLiteral("contentTextView"));
    m_contentTextView->setReadOnly(true);
    m_contentTextView->setAcceptRichText(false);

    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(m_outlineView);
    splitter->addWidget(m_contentTextView);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 1);
    splitter->setChildrenCollapsible(false);

    m_activityIndicator = new QProgressBar;
    m_activityIndicator->setRange(0, 0); // indeterminate: spins
    m_activityIndicator->setTextVisible(false);
    m_activityIndicator->setMaximumWidth(80);
    m_scanningLabel = new QLabel(qv::localized("Scanning for deleted items…"));
    auto* cancelButton = new QPushButton(qv::localized("Cancel"));
    // Push buttons in a dialog are auto-default, so without this Return could trigger Cancel when
    // it has the focus.
    cancelButton->setAutoDefault(false);
    connect(cancelButton, &QPushButton::clicked, this, &DataRecoveryWindowController::cancelWindow);
    m_recoverButton = new QPushButton(qv::localized("Recover"));
    m_recoverButton->setDefault(true);
    m_recoverButton->setEnabled(false);
    connect(m_recoverButton, &QPushButton::clicked, this,
            &DataRecoveryWindowController::recoverSelectedDocument);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_activityIndicator);
    buttons->addWidget(m_scanningLabel);
    buttons->addStretch(1);
    buttons->addWidget(cancelButton);
    buttons->addWidget(m_recoverButton);

    auto* layout = new QVBoxLayout(m_window);
    layout->addWidget(title);
    layout->addWidget(splitter, 1);
    layout->addLayout(buttons);
    m_window->resize(720, 460);
    // Escape ends the sheet as Cancel does.
    connect(m_window, &QDialog::rejected, this, [this] {
        if (m_progress)
            m_progress->cancel();
    });

    m_progress = std::make_shared<qv::Progress>(0);
    m_scanning = true;
    const auto document = databaseDocument();
    if (!document) {
        showScanResult({});
        return;
    }
    // The callback may run off the main thread, so it only forwards a copy of the items. The
    // pointer is tested on the main queue, where the controller is used, and a result arriving
    // after the sheet is gone is dropped.
    QPointer<DataRecoveryWindowController> self(this);
    document->fetchDeletedDocs(m_progress, [self](const QVDatabaseDocument::RecoveryItems& items) {
        qv::DispatchQueue::main().async([self, items] {
            if (self)
                self->showScanResult(items);
        });
    });
}

// Also called with an empty list when there is no document. The nodes in m_deletedItems are the
// ones the model shows, so later removals of fields or groups show up in deletedItems(), while its
// list of keys stays as scanned.
void DataRecoveryWindowController::showScanResult(const QVDatabaseDocument::RecoveryItems& items)
{
    m_scanning = false;
    m_deletedItems = items;
    m_model->setItems(items);
    if (m_model->isEmpty()) {
        m_scanningLabel->setText(qv::localized("No items to recover"));
        m_scanningLabel->show();
    } else {
        m_scanningLabel->hide();
    }
    m_activityIndicator->setRange(0, 1); // stopped
    m_activityIndicator->hide();
    // Comes after setItems because a model reset leaves the view with all rows collapsed.
    m_outlineView->expandAll();
    emit scanFinished();
}

// reject() emits rejected, whose handler cancels the progress again; closing by Escape goes
// through that handler alone.
void DataRecoveryWindowController::cancelWindow()
{
    if (m_progress)
        m_progress->cancel();
    if (m_window)
        m_window->reject();
}

void DataRecoveryWindowController::selectionDidChange()
{
    m_recoverButton->setEnabled(false);
    const QModelIndexList selected = m_outlineView->selectionModel()->selectedIndexes();
    bool recoverable = false;
    // One recoverable row is enough to enable the button; recoverSelectedDocument skips the
    // others, such as a form that still exists.
    for (const QModelIndex& index : selected)
        recoverable = recoverable || m_model->isRecoverable(index);
    m_recoverButton->setEnabled(recoverable);

    // The preview follows the row the user clicked last.
    QModelIndex shown = m_outlineView->selectionModel()->currentIndex();
    // The current row need not be selected. With A and B selected, a click that deselects B leaves
    // B current, and the preview falls back to A. With no selection the index is invalid and the
    // preview stays empty.
    if (!selected.contains(shown))
        shown = selected.isEmpty() ? QModelIndex() : selected.constLast();
    m_contentTextView->clear();
    const auto node = m_model->nodeForIndex(shown);
    if (!node)
        return;
    if (m_model->isTopLevel(shown)) {
        m_contentTextView->setPlainText(m_model->keyPreviewText(shown));
    } else if (node->isLeafNode()) {
        // Held in a local so that the description lives until the fragment has been made from it.
        const auto description = node->nodeDescription();
        QTextCursor(m_contentTextView->document())
            .insertFragment(QTextDocumentFragment(description.get()));
    }
}

// Restores what it can: one item's failure is noted and the rest go on, while a failed commit
// turns every item into a failure. Returns without a message if the database is gone or no
// selected row can be recovered.
void DataRecoveryWindowController::recoverSelectedDocument()
{
    const auto document = databaseDocument();
    const auto database = document ? document->couchDatabase() : nullptr;
    if (!database)
        return;
    QList<std::shared_ptr<QVRecoveryNode>> chosen;
    // Nodes are collected instead of indexes because each removed row shifts the rows after it.
    for (const QModelIndex& index : m_outlineView->selectionModel()->selectedIndexes())
        if (m_model->isRecoverable(index))
            chosen.append(m_model->nodeForIndex(index));
    if (chosen.isEmpty())
        return;

    QList<std::shared_ptr<QVRecoveryNode>> restored;
    QStringList failures;
    QVError transactionError;
    const bool committed = database->inTransaction(
        [&] {
            for (const auto& node : std::as_const(chosen)) {
                QVError error;
                if (document->restoreDeletedDocument(node->objectID(), &error)) {
                    restored.append(node);
                } else {
                    // The label is read while the node is still in the outline; after
                    // removeRestored it would have no index and no text.
                    const QString label = m_model->rowText(m_model->indexForNode(node));
                    failures << QStringLiteral("%1: %2").arg(label, error.message());
                }
            }
            // Commits even when some items failed, so the ones that did succeed are kept.
            return true;
        },
        &transactionError);
    // With three chosen, one refused and the commit failing, the other two are added to the
    // failures, making three. Clearing the list keeps their rows in the outline and holds back the
    // notification.
    if (!committed) {
        // Nothing of the transaction reached the store.
        for (const auto& node : std::as_const(restored))
            failures << QStringLiteral("%1: %2").arg(m_model->rowText(m_model->indexForNode(node)),
                                                     transactionError.message());
        restored.clear();
    }

    // Rows go only after the commit. If a deleted form and its only deleted field were both
    // restored, field first, the form's key stays at first because it still has data, and then
    // goes in its own turn.
    for (const auto& node : std::as_const(restored))
        m_model->removeRestored(node);
    m_outlineView->clearSelection();
    m_contentTextView->clear();
    m_recoverButton->setEnabled(false);
    // The last item recovered leaves the same sheet a scan with nothing found shows.
    if (m_model->isEmpty()) {
        m_scanningLabel->setText(qv::localized("No items to recover"));
        m_scanningLabel->show();
    }
    // Posted once for the whole batch, and only if something was really restored.
    if (!restored.isEmpty())
        qv::NotificationCenter::defaultCenter().post(QVAppNotifications::customizedForm,
                                                     document.get());
    if (!failures.isEmpty()) {
        AlertRequest request;
        request.style = AlertRequest::Warning;
        request.messageText =
            failures.size() == 1
                ? qv::localized("One item could not be recovered.")
                : qv::localized("%1 items could not be recovered.").arg(failures.size());
        request.informativeText = failures.join(QLatin1Char('\n'));
        request.sheetParent = m_window;
        AlertPresenter::shared()->present(request, {});
    }
}
