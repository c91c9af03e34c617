#include "recordeditor/DrawCellController.h"

#include <algorithm>

#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "base/FileChooser.h"
#include "base/FileManagerReveal.h"
#include "model/QVPhotoStorage.h"
#include "media/MediaRowLogic.h"
#include "recordeditor/RecordEditViewController.h"

#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtCore/QBuffer>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QTimer>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

QImage DrawCellController::image() const
{
    if (!m_formEntry || !m_field)
        return {};
    const QString name = m_formEntry->valueForField(m_field).toString();
    if (name.isEmpty() || !m_formEntry->hasAttachment(name))
        return {};
    return QImage::fromData(m_formEntry->attachmentContent(name));
}

QWidget* DrawCellController::viewForTableColumn(QTableView* table, const QString& column, int row)
{
    QVBaseCellController::viewForTableColumn(table, column, row);
    if (!m_field)
        return nullptr;
    if (column == kLabelColumn)
        return makeLabelCell(false);
    if (column != kDataColumn)
        return nullptr;
    auto* cell = makeDataCell(QStringLiteral("DrawCell"));
    const bool signature = m_field->fieldType() == u"signature";
    const QImage shown = image();
    // With a picture the tools show while the pointer is over it, so they do not cover it;
    // an empty view keeps them shown, the strip telling where a picture can be dropped.
    auto* view = new QVImageView(cell, false, false, shown.isNull());
    view->setObjectName(QStringLiteral("drawingView"));
    view->setImageViewDelegate(this);
    view->setDelegate(this);
    view->setImage(shown);
    view->setImageName(m_formEntry ? m_formEntry->valueForField(m_field).toString() : QString());
    view->setToolTip(signature ? qv::localized("Drop or paste a picture of the signature")
                               : qv::localized("Drop or paste a picture"));
    const int height = shown.isNull() ? 42 : (signature ? 100 : 280);
    view->setFixedSize(shown.isNull() ? 240 : 320, height);
    auto* tools = view->toolsView();
    if (shown.isNull()) {
        // The empty strip gives up width to the words beside it in a narrow pane (the
        // inspector open), down to what its tools need, rather than lie under them.
        view->setMinimumWidth(std::min(240, tools->sizeHint().width() + 8));
        view->setMaximumWidth(240);
        view->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    if (shown.isNull()) {
        // Nothing to look at, save or delete yet; the strip only marks the drop area.
        tools->quickLookButton()->setEnabled(false);
        tools->deleteButton()->setEnabled(false);
        tools->showInFinderButton()->setEnabled(false);
    }
    // Made inside the cell: shown before it has a parent, it would open as a window of its own
    // (and close any popover that is open).
    auto* drop = new QLabel(signature ? qv::localized("No signature") : qv::localized("No drawing"), cell);
    drop->setEnabled(false);
    drop->setVisible(shown.isNull());
    cell->photoView = view;
    cell->dropImageLabel = drop;
    cell->quickLookButton = tools->quickLookButton();
    cell->deleteButton = tools->deleteButton();
    m_imageView = view;
    auto* layout = static_cast<QHBoxLayout*>(cell->layout());
    layout->addWidget(view, 0, Qt::AlignLeft | Qt::AlignTop);
    layout->addWidget(drop, 0, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addStretch(1);
    return cell;
}

std::optional<double> DrawCellController::heightOfRow(QTableView*, int)
{
    if (!m_field)
        return std::nullopt;
    return MediaRowLogic::drawRowHeight(m_field->fieldType(), !image().isNull());
}

void DrawCellController::deleteAction()
{
    const bool signature = m_field && m_field->fieldType() == u"signature";
    confirmDeletion(signature ? qv::localized("Delete Signature?") : qv::localized("Delete Drawing?"),
                    signature ? qv::localized("Deleted signatures cannot be restored.")
                              : qv::localized("Deleted drawings cannot be restored."),
                    {qv::localized("Delete"), qv::localized("Cancel")}, 0,
                    QStringLiteral("DeleteDrawingAlertSuppress"), [this] { deletePhoto(); });
}

void DrawCellController::deletePhoto()
{
    if (m_formEntry && m_field) {
        const QString name = m_formEntry->valueForField(m_field).toString();
        if (!name.isEmpty())
            m_formEntry->removeAttachment(name);
        // The value goes too and the change is saved now: a value naming a removed picture
        // would bring an empty drawing back after the next sync or restart.
        m_formEntry->setValue(QVariant(), m_field);
        keepValueThroughCancel();
        saveRecordReportingFailure();
    }
    if (auto* editor = parentViewController())
        editor->reloadTable();
}

void DrawCellController::quickLookAction(QWidget* sender)
{
    m_quickLookButton = qobject_cast<QAbstractButton*>(sender);
    auto* editor = parentViewController();
    if (!editor || !m_formEntry || !m_field)
        return;
    editor->setActiveCellController(this);
    const QString name = m_formEntry->valueForField(m_field).toString();
    if (!m_formEntry->hasAttachment(name))
        return;
    editor->previewPhotoAtURL({}, m_formEntry->attachmentContent(name), name, m_currentCellView);
}

void DrawCellController::dropComplete(const QString&, const QImage& picture)
{
    if (!m_formEntry || !m_field || picture.isNull())
        return;
    // Stored as PNG whatever came in: a drawing keeps its transparency and every reader of the
    // field can show it.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!picture.save(&buffer, "PNG")) {
        reportFailure(qv::localized("The picture could not be added."), QString());
        return;
    }
    const QString previous = m_formEntry->valueForField(m_field).toString();
    const QString base = m_field->fieldType() == u"signature" ? QStringLiteral("Signature.png")
                                                               : QStringLiteral("Drawing.png");
    QStringList taken = m_formEntry->attachmentNames();
    const QString name = QVPhotoStorage::attachmentNameForPhoto(base, taken);
    if (!previous.isEmpty() && previous != name)
        m_formEntry->removeAttachment(previous);
    m_formEntry->setAttachment(name, QStringLiteral("image/png"), png);
    m_formEntry->setValue(name, m_field);
    keepValueThroughCancel();
    saveRecordReportingFailure();
    // The drop is still being handled by the view the reload replaces.
    QTimer::singleShot(0, this, [this] {
        postFieldValueChanged();
        if (auto* editor = parentViewController()) {
            editor->reloadTable();
            editor->resizeRows();
        }
    });
}

void DrawCellController::exportDrawing()
{
    if (!m_formEntry || !m_field)
        return;
    const QString name = m_formEntry->valueForField(m_field).toString();
    if (name.isEmpty() || !m_formEntry->hasAttachment(name))
        return;
    FileChooserRequest request;
    request.message = qv::localized("Choose a location to save your Photo:");
    request.prompt = qv::localized("Choose");
    request.nameFieldStringValue = MediaRowLogic::plainFileName(name);
    request.canCreateDirectories = true;
    request.parent = windowForAlerts();
    const auto record = m_formEntry;
    QPointer<DrawCellController> self(this);
    FileChooser::shared()->beginSavePanel(request, [self, record, name](const QList<QUrl>& urls) {
        if (!self || urls.isEmpty())
            return;
        const QString path = urls.first().adjusted(QUrl::NormalizePathSegments).toLocalFile();
        QVError readError;
        const QByteArray data = record->attachmentContent(name, &readError);
        if (data.isEmpty()) {
            self->reportFailure(qv::localized("The photo could not be exported."), readError.message());
            return;
        }
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
            self->reportFailure(qv::localized("The photo could not be exported."), file.errorString());
            return;
        }
        FileManagerReveal::reveal(QUrl::fromLocalFile(path));
    });
}
