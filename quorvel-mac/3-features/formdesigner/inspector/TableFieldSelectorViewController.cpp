/*
 * Lists the fields of the form a table field takes its records from, and copies the ticked ones
 * into that table field as new sub-fields. setField fills m_copyableFields, and the list widget
 * mirrors it row for row. Ticks are stored on the source fields themselves, so the buttons, the
 * list and the copy step share one state and the widget can be rebuilt from it at will. Copying
 * creates the sub-fields, renumbers them, rewrites their formulas and saves, in that order, before
 * the delegate is told and the popover hidden.
 */
#include "formdesigner/inspector/TableFieldSelectorViewController.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "widgets/QVPopover.h"

#include "docstore/model/ModelFactory.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"
#include "foundation/Scheduler.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <chrono>

using qv::localized;

namespace {
const QString kSelectedForCopying = QStringLiteral("isSelectedForCopying");
}

TableFieldSelectorViewController::TableFieldSelectorViewController(QObject* parent) : QVBaseViewController(parent) {}

TableFieldSelectorViewController::~TableFieldSelectorViewController() = default;

int TableFieldSelectorViewController::preferredHeight() const
{
    // 17 per field plus 150 for the rest, capped at 480: 10 fields give 320, 19 give 473, and 20
    // would give 490, so the cap applies from there on.
    return std::min(480, int(17 * m_copyableFields.size() + 150));
}

void TableFieldSelectorViewController::setField(const std::shared_ptr<QVField>& field)
{
    m_field = field;
    // A null field, an unset relation or a related model that is not a QVForm all end in a null
    // source and so in an empty list.
    const auto source =
        field ? std::dynamic_pointer_cast<QVForm>(field->toOne(QStringLiteral("selectRecordsFromForm"))) : nullptr;
    m_copyableFields = source ? source->fieldsForTableField() : FieldList();
    reloadList();
}

void TableFieldSelectorViewController::setPopover(QVPopover* popover)
{
    m_popover = popover;
    // The height depends on the current number of fields, and setField does not resize the
    // popover, so the field should be set before this call. Before the view is loaded the width is
    // a fixed 300; afterwards it is the view's own, but at least 280.
    if (popover)
        popover->setContentSize(QSize(isViewLoaded() ? std::max(view()->width(), 280) : 300, preferredHeight()));
}

QWidget* TableFieldSelectorViewController::loadView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("TableFieldSelectorView"));
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(12, 10, 12, 10);
    m_popoverTitleField = new QLabel;
    m_popoverTitleField->setObjectName(QStringLiteral("popoverTitleField"));
    QFont bold = m_popoverTitleField->font();
    bold.setBold(true);
    m_popoverTitleField->setFont(bold);
    layout->addWidget(m_popoverTitleField);
    m_fieldsTableView = new QListWidget;
    m_fieldsTableView->setObjectName(QStringLiteral("fieldsTableView"));
    m_fieldsTableView->setAccessibleName(localized("Fields"));
    layout->addWidget(m_fieldsTableView, 1);
    auto* ticks = new QHBoxLayout;
    auto* all = new QPushButton(localized("Select All"));
    all->setObjectName(QStringLiteral("selectAllButton"));
    auto* none = new QPushButton(localized("Select None"));
    none->setObjectName(QStringLiteral("selectNoneButton"));
    ticks->addWidget(all);
    ticks->addWidget(none);
    ticks->addStretch(1);
    layout->addLayout(ticks);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_copyButton = new QPushButton(localized("Copy Fields"));
    m_copyButton->setObjectName(QStringLiteral("copyFieldsButton"));
    m_copyButton->setDefault(true);
    buttons->addWidget(m_copyButton);
    layout->addLayout(buttons);
    connect(all, &QPushButton::clicked, this, [this] { selectAllFields(); });
    connect(none, &QPushButton::clicked, this, [this] { selectNoFields(); });
    connect(m_copyButton, &QPushButton::clicked, this, [this] { copyFieldsToTable(); });
    connect(m_fieldsTableView, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // Changes made while reloadList fills the widget come from the fields and must not be
        // written back to them.
        if (m_reloading)
            return;
        // The row doubles as the index into m_copyableFields, which holds because reloadList adds
        // the items in that order and the list is not sorted.
        const int row = m_fieldsTableView->row(item);
        if (row >= 0 && row < m_copyableFields.size())
            setTicked(m_copyableFields[row], item->checkState() == Qt::Checked);
    });
    return view;
}

