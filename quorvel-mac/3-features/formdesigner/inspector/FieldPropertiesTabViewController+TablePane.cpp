// The table field's pane and its popovers: the pick-list editor, the nested field inspector and
// the fields selector.
#include "formdesigner/inspector/FieldPropertiesTabViewController.h"

#include "recordeditor/subgrid/TableFieldViewController.h"
#include "formdesigner/lists/PickListsViewController.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "formdesigner/inspector/TableFieldSelectorViewController.h"
#include "formdesigner/inspector/panes/FieldTypePanes.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "widgets/QVPopover.h"

#include "formdesigner/inspector/panes/FieldPropertiesPane.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

using qv::localized;

// The count text is worked out into m_tableFieldsCountLabel first and only then copied to the
// label, the same pair of steps popoverDidClose takes. The button for choosing fields stays
// disabled until the field's selectRecordsFromForm link leads to a QVForm; an unset link gives a
// null pointer and so false.
void FieldPropertiesTabViewController::setUpTablePane(const std::shared_ptr<QVField>& field)
{
    auto* table = pane<TablePropertiesPane>();
    updateTableFieldsCountLabel();
    table->tableFieldsCountLabel()->setText(m_tableFieldsCountLabel);
    fillRecordsSourcePopup(field);
    const auto source = std::dynamic_pointer_cast<QVForm>(field->toOne(QStringLiteral("selectRecordsFromForm")));
    table->selectFieldsFromFormButton()->setEnabled(bool(source));
}

// --- Popovers of table fields ---

QVPopover* FieldPropertiesTabViewController::showInPopover(QWidget* content, QWidget* sender, const QSize& size)
{
    // The popover is made anew each time; the content moves over from the last one.
    if (m_tableFieldPopover) {
        // The old content is taken out before its popover is deleted. A Qt parent deletes its
        // children, and these widgets belong to controllers that are kept and shown again,
        // sometimes in the very next popover.
        if (QWidget* previous = m_tableFieldPopover->contentWidget())
            previous->setParent(nullptr);
        // Disconnected before hide(), so that replacing a popover does not count as the user
        // closing it and run popoverDidClose.
        m_tableFieldPopover->disconnect(this);
        m_tableFieldPopover->hide();
        m_tableFieldPopover->deleteLater();
    }
    auto* popover = new QVPopover(sender ? sender->window() : nullptr);
    popover->setObjectName(QStringLiteral("tableFieldPopover"));
    popover->setContentWidget(content);
    popover->setContentSize(size);
    // Stored before the popover is shown, because the closed handler compares against this member
    // and ignores a popover that is no longer the current one.
    m_tableFieldPopover = popover;
    connect(popover, &QVPopover::closed, this, [this, popover] {
        if (popover == m_tableFieldPopover)
            popoverDidClose();
    });
    popover->showRelativeToRect(QRect(), sender, Qt::LeftEdge);
    return popover;
}

void FieldPropertiesTabViewController::showPickListEditor(QWidget* sender, QComboBox* popup)
{
    // A shared copy, which the closed handler captures too: the field stays alive while the
    // popover is open, even if the inspector moves on to another one.
    const auto field = m_shownField;
    if (!field)
        return;
    // One editor for the inspector's life: an alert it raises may close the popover, and its
    // answer must still reach the editor.
    if (!m_pickListsEditor) {
        m_pickListsEditor = std::make_unique<PickListsViewController>();
        m_pickListsEditor->setDatabaseDocument(databaseDocument());
    }
    QWidget* content = m_pickListsEditor->view();
    if (m_pickListPopover) {
        // The same view goes into each new popover, so it must leave the old one before
        // deleteLater() takes that popover and its children away.
        content->setParent(nullptr);
        // Without this, hiding the old popover would run its closed handler while
        // m_pickListPopover still points to it, and the editor would be told it is closing just as
        // it is opened again.
        m_pickListPopover->disconnect(this);
        m_pickListPopover->hide();
        m_pickListPopover->deleteLater();
    }
    auto* popover = new QVPopover(sender ? sender->window() : nullptr);
    popover->setObjectName(QStringLiteral("pickListPopover"));
    popover->setContentWidget(content);
    popover->setContentSize(QSize(620, 420));
    m_pickListPopover = popover;
    m_pickListsEditor->setSelectedPickList(field->pickList());
    // The pop-up belongs to a pane that may be gone by the time the popover closes; the guard then
    // reads as null and the refill is skipped.
    QPointer<QComboBox> guardedPopup(popup);
    connect(popover, &QVPopover::closed, this, [this, popover, guardedPopup, field] {
        if (popover != m_pickListPopover)
            return;
        // Told on each close of the current popover, before the pop-up below is filled again, so
        // that what the editor does on closing comes first.
        m_pickListsEditor->windowClosing();
        // The pop-up is refilled only while the field it was opened for is still shown. Otherwise
        // it would get the old field's pick list under the new field's name.
        if (guardedPopup && field == m_shownField) {
            // The flag marks changes made by code, which the handlers must not take for the user's
            // edits. The earlier value is put back rather than false, in case a field is already
            // being shown around this call.
            const bool showing = m_showingField;
            m_showingField = true;
            setUpPickListPopup(guardedPopup, field);
            m_showingField = showing;
        }
    });
    popover->showRelativeToRect(QRect(), sender, Qt::LeftEdge);
}

