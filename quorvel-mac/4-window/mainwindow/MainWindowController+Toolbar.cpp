/*
 * Builds the main window's toolbar and keeps it matched to a stored list of items and to the
 * window's state. buildToolbar wraps each control in an action filed by identifier in
 * m_toolbarItemActions; layoutToolbarItems clears the bar and adds back the chosen ones in stored
 * order. The customise dialog writes that list to the application defaults, whose changed signal
 * brings the layout round again. Enabling runs apart from this: an event yields a new
 * m_toolbarState, which setToolbarControlsEnabled copies to the controls. Clicks leave as
 * notifications, window commands or direct controller calls.
 */
#include "mainwindow/MainWindowController.h"

#include "base/CommandRegistry.h"
#include "base/QVWindow.h"
#include "foundation/ApplicationDefaults.h"
#include "foundation/Localization.h"
#include "mainwindow/MainWindowCommands.h"
#include "base/MainWindowImages.h"
#include "base/MainWindowNotifications.h"
#include "widgets/QVRotatingImageView.h"

#include <QtCore/QSignalBlocker>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>
#include <QtGui/QPixmapCache>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>
#include <QtWidgets/QStyleOption>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidgetAction>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

namespace MWN = QVMainWindowNotifications;
namespace C = MainWindowCommands;

namespace {

// Holds the chosen identifiers as a list in display order. A missing entry means the default
// items, while a stored empty list means an empty toolbar.
const QString kToolbarItemsKey = QStringLiteral("main-window-toolbar-items");
const QString kFlexibleSpace = QStringLiteral("flexibleSpace");
const QString kViewSwitcherItem = QStringLiteral("viewSwitcher");
const QString kSyncStatusItem = QStringLiteral("syncStatus");
const QString kSearchButtonItem = QStringLiteral("advancedSearch");
const QString kSearchFieldItem = QStringLiteral("searchField");

// Every item the toolbar can show, in the order it shows them by default. Items that carry a
// command are named by its action name.
const QStringList& defaultToolbarItems()
{
    // Doubles as the set of valid identifiers: toolbarItemIdentifiers discards anything outside
    // it. A new item needs an entry here and an action in m_toolbarItemActions, or
    // layoutToolbarItems passes over it.
    static const QStringList items{C::toggleFormsList,
                                   kViewSwitcherItem,
                                   kFlexibleSpace,
                                   kSyncStatusItem,
                                   C::editPickLists,
                                   C::editCategories,
                                   QStringLiteral("selectFormInspectorTab:"),
                                   C::selectLayoutInspectorTab,
                                   C::lockButtonAction,
                                   C::syncNow,
                                   kSearchButtonItem,
                                   kSearchFieldItem};
    return items;
}

QString toolbarItemLabel(const QString& id)
{
    if (id == kFlexibleSpace)
        return qv::localized("Flexible Space");
    if (id == kViewSwitcherItem)
        return qv::localized("View");
    if (id == kSyncStatusItem)
        return qv::localized("Sync Status");
    if (id == kSearchButtonItem)
        return qv::localized("Advanced Search");
    if (id == kSearchFieldItem)
        return qv::localized("Search");
    if (id == C::toggleFormsList)
        return qv::localized("Forms List");
    // Otherwise the command's own title, without the dots a menu item carries.
    if (const auto info = CommandRegistry::shared().command(id)) {
        // A title ending in three full stops loses them one pass at a time, and one ending in the
        // single ellipsis character U+2026 loses that; "Lock..." becomes "Lock".
        QString title = info->title;
        while (title.endsWith(QLatin1Char('.')) || title.endsWith(QChar(0x2026)))
            title.chop(1);
        return title;
    }
    return id;
}

// A toolbar whose background is drawn once per process for each size and palette. The
// style draws it with translucent lines that the raster engine blends pixel by pixel, handing
// the spans to worker threads: a millisecond or more for every window that opens, and again
// whenever a button's hover repaints part of it. Drawing the same picture over the same
// background gives the same pixels, since blending over is associative.
class CachedBackgroundToolBar : public QToolBar
{
public:
    using QToolBar::QToolBar;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // Floating, or with the overflow button (whose expanded state only the toolbar knows):
        // the style paints as usual.
        const auto* extension = findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"),
                                                        Qt::FindDirectChildrenOnly);
        if (isWindow() || (extension && extension->isVisible())) {
            QToolBar::paintEvent(event);
            return;
        }
        QStyleOptionToolBar option;
        initStyleOption(&option);
        QStyle* style = this->style();
        const qreal ratio = devicePixelRatioF();
        // What the picture varies with goes into the key, so a resize, a new palette or another
        // screen scale misses the cache and gets a picture of its own. The two positions share one
        // number: each enum value is below 8, so 3 and 3 give 3 * 8 + 3 = 27 and no two pairs
        // collide.
        const QString key =
            QStringLiteral("qv-toolbar-%1x%2@%3-%4-%5-%6-%7-%8-%9")
                .arg(width())
                .arg(height())
                .arg(ratio)
                .arg(palette().cacheKey())
                .arg(quintptr(style))
                .arg(int(option.state))
                .arg(int(option.toolBarArea))
                .arg(int(option.positionOfLine) * 8 + int(option.positionWithinLine))
                .arg(int(option.features));
        QPixmap background;
        if (!QPixmapCache::find(key, &background)) {
            // The pixmap is sized in device pixels: a bar of 1000 x 36 at a ratio of 1.5 needs
            // 1500 x 54. Setting the ratio on it lets the style go on drawing in the widget's own
            // coordinates.
            background = QPixmap((QSizeF(size()) * ratio).toSize());
            background.setDevicePixelRatio(ratio);
            // A new pixmap holds undefined pixels. Starting from full transparency also keeps the
            // style's translucent lines translucent, so they blend with whatever lies under the
            // toolbar when the pixmap is drawn.
            background.fill(Qt::transparent);
            QPainter painter(&background);
            style->drawControl(QStyle::CE_ToolBar, &option, &painter, this);
            // Painting has to end before the pixmap is shared with the cache, which would
            // otherwise take a copy of a surface still being drawn on.
            painter.end();
            QPixmapCache::insert(key, background);
        }
        QPainter painter(this);
        painter.drawPixmap(0, 0, background);
        option.rect = style->subElementRect(QStyle::SE_ToolBarHandle, &option, this);
        if (option.rect.isValid())
            style->drawPrimitive(QStyle::PE_IndicatorToolBarHandle, &option, &painter, this);
    }
};

} // namespace

