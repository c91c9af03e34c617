/*
 * Builds and drives the sidebar tree of categories, forms, folders and saved searches for one
 * database document. Rows are pulled: SourceListModel asks childrenOf for the children of a row,
 * which reads m_source and the models and turns them into items through the itemFor methods, with
 * values cached by rowValues. View events and notifications can lead to a model reload, after
 * which resetExpandedOutlineItems reopens rows and a selection is made by id. The stored
 * selection, open rows and All Forms or My Forms choice come from the document's defaults.
 * setDatabaseDocument comes first, then loadView, viewDidLoad, viewWillAppear and viewDidAppear,
 * each using what the earlier ones prepared.
 */
#include "mainwindow/sidebar/SourceListViewController.h"


#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "foundation/DispatchQueue.h"
#include "formats/QVRecordSerializer.h"
#include "foundation/Localization.h"
#include "mainwindow/MainWindowController.h"
#include "base/MainWindowImages.h"
#include "base/MainWindowNotifications.h"
#include "mainwindow/sidebar/QVOutlineView.h"
#include "mainwindow/sidebar/SidebarDocumentSource.h"
#include "mainwindow/sidebar/SourceListItemDelegate.h"
#include "mainwindow/sidebar/SourceListModel.h"
#include "model/QVCategory.h"
#include "model/QVForm.h"
#include "model/QVSearch.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/model/ModelFactory.h"

#include <QtCore/QSignalBlocker>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace MWN = QVMainWindowNotifications;

namespace {

// The text decomposed, without its accents and case-folded, so "Café" and "CAFE" compare equal.
QString foldedForMatching(const QString& text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString source(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    // If ICU can't supply the normalizer or fails while normalizing, the text goes on
    // undecomposed. Case is still folded then, but a precomposed "é" keeps its accent.
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(source, status) : source;
    if (U_FAILURE(status))
        decomposed = source;
    icu::UnicodeString stripped;
    // "Café" with a precomposed é decomposes to C, a, f, e and U+0301. The last is a non-spacing
    // mark and is dropped, which leaves "Cafe", and the case folding below makes it "cafe".
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK)
            stripped.append(c);
        // A character outside the basic plane takes two UTF-16 units, so the step is the
        // character's own length. A step of one would read the second half of a pair as a
        // character of its own.
        i += U16_LENGTH(c);
    }
    stripped.foldCase();
    // The length is passed because the ICU buffer need not end in a null. QString copies the
    // characters, so the result outlives the local string.
    return QString(reinterpret_cast<const QChar*>(stripped.getBuffer()), stripped.length());
}

} // namespace

SourceListViewController::SourceListViewController(QObject* parent) : QVBaseViewController(parent)
{}

SourceListViewController::~SourceListViewController()
{
    // The notification center was given this object's plain pointer as the observer, so the
    // registrations are withdrawn before the pointer goes stale.
    qv::NotificationCenter::defaultCenter().removeObserver(this);
}

// Has to run before the view is loaded, because viewDidLoad ends in formsSelectorAction, which
// reloads m_source. The document is held weakly, so the sidebar doesn't keep it alive, and the
// accessors below return null once it is gone.
void SourceListViewController::setDatabaseDocument(const std::shared_ptr<QVDatabaseDocument>& document)
{
    m_document = document;
    QVBaseViewController::setDatabaseDocument(document);
    m_source = SidebarDocumentSource::forDocument(document);
}

MainWindowController* SourceListViewController::windowController() const
{
    auto document = m_document.lock();
    return document ? qobject_cast<MainWindowController*>(document->mainWindowController()) : nullptr;
}

std::shared_ptr<QVUserDefaults> SourceListViewController::defaults() const
{
    auto document = m_document.lock();
    return document ? document->documentDefaults() : nullptr;
}

std::shared_ptr<docstore::Database> SourceListViewController::database() const
{
    auto document = m_document.lock();
    return document ? document->currentDatabase() : nullptr;
}

// --- The view ---

