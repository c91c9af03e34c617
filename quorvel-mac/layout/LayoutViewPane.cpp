#include "layout/LayoutViewPane.h"

#include "app/QVDatabaseDocument.h"
#include "app/QVSelection.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layout/LayoutRuler.h"
#include "layoutitems/LayoutItemFactory.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/workspace/WorkspaceNotifications.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "utilities/QVUserDefaults.h"

#include "foundation/NotificationCenter.h"

#include <QtCore/QEvent>
#include <QtGui/QUndoStack>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

namespace WSN = QVWorkspaceNotifications;

namespace {

const QString kLayoutInspectorVisible = QStringLiteral("layout-inspector-visible");
const QString kRulersVisible = QStringLiteral("layout-rulers-visible");
const QString kTabOrdersVisible = QStringLiteral("tab-orders-visible");

} // namespace

void LayoutViewPane::registerPane()
{
    LayoutItemFactory::registerDrawingObjects();
    WorkspacePanes::registerLayoutPane(
        [](const WorkspacePaneContext& context) { return std::make_shared<LayoutViewPane>(context); });
}

LayoutViewPane::LayoutViewPane(const WorkspacePaneContext& context)
    : m_document(context.document), m_windowController(context.mainWindowController)
{
    m_view = new QWidget;
    m_view->setObjectName(QStringLiteral("layoutViewPane"));
    auto* grid = new QGridLayout(m_view);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    m_horizontalRuler = new LayoutRuler(Qt::Horizontal);
    m_verticalRuler = new LayoutRuler(Qt::Vertical);
    m_scrollArea = new QScrollArea;
    m_scrollArea->setObjectName(QStringLiteral("layoutScrollView"));
    m_scrollArea->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_scrollArea->setBackgroundRole(QPalette::Dark);
    m_canvas = new LayoutDisplayView;
    m_canvas->setViewController(this);
    if (const auto document = m_document.lock())
        m_canvas->setDatabaseDocument(document.get());
    // The window's one undo stack, shared with the grid and the record editor.
    if (auto* controller = qobject_cast<MainWindowController*>(m_windowController.data())) {
        if (QWidget* window = controller->window())
            m_canvas->setUndoStack(qobject_cast<QUndoStack*>(window->property("undoStack").value<QObject*>()));
    }
    m_canvas->setRulers(m_horizontalRuler, m_verticalRuler);
    m_scrollArea->setWidget(m_canvas);
    m_scrollArea->setWidgetResizable(false);
    grid->addWidget(m_horizontalRuler, 0, 1);
    grid->addWidget(m_verticalRuler, 1, 0);
    grid->addWidget(m_scrollArea, 1, 1);
    // The rulers start where the page does, wherever scrolling or centring puts it.
    m_canvas->installEventFilter(this);

    if (m_windowController)
        qv::NotificationCenter::defaultCenter().addObserver(
            this, WSN::toggleLayoutInspector, m_windowController.data(),
            [this](const qv::Notification&) { readDesignMode(); });
    readDesignMode();
    readRulers();
}

LayoutViewPane::~LayoutViewPane()
{
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    delete m_view.data();
}

std::shared_ptr<QVDatabaseDocument> LayoutViewPane::document() const
{
    return m_document.lock();
}

QWidget* LayoutViewPane::paneView()
{
    return m_view;
}

QWidget* LayoutViewPane::layoutDisplayView()
{
    return m_canvas;
}

void LayoutViewPane::readDesignMode()
{
    const auto document = this->document();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    const bool designing = defaults && defaults->boolForKey(kLayoutInspectorVisible);
    m_canvas->setDesignMode(designing);
    m_canvas->setIsShowingTabOrders(designing && defaults->integerForKey(kTabOrdersVisible) != 0);
    readRulers();
}

void LayoutViewPane::readRulers()
{
    const auto document = this->document();
    const auto defaults = document ? document->documentDefaults() : nullptr;
    const bool visible = m_canvas->isDesignMode() && defaults && defaults->boolForKey(kRulersVisible);
    m_horizontalRuler->setVisible(visible);
    m_verticalRuler->setVisible(visible);
}

void LayoutViewPane::setTheLayout(const std::shared_ptr<QVFormLayout>& layout)
{
    if (layout == m_layout)
        return;
    cleanupLayoutItems();
    m_layout = layout;
    m_canvas->setTheLayout(layout);
    if (!layout)
        return;
    const QSizeF page = QVLayoutItem::sizeFromString(layout->pageSize());
    m_canvas->setPageSize(page);
    const auto document = this->document();
    QList<LayoutItemViewPtr> views;
    // Item views are made once per layout; a class without a maker shows nothing yet.
    for (const auto& item : layout->layoutItems()) {
        if (auto view = LayoutItemFactory::createLayoutItemViewForLayoutItem(item, document.get()))
            views.append(std::move(view));
    }
    m_canvas->setLayoutItemViews(std::move(views));
}

void LayoutViewPane::setSelection(const std::shared_ptr<QVSelection>& selection)
{
    m_canvas->setSelection(selection);
}

void LayoutViewPane::recordSelected(const std::shared_ptr<QVSelection>& selection)
{
    m_canvas->setSelection(selection);
    m_canvas->setRecord(selection ? selection->selectedFormEntry() : nullptr);
}

void LayoutViewPane::stopEditing()
{
    if (LayoutItemView* item = m_canvas->editingItem()) {
        item->finalizeEditingView(item->primaryControl());
        m_canvas->setEditingItem(nullptr);
    }
}

void LayoutViewPane::updateLayoutItemsEditState(bool editable)
{
    m_canvas->updateLayoutItemsEditState(editable);
}

void LayoutViewPane::cleanupLayoutItems()
{
    stopEditing();
    m_canvas->setLayoutItemViews({});
    m_layout.reset();
}

void LayoutViewPane::setMagnification(double factor)
{
    m_canvas->setZoom(factor);
    m_horizontalRuler->setZoom(m_canvas->zoom());
    m_verticalRuler->setZoom(m_canvas->zoom());
}

void LayoutViewPane::toggleRulers()
{
    readRulers();
}

void LayoutViewPane::toggleTabOrders()
{
    readDesignMode();
}

bool LayoutViewPane::canPerformItemCommand(const QString& action) const
{
    Q_UNUSED(action);
    return false;
}

bool LayoutViewPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_canvas && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        const QPoint origin = m_canvas->mapTo(m_view, QPoint(0, 0));
        m_horizontalRuler->setOffset(m_horizontalRuler->x() - origin.x());
        m_verticalRuler->setOffset(m_verticalRuler->y() - origin.y());
    }
    return QObject::eventFilter(watched, event);
}
