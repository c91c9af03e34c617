#include "layout/LayoutViewController.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layout/LayoutRuler.h"
#include "layout/QVBorderView.h"
#include "layout/TextInspectorViewController.h"
#include "layoutitems/LayoutNotifications.h"
#include "layoutitems/LayoutItemFactory.h"
#include "base/DocumentWindow.h"
#include "base/WorkspaceNotifications.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "utilities/QVUserDefaults.h"

#include "foundation/NotificationCenter.h"

#include <QtCore/QEvent>
#include <QtCore/QItemSelectionModel>
#include <QtGui/QUndoStack>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>

namespace W = QVWorkspaceNotifications;

void LayoutViewController::registerPane()
{
    WorkspacePanes::registerLayoutPane(
        [](const WorkspacePaneContext& context) { return std::make_shared<LayoutViewController>(context); });
}

LayoutViewController::LayoutViewController(const WorkspacePaneContext& context)
    : m_document(context.document), m_windowController(context.mainWindowController)
{
    setDatabaseDocument(context.document);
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
    if (auto* controller = qobject_cast<DocumentWindow*>(m_windowController.data())) {
        if (QWidget* window = controller->window())
            m_canvas->setUndoStack(qobject_cast<QUndoStack*>(window->property("undoStack").value<QObject*>()));
    }
    m_canvas->setRulers(m_horizontalRuler, m_verticalRuler);
    // The paper view is the page; the canvas lies on it and lets its fill show through.
    m_borderView = new QVBorderView;
    m_borderView->setWindowController(m_windowController.data());
    m_canvas->setParent(m_borderView);
    m_canvas->setPaintsPaper(false);
    m_scrollArea->setWidget(m_borderView);
    m_scrollArea->setWidgetResizable(false);
    m_scrollArea->viewport()->installEventFilter(this);
    // The text inspector's strip lies above the rulers and the page.
    m_textInspector = new TextInspectorViewController(this);
    m_textInspector->setDatabaseDocument(context.document);
    m_textInspector->setLayoutDisplayView(m_canvas);
    grid->addWidget(m_textInspector->view(), 0, 0, 1, 2);
    grid->addWidget(m_horizontalRuler, 1, 1);
    grid->addWidget(m_verticalRuler, 2, 0);
    grid->addWidget(m_scrollArea, 2, 1);
    grid->addWidget(makeEditButtons(), 3, 0, 1, 2);
    connect(m_canvas->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &LayoutViewController::canvasSelectionChanged);
    // The rulers start where the page does, wherever scrolling, centring, zooming, the rulers
    // themselves or the strip above put it: every widget between the page and the pane is
    // watched, as each can move the page without the page moving in its parent.
    for (QWidget* w : {static_cast<QWidget*>(m_canvas), static_cast<QWidget*>(m_borderView),
                       static_cast<QWidget*>(m_scrollArea), static_cast<QWidget*>(m_horizontalRuler),
                       static_cast<QWidget*>(m_verticalRuler)})
        w->installEventFilter(this);

    auto& center = qv::NotificationCenter::defaultCenter();
    if (m_windowController) {
        center.addObserver(this, W::toggleLayoutInspector, m_windowController.data(),
                           [this](const qv::Notification&) { readDesignMode(); });
        center.addObserver(this, W::toggleTextInspector, m_windowController.data(),
                           [this](const qv::Notification&) { readTextInspectorVisible(); });
    }
    if (const auto document = m_document.lock()) {
        QObject* object = static_cast<QObject*>(document.get());
        center.addObserver(this, QVLayoutNotifications::layoutItemsMoved, object,
                           [this](const qv::Notification&) { adjustLayoutAreaForItems(); });
        // The text being edited in place is what the inspector styles; when it closes the
        // inspector has nothing to act on until the next selection.
        center.addObserver(this, QVLayoutNotifications::textStartedEditing, object,
                           [this](const qv::Notification& n) {
                               auto* item = qobject_cast<LayoutItemView*>(
                                   n.userInfo.value(QVLayoutNotifications::selectedItemsKey).value<QObject*>());
                               if (item)
                                   m_textInspector->setSelectedLayoutItems({item});
                           });
        center.addObserver(this, QVLayoutNotifications::textStoppedEditing, object,
                           [this](const qv::Notification&) { m_textInspector->disableControls(); });
    }
    const auto defaults = document() ? document()->documentDefaults() : nullptr;
    // Without an Edit button a record through a layout is always editable.
    m_isEditing = !(defaults && defaults->boolForKey(kShowEditButton));
    observeEditingNotifications();
    readDesignMode();
    readRulers();
    readTextInspectorVisible();
}

LayoutViewController::~LayoutViewController()
{
    qv::NotificationCenter::defaultCenter().removeObserver(this);
    delete m_view.data();
}

std::shared_ptr<QVDatabaseDocument> LayoutViewController::document() const
{
    return m_document.lock();
}

QWidget* LayoutViewController::paneView()
{
    return m_view;
}

QWidget* LayoutViewController::layoutDisplayView()
{
    return m_canvas;
}