QWidget* SourceListViewController::loadView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("SourceListView"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 6, 0, 0);
    layout->setSpacing(4);

    // The widgets are made without a parent. Adding them to layouts that end up installed on the
    // view gives them one, and from then on the view owns them.
    m_searchField = new QLineEdit;
    m_searchField->setPlaceholderText(qv::localized("Find a Form"));
    m_searchField->setClearButtonEnabled(true);
    m_formsSelector = new QComboBox;
    // The item data and the index agree: 0 is All Forms and 1 is My Forms. formsSelectorAction
    // reads the data while viewAllForms and viewMyForms set the index, so reordering the items
    // needs a change in both places.
    m_formsSelector->addItem(qv::localized("All Forms"), 0);
    m_formsSelector->addItem(qv::localized("My Forms"), 1);
    auto* top = new QVBoxLayout;
    top->setContentsMargins(8, 0, 8, 0);
    top->addWidget(m_searchField);
    top->addWidget(m_formsSelector);
    layout->addLayout(top);

    m_outline = new QVOutlineView;
    m_model = new SourceListModel(this);
    // The provider is in place before the outline gets the model, so the first question the view
    // asks about rows can already be answered by childrenOf.
    m_model->setProvider([this](const SourceListItem* parent) { return childrenOf(parent); });
    m_outline->setModel(m_model);
    auto* delegate = new SourceListItemDelegate(m_outline);
    delegate->isDarkTheme = [this] { return m_outline->isDarkTheme(); };
    m_outline->setItemDelegate(delegate);
    layout->addWidget(m_outline, 1);

    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(6, 2, 6, 4);
    auto makeButton = [](const QString& text, const QString& tip) {
        auto* button = new QToolButton;
        button->setText(text);
        button->setToolTip(tip);
        button->setAutoRaise(true);
        return button;
    };
    m_addButton = makeButton(QStringLiteral("+"), qv::localized("New Form"));
    m_editButton = makeButton(qv::localized("Edit"), qv::localized("Edit Selected Form"));
    m_deleteButton = makeButton(QStringLiteral("−"), qv::localized("Delete Selected Form"));
    m_collapseButton = makeButton(QString(), qv::localized("Hide the forms list"));
    m_collapseButton->setIcon(MainWindowImages::icon(QStringLiteral("collapseLeftView"),
                                                     view->palette().color(QPalette::ButtonText)));
    m_formsCount = new QLabel;
    m_formsCount->setForegroundRole(QPalette::PlaceholderText);
    bottom->addWidget(m_addButton);
    bottom->addWidget(m_deleteButton);
    bottom->addWidget(m_editButton);
    bottom->addStretch(1);
    bottom->addWidget(m_formsCount);
    bottom->addStretch(1);
    bottom->addWidget(m_collapseButton);
    layout->addLayout(bottom);
    setResponderForWidget(view, this);
    return view;
}

// Connects the view built by loadView to this controller, then restores the list mode and fills
// the list. The handlers are set before the first load at the end.
void SourceListViewController::viewDidLoad()
{
    m_outline->setDocumentDefaults(defaults());
    m_selectedOutlineRow = -1;
    registerObservers();

    m_model->canDrop = [this](const QMimeData* data, Qt::DropAction, const QModelIndex& parent, int row) {
        return canDrop(data, parent, row);
    };
    m_model->drop = [this](const QMimeData* data, Qt::DropAction, const QModelIndex& parent, int row) {
        return acceptDrop(data, parent, row);
    };
    // A form dragged out carries its template, so another document can copy it in.
    m_model->formTemplateData = [](const SourceListItem& item) {
        // An item that holds no form, and the Favorites and Alerts rows, give empty data: those
        // two are built by the sidebar and have no template to copy.
        const auto form = std::dynamic_pointer_cast<QVForm>(item.object);
        if (!form || item.isPseudo())
            return QByteArray();
        return QVRecordSerializer::formToData(form);
    };
    m_model->rename = [this](const SourceListItem& item, const QString& name) {
        return itemNameChanged(item, name);
    };
    connect(m_outline, &QVOutlineView::itemExpandedByUser, this,
            &SourceListViewController::outlineViewItemDidExpand);
    connect(m_outline, &QVOutlineView::itemCollapsedByUser, this,
            &SourceListViewController::outlineViewItemDidCollapse);
    // This selection model is the one the outline made when loadView set its model. Setting
    // another model on the outline would replace it and leave this connection on the old one.
    connect(m_outline->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { outlineViewSelectionDidChange(); });
    m_outline->doubleClicked = [this](const QModelIndex&) { outlineDoubleClickAction(); };
    m_outline->dragStateChanged = [this](const QStringList& ids) { setDraggedItems(ids); };
    m_outline->rowMenu = [this](const QModelIndex&) { return makeRowMenu(); };
    connect(m_searchField, &QLineEdit::textEdited, this, [this] { filterOutlineViewItems(); });
    // The activated signal comes from the user's choice and not from setCurrentIndex, so code that
    // sets the index has to call formsSelectorAction itself, as viewAllForms and viewMyForms do.
    connect(m_formsSelector, &QComboBox::activated, this, [this] { formsSelectorAction(); });
    connect(m_addButton, &QToolButton::clicked, this, [this] { addFormAction(); });
    connect(m_editButton, &QToolButton::clicked, this, [this] { editForm(); });
    connect(m_deleteButton, &QToolButton::clicked, this, [this] { deleteFormAction(); });
    connect(m_collapseButton, &QToolButton::clicked, this, [this] { collapseView(); });

    auto settings = defaults();
    // All forms are listed when there are no defaults or the choice was never stored; only a
    // stored false starts with My Forms. The validity test is needed because boolForKey alone
    // gives no way to tell an unset value from a stored one.
    m_displayAllForms = !settings || !settings->objectForKey(kDisplayAllForms).isValid()
                        || settings->boolForKey(kDisplayAllForms);
    // The selector is set before formsSelectorAction runs, since that method takes the mode back
    // from the selector and stores it. In the other order a stored My Forms choice would be
    // overwritten with All Forms.
    m_formsSelector->setCurrentIndex(m_displayAllForms ? 0 : 1);
    // The buttons are disabled before formsSelectorAction, which may select the stored row, so
    // that the starting state can't undo what that selection sets.
    m_editButton->setEnabled(false);
    m_deleteButton->setEnabled(false);
    resetExpandedOutlineItems();
    formsSelectorAction();
    updateFormsCount();
}

