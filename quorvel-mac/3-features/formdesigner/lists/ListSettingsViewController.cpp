/*
 * Builds a preferences pane that pairs a fixed-width source list with a stack of two pages, one
 * per editor. loadView lays out the empty widgets; viewDidLoad then fills them with rows and
 * editors and finally selects row 0. From there a change of selection goes through
 * tableViewSelectionDidChange, which picks the page. selectSourceRow gives outside callers the
 * same route, and the destructor lets the pick-list editor finish before it deletes the editors.
 */
#include "formdesigner/lists/ListSettingsViewController.h"

#include "base/QVDatabaseDocument.h"
#include "formdesigner/lists/CategoriesViewController.h"
#include "formdesigner/lists/PickListsViewController.h"
#include "foundation/Localization.h"

#include <QtGui/QIcon>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QPixmap>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

namespace {

QPixmap listSettingsCanvas()
{
    QPixmap pixmap(QSize(32, 32));
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

ListSettingsViewController::ListSettingsViewController(QObject* parent)
    : QVBaseViewController(parent)
{
}

ListSettingsViewController::~ListSettingsViewController()
{
    // The source list exists only once the view has loaded. Cutting its signals first keeps a late
    // selection change from calling into this object while it is being torn down.
    if (isViewLoaded())
        m_listsTableView->disconnect(this);
    // Closing the pane stores whatever the pick-list editor still holds.
    if (m_pickListsViewController)
        m_pickListsViewController->windowClosing();
    // The editors were made without a parent, so they are deleted here; if the view never loaded,
    // both pointers are null and deleting them does nothing.
    delete m_pickListsViewController;
    delete m_categoriesViewController;
}

PreferencesPane
ListSettingsViewController::makePane(const std::shared_ptr<QVDatabaseDocument>& document)
{
    auto* controller = new ListSettingsViewController;
    PreferencesPane pane = PreferencesPane::forController(controller, document);
    // The callback may outlive the controller; the QPointer turns null when the controller is
    // destroyed, and the call then does nothing.
    QPointer<ListSettingsViewController> weak(controller);
    pane.selectSourceRow = [weak](int row) {
        if (weak)
            weak->selectSourceRow(row);
    };
    return pane;
}

QIcon ListSettingsViewController::categoriesTemplateIcon(const QColor& colour)
{
    // Three stacked folder tabs.
    QPixmap pixmap = listSettingsCanvas();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(colour, 2));
    painter.setBrush(Qt::NoBrush);
    for (int i = 0; i < 3; ++i) {
        // The tabs start at y 6, 14 and 22 and are 6 high, so the last ends at 28, inside the
        // 32-pixel canvas.
        const int y = 6 + i * 8;
        QPainterPath folder;
        folder.moveTo(4, y + 6);
        folder.lineTo(4, y);
        folder.lineTo(11, y);
        folder.lineTo(13, y + 2);
        folder.lineTo(28, y + 2);
        folder.lineTo(28, y + 6);
        painter.drawPath(folder);
    }
    return QIcon(pixmap);
}

QIcon ListSettingsViewController::picklistsTemplateIcon(const QColor& colour)
{
    // A bulleted list.
    QPixmap pixmap = listSettingsCanvas();
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    for (int i = 0; i < 3; ++i) {
        const int y = 7 + i * 8;
        painter.drawEllipse(QPointF(7, y + 1.5), 2.5, 2.5);
        painter.drawRoundedRect(QRectF(12, y, 16, 3), 1.5, 1.5);
    }
    return QIcon(pixmap);
}

QWidget* ListSettingsViewController::loadView()
{
    auto* root = new QWidget;
    root->setObjectName(QStringLiteral("ListSettingsView"));
    auto* layout = new QHBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_listsTableView = new QListWidget(root);
    m_listsTableView->setObjectName(QStringLiteral("ListCell"));
    m_listsTableView->setIconSize(QSize(20, 20));
    m_listsTableView->setFixedWidth(150);
    m_listsTableView->setAccessibleName(qv::localized("Lists"));
    layout->addWidget(m_listsTableView);
    m_listsTabView = new QStackedWidget(root);
    m_categoriesTab = new QWidget(m_listsTabView);
    m_pickListsTab = new QWidget(m_listsTabView);
    m_listsTabView->addWidget(m_categoriesTab);
    m_listsTabView->addWidget(m_pickListsTab);
    layout->addWidget(m_listsTabView, 1);
    return root;
}

void ListSettingsViewController::viewDidLoad()
{
    // A mid grey reads on both the light and the dark theme's rows.
    const QColor text(128, 128, 136);
    // The list widget owns its items. Their order matters: tableViewSelectionDidChange takes row 0
    // for the categories.
    new QListWidgetItem(categoriesTemplateIcon(text), qv::localized("Categories"), m_listsTableView);
    new QListWidgetItem(picklistsTemplateIcon(text), qv::localized("Pick Lists"), m_listsTableView);

    m_categoriesViewController = new CategoriesViewController;
    m_pickListsViewController = new PickListsViewController;
    m_categoriesViewController->setDatabaseDocument(databaseDocument());
    m_pickListsViewController->setDatabaseDocument(databaseDocument());
    auto embed = [](QWidget* tab, QWidget* editor) {
        auto* tabLayout = new QVBoxLayout(tab);
        tabLayout->setContentsMargins(0, 0, 0, 0);
        tabLayout->addWidget(editor);
    };
    embed(m_categoriesTab, m_categoriesViewController->view());
    embed(m_pickListsTab, m_pickListsViewController->view());

    m_listsTabView->setCurrentWidget(m_categoriesTab);
    // Connected before row 0 is selected below, so that first selection already reaches the slot.
    connect(m_listsTableView, &QListWidget::itemSelectionChanged, this,
            &ListSettingsViewController::tableViewSelectionDidChange);
    m_listsTableView->setCurrentRow(0);
}

void ListSettingsViewController::selectSourceRow(int row)
{
    // Loads the view if need be, since the source list used below is null until then.
    view();
    if (row < 0 || row >= m_listsTableView->count())
        m_listsTableView->clearSelection();
    else
        m_listsTableView->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    // Selecting the row that is already selected sends no signal, so the page is brought in step
    // by hand; after a real change this call just sets the same page again.
    tableViewSelectionDidChange();
}

void ListSettingsViewController::tableViewSelectionDidChange()
{
    const auto selected = m_listsTableView->selectedItems();
    // Read from the selection, not from the current row, because clearSelection leaves the current
    // row in place.
    const int row = selected.isEmpty() ? -1 : m_listsTableView->row(selected.first());
    m_listsTabView->setCurrentWidget(row == 0 ? m_categoriesTab : m_pickListsTab);
}