// Works in a fixed order: create the controls, file each in an action, lay out the chosen ones,
// hand the bar to the window, apply the current state. The layout and state helpers use the action
// table and the controls, so neither call can move ahead of them.
void MainWindowController::buildToolbar(QVWindow* window)
{
    m_toolbar = new CachedBackgroundToolBar(qv::localized("Toolbar"));
    m_toolbar->setObjectName(QStringLiteral("MainWindowToolbar"));
    m_toolbar->setMovable(false);
    m_toolbar->setIconSize(QSize(20, 20));
    const QColor ink = window->palette().color(QPalette::ButtonText);
    auto makeButton = [&](const QString& image, const QString& tip, bool checkable = false) {
        auto* button = new QToolButton;
        button->setIcon(MainWindowImages::icon(image, ink));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        button->setCheckable(checkable);
        button->setAutoRaise(true);
        return button;
    };
    m_formsListButton = makeButton(QStringLiteral("collapseLeftView"), qv::localized("Show or hide the forms list"), true);
    // Stays off until installSidebar has put a sidebar in place; before that there is nothing to
    // collapse.
    m_formsListButton->setEnabled(false);
    QObject::connect(m_formsListButton, &QToolButton::clicked, this, [this] {
        qv::NotificationCenter::defaultCenter().post(MWN::expandOrCollapseMainSplitView, this);
    });

    // The view switcher: five icon tabs, one per view mode.
    m_viewSwitcher = new QTabBar;
    m_viewSwitcher->setObjectName(QStringLiteral("viewSwitcher"));
    m_viewSwitcher->setDrawBase(false);
    m_viewSwitcher->setExpanding(false);
    m_viewSwitcher->setDocumentMode(true);
    // images and descriptions are read by the same index, and that index is also the tab's
    // position, so both lists must keep five entries in the same order.
    const QStringList images{QStringLiteral("view-single"), QStringLiteral("view-multi"),
                             QStringLiteral("view-calendar"), QStringLiteral("view-map"),
                             QStringLiteral("view-photo")};
    const QStringList descriptions{qv::localized("Single column list view"),
                                   qv::localized("Multi-Column list view"),
                                   qv::localized("Calendar view"), qv::localized("Map view"),
                                   qv::localized("Photo grid view")};
    for (int i = 0; i < 5; ++i) {
        const int tab = m_viewSwitcher->addTab(MainWindowImages::icon(images[i], ink), QString());
        m_viewSwitcher->setTabToolTip(tab, descriptions[i]);
        m_viewSwitcher->setAccessibleTabName(tab, descriptions[i]);
    }
    buildSyncStatus(m_toolbar);

    // Buttons that carry a command perform it through the window's chain, validated first.
    auto commandButton = [&](const QString& image, const QString& id, const QString& tip) {
        QToolButton* button = makeButton(image, tip);
        // The identifier is captured by value because the click comes after this method has
        // returned. The window is looked up at that moment, and without one the click does
        // nothing.
        QObject::connect(button, &QToolButton::clicked, this, [this, id] {
            if (QVWindow* w = this->window())
                w->performCommand(id);
        });
        return button;
    };
    m_pickListsButton = commandButton(QStringLiteral("pick-lists"), C::editPickLists, qv::localized("Pick Lists"));
    m_categoriesButton = commandButton(QStringLiteral("categories"), C::editCategories, qv::localized("Categories"));
    m_formInspectorButton = makeButton(QStringLiteral("form-inspector"), qv::localized("Form inspector"), true);
    m_layoutInspectorButton = makeButton(QStringLiteral("layout-inspector"), qv::localized("Layout inspector"), true);
    m_lockButton = makeButton(QStringLiteral("unlock-app"), qv::localized("Lock"));
    // The lock button works on an unlocked window only, so it goes to the controller itself.
    QObject::connect(m_lockButton, &QToolButton::clicked, this, [this] { lockButtonAction(); });
    m_iCloudButton = makeButton(QStringLiteral("sync"), qv::localized("Sync"));
    QObject::connect(m_iCloudButton, &QToolButton::clicked, this, [this] { syncButtonAction(); });

    m_searchButton = makeButton(QStringLiteral("advanced-search"), qv::localized("Advanced search"));
    QObject::connect(m_searchButton, &QToolButton::clicked, this, [this] { searchButtonAction(); });
    m_searchField = new QLineEdit;
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(qv::localized("Search"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setMaximumWidth(220);
    m_searchField->setMinimumWidth(140);
    QObject::connect(m_searchField, &QLineEdit::returnPressed, this, [this] { searchDatabase(); });
    QObject::connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Clearing the field (its clear button) runs the search as pressing return would.
        if (text.isEmpty())
            searchDatabase();
    });

    // Every item lives in an action of the toolbar; the chosen ones are placed in their order.
    auto item = [&](const QString& id, QWidget* widget) {
        // The action belongs to the toolbar and takes ownership of the widget, so a control left
        // out of the layout stays alive, keeps its state and is still freed with the toolbar.
        auto* action = new QWidgetAction(m_toolbar);
        action->setDefaultWidget(widget);
        action->setObjectName(id);
        action->setText(toolbarItemLabel(id));
        m_toolbarItemActions.insert(id, action);
    };
    auto* spacer = new QWidget;
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    item(C::toggleFormsList, m_formsListButton);
    item(kViewSwitcherItem, m_viewSwitcher);
    item(kFlexibleSpace, spacer);
    // The sync status came in as a plain toolbar widget: keep its action, shown only in sync.
    m_toolbar->removeAction(m_syncSpinnerAction);
    m_syncSpinnerAction->setObjectName(kSyncStatusItem);
    m_syncSpinnerAction->setText(toolbarItemLabel(kSyncStatusItem));
    m_toolbarItemActions.insert(kSyncStatusItem, m_syncSpinnerAction);
    item(C::editPickLists, m_pickListsButton);
    item(C::editCategories, m_categoriesButton);
    item(QStringLiteral("selectFormInspectorTab:"), m_formInspectorButton);
    item(C::selectLayoutInspectorTab, m_layoutInspectorButton);
    item(C::lockButtonAction, m_lockButton);
    item(C::syncNow, m_iCloudButton);
    item(kSearchButtonItem, m_searchButton);
    item(kSearchFieldItem, m_searchField);
    layoutToolbarItems();
    // The defaults object is shared by the process, so a choice saved from one window also reaches
    // the toolbars of the others. Passing this as context ends the connection with the controller.
    QObject::connect(&qv::ApplicationDefaults::standardUserDefaults(), &qv::ApplicationDefaults::changed,
                     this, [this](const QString& key) {
                         if (key == kToolbarItemsKey)
                             layoutToolbarItems();
                     });
    window->addToolBar(Qt::TopToolBarArea, m_toolbar);
    // Events may have changed m_toolbarState before the bar existed, when
    // setToolbarControlsEnabled returned early; this brings the new controls up to it.
    setToolbarControlsEnabled(m_toolbarState);
}