// Runs once, from viewDidLoad. The document, window controller and database used as senders are
// looked up here and not again, so they need to be in place when the view loads. Naming them keeps
// this sidebar from reacting to the notifications of another document's window.
void SourceListViewController::registerObservers()
{
    auto& center = qv::NotificationCenter::defaultCenter();
    auto document = m_document.lock();
    const qv::NotificationObject doc(document.get());
    const qv::NotificationObject window(windowController());
    // Registers a handler behind a guarded pointer, so a notification that arrives after the
    // controller is destroyed does nothing. The lambda itself captures locals by reference and may
    // only be called within this method, while the handler is copied into the registration.
    auto on = [&](const QString& name, qv::NotificationObject object,
                  std::function<void(const qv::Notification&)> handler) {
        QPointer<SourceListViewController> self(this);
        center.addObserver(this, name, object, [self, handler](const qv::Notification& note) {
            if (self)
                handler(note);
        });
    };
    on(MWN::themeChanged, doc, [this](const auto&) { updateFromThemeChange(); });
    on(MWN::reloadFormsOutlineView, window, [this](const auto&) { reloadOutlineView(); });
    on(MWN::customizedForm, doc, [this](const qv::Notification& note) { formCustomized(note.userInfo); });
    on(MWN::favouriteUpdated, window, [this](const auto&) { refreshFavourites(); });
    on(MWN::alertsUpdated, window, [this](const auto&) { refreshAlerts(); });
    on(MWN::duplicateForm, window, [this](const auto&) { duplicateForm(); });
    on(MWN::exportForm, window, [this](const auto&) { exportForm(); });
    on(MWN::viewAllForms, window, [this](const auto&) { viewAllForms(); });
    on(MWN::viewMyForms, window, [this](const auto&) { viewMyForms(); });
    on(MWN::savedSearch, window, [this](const qv::Notification& note) { handleSearchSaved(note); });
    on(MWN::outlineSelectionIsAboutToChange, qv::NotificationObject(static_cast<QObject*>(m_outline)),
       [this](const auto&) { outlineViewSelectionIsAboutToChange(); });
    on(MWN::categoryUpdated, window, [this](const qv::Notification& note) { handleCategoryUpdated(note); });
    on(MWN::viewRecord, doc, [this](const qv::Notification& note) { handleViewRecord(note); });
    // Scripts name the record through the document's main database connection.
    on(MWN::selectRecord,
       qv::NotificationObject(static_cast<const void*>(document ? document->currentDatabase().get()
                                                                : nullptr)),
       [this](const qv::Notification& note) { handleViewRecord(note); });
    on(MWN::showAlertForm, window,
       [this](const qv::Notification& note) { viewRecordFromNotification(note.userInfo); });
    // This is registered without a document or window. A selected search wins over its form here,
    // as in the other places that restore a selection.
    on(MWN::systemColorsDidChange, {}, [this](const auto&) {
        selectObjectInOutlineViewWithId(!m_selectedSearchId.isEmpty() ? m_selectedSearchId
                                                                       : m_selectedFormId);
    });
}

namespace {

// One hook is shared by all the sidebars in the process. Being a local static, it is created on
// first use, so it can be set before any controller exists and does not depend on the start-up
// order of other globals.
SourceListViewController::PendingAlertHook& pendingAlertHook()
{
    static SourceListViewController::PendingAlertHook hook;
    return hook;
}

} // namespace

void SourceListViewController::setPendingAlertHook(PendingAlertHook hook)
{
    pendingAlertHook() = std::move(hook);
}

