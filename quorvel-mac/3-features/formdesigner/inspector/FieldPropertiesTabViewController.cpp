/*
 * Runs the field inspector: a filterable list of fields above, and below it the properties of the
 * field chosen there. The same class serves a form's fields and, nested in a popover, the fields
 * of a table. loadView builds the widgets; viewDidLoad then fills the type pop-up, connects the
 * handlers, makes the type panes and loads the fields, so document and selection should be set
 * before the view is asked for. Edits are written to the model field, saved, and announced with
 * QVFieldUpdatedNotification. m_showingField keeps values set by code from being taken for edits,
 * and alerts go through confirm(), which counts those still open.
 */
#include "formdesigner/inspector/FieldPropertiesTabViewController.h"
#include "formdesigner/lists/PickListsViewController.h"

#include "base/AlertPresenter.h"
#include "base/ProgressPanelWindowController.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "formdesigner/inspector/FieldListModel.h"
#include "formdesigner/inspector/TableFieldSelectorViewController.h"
#include "formdesigner/inspector/panes/FieldPropertiesPane.h"
#include "formdesigner/inspector/panes/FieldTypePanes.h"
#include "model/FieldType.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVModelNotifications.h"
#include "model/QVPickList.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/QVConstants.h"
#include "utilities/Utilities.h"
#include "widgets/CWColorWell.h"
#include "widgets/QVDraggingTableView.h"
#include "widgets/QVPopover.h"
#include "widgets/QVSplitView.h"
#include "widgets/QVStarRating.h"
#include "widgets/QVTokenField.h"

#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"
#include "foundation/QVError.h"

#include <QtCore/QHash>
#include <QtGui/QPainter>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

using qv::localized;

namespace {

// Two overlapping pages: the duplicate button's picture, in the button's text colour.
QIcon duplicateIcon(const QColor& ink)
{
    // Drawn once per colour: every inspector shows it.
    static QHash<QRgb, QIcon> drawn;
    // The colour is the key, so a change of the palette gives a new drawing instead of the old
    // ink.
    if (const auto found = drawn.constFind(ink.rgba()); found != drawn.cend())
        return *found;
    // 32 pixels at a ratio of 2 make a picture of 16 by 16 points. The coordinates below are in
    // points: the front page runs from 5.5 to 13.5 and stays inside.
    QPixmap pixmap(32, 32);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ink, 1.2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(2.5, 2.5, 8, 8), 1.5, 1.5);
    // Only the front page is filled, which hides the corner of the outlined page behind it.
    painter.setBrush(ink);
    painter.drawRoundedRect(QRectF(5.5, 5.5, 8, 8), 1.5, 1.5);
    // Painting must end before the pixmap is copied into the icon, as a pixmap should not be
    // shared while a painter is still active on it.
    painter.end();
    return drawn[ink.rgba()] = QIcon(pixmap);
}

