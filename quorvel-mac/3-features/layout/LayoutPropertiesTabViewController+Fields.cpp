// The form's fields, listed to be dragged onto the page; section fields in bold.
#include "layout/LayoutPropertiesTabViewController.h"

#include "base/QVSelection.h"
#include "layout/LayoutDisplayView.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormLayout.h"

#include "foundation/Localization.h"

#include <QtCore/QMimeData>
#include <QtGui/QDrag>
#include <QtGui/QPainter>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QListView>
#include <QtWidgets/QVBoxLayout>

namespace {

// Lists the form's fields and turns the selected rows into the drag data that LayoutDisplayView
// defines. buildFieldsView makes the model and the view, and has to run before fillFieldsList,
// which uses both without checking them. Each row stores its field's document identifier under the
// role declared here. When a drag starts, the view passes its row numbers to
// fieldsDragDataForRows, which reads those identifiers back and has LayoutDisplayView encode them.
constexpr int kFieldsListIdRole = Qt::UserRole + 1;

// The fields list as a drag source: one drag carries every selected field's identifier, in
// list order, and the point of the drag picture the pointer holds.
class LayoutFieldsListView : public QListView
{
public:
    LayoutFieldsListView(LayoutPropertiesTabViewController* owner, QWidget* parent)
        : QListView(parent), m_owner(owner)
    {}

protected:
    void startDrag(Qt::DropActions supportedActions) override
    {
        QList<int> rows;
        for (const QModelIndex& index : selectionModel()->selectedRows())
            rows.append(index.row());
        // The selection model promises no row order, so clicking row 5 and then row 2 must still
        // give 2, 5.
        std::sort(rows.begin(), rows.end());
        if (rows.isEmpty())
            return;
        // Only the topmost selected field is named in the picture, however many fields are
        // dragged.
        const QString first = model()->index(rows.first(), 0).data().toString();
        const QFontMetrics metrics(font());
        // Leaves 8 pixels at each side of the text and 4 above and below: a name 100 wide and 16
        // high gives a picture of 116 by 24, held at (8, 12).
        const QSize size(metrics.horizontalAdvance(first) + 16, metrics.height() + 8);
        QPixmap picture(size);
        picture.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixmap is handed to the drag.
            QPainter painter(&picture);
            painter.setPen(palette().color(QPalette::Text));
            painter.setBrush(palette().color(QPalette::Base));
            painter.drawRoundedRect(QRectF(picture.rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
            painter.drawText(picture.rect(), Qt::AlignCenter, first);
        }
        const QPoint hotSpot(8, size.height() / 2);
        auto* mime = new QMimeData;
        // The same hot spot goes into the data and to QDrag below, so that the drop side and the
        // picture agree on where the pointer holds it.
        mime->setData(LayoutDisplayView::fieldsMimeType(), m_owner->fieldsDragDataForRows(rows, hotSpot));
        auto* drag = new QDrag(this);
        drag->setMimeData(mime);
        drag->setPixmap(picture);
        drag->setHotSpot(hotSpot);
        drag->exec(supportedActions, Qt::CopyAction);
    }

private:
    // Not owned; startDrag calls through it, so the controller must outlive the view.
    LayoutPropertiesTabViewController* m_owner;
};

} // namespace

QWidget* LayoutPropertiesTabViewController::buildFieldsView()
{
    auto* fieldsView = new QWidget;
    fieldsView->setObjectName(QStringLiteral("fieldsView"));
    auto* layout = new QVBoxLayout(fieldsView);
    layout->setContentsMargins(0, 0, 0, 0);
    m_fieldsModel = new QStandardItemModel(this);
    auto* list = new LayoutFieldsListView(this, fieldsView);
    list->setObjectName(QStringLiteral("fieldsTableView"));
    list->setModel(m_fieldsModel);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setDragEnabled(true);
    list->setDragDropMode(QAbstractItemView::DragOnly);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setToolTip(qv::localized("Drag fields onto the layout to place them."));
    m_fieldsTableView = list;
    layout->addWidget(list);
    return fieldsView;
}

void LayoutPropertiesTabViewController::fillFieldsList()
{
    m_fieldsModel->clear();
    // The selected form comes first; the layout's own form is used when there is no selection or
    // it has no form. With neither, the list stays empty, as it was cleared above.
    const auto form = m_selection && m_selection->selectedForm() ? m_selection->selectedForm()
                                                                : (m_layout ? m_layout->form() : nullptr);
    if (!form)
        return;
    QFont regular = m_fieldsTableView->font();
    QFont bold = regular;
    bold.setBold(true);
    for (const auto& field : form->fields()) {
        if (!field)
            continue;
        auto* row = new QStandardItem(field->name());
        row->setData(field->documentID(), kFieldsListIdRole);
        row->setFont(field->fieldType() == u"section" ? bold : regular);
        row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        m_fieldsModel->appendRow(row);
    }
}

// Rows without an identifier are left out, and so are row numbers outside the model, whose index
// yields an empty string. The result may therefore name fewer fields than there are rows.
QByteArray LayoutPropertiesTabViewController::fieldsDragDataForRows(const QList<int>& rows, const QPoint& hotSpot) const
{
    QStringList ids;
    for (int row : rows) {
        const QString id = m_fieldsModel->index(row, 0).data(kFieldsListIdRole).toString();
        if (!id.isEmpty())
            ids.append(id);
    }
    return LayoutDisplayView::fieldsDragData(ids, hotSpot);
}