// m_previousSearchTerm records whether a search is in force. After a search for "oak", emptying
// the field posts searchTextDidClear once and forgets the term; return pressed in the empty field
// then finds nothing to clear and posts nothing. A field holding just blanks counts as empty.
void MainWindowController::searchDatabase()
{
    auto& center = qv::NotificationCenter::defaultCenter();
    const QString text = m_searchField->text();
    if (text.trimmed().isEmpty()) {
        if (m_previousSearchTerm.isEmpty())
            return;
        // Forgotten before the post: an observer that empties a field of blanks re-enters this
        // method through textChanged and must find no search left to clear, or the notification
        // would go out twice.
        m_previousSearchTerm.clear();
        center.post(MWN::searchTextDidClear, this);
        m_searchField->setFocus();
        return;
    }
    m_previousSearchTerm = text;
    center.post(MWN::searchTextDidChange, this,
                {{QStringLiteral("searchField"), QVariant::fromValue<QObject*>(m_searchField)}});
}

void MainWindowController::searchButtonAction()
{
    qv::NotificationCenter::defaultCenter().post(
        MWN::searchButtonClicked, this,
        {{QStringLiteral("searchButton"), QVariant::fromValue<QObject*>(m_searchButton)}});
}

void MainWindowController::setToolbarControlsEnabled(const MainWindowToolbarState& s)
{
    if (!m_toolbar)
        return;
    m_lockButton->setEnabled(s.lockButton);
    for (QWidget* w : std::initializer_list<QWidget*>{m_iCloudButton, m_searchField, m_searchButton})
        w->setEnabled(s.syncAndSearch);
    m_viewSwitcher->setEnabled(s.viewSwitcher);
    {
        // Disabling the current tab makes the tab bar move to the next enabled one, and
        // disabling all of them walks it to the last: a view switches only on the user's
        // choice, so the moves are neither reported nor kept.
        const QSignalBlocker blocker(m_viewSwitcher);
        const int current = m_viewSwitcher->currentIndex();
        for (int i = 0; i < m_viewSwitcher->count(); ++i)
            m_viewSwitcher->setTabEnabled(i, s.viewSwitcherSegments);
        m_viewSwitcher->setCurrentIndex(current);
    }
    updateSyncButtonTip();
    m_formInspectorButton->setEnabled(s.inspectorButtons);
    m_layoutInspectorButton->setEnabled(s.inspectorButtons);
    // Both conditions count: the state may allow the button while no sidebar is installed yet, as
    // when the document opens locked.
    m_formsListButton->setEnabled(s.formsListButton && m_sidebarInstalled);
    m_pickListsButton->setEnabled(s.formToolbarItems);
    m_categoriesButton->setEnabled(s.formToolbarItems);
}