void FieldPropertiesTabViewController::popoverDidClose()
{
    // Runs for the current table popover only, as showInPopover checks that. It has two outcomes:
    // bring the popover back if its content has an alert open, or treat the work as done and
    // refresh the table's count.
    QPointer<QVPopover> popover = m_tableFieldPopover;
    const bool nestedAlert = m_tableFieldPropertiesController && m_tableFieldPropertiesController->isPresentingAlert();
    const bool selectorAlert = m_fieldsSelectorController && m_fieldsSelectorController->isPresentingAlert();
    if (popover && (nestedAlert || selectorAlert)) {
        // An alert of the popover's content took the focus: the popover comes back once it is
        // answered, so the user is not thrown out of the work the alert was about.
        QWidget* anchor = popover->anchor();
        // Put off to a later turn of the main queue, so the popover has finished closing before it
        // is shown again.
        qv::DispatchQueue::main().async([popover, anchor] {
            if (popover && anchor)
                popover->showRelativeToRect(QRect(), anchor, Qt::LeftEdge);
        });
        // The refresh below is left out here, not lost: the popover keeps its closed connection,
        // so the next close comes through this method again.
        return;
    }
    recomputeSelectedField();
    // The sub-fields may have changed: the table's count and the lists follow.
    updateTableFieldsCountLabel();
    if (auto* table = existingPane<TablePropertiesPane>())
        table->tableFieldsCountLabel()->setText(m_tableFieldsCountLabel);
}

void FieldPropertiesTabViewController::editTableField(QWidget* sender)
{
    const auto field = selectedField();
    if (!field || field->fieldType() != u"table")
        return;
    // Made on first use and kept. Later calls only point it at another table field and reload its
    // list.
    if (!m_tableFieldPropertiesController)
        m_tableFieldPropertiesController = std::make_unique<FieldPropertiesTabViewController>();
    auto* nested = m_tableFieldPropertiesController.get();
    // Document, table field and selection must be set before view() is asked for. Loading the view
    // runs viewDidLoad, which connects to the document, picks the type list for a nested inspector
    // and loads the fields.
    nested->setDatabaseDocument(databaseDocument());
    nested->setTableField(field);
    nested->setSelection(m_selection);
    QWidget* content = nested->view();
    // A second table field reuses the inspector: its list follows the new table.
    nested->loadFields();
    nested->showPropertiesViewForField(nested->selectedField());
    showInPopover(content, sender, QSize(340, 560));
}

// Makes a nested inspector for a caller that has no outer inspector, with the same steps as
// editTableField. Without a document or a table field the result comes back empty, so the caller
// has to check its view.
TableFieldViewController::TableFieldInspector
FieldPropertiesTabViewController::makeTableFieldInspector(
    const std::shared_ptr<QVDatabaseDocument>& document, const std::shared_ptr<QVField>& tableField,
    const std::shared_ptr<QVSelection>& selection)
{
    TableFieldViewController::TableFieldInspector made;
    if (!document || !tableField || tableField->fieldType() != u"table")
        return made;
    // Made without a parent and held by no member: the connection to the view's destroyed signal
    // is what ends its life.
    auto* nested = new FieldPropertiesTabViewController;
    nested->setDatabaseDocument(document);
    nested->setTableField(tableField);
    nested->setSelection(selection);
    QWidget* view = nested->view();
    nested->loadFields();
    nested->showPropertiesViewForField(nested->selectedField());
    // The popover owns the view; the inspector goes once its view has.
    connect(view, &QObject::destroyed, nested, &QObject::deleteLater);
    // The caller may keep the returned function longer than the inspector lives. The guard makes
    // it answer false then, instead of reaching a deleted object.
    const QPointer<FieldPropertiesTabViewController> guard(nested);
    made.view = view;
    made.contentSize = QSize(340, 560);
    made.isPresentingAlert = [guard] { return guard && guard->isPresentingAlert(); };
    return made;
}

void FieldPropertiesTabViewController::selectFieldsFromForm(QWidget* sender)
{
    const auto field = selectedField();
    if (!field)
        return;
    if (!m_fieldsSelectorController)
        m_fieldsSelectorController = std::make_unique<TableFieldSelectorViewController>();
    auto* selector = m_fieldsSelectorController.get();
    // Document, delegate and field come first, as both the view and preferredHeight() are asked
    // for after them.
    selector->setDatabaseDocument(databaseDocument());
    selector->setDelegate(this);
    selector->setField(field);
    QWidget* content = selector->view();
    QVPopover* popover = showInPopover(content, sender, QSize(300, selector->preferredHeight()));
    // The popover can be handed over only now, since showInPopover makes a new one on each call;
    // one from an earlier call would be out of date.
    selector->setPopover(popover);
}
