#include "mainwindow/MainWindowController.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVWindow.h"
#include "foundation/Localization.h"
#include "mainwindow/MainWindowCommands.h"
#include "mainwindow/sidebar/QVOutlineView.h"
#include "mainwindow/sidebar/SourceListModel.h"
#include "mainwindow/sidebar/SourceListViewController.h"
#include "model/QVCategory.h"
#include "model/QVForm.h"

#include <QtGui/QAction>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>

namespace {

// The form's icon scaled to fit 16 × 16 points, keeping its proportions, drawn from the top
// left corner rather than centred.
QIcon formMenuIcon(const QByteArray& png, qreal devicePixelRatio)
{
    QImage image;
    if (png.isEmpty() || !image.loadFromData(png))
        return {};
    const int side = qRound(16 * devicePixelRatio);
    const QImage scaled = image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPixmap canvas(side, side);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.drawImage(0, 0, scaled);
    painter.end();
    canvas.setDevicePixelRatio(devicePixelRatio);
    return QIcon(canvas);
}

} // namespace

void MainWindowController::setupFormsMenu(QVWindow* window)
{
    const QString title = qv::localized(MainWindowCommands::formsMenuTitle);
    m_formsMenu = window->menuNamed(title);
    // After the window's own validation of the fixed items.
    if (m_formsMenu)
        connect(m_formsMenu, &QMenu::aboutToShow, this, [this] { updateFormsMenu(m_formsMenu); });
}

QMenu* MainWindowController::formsMenu() const
{
    return m_formsMenu;
}

QList<QAction*> MainWindowController::formsMenuItems() const
{
    QList<QAction*> items;
    for (const QPointer<QAction>& item : m_formsMenuItems)
        if (item)
            items << item.data();
    return items;
}

void MainWindowController::updateFormsMenu(QMenu* menu)
{
    if (!menu)
        return;
    // The fixed items stay (they are the registry's actions, validated with the others); the
    // form items of the last rebuild go.
    const QList<QAction*> actions = menu->actions();
    const QList<QAction*> fixed = actions.mid(0, MainWindowCommands::kFixedFormsMenuItems);
    for (QAction* action : actions) {
        menu->removeAction(action);
        if (!fixed.contains(action) && action->parent() == menu)
            action->deleteLater();
    }
    m_formsMenuItems.clear();
    menu->addActions(fixed);

    auto document = m_document.lock();
    if (!document)
        return;
    const qreal ratio = menu->devicePixelRatioF();
    QFont headerFont = menu->font();
    headerFont.setBold(true);
    QPointer<MainWindowController> self(this);
    for (const auto& category : document->categories()) {
        if (!category)
            continue;
        // A header: no action, never enabled.
        auto* header = new QAction(category->name(), menu);
        header->setEnabled(false);
        header->setFont(headerFont);
        menu->addAction(header);
        for (const auto& form : category->forms()) {
            if (!form)
                continue;
            const QString name = form->name().isEmpty() ? qv::localized("< Unspecified >") : form->name();
            auto* item = new QAction(name, menu);
            item->setData(form->documentID());
            item->setIcon(formMenuIcon(form->icon(), ratio));
            item->setIconVisibleInMenu(true);
            // Validated like every command of the window: nothing while locked.
            item->setEnabled(!m_appIsLocked);
            connect(item, &QAction::triggered, this, [self, item] {
                if (self)
                    self->selectFormFromMenu(item);
            });
            menu->addAction(item);
            m_formsMenuItems << item;
        }
    }
}

void MainWindowController::selectFormFromMenu(QAction* item)
{
    if (!item || m_appIsLocked || !m_sourceList)
        return;
    const QString formID = item->data().toString();
    if (formID.isEmpty())
        return;
    // A form inside a collapsed category is shown too: open the way to its row first.
    QVOutlineView* outline = m_sourceList->oOutlineView();
    if (auto* model = outline ? qobject_cast<SourceListModel*>(outline->model()) : nullptr) {
        for (QModelIndex p = model->indexForId(formID).parent(); p.isValid(); p = p.parent())
            outline->expand(p);
    }
    m_sourceList->viewRecordWithID(QString(), formID);
}