// Reads the stored selection into the members that viewDidAppear then acts on. In the first run
// for these defaults it also opens the whole tree, and the stored marker keeps that from happening
// again, so rows the user closes later stay closed.
void SourceListViewController::viewWillAppear()
{
    auto settings = defaults();
    if (!settings)
        return;
    m_selectedFormId = settings->objectForKey(kSelectedFormId).toString();
    m_selectedSearchId = settings->objectForKey(kSelectedSearchId).toString();
    if (!settings->objectForKey(kFirstRun).isValid()) {
        settings->setObject(QStringLiteral("first"), kFirstRun);
        // Every row opens and is remembered as open, in one write of the settings rather than
        // one per row.
        QVariantList expanded;
        {
            // The outline's signals are held back so that expandAll isn't taken for a series of
            // expansions to be handled one by one. The loop below collects the result in their
            // place.
            const QSignalBlocker block(m_outline);
            m_outline->expandAll();
        }
        // Walks the open rows depth first and adds a parent before its children: an open category
        // C with an open form F gives C, then F. resetExpandedOutlineItems depends on that order,
        // because it opens a row only when its parents are already open.
        std::function<void(const QModelIndex&)> collect = [&](const QModelIndex& parent) {
            for (int row = 0; row < m_model->rowCount(parent); ++row) {
                const QModelIndex index = m_model->index(row, 0, parent);
                // Only rows that open are remembered: a saved search has nothing to show.
                if (!m_model->hasChildren(index) || !m_outline->isExpanded(index))
                    continue;
                if (const SourceListItem* item = m_model->itemForIndex(index)) {
                    const QString string = SourceListModel::persistentString(*item);
                    if (!string.isEmpty() && !expanded.contains(string))
                        expanded.append(string);
                }
                collect(index);
            }
        };
        collect({});
        // Entries stored earlier keep their place and new ones go to the end without duplicates,
        // so a list of A and B joined with B and C becomes A, B, C.
        QVariantList list = settings->arrayForKey(kExpandedItems);
        for (const QVariant& string : expanded)
            if (!list.contains(string))
                list.append(string);
        settings->setArray(list, kExpandedItems);
    }
    switchTheme();
}

void SourceListViewController::viewDidAppear()
{
    // An alert clicked while no window showed waits for this one.
    if (const auto& hook = pendingAlertHook())
        if (const QVariantMap content = hook(); !content.isEmpty()) {
            viewRecordFromNotification(content);
            return;
        }
    // Nothing to select, and all forms already listed as the view just loaded them: selecting
    // would only read every category's forms again.
    if (m_selectedSearchId.isEmpty() && m_selectedFormId.isEmpty() && m_displayAllForms &&
        m_formsSelector->currentIndex() == 0)
        return;
    selectObjectInOutlineViewWithId(!m_selectedSearchId.isEmpty() ? m_selectedSearchId
                                                                   : m_selectedFormId);
}

// --- Rows ---

SourceListViewController::RowValues
SourceListViewController::rowValues(const std::shared_ptr<QVBaseModel>& object, SourceListItem::Kind kind) const
{
    const QVBaseModel* key = object.get();
    // Puts back what a rolled-back save had changed, which announces the change (and so drops
    // a stale entry) before the entry is looked at.
    object->isNew();
    if (const auto known = m_rowValues.constFind(key); known != m_rowValues.cend())
        return known.value();
    RowValues values;
    switch (kind) {
    case SourceListItem::Kind::Category:
        if (const auto* category = dynamic_cast<const QVCategory*>(key))
            values.name = category->name();
        break;
    case SourceListItem::Kind::Form: {
        const auto* form = dynamic_cast<const QVForm*>(key);
        if (!form)
            break;
        values.name = form->name();
        values.recordCount = form->recordCount();
        values.icon = form->icon();
        values.hideWhenLinked = form->hideWhenLinked();
        break;
    }
    case SourceListItem::Kind::Search:
    // Searches and folders share a branch because both are QVSearch objects. itemForSearch always
    // asks with the kind Search and learns from isFolder which of the two it has.
    case SourceListItem::Kind::Folder: {
        const auto* search = dynamic_cast<const QVSearch*>(key);
        if (!search)
            break;
        values.name = search->name();
        values.isFolder = search->isFolder();
        break;
    }
    }
    // The watch is set up once per object and outlives the cached entry. A change removes only the
    // entry, so without this set each later read would add another pair of connections.
    if (!m_rowValuesWatched.contains(key)) {
        m_rowValuesWatched.insert(key);
        auto* self = const_cast<SourceListViewController*>(this);
        connect(object.get(), &docstore::Model::propertyChanged, self, [self, key] { self->m_rowValues.remove(key); });
        // The cache is keyed by address, so both records must go with the object. Otherwise a new
        // model placed at the same address would inherit the old values and would never be
        // watched.
        connect(object.get(), &QObject::destroyed, self, [self, key] {
            self->m_rowValues.remove(key);
            self->m_rowValuesWatched.remove(key);
        });
    }
    return m_rowValues.insert(key, std::move(values)).value();
}

SourceListItem SourceListViewController::itemForCategory(const std::shared_ptr<QVCategory>& category) const
{
    SourceListItem item;
    item.kind = SourceListItem::Kind::Category;
    item.id = category->documentID();
    item.name = rowValues(category, item.kind).name;
    item.object = category;
    return item;
}