// Decides by the same syncEnabled value as updateSyncButtonTip, so the tip and the click agree.
// That value is also false for a document without an identifier.
void MainWindowController::syncButtonAction()
{
    // With sync off the button leads to where it is switched on, rather than doing nothing.
    if (validationState().syncEnabled) {
        if (QVWindow* w = window())
            w->performCommand(C::syncNow);
        return;
    }
    presentSheet(QStringLiteral("PreferencesWindow"), QStringLiteral("sync"), m_prefsWindow);
}

void MainWindowController::updateSyncButtonTip()
{
    if (!m_iCloudButton)
        return;
    const bool on = validationState().syncEnabled;
    const QString tip = on ? qv::localized("Sync now")
                           : qv::localized("Sync is off for this document: set it up");
    m_iCloudButton->setToolTip(tip);
    m_iCloudButton->setAccessibleDescription(tip);
}

// The new state is worked out from the previous one, so the order of events matters. m_appIsLocked
// is read here too: installSidebar and showMasterKeyEntryView set it before sending their events,
// and new callers must do the same.
void MainWindowController::applyToolbarEvent(MainWindowToolbarEvent event)
{
    m_toolbarState = toolbarStateAfterEvent(m_toolbarState, event, m_appIsLocked);
    setToolbarControlsEnabled(m_toolbarState);
}