// A type's picture at 16 points for the type pop-up, scaled once per type.
QIcon fieldTypeMenuIcon(const FieldType& type)
{
    static QHash<QString, QIcon> scaled;
    if (const auto found = scaled.constFind(type.type()); found != scaled.cend())
        return *found;
    QIcon icon;
    // A type without a picture keeps an empty icon, and that is stored as well, so it is not
    // looked at again.
    if (!type.icon().isNull())
        icon = QIcon(QPixmap::fromImage(type.icon().scaled(16, 16, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    return scaled[type.type()] = icon;
}

} // namespace

FieldPropertiesTabViewController::FieldPropertiesTabViewController(QObject* parent)
    : QVBaseViewController(parent), m_fieldsArrayController(new FieldListModel(this))
{
    // A name edited in the list is already on the field when this arrives. renameField is called
    // with the field's own name, to trim it, save it and tell the others.
    connect(m_fieldsArrayController, &FieldListModel::fieldRenamed, this,
            [this](const std::shared_ptr<QVField>& field) { renameField(field, field->name()); });
}

FieldPropertiesTabViewController::~FieldPropertiesTabViewController()
{
    // viewDidLoad gave the table view a pointer to this object as its drag delegate. If the view
    // outlives the inspector, that pointer must not stay behind.
    if (m_fieldsTableView) {
        m_fieldsTableView->setDragDelegate(nullptr);
        m_fieldsTableView->viewport()->removeEventFilter(this);
    }
}

const FieldPropertiesTabViewController::FieldList& FieldPropertiesTabViewController::fields() const
{
    return m_fieldsArrayController->fields();
}

std::shared_ptr<QVForm> FieldPropertiesTabViewController::selectedForm() const
{
    // Null without a selection or without a selected form; callers have to check.
    return m_selection ? m_selection->selectedForm() : nullptr;
}

QToolButton* FieldPropertiesTabViewController::fieldActionSegment(int segment) const
{
    // A segment out of range gives null rather than reading past the list.
    return segment >= 0 && segment < m_fieldActionControl.size() ? m_fieldActionControl[segment].data() : nullptr;
}

// --- Option lists ---

QList<std::shared_ptr<FieldType>> FieldPropertiesTabViewController::allFieldTypes() const
{
    // fieldTypeChanged uses the pop-up's index as an index into this list. The pop-up must
    // therefore hold the same types in the same order, with none left out.
    return isNested() ? FieldType::tableFieldTypes() : FieldType::allFieldTypes();
}

const QList<CalcType>& FieldPropertiesTabViewController::allCalcTypes()
{
    // Read once and kept for the inspector's life, so the returned reference stays good that long.
    if (!m_allCalcTypes)
        m_allCalcTypes = CalcType::allCalcTypes();
    return *m_allCalcTypes;
}

const QList<AutoCapType>& FieldPropertiesTabViewController::allCapitalizationTypes()
{
    if (!m_allCapitalizationTypes)
        m_allCapitalizationTypes = AutoCapType::allCapitalizationTypes();
    return *m_allCapitalizationTypes;
}

const QList<QVNameValue>& FieldPropertiesTabViewController::numberFormats()
{
    if (!m_numberFormats) {
        // Labels and style values are two separate lists that belong together by position, so both
        // must keep the same order.
        QVariantList values;
        for (const QString& style : QVConstants::supportedNumberFormatStyles())
            values.append(style);
        m_numberFormats = QVNameValue::listFromNames(QVConstants::supportedNumberFormatLabels(), values);
    }
    return *m_numberFormats;
}

QList<QVariantMap> FieldPropertiesTabViewController::currencies() const
{
    return Utilities::currencies();
}

QList<std::shared_ptr<QVPickList>> FieldPropertiesTabViewController::pickLists() const
{
    const auto document = databaseDocument();
    // Without a document the answer is empty and nothing is remembered, so a document set later is
    // asked as usual.
    if (!document)
        return {};
    // The document drops its lists whenever forms and categories are reloaded. A document
    // without any is asked once until something changes here, not on every field shown.
    auto* self = const_cast<FieldPropertiesTabViewController*>(this);
    // With the generation at 7 and no lists in the document, the first call loads and, still
    // finding none, notes 7. Further calls skip the load until the generation has moved on.
    if (document->pickLists().isEmpty() && self->m_noPickListsGeneration != m_fieldListsGeneration) {
        document->loadPickLists();
        if (document->pickLists().isEmpty())
            self->m_noPickListsGeneration = m_fieldListsGeneration;
    }
    return document->pickLists();
}

// --- The view ---

QWidget* FieldPropertiesTabViewController::loadView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("FieldPropertiesTabView"));
    auto* outer = new QVBoxLayout(view);
    outer->setContentsMargins(0, 0, 0, 0);
    m_splitView = new QVSplitView(Qt::Vertical, view);
    m_splitView->setObjectName(QStringLiteral("FieldInspectorSplitSaveName"));
    m_splitView->setChildrenCollapsible(false);
    outer->addWidget(m_splitView);

    // Above: filter, list, count and the add / delete / duplicate buttons.
    auto* top = new QWidget;
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(8, 8, 8, 4);
    topLayout->setSpacing(6);
    m_searchField = new QLineEdit;
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(localized("Filter Fields"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setAccessibleName(localized("Filter Fields"));
    topLayout->addWidget(m_searchField);

    // The model is set before the resize modes of single columns further down, because a header
    // without a model has no sections to set them on.
    m_fieldsTableView = new QVDraggingTableView;
    m_fieldsTableView->setObjectName(QStringLiteral("fieldsTableView"));
    m_fieldsTableView->setAccessibleName(localized("Fields"));
    // The headers go before the model comes: a shown row header measures the numbers of a
    // long list's rows to size itself.
    m_fieldsTableView->horizontalHeader()->hide();
    m_fieldsTableView->verticalHeader()->hide();
    m_fieldsTableView->setModel(m_fieldsArrayController);
    m_fieldsTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_fieldsTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_fieldsTableView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    m_fieldsTableView->horizontalHeader()->setSectionResizeMode(FieldListModel::NameColumn, QHeaderView::Stretch);
    // A fixed width: fitting the column to its contents would measure every row of a long list.
    m_fieldsTableView->horizontalHeader()->setSectionResizeMode(FieldListModel::TypeColumn, QHeaderView::Fixed);
    m_fieldsTableView->horizontalHeader()->resizeSection(FieldListModel::TypeColumn, 104);
    m_fieldsTableView->verticalHeader()->setDefaultSectionSize(22);
    m_fieldsTableView->setShowGrid(false);
    m_fieldsTableView->setWordWrap(false);
    m_fieldsTableView->setDragEnabled(true);
    m_fieldsTableView->setAcceptDrops(true);
    m_fieldsTableView->setDragDropMode(QAbstractItemView::DragDrop);
    m_fieldsTableView->setDefaultDropAction(Qt::MoveAction);
    m_fieldsTableView->setDropIndicatorShown(true);
    m_fieldsTableView->setMinimumHeight(120);
    topLayout->addWidget(m_fieldsTableView, 1);

    auto* bar = new QHBoxLayout;
    bar->setSpacing(0);
    // The position is the segment number: 0 adds, 1 deletes, 2 duplicates. fieldActionButton gets
    // that number and viewDidLoad disables 1 and 2 by it, so a new button in between would shift
    // both. An empty title means that the button gets the drawn icon.
    const QList<std::pair<QString, QString>> segments{{QStringLiteral("+"), localized("Add Field")},
                                                      {QStringLiteral("−"), localized("Delete Field")},
                                                      {QString(), localized("Duplicate Field")}};
    for (int segment = 0; segment < segments.size(); ++segment) {
        auto* button = new QToolButton;
        button->setObjectName(QStringLiteral("fieldActionControl%1").arg(segment));
        if (segments[segment].first.isEmpty())
            button->setIcon(duplicateIcon(view->palette().color(QPalette::ButtonText)));
        else
            button->setText(segments[segment].first);
        button->setToolTip(segments[segment].second);
        button->setAccessibleName(segments[segment].second);
        button->setFixedSize(30, 22);
        // The segment is captured by value, as the loop variable is gone when the button is
        // clicked.
        connect(button, &QToolButton::clicked, this, [this, segment] { fieldActionButton(segment); });
        bar->addWidget(button);
        m_fieldActionControl.append(button);
    }
    bar->addStretch(1);
    m_countLabel = new QLabel;
    m_countLabel->setObjectName(QStringLiteral("fieldsCountLabel"));
    m_countLabel->setForegroundRole(QPalette::PlaceholderText);
    bar->addWidget(m_countLabel);
    topLayout->addLayout(bar);
    m_splitView->addWidget(top);

    // Below: the common pane, or the "no field" text.
    m_bottomPane = new QStackedWidget;
    m_bottomPane->setObjectName(QStringLiteral("bottomPane"));
    m_noSelectedFieldLabel = new QLabel(localized("No Field Selected"));
    m_noSelectedFieldLabel->setObjectName(QStringLiteral("noSelectedFieldLabel"));
    m_noSelectedFieldLabel->setAlignment(Qt::AlignCenter);
    m_noSelectedFieldLabel->setForegroundRole(QPalette::PlaceholderText);
    // The first page added to a stacked widget becomes the current one, so the inspector starts
    // with this text until a field is shown.
    m_bottomPane->addWidget(m_noSelectedFieldLabel);

    // Filled here but not yet placed in a layout; it goes into the scrolling area when the type
    // panes are made.
    m_defaultFieldPropertiesView = new QWidget;
    m_defaultFieldPropertiesView->setObjectName(QStringLiteral("defaultFieldPropertiesView"));
    auto* form = new QFormLayout(m_defaultFieldPropertiesView);
    form->setContentsMargins(8, 8, 8, 8);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    m_fieldNameTextField = new QLineEdit;
    m_fieldNameTextField->setObjectName(QStringLiteral("fieldNameTextField"));
    form->addRow(localized("Name:"), m_fieldNameTextField);
    m_fieldTypePopupButton = new QComboBox;
    m_fieldTypePopupButton->setObjectName(QStringLiteral("fieldTypePopupButton"));
    m_fieldTypePopupButton->setAccessibleName(localized("Field Type"));
    form->addRow(localized("Type:"), m_fieldTypePopupButton);
    m_requiredFieldButton = new QCheckBox(localized("Required Field"));
    m_requiredFieldButton->setObjectName(QStringLiteral("requiredFieldButton"));
    // The empty label puts the check box in the column of the editors, since it carries its own
    // text.
    form->addRow(QString(), m_requiredFieldButton);
    m_labelColourWell = new CWColorWell;
    m_labelColourWell->setObjectName(QStringLiteral("labelColourWell"));
    m_labelColourWell->setAccessibleName(localized("Label Colour"));
    form->addRow(localized("Label Colour:"), m_labelColourWell);
    m_valueColourWell = new CWColorWell;
    m_valueColourWell->setObjectName(QStringLiteral("valueColourWell"));
    m_valueColourWell->setAccessibleName(localized("Value Colour"));
    form->addRow(localized("Value Colour:"), m_valueColourWell);
    // The common pane and the type panes live in a scrolling area; its content is made with
    // the panes (makeTypePanes).
    m_propertiesScrollView = new QScrollArea;
    m_propertiesScrollView->setObjectName(QStringLiteral("propertiesScrollView"));
    // Lets the content follow the width of the area, so that the panes stretch with the inspector.
    m_propertiesScrollView->setWidgetResizable(true);
    m_propertiesScrollView->setFrameShape(QFrame::NoFrame);
    // Normally the panes fit the width; a very narrow inspector scrolls rather than clips.
    m_propertiesScrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_bottomPane->addWidget(m_propertiesScrollView);
    m_splitView->addWidget(m_bottomPane);
    // The property area holds the common pane and a type pane: it gets the larger share.
    m_splitView->setStretchFactor(0, 2);
    m_splitView->setStretchFactor(1, 3);
    return view;
}

void FieldPropertiesTabViewController::viewDidLoad()
{
    m_labelColourWell->setUseGestureRecognizer(true);
    // The type pop-up: one item per type, its icon at 16 points; "Link from Form" is made by
    // the link on the other side, never chosen here.
    {
        const QSignalBlocker block(m_fieldTypePopupButton);
        m_fieldTypePopupButton->clear();
        for (const auto& type : allFieldTypes()) {
            // The type's string goes along as the item's data. When a change is refused or
            // cancelled, fieldTypeChanged finds the old item again by that string.
            m_fieldTypePopupButton->addItem(fieldTypeMenuIcon(*type), type->displayName(), type->type());
            // The item is disabled, not left out: a field that already has this type can still
            // show it, and the indexes keep matching allFieldTypes(). fieldTypeChanged turns the
            // type down as well.
            if (type->type() == u"from_form")
                if (auto* model = qobject_cast<QStandardItemModel*>(m_fieldTypePopupButton->model()))
                    if (QStandardItem* item = model->item(m_fieldTypePopupButton->count() - 1))
                        item->setEnabled(false);
        }
    }
    ValueTransformer::setValueTransformerForName(std::make_shared<CalcTypeTransformer>(), CalcTypeTransformer::name);
    // Both registrations refer to this object and are undone in the destructor.
    m_fieldsTableView->setDragDelegate(this);
    m_fieldsTableView->viewport()->installEventFilter(this);
    // Delete and duplicate wait for the first selection in the list.
    m_fieldActionControl[1]->setEnabled(false);
    m_fieldActionControl[2]->setEnabled(false);
    m_noSelectedFieldLabel->setAutoFillBackground(true);

    // The selection model exists only because loadView has set the table's model. Setting another
    // model would bring a new selection model, and this connection would be left on the old one.
    connect(m_fieldsTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { fieldSelectionChanged(); });
    // Needed beside the connection above, because a selection model that is reset clears its
    // selection without sending selectionChanged. The pane would go on showing a field that is no
    // longer selected.
    connect(m_fieldsArrayController, &QAbstractItemModel::modelReset, this, [this] {
        // A reset drops the view's selection model state; the area follows, unless the field
        // it shows is about to be selected again.
        if (!m_reselectingShownField && !m_fieldsTableView->selectionModel()->hasSelection())
            fieldSelectionChanged();
    });
    connect(m_searchField, &QLineEdit::textChanged, this, [this] { filterFields(); });
    // Sent on Return and again when the focus leaves, even if nothing was typed. renameField stops
    // when the field has nothing to save, so the second signal does no harm.
    connect(m_fieldNameTextField, &QLineEdit::editingFinished, this, [this] {
        if (m_showingField || !m_shownField)
            return;
        // The name goes to the field whose properties are shown, not to the current selection,
        // which may already have moved on when the focus leaves the text field.
        renameField(m_shownField, m_fieldNameTextField->text());
    });
    // activated comes only from a choice by the user, so setting the index in code does not start
    // a type change.
    connect(m_fieldTypePopupButton, &QComboBox::activated, this, [this](int index) { fieldTypeChanged(index); });
    // toggled also comes when code sets the box; setRequired tests m_showingField itself for that
    // reason.
    connect(m_requiredFieldButton, &QCheckBox::toggled, this, [this](bool on) { setRequired(on); });
    connect(m_labelColourWell, &CWColorWell::action, this, [this](const QColor& c) {
        if (!m_showingField)
            labelColourWellAction(c);
    });
    connect(m_valueColourWell, &CWColorWell::action, this, [this](const QColor& c) {
        if (!m_showingField)
            valueColourWellAction(c);
    });
    m_labelColourWell->setDelegate(this);
    m_valueColourWell->setDelegate(this);

    // The panes are made before their commands are connected and before the first field is shown
    // at the end of this method.
    makeTypePanes();
    connectEditorCommands();
    // The form lists follow forms made, renamed and deleted while the inspector is open.
    if (const auto document = databaseDocument()) {
        // The document reports changes of several kinds under a key. Only "forms" matters here,
        // whether the list was replaced or a form was added or removed.
        const auto formsChanged = [this](const QString& key) {
            if (key == u"forms")
                reloadFormPopups();
        };
        connect(document.get(), &QVDatabaseDocument::propertyChanged, this, formsChanged);
        connect(document.get(), &QVDatabaseDocument::objectInserted, this,
                [formsChanged](const QString& key, qsizetype) { formsChanged(key); });
        connect(document.get(), &QVDatabaseDocument::objectRemoved, this,
                [formsChanged](const QString& key, qsizetype) { formsChanged(key); });
    }
    // The form pop-ups are filled first, then the list is loaded, and only then is the selected
    // field shown, as it depends on both.
    reloadFormPopups();
    loadFields();
    showPropertiesViewForField(selectedField());
}

// --- The common property pane ---

void FieldPropertiesTabViewController::renameField(const std::shared_ptr<QVField>& field, const QString& name)
{
    // Both the list and the name field end up here. A field deleted in the meantime is left alone,
    // so a late editingFinished cannot save it again.
    if (!field || field->isDocumentDeleted())
        return;
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        // A field needs a name to be found again: the old one comes back.
        if (m_shownField == field && m_fieldNameTextField)
            m_fieldNameTextField->setText(field->name());
        return;
    }
    if (trimmed != field->name())
        field->setName(trimmed);
    // A name from the list is already set on the field, so comparing names would find no
    // difference. Whether the field has unsaved changes decides instead.
    if (!field->needsSave())
        return;
    QVError error;
    if (!field->save(&error)) {
        presentFailure(localized("The field could not be renamed."), error.description());
        return;
    }
    m_fieldsArrayController->refresh();
    // Trimming can make the text differ from the name: " Price " is saved as "Price" and then
    // shown so. An equal text is left alone, which keeps the cursor where it is.
    if (m_shownField == field && m_fieldNameTextField && m_fieldNameTextField->text() != trimmed)
        m_fieldNameTextField->setText(trimmed);
    postFieldUpdated();
}

void FieldPropertiesTabViewController::setRequired(bool required)
{
    const auto field = m_shownField;
    // Besides changes made by code, a value equal to the stored one stops here, so nothing is
    // saved or announced without a real change.
    if (!field || m_showingField || field->isRequired() == required)
        return;
    field->setValueForKey(QStringLiteral("isRequired"), required);
    // Others are told only after a successful save; on failure saveAllModels has already shown the
    // alert.
    if (saveAllModels(localized("The field could not be saved.")))
        postFieldUpdated();
}

// --- Saving and telling ---

bool FieldPropertiesTabViewController::saveAllModels(const QString& action)
{
    const auto document = databaseDocument();
    const auto database = document ? document->couchDatabase() : nullptr;
    // Without a database the result is false and no alert appears, so callers cannot take false to
    // mean that the user has been told.
    if (!database)
        return false;
    // Done before saving and whether or not it succeeds, since the models in memory have changed
    // either way.
    invalidateFieldLists();
    QVError error;
    // Saves the changed models of the whole database, not just the shown field. A type change
    // relies on this, as it alters the form's settings together with the field.
    if (QVBaseModel::saveAllModelsInDatabase(database, &error))
        return true;
    presentFailure(action, error.description());
    return false;
}

void FieldPropertiesTabViewController::presentFailure(const QString& message, const QString& detail)
{
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = message;
    request.informativeText = detail;
    // There is nothing to decide, so the answer is ignored; going through confirm() still counts
    // the alert as open.
    confirm(request, [](bool) {});
}

void FieldPropertiesTabViewController::confirm(const AlertRequest& request, const std::function<void(bool)>& completion)
{
    // A copy, because the request is const and the parent window is filled in here. With the view
    // not loaded, view() is not called, so an alert never builds the interface just to find a
    // window.
    AlertRequest asked = request;
    // A nested inspector lives in a popover, which a sheet would close: its alerts are modal to
    // the application, and the popover stays open while they show (popoverDidClose).
    if (isViewLoaded() && !isNested())
        asked.sheetParent = view()->window();
    // Raised before the alert is presented, as showing it can already close the popover, and
    // popoverDidClose asks at that moment. A count rather than a flag stays right when a second
    // alert opens over the first.
    ++m_alertDepth;
    QPointer<FieldPropertiesTabViewController> self(this);
    AlertPresenter::shared()->present(asked, [self, completion](const AlertResponse& response) {
        // The inspector may be gone by the time the user answers; then neither the count nor the
        // completion is touched.
        if (!self)
            return;
        // Lowered before the completion runs, so an alert that the completion raises is counted on
        // its own.
        --self->m_alertDepth;
        // Only the first button counts as a yes. The confirming button must therefore come first
        // in the request, as in "Change Field Type", "Cancel".
        completion(response.response == kAlertFirstButtonReturn);
    });
}

void FieldPropertiesTabViewController::postFieldUpdated()
{
    // The cached lists are dropped before the notification goes out, so a receiver that asks this
    // inspector for them gets fresh ones. Without a document that is all that happens.
    invalidateFieldLists();
    if (const auto document = databaseDocument())
        qv::NotificationCenter::defaultCenter().post(QVFieldUpdatedNotification, document.get());
}

// The controls, out of line: the header only declares their classes.
QVDraggingTableView* FieldPropertiesTabViewController::fieldsTableView() const
{
    return m_fieldsTableView;
}

QLineEdit* FieldPropertiesTabViewController::searchField() const
{
    return m_searchField;
}

QWidget* FieldPropertiesTabViewController::defaultFieldPropertiesView() const
{
    return m_defaultFieldPropertiesView;
}

QLabel* FieldPropertiesTabViewController::noSelectedFieldLabel() const
{
    return m_noSelectedFieldLabel;
}

QLineEdit* FieldPropertiesTabViewController::fieldNameTextField() const
{
    return m_fieldNameTextField;
}

QComboBox* FieldPropertiesTabViewController::fieldTypePopupButton() const
{
    return m_fieldTypePopupButton;
}

QCheckBox* FieldPropertiesTabViewController::requiredFieldButton() const
{
    return m_requiredFieldButton;
}

CWColorWell* FieldPropertiesTabViewController::labelColourWell() const
{
    return m_labelColourWell;
}

CWColorWell* FieldPropertiesTabViewController::valueColourWell() const
{
    return m_valueColourWell;
}

QScrollArea* FieldPropertiesTabViewController::propertiesScrollView() const
{
    return m_propertiesScrollView;
}

QWidget* FieldPropertiesTabViewController::flippedDocumentView() const
{
    return m_flippedDocumentView;
}

FieldPropertiesPane* FieldPropertiesTabViewController::shownTypePane() const
{
    return m_shownTypePane;
}

QVPopover* FieldPropertiesTabViewController::tableFieldPopover() const
{
    // One popover serves both the nested inspector and the fields selector. showInPopover replaces
    // it on each use, so the pointer should not be kept by callers.
    return m_tableFieldPopover;
}

QVPopover* FieldPropertiesTabViewController::barcodePopover() const
{
    return m_barcodePopover;
}

QVPopover* FieldPropertiesTabViewController::pickListPopover() const
{
    // Kept apart from the table field popover, as closing it refreshes the pick-list pop-up and
    // not the table's count.
    return m_pickListPopover;
}

QObject* FieldPropertiesTabViewController::existingTypePaneOf(const QMetaObject& meta) const
{
    // The cast accepts the class itself and its subclasses, so the first pane in the list that
    // fits is returned. Null means there is no such pane, which callers have to expect.
    for (const auto& p : m_typePanes)
        if (QObject* found = meta.cast(p.data()))
            return found;
    return nullptr;
}