SourceListItem SourceListViewController::itemForForm(const std::shared_ptr<QVForm>& form,
                                                    const std::shared_ptr<QVCategory>& listedUnder) const
{
    // A missing category is passed on as a flag and not as an empty name, so that a category whose
    // name is empty still counts as the one the form is listed under.
    return itemForForm(form, listedUnder ? listedUnder->name() : QString(), bool(listedUnder));
}

SourceListItem SourceListViewController::itemForForm(const std::shared_ptr<QVForm>& form,
                                                    const QString& listedUnderName, bool listed) const
{
    SourceListItem item;
    item.kind = SourceListItem::Kind::Form;
    item.id = form->documentID();
    item.formId = item.id;
    const RowValues values = rowValues(form, item.kind);
    item.name = values.name;
    item.recordCount = values.recordCount;
    // The two pseudo forms take their counts from m_source and not from the form itself. The
    // pending test comes last, so it overrides these counts too.
    if (item.id == SourceListItem::kFavouritesID && m_source)
        item.recordCount = m_source->favouritesCount();
    else if (item.id == SourceListItem::kAlertsID && m_source)
        item.recordCount = m_source->alertsCount();
    // A form not yet counted (its records' index is being built) shows no count rather than
    // a count of none, and stays listed.
    if (m_source && m_source->countsPending())
        item.recordCount = SourceListItem::kCountPending;
    item.icon = values.icon;
    item.hideWhenLinked = values.hideWhenLinked;
    // The badge follows the form's count as records are added and deleted in the list; the
    // name and icon follow the form inspector as it changes them.
    if (!item.isPseudo() && !m_countWatchedForms.contains(item.id)) {
        m_countWatchedForms.insert(item.id);
        // What changed of the form since the rows were read tells whether its next save
        // could change a row.
        connect(form.get(), &QVForm::propertyChanged, this,
                [this, id = item.id](const QString& key) { m_formKeysChangedSinceRead[id].insert(key); });
        // The form is captured weakly because the connection belongs to the form itself: a shared
        // pointer held there would keep the form alive for as long as the connection lasts.
        std::weak_ptr<QVForm> weak = form;
        const QString id = item.id;
        QPointer<SourceListModel> model(m_model);
        connect(form.get(), &QVForm::propertyChanged, this, [weak, id, model](const QString& key) {
            auto watched = weak.lock();
            if (!watched || !model)
                return;
            if (key == QLatin1String("recordCount"))
                model->setRecordCount(id, watched->recordCount());
            else if (key == QLatin1String("name"))
                model->setName(id, watched->name());
            else if (key == QLatin1String("icon"))
                model->setIcon(id, watched->icon());
        });
    }
    // The category it is listed under names it (a form shown under Uncategorized while its
    // own category is not loaded says so).
    if (listed)
        item.categoryName = listedUnderName;
    else if (auto category = form->formCategory())
        item.categoryName = category->name();
    else if (item.isPseudo())
        item.categoryName = qv::localized("Favorites & Alerts");
    else
        item.categoryName = qv::localized("Uncategorized");
    item.object = form;
    return item;
}

SourceListItem SourceListViewController::itemForSearch(const std::shared_ptr<QVSearch>& search,
                                                      const SourceListItem& listedUnder) const
{
    SourceListItem item;
    const RowValues values = rowValues(search, SourceListItem::Kind::Search);
    item.kind = values.isFolder ? SourceListItem::Kind::Folder : SourceListItem::Kind::Search;
    item.id = search->documentID();
    // Take form F with folder D, which holds search S. D gets formId F and no parentSearchId, and
    // S gets formId F through D's item and parentSearchId D. The form id is handed down this way
    // through any depth of folders.
    item.name = values.name;
    // The row it is listed under says which form and folder hold it: a form's list holds its
    // top-level searches, a folder's list its children.
    item.formId = listedUnder.formId;
    if (listedUnder.kind == SourceListItem::Kind::Folder)
        item.parentSearchId = listedUnder.id;
    item.object = search;
    return item;
}

// Creates the category and the two forms of the Favorites and Alerts group under fixed ids. It may
// be called any number of times: once the category exists it returns at once, and without a
// document or factory it leaves things as they are so that a later call can try again.
void SourceListViewController::makePseudoObjects()
{
    auto document = m_document.lock();
    auto factory = document ? document->modelFactory() : nullptr;
    if (!factory || m_favouritesAndAlertsCategory)
        return;
    m_favouritesAndAlertsCategory =
        factory->modelForDocumentIDCreatingIfAbsent<QVCategory>(SourceListItem::kPseudoCategoryID);
    m_favouritesForm = factory->modelForDocumentIDCreatingIfAbsent<QVForm>(SourceListItem::kFavouritesID);
    m_alertsForm = factory->modelForDocumentIDCreatingIfAbsent<QVForm>(SourceListItem::kAlertsID);
    if (m_favouritesAndAlertsCategory) {
        m_favouritesAndAlertsCategory->setName(qv::localized("Favorites & Alerts"));
        m_favouritesAndAlertsCategory->setSortOrder(-1);
    }
    if (m_favouritesForm)
        m_favouritesForm->setName(qv::localized("Favorites"));
    if (m_alertsForm)
        m_alertsForm->setName(qv::localized("Alerts"));
    // The new forms have no icons until the theme is applied.
    switchTheme();
}