void MainWindowController::windowWillBeginSheet()
{
    applyToolbarEvent(MainWindowToolbarEvent::SheetBegins);
}

void MainWindowController::windowDidEndSheet()
{
    applyToolbarEvent(MainWindowToolbarEvent::SheetEnds);
}

// Filters the stored list and keeps its order: searchField, an unknown name, searchField again and
// viewSwitcher come out as searchField, viewSwitcher. Default items missing from the list are not
// added; they turn up unticked in the customise dialog.
QStringList MainWindowController::toolbarItemIdentifiers() const
{
    const QVariant stored =
        qv::ApplicationDefaults::standardUserDefaults().objectForKey(kToolbarItemsKey);
    if (!stored.isValid())
        return defaultToolbarItems();
    QStringList items;
    for (const QVariant& value : stored.toList()) {
        const QString id = value.toString();
        // Items of another version, or repeated, are left out.
        if (defaultToolbarItems().contains(id) && !items.contains(id))
            items << id;
    }
    return items;
}

void MainWindowController::layoutToolbarItems()
{
    if (!m_toolbar)
        return;
    // actions() returns a copy of the list, so the removals do not disturb the loop. removeAction
    // detaches without deleting, and m_toolbarItemActions still holds each action for the next
    // layout.
    for (QAction* action : m_toolbar->actions())
        m_toolbar->removeAction(action);
    for (const QString& id : toolbarItemIdentifiers())
        if (QAction* action = m_toolbarItemActions.value(id))
            m_toolbar->addAction(action);
}

// Builds the dialog without showing it. Nothing is stored until OK, and the OK handler writes the
// list without touching the toolbar, which follows through the defaults' changed signal.
QDialog* MainWindowController::makeCustomizeToolbarDialog()
{
    auto* dialog = new QDialog(window());
    dialog->setObjectName(QStringLiteral("customizeToolbarDialog"));
    dialog->setWindowTitle(qv::localized("Customise Toolbar"));
    auto* layout = new QVBoxLayout(dialog);
    auto* hint = new QLabel(qv::localized("Tick the items to show; drag them into the order you want."));
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("toolbarItemsList"));
    list->setDragDropMode(QAbstractItemView::InternalMove);
    // Lists the shown items first in their order, ticked, then the rest in default order,
    // unticked. With searchField and viewSwitcher shown, those two head the list and the other ten
    // follow.
    auto fill = [list](const QStringList& shown) {
        list->clear();
        QStringList order = shown;
        for (const QString& id : defaultToolbarItems())
            if (!order.contains(id))
                order << id;
        for (const QString& id : order) {
            auto* row = new QListWidgetItem(toolbarItemLabel(id), list);
            row->setData(Qt::UserRole, id);
            row->setFlags(row->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsDragEnabled);
            row->setCheckState(shown.contains(id) ? Qt::Checked : Qt::Unchecked);
        }
    };
    fill(toolbarItemIdentifiers());
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel |
                                         QDialogButtonBox::RestoreDefaults);
    layout->addWidget(buttons);
    // Refills the rows and no more: the defaults take effect on OK, and Cancel still leaves the
    // stored list as it was.
    QObject::connect(buttons->button(QDialogButtonBox::RestoreDefaults), &QPushButton::clicked,
                     dialog, [fill] { fill(defaultToolbarItems()); });
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, [dialog, list] {
        QVariantList shown;
        // Rows are read from top to bottom, so a drag sets the toolbar order. Unticked rows are
        // not stored and lose the place they were dragged to.
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked)
                shown << list->item(i)->data(Qt::UserRole);
        QVError error;
        if (!qv::ApplicationDefaults::standardUserDefaults().setObject(shown, kToolbarItemsKey, &error))
            qWarning().noquote() << "The toolbar items could not be kept:" << error.description();
        dialog->accept();
    });
    dialog->resize(320, 420);
    return dialog;
}

void MainWindowController::customizeToolbar()
{
    QDialog* dialog = makeCustomizeToolbarDialog();
    // open() returns at once, so the dialog cannot be freed here; this attribute deletes it on
    // closing. Without it each use would leave one more dialog attached to the window.
    dialog->setAttribute(Qt::WA_DeleteOnClose, true);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
}
