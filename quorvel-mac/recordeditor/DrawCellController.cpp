/*
 * Builds the table row of a drawing or signature field and carries out its preview and delete
 * buttons. The field's value is the name of an attachment, and image() turns that name into a
 * picture for both the cell and the row height. Deleting goes from deleteAction() through a
 * confirmation to deletePhoto(), which removes the attachment, clears and saves the value and
 * reloads the table. Previewing hands the attachment's bytes to the parent editor.
 */
#include "recordeditor/DrawCellController.h"

#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "recordeditor/MediaRowLogic.h"
#include "recordeditor/RecordEditViewController.h"

#include "foundation/Localization.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

// A null image stands for every way of having nothing to show: no record or field, an empty name,
// no stored attachment, or bytes QImage cannot decode. The bytes are decoded again on each call.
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
    auto* picture = new QLabel;
    picture->setObjectName(QStringLiteral("drawingView"));
    picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* drop = new QLabel(signature ? qv::localized("No signature") : qv::localized("No drawing"));
    drop->setEnabled(false);
    auto* look = new QToolButton;
    look->setText(qv::localized("Preview"));
    look->setToolTip(signature ? qv::localized("Show the signature larger")
                               : qv::localized("Show the drawing larger"));
    auto* remove = new QToolButton;
    remove->setText(qv::localized("Delete…"));
    cell->photoView = picture;
    cell->dropImageLabel = drop;
    cell->quickLookButton = look;
    cell->deleteButton = remove;
    // The cast is unchecked, so the cell made by makeDataCell() must have a QHBoxLayout.
    auto* layout = static_cast<QHBoxLayout*>(cell->layout());
    auto* stack = new QVBoxLayout;
    stack->addWidget(picture, 1);
    stack->addWidget(drop);
    layout->addLayout(stack, 1);
    auto* tools = new QVBoxLayout;
    tools->addWidget(look);
    tools->addWidget(remove);
    tools->addStretch(1);
    layout->addLayout(tools);

    const QImage shown = image();
    if (!shown.isNull()) {
        // Pictures are only ever shrunk, with their proportions kept: a drawing 480 pixels high is
        // shown at 240 and half its width, while one 200 high keeps its size. Signatures are
        // limited to 60.
        const int height = signature ? 60 : 240;
        picture->setPixmap(QPixmap::fromImage(
            shown.height() > height ? shown.scaledToHeight(height, Qt::SmoothTransformation) : shown));
        picture->show();
        drop->hide();
    } else {
        picture->clear();
        picture->hide();
        drop->show();
    }
    // Both buttons follow the decoded picture, not the value, so a name without a readable picture
    // leaves them disabled beside the placeholder text.
    look->setEnabled(!shown.isNull());
    remove->setEnabled(!shown.isNull());
    connect(look, &QToolButton::clicked, this, [this, look] { quickLookAction(look); });
    connect(remove, &QToolButton::clicked, this, &DrawCellController::deleteAction);
    return cell;
}

std::optional<double> DrawCellController::heightOfRow(QTableView*, int)
{
    if (!m_field)
        return std::nullopt;
    // Uses the same image() test as the cell, so the height and the choice between picture and
    // placeholder agree. It changes when the picture goes, which is one reason deletePhoto()
    // reloads the table.
    return MediaRowLogic::drawRowHeight(m_field->fieldType(), !image().isNull());
}

void DrawCellController::deleteAction()
{
    // Without a field the wording falls back to that for drawings.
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
        // The name is read before the value is cleared, since the value is the only link from the
        // field to its attachment.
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

void DrawCellController::quickLookAction(QAbstractButton* sender)
{
    // Remembered before the checks, so quickLookButton() returns the last button pressed even if
    // no preview opens.
    m_quickLookButton = sender;
    auto* editor = parentViewController();
    if (!editor || !m_formEntry || !m_field)
        return;
    editor->setActiveCellController(this);
    const QString name = m_formEntry->valueForField(m_field).toString();
    if (!m_formEntry->hasAttachment(name))
        return;
    // The URL stays empty because the picture is passed as bytes together with its name.
    editor->previewPhotoAtURL({}, m_formEntry->attachmentContent(name), name, m_currentCellView);
}