SourceListItem SourceListViewController::pseudoCategoryItem()
{
    makePseudoObjects();
    SourceListItem item;
    item.kind = SourceListItem::Kind::Category;
    item.id = SourceListItem::kPseudoCategoryID;
    item.name = qv::localized("Favorites & Alerts");
    item.object = m_favouritesAndAlertsCategory;
    return item;
}

// Answers the model's question for one level of the tree: no parent means the categories, a
// category gives its forms, and a form or folder gives its searches. A search ends the branch.
// Without a source, or when an item's object isn't of the expected type, the level is empty.
SourceListItems SourceListViewController::childrenOf(const SourceListItem* parent)
{
    SourceListItems items;
    if (!m_source)
        return items;
    if (!parent) {
        if (m_displayAllForms) {
            for (const auto& category : m_source->categories())
                items.append(itemForCategory(category));
            return SourceListModel::allFormsRoot(items);
        }
        // The sidebar's own copy gets the pseudo category; the document's list stays as it is.
        for (const auto& category : m_source->categoriesWithEntries())
            items.append(itemForCategory(category));
        // pseudoCategoryItem creates the pseudo objects if needed, so the group can be listed
        // before anything else has asked for them.
        return SourceListModel::myFormsRoot(items, pseudoCategoryItem());
    }
    switch (parent->kind) {
    case SourceListItem::Kind::Category: {
        if (parent->id == SourceListItem::kPseudoCategoryID) {
            makePseudoObjects();
            for (const auto& form : {m_favouritesForm, m_alertsForm})
                if (form)
                    items.append(itemForForm(form));
            return items;
        }
        auto category = std::dynamic_pointer_cast<QVCategory>(parent->object);
        if (!category)
            return items;
        // All Forms lists each form of the category, while My Forms takes the list of forms with
        // entries. The mode is passed on to categoryChildren as well, so the two have to agree.
        const auto& forms = m_displayAllForms ? category->forms() : category->formsWithEntries();
        items.reserve(forms.size());
        // The row's name is the category's, read once for all its forms.
        for (const auto& form : forms)
            items.append(itemForForm(form, parent->name, true));
        return SourceListModel::categoryChildren(std::move(items), m_displayAllForms);
    }
    case SourceListItem::Kind::Form: {
        auto form = std::dynamic_pointer_cast<QVForm>(parent->object);
        if (!form || parent->isPseudo())
            return items;
        const auto searches = form->formSearches();
        items.reserve(searches.size());
        for (const auto& search : searches)
            items.append(itemForSearch(search, *parent));
        return items;
    }
    case SourceListItem::Kind::Folder: {
        auto folder = std::dynamic_pointer_cast<QVSearch>(parent->object);
        if (!folder)
            return items;
        const auto searches = folder->formSearches();
        items.reserve(searches.size());
        for (const auto& search : searches)
            items.append(itemForSearch(search, *parent));
        return items;
    }
    case SourceListItem::Kind::Search:
        return items;
    }
    return items;
}

void SourceListViewController::reloadOutlineView()
{
    // The selected form is read before the rows are rebuilt and selected again only after the
    // stored rows are reopened. The source isn't reloaded here: the rows are asked for again from
    // what it already holds.
    auto form = m_selection ? m_selection->selectedForm() : nullptr;
    m_model->reload();
    resetExpandedOutlineItems();
    if (form)
        selectObjectInOutlineView(form);
}

// Gives null for a row that isn't visible as well as for an unknown id. formForId and searchForId
// below make no such test and look the id up in the model alone.
const SourceListItem* SourceListViewController::outlineItemForRepresentedObjectId(const QString& id) const
{
    const QModelIndex index = m_model->indexForId(id);
    return index.isValid() && isRowVisible(index) ? m_model->itemForIndex(index) : nullptr;
}

std::shared_ptr<QVForm> SourceListViewController::formForId(const QString& id) const
{
    const SourceListItem* item = m_model->itemForId(id);
    return item ? std::dynamic_pointer_cast<QVForm>(item->object) : nullptr;
}

std::shared_ptr<QVSearch> SourceListViewController::searchForId(const QString& id) const
{
    const SourceListItem* item = m_model->itemForId(id);
    return item ? std::dynamic_pointer_cast<QVSearch>(item->object) : nullptr;
}