void TableFieldSelectorViewController::viewDidLoad()
{
    m_popoverTitleField->setText(localized("Select Fields"));
    reloadList();
    // The list takes the keyboard once the popover has settled on screen.
    QPointer<QListWidget> list = m_fieldsTableView;
    // The view can be gone when the half second is over, so the callback holds the list by
    // QPointer and checks it first.
    qv::after(std::chrono::milliseconds(500), qv::SchedulerGuard(this), [list] {
        if (list)
            list->setFocus(Qt::OtherFocusReason);
    });
    if (m_popover)
        setPopover(m_popover);
}

void TableFieldSelectorViewController::reloadList()
{
    // setField may run before the view is loaded; viewDidLoad then fills the list.
    if (!m_fieldsTableView)
        return;
    m_reloading = true;
    m_fieldsTableView->clear();
    for (const auto& field : m_copyableFields) {
        auto* item = new QListWidgetItem(field->name());
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(field->valueForKey(kSelectedForCopying).toBool() ? Qt::Checked : Qt::Unchecked);
        m_fieldsTableView->addItem(item);
    }
    m_reloading = false;
}

void TableFieldSelectorViewController::setTicked(const std::shared_ptr<QVField>& field, bool ticked)
{
    field->setValueForKey(kSelectedForCopying, ticked);
}

void TableFieldSelectorViewController::selectAllFields()
{
    // The ticks are set on the fields first and the list is rebuilt from them, so no item has to
    // be changed by hand.
    for (const auto& field : m_copyableFields)
        setTicked(field, true);
    reloadList();
}

void TableFieldSelectorViewController::selectNoFields()
{
    for (const auto& field : m_copyableFields)
        setTicked(field, false);
    reloadList();
}

void TableFieldSelectorViewController::copyFieldsToTable()
{
    const auto table = field();
    const auto document = databaseDocument();
    const auto database = document ? document->couchDatabase() : nullptr;
    if (table && database && document->modelFactory()) {
        // Source identifier to its copy, for the formulas that name fields copied with them.
        QMap<QString, std::shared_ptr<QVField>> copies;
        // Formulas are rewritten in a second pass over these pairs, because the map must be
        // complete by then. If A's formula names B and B comes later in the list, B has no copy
        // yet while A is being copied.
        QList<std::pair<std::shared_ptr<QVField>, std::shared_ptr<QVField>>> made;
        for (const auto& source : m_copyableFields) {
            if (!source->valueForKey(kSelectedForCopying).toBool())
                continue;
            auto copy = document->modelFactory()->newModel<QVField>();
            if (!copy)
                continue;
            copy->setType(QStringLiteral("QVField"));
            source->copyPropertiesToField(copy);
            // Name and owning table are set after copyPropertiesToField, so they hold whatever
            // that call carried over.
            copy->setName(source->name());
            copy->setToOne(QStringLiteral("tableField"), table);
            // Inserting at the current size appends, so the copies follow the existing sub-fields
            // in the order of the list.
            table->insertObjectInTableFieldsAtIndex(copy, table->tableFields().size());
            copies.insert(source->documentID(), copy);
            made.append({source, copy});
        }
        // A copy keeps its source's position in the source form; the table's columns are
        // numbered afresh so each copy lands at the end, where it was asked for.
        const auto subFields = table->tableFields();
        // Only numbers that differ are written. Sub-fields with the sort orders 0, 1, 5, 3 become
        // 0, 1, 2, 3, and the first two are left untouched.
        for (qsizetype i = 0; i < subFields.size(); ++i)
            if (subFields[i]->sortOrder() != double(i))
                subFields[i]->setSortOrder(double(i));
        // Cleared after the renumbering, so that no list sorted by the old numbers stays behind.
        table->setSortedTableFields(nullptr);
        // A copied calculation reads the copies, not the source form's fields.
        for (const auto& [source, copy] : made)
            if (!copy->formula().isEmpty())
                copy->setValueForKey(QStringLiteral("formula"), source->formulaWithNewFields(copies));
        QVError error;
        // The save is given the database and not the copies, so numbering and formulas must
        // already be in place on the models.
        if (!QVBaseModel::saveAllModelsInDatabase(database, &error)) {
            AlertRequest request;
            request.style = AlertRequest::Warning;
            request.messageText = localized("The fields could not be copied.");
            request.informativeText = error.description();
            // Raised before the alert is presented and lowered in its response, so the count is
            // above zero while an alert is open. The response may come after this controller is
            // destroyed, hence the QPointer.
            ++m_alertDepth;
            QPointer<TableFieldSelectorViewController> self(this);
            AlertPresenter::shared()->present(request, [self](const AlertResponse&) {
                if (self)
                    --self->m_alertDepth;
            });
        }
    }
    if (m_delegate)
        m_delegate->didCopyFields();
    if (m_popover)
        m_popover->hide();
}