// Looks only at the second level, the forms directly under the categories, and returns the first
// match. An id that belongs to a category or a search is therefore not found.
std::shared_ptr<QVForm> SourceListViewController::formWithPrimaryKey(const QString& id) const
{
    // The listed forms of the current view, not only those with records.
    const QModelIndex root;
    for (int c = 0; c < m_model->rowCount(root); ++c) {
        const QModelIndex category = m_model->index(c, 0, root);
        for (int f = 0; f < m_model->rowCount(category); ++f) {
            const SourceListItem* item = m_model->itemForIndex(m_model->index(f, 0, category));
            if (item && item->id == id)
                return std::dynamic_pointer_cast<QVForm>(item->object);
        }
    }
    return nullptr;
}

std::shared_ptr<QVSearch> SourceListViewController::formSearchWithPrimaryKey(const QString& id) const
{
    const QModelIndex index = m_model->indexForId(id);
    const SourceListItem* item = m_model->itemForIndex(index);
    const SourceListItem* parent = m_model->itemForIndex(index.parent());
    // The parent has to be a form, so a search kept in a folder gives null here although
    // searchForId can return it.
    if (!item || !item->isSearch() || !parent || parent->kind != SourceListItem::Kind::Form)
        return nullptr;
    return std::dynamic_pointer_cast<QVSearch>(item->object);
}

// Opens the rows stored as open, in stored order. With C holding F and both closed, the list C, F
// opens both. With F, C the row F is passed over because C is still closed, then C opens and F
// stays closed.
void SourceListViewController::resetExpandedOutlineItems()
{
    auto settings = defaults();
    if (!settings || !m_outline)
        return;
    const QVariantList stored = settings->arrayForKey(kExpandedItems);
    if (stored.isEmpty())
        return;
    // The view is asked about each row once: every question to it makes a persistent index.
    QHash<const void*, bool> expanded;
    expanded.reserve(stored.size() * 2);
    const auto isExpanded = [&](const QModelIndex& index) {
        const auto known = expanded.constFind(index.internalPointer());
        if (known != expanded.cend())
            return known.value();
        const bool open = m_outline->isExpanded(index);
        expanded.insert(index.internalPointer(), open);
        return open;
    };
    // Reopening stored rows is no new act of the user, so the outline's signals are held back
    // while it happens.
    const QSignalBlocker block(m_outline);
    for (const QVariant& value : stored) {
        const QString id = SourceListModel::idFromPersistentString(value.toString());
        if (id.isEmpty())
            continue;
        const QModelIndex index = m_model->indexForId(id);
        if (!index.isValid() || !m_model->hasChildren(index))
            continue;
        // Only a visible item is expanded: a child stored before its parent stays closed.
        bool visible = true;
        for (QModelIndex p = index.parent(); visible && p.isValid(); p = p.parent())
            visible = isExpanded(p);
        if (!visible || isExpanded(index))
            continue;
        // The row may have been noted as closed when it or one of its children was tested, so the
        // note is replaced after opening. Otherwise the children stored after it would be passed
        // over.
        m_outline->expand(index);
        // A row that cannot open has no children to show either way.
        expanded.insert(index.internalPointer(), true);
    }
}

// Applies the mode shown in the selector: stores it, rebuilds the list and restores the open rows
// and the selection. It runs for the user's choice, for the two view commands and for the first
// load.
void SourceListViewController::formsSelectorAction()
{
    m_displayAllForms = m_formsSelector->currentData().toInt() == 0;
    if (auto settings = defaults())
        settings->setBool(m_displayAllForms, kDisplayAllForms);
    // The source is reloaded before the model, because the model's reload asks childrenOf for
    // rows, which reads the source. The rows are then opened before the stored selection is looked
    // for among them.
    m_source->reload();
    m_model->reload();
    resetExpandedOutlineItems();
    auto settings = defaults();
    if (settings) {
        const QString search = settings->objectForKey(kSelectedSearchId).toString();
        const QString form = settings->objectForKey(kSelectedFormId).toString();
        // The search is preferred when both ids are stored, as it is the more exact place: the
        // form alone would select the row above it.
        if (!search.isEmpty() || !form.isEmpty())
            selectObjectInOutlineViewWithId(!search.isEmpty() ? search : form);
    }
    updateFormsCount();
}

void SourceListViewController::viewAllForms()
{
    m_formsSelector->setCurrentIndex(0);
    formsSelectorAction();
}

void SourceListViewController::viewMyForms()
{
    m_formsSelector->setCurrentIndex(1);
    formsSelectorAction();
}

// With forms of 0, 2 and 5 records, All Forms shows "3 forms" and My Forms "2 forms". While counts
// are pending My Forms also counts all three, since a zero may only mean that the form hasn't been
// counted yet.
void SourceListViewController::updateFormsCount()
{
    qint64 count = 0;
    if (m_source)
        for (const auto& form : m_source->forms())
            if (m_displayAllForms || form->recordCount() > 0 || m_source->countsPending())
                ++count;
    if (count == 1)
        m_formsCountString = qv::localized("1 form");
    else if (count == 0)
        m_formsCountString = qv::localized("no forms");
    else
        m_formsCountString = qv::localized("%1 forms").arg(count);
    if (m_formsCount)
        m_formsCount->setText(m_formsCountString);
}

// Sets the outline's background and the icons of the two pseudo forms to suit the theme. It does
// without whatever isn't there yet, so makePseudoObjects can call it for the icons at any time.
void SourceListViewController::switchTheme()
{
    const bool dark = m_outline && m_outline->isDarkTheme();
    if (m_outline) {
        QPalette palette = m_outline->palette();
        if (dark)
            palette.setColor(QPalette::Base, QColor::fromRgbF(0.216f, 0.263f, 0.322f));
        else
            palette = view()->palette();
        m_outline->setPalette(palette);
    }
    if (m_favouritesForm)
        m_favouritesForm->setIcon(MainWindowImages::pngData(
            dark ? QStringLiteral("favouritesDark") : QStringLiteral("favouritesLight")));
    if (m_alertsForm)
        m_alertsForm->setIcon(MainWindowImages::pngData(
            dark ? QStringLiteral("alertsTemplate") : QStringLiteral("alertsLightTemplate")));
}

void SourceListViewController::updateFromThemeChange()
{
    // The icons are replaced before the reload so that the rebuilt rows read the new ones.
    switchTheme();
    reloadOutlineView();
}

// Finds the first form in the source's order whose name contains the text and selects it; no rows
// are hidden. Typing "cafe" finds "Café orders", because the name folds to "cafe orders".
void SourceListViewController::filterOutlineViewItems()
{
    const QString text = m_searchField->text();
    // Blank text would match every name, so it is ignored. Text equal to the last search is
    // ignored too, which avoids doing the same search twice before the queued step below has run.
    if (text.trimmed().isEmpty() || text == m_lastFindText)
        return;
    m_lastFindText = text;
    // Case- and accent-blind containment, as a person reading the names would match them.
    const QString pattern = foldedForMatching(text);
    QString matchId;
    if (m_source)
        for (const auto& form : m_source->forms()) {
            // Each name is folded once and again only when it changes.
            const QString name = form->name();
            // The original name is stored beside its folded form. Comparing the two originals is
            // cheap and shows whether the form was renamed since, in which case the entry is
            // replaced.
            auto folded = m_foldedFormNames.find(form->documentID());
            if (folded == m_foldedFormNames.end() || folded->first != name)
                folded = m_foldedFormNames.insert(form->documentID(), {name, foldedForMatching(name)});
            if (folded->second.contains(pattern)) {
                matchId = form->documentID();
                break;
            }
        }
    QPointer<SourceListViewController> self(this);
    // The selection is made after the edit signal has returned, because the step also clears the
    // field being typed in. Only the id is carried over, and the row is looked up again when the
    // step runs, since the list may have changed by then.
    qv::DispatchQueue::main().async([self, matchId] {
        if (!self)
            return;
        if (!matchId.isEmpty()) {
            const QModelIndex index = self->m_model->indexForId(matchId);
            // The match may sit in a closed category, so its parents are opened before it is
            // selected.
            if (index.isValid())
                self->expandParentsOf(index);
        }
        self->selectObjectInOutlineViewWithId(matchId);
        self->m_searchField->clear();
        // Forgetting the last text lets the same word be searched again.
        self->m_lastFindText.clear();
    });
}

void SourceListViewController::handleViewRecord(const qv::Notification& note)
{
    const QString record = note.userInfo.value(QStringLiteral("recordID")).toString();
    const QString form = note.userInfo.value(QStringLiteral("formID")).toString();
    // The ids are tested first, so a notification without a record or a form never reaches
    // viewRecordWithID and is answered with false.
    const bool shown = !record.isEmpty() && !form.isEmpty() && viewRecordWithID(record, form);
    // The sender learns whether a record was shown (a script's form.selectRecord answers it).
    if (const auto reply = note.userInfo.value(QStringLiteral("reply")).value<std::shared_ptr<bool>>())
        *reply = shown;
}

// Serves both an alert announced while the window is open and one handed over by the pending hook
// in viewDidAppear. Its keys differ from those read by handleViewRecord, so the two kinds of
// content can't be exchanged. Content without both ids is ignored.
void SourceListViewController::viewRecordFromNotification(const QVariantMap& content)
{
    // An activated alert names its record and that record's form; the record is shown among
    // the alerts, where the user sees what else is due.
    const QString record = content.value(QStringLiteral("QVFormEntryId")).toString();
    const QString form = content.value(QStringLiteral("QVFormId")).toString();
    if (!record.isEmpty() && !form.isEmpty())
        viewRecordWithID(record, form, SourceListItem::kAlertsID);
}
