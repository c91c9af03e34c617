/*
 * Opens the date popover and the pick-list picker for requests that arrive as dictionaries, and
 * stores a picked value or a record colour. A request is first reduced to the actioned members by
 * takeRequest; the popover code and didSelectPickListValue then work from those, so a new request
 * replaces the target of the one before. A choice is written to the record, handed to the
 * requester or saved here, and announced on the main queue afterwards. Failed saves made here end
 * in reportFailedSave.
 */
#include "recordeditor/RecordEditCommonViewController.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/DocumentWindow.h"
#include "model/QVBaseModel.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVPickList.h"
#include "recordeditor/DateFieldEntryViewController.h"
#include "recordeditor/FieldValueRequester.h"
#include "recordeditor/PickListChoice.h"
#include "recordeditor/PickListSelectValuesViewController.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/QVConstants.h"
#include "widgets/CWColorWell.h"
#include "widgets/QVPopover.h"

#include "docstore/model/JSONDate.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"

#include <QtCore/QLocale>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>

namespace {

const QString kUpdateMapPinsNotification = QStringLiteral("QVUpdateMapPinsNotification");

// "button" is a widget, or a pointer number.
QWidget* recordEditRequestAnchor(const QVariant& button)
{
    // A variant holding an object pointer is settled here: an object that is not a widget gives
    // null and the number branch is not tried.
    if (auto* object = button.value<QObject*>())
        return qobject_cast<QWidget*>(object);
    // Strings are excluded because QVariant would also convert a numeric text to a number. The
    // number is only compared with the widgets' addresses and never dereferenced, so a stale one
    // yields null.
    if (button.canConvert<qulonglong>() && button.typeId() != QMetaType::QString) {
        auto* object = reinterpret_cast<QObject*>(quintptr(button.toULongLong()));
        // Only a pointer that names a live widget of this application.
        for (QWidget* widget : QApplication::allWidgets())
            if (widget == object)
                return widget;
    }
    return nullptr;
}

// Fractional rectangles grow to whole pixels: (10.4, 5.2) sized 20 x 10 becomes (10, 5) sized 21 x
// 11. A value of another type gives an empty rectangle, which showDatePopoverForRequest replaces
// with the whole anchor.
QRect recordEditRequestRect(const QVariant& rect)
{
    if (rect.typeId() == QMetaType::QRectF)
        return rect.toRectF().toAlignedRect();
    if (rect.typeId() == QMetaType::QRect)
        return rect.toRect();
    return {};
}

} // namespace

RecordEditCommonViewController::RecordEditCommonViewController(QObject* parent)
    : QVBaseViewController(parent), m_colors(QVConstants::colourWellColours())
{}

// The picker is shared and the colour well belongs to its parent widget, so either can outlive
// this object. Both hold it as delegate and have to be detached.
RecordEditCommonViewController::~RecordEditCommonViewController()
{
    if (m_pickListViewController)
        m_pickListViewController->setDelegate(nullptr);
    if (m_colourWell)
        m_colourWell->setDelegate(nullptr);
}

std::shared_ptr<QVFormEntry> RecordEditCommonViewController::shownRecord() const
{
    return m_selection ? m_selection->selectedFormEntry() : nullptr;
}

// Only a request without the "record" key falls back to the record shown. A key holding a model is
// used as it is; a text is looked up as an identifier, and an empty, unknown or deleted one gives
// null, which callers must check.
std::shared_ptr<QVFormEntry> RecordEditCommonViewController::requestRecord(const QVariantMap& request) const
{
    const auto named = request.constFind(QStringLiteral("record"));
    if (named == request.constEnd())
        return shownRecord();
    if (auto record = std::dynamic_pointer_cast<QVFormEntry>(named->value<docstore::ModelPtr>()))
        return record;
    // A grid names its row's record by identifier: a table's sub-record or a record of a
    // linked form. One that cannot be found is no reason to write into the record shown.
    const auto document = databaseDocument();
    const auto factory = document ? document->modelFactory() : nullptr;
    const QString id = named->typeId() == QMetaType::QString ? named->toString() : QString();
    auto record = factory && !id.isEmpty() ? QVFormEntry::recordForDocumentID(*factory, id) : nullptr;
    return record && !record->isDocumentDeleted() ? record : nullptr;
}

std::shared_ptr<QVField> RecordEditCommonViewController::fieldForRecord(const QString& documentID,
                                                                       const std::shared_ptr<QVFormEntry>& record) const
{
    if (documentID.isEmpty())
        return nullptr;
    // A sub-record of a table holds the table's sub-fields; any other record its form's fields.
    QVField::FieldList candidates;
    // The selected form is consulted only when there is no record at all. A record without a form
    // leaves the list empty, and the result is null.
    if (const auto table = record ? record->tableField() : nullptr)
        candidates = table->tableFields();
    else if (const auto form = record ? record->form() : (m_selection ? m_selection->selectedForm() : nullptr))
        candidates = form->fields();
    for (const auto& field : std::as_const(candidates))
        if (field && field->documentID() == documentID)
            return field;
    return nullptr;
}

// Both requester pointers are cleared first, so that a request without "object" does not inherit
// the previous requester. After this call at most one of them is set.
void RecordEditCommonViewController::takeRequest(const QVariantMap& request,
                                                 const std::shared_ptr<QVFormEntry>& record)
{
    m_actionedLayoutItem = nullptr;
    m_activeCellController = nullptr;
    const QVariant field = request.value(QStringLiteral("field"));
    m_actionedField = std::dynamic_pointer_cast<QVField>(field.value<docstore::ModelPtr>());
    // The field may come as a model or as an identifier. The identifier needs `record` for its
    // lookup, so callers resolve the record before calling this.
    if (!m_actionedField && field.typeId() == QMetaType::QString)
        m_actionedField = fieldForRecord(field.toString(), record);
    m_actionedTableCellIndex = request.value(QStringLiteral("tableCellIndex"));
    if (auto* object = request.value(QStringLiteral("object")).value<QObject*>()) {
        // The class is tested by its meta-object name, so this file needs no declaration of
        // LayoutItemView.
        if (object->inherits("LayoutItemView"))
            m_actionedLayoutItem = object;
        else
            m_activeCellController = object;
    }
}

void RecordEditCommonViewController::showDatePopoverForRequest(const QVariantMap& request)
{
    const auto record = requestRecord(request);
    takeRequest(request, record);
    m_actionedFieldValue = request.value(QStringLiteral("fieldValue")).toMap();
    QWidget* anchor = recordEditRequestAnchor(request.value(QStringLiteral("button")));
    if (!anchor || !m_actionedField || !record)
        return;
    QRect rect = recordEditRequestRect(request.value(QStringLiteral("buttonRect")));
    // Without a usable "buttonRect" the popover points at the whole button.
    if (rect.isEmpty())
        rect = anchor->rect();
    // A date is stored either as a map with the text under "date" or as the text itself. Any other
    // type leaves `text` empty.
    const QVariant value = record->valueForField(m_actionedField);
    QString text;
    if (value.typeId() == QMetaType::QVariantMap)
        text = value.toMap().value(QStringLiteral("date")).toString();
    else if (value.typeId() == QMetaType::QString)
        text = value.toString();
    const QDateTime date = docstore::JSONDate::fromText(text);
    // A value without a readable date (none, or of another kind) opens on now.
    m_actionedDateValue = date.isValid() ? date : QDateTime::currentDateTime();
    // An unset value becomes the current time in the record before the popover opens. A value that
    // is present but unreadable stays untouched; only the popover starts from now.
    if (!value.isValid() || value.isNull())
        record->setValue(*m_actionedDateValue, m_actionedField);

    // Closes the popover of an earlier request, so that two date editors are not open side by
    // side.
    if (m_dateController && m_dateController->popover() && m_dateController->popover()->isVisible())
        m_dateController->popover()->close();
    auto* controller = new DateFieldEntryViewController(this);
    controller->setActionedField(m_actionedField);
    controller->setActionedDateValue(m_actionedDateValue);
    controller->setSelection(m_selection);
    controller->setSelectedFormEntry(record);
    controller->setDatabaseDocument(databaseDocument());
    controller->setupDatePopover(request);
    m_dateController = controller;
    controller->showFrom(anchor, rect);
}

int RecordEditCommonViewController::pickListPopoverHeight(qsizetype count)
{
    return PickListChoice::preferredContentSize(count).height();
}

// Works on the record shown: a field named by identifier is looked up there, and
// didSelectPickListValue writes the choice there.
void RecordEditCommonViewController::showPickListPopover(const QVariantMap& request)
{
    takeRequest(request, shownRecord());
    QWidget* anchor = recordEditRequestAnchor(request.value(QStringLiteral("button")));
    const auto pickList = m_actionedField ? m_actionedField->pickList() : nullptr;
    if (!anchor || !pickList)
        return;
    if (m_pickListViewController && m_pickListViewController->popover()
        && m_pickListViewController->popover()->isVisible())
        m_pickListViewController->popover()->close();
    auto picker = std::make_shared<PickListSelectValuesViewController>();
    picker->setDelegate(this);
    picker->setField(m_actionedField);
    picker->setPickList(pickList);
    const auto record = shownRecord();
    const QVariant value = record ? record->valueForField(m_actionedField) : QVariant();
    // Numbers are written in the C locale, so 2.5 reads "2.5" even where the user's decimal sign
    // is a comma. 17 significant digits are enough to tell any two doubles apart.
    picker->setCurrentValue(value.typeId() == QMetaType::Double || value.typeId() == QMetaType::LongLong
                                    || value.typeId() == QMetaType::Int
                                ? QLocale::c().toString(value.toDouble(), 'g', 17)
                                : value.toString());
    const qsizetype count = pickList->mutableValues().size();
    const int height = pickListPopoverHeight(count);
    auto* popover = new QVPopover(anchor->window());
    popover->setObjectName(QStringLiteral("pickListPopover"));
    // The popover deletes itself on closing, so the picker's pointer to it has to be cleared in
    // the closed handler below.
    popover->setAttribute(Qt::WA_DeleteOnClose);
    picker->setPopover(popover);
    popover->setContentWidget(picker->view());
    popover->setContentSize({320, height});
    picker->viewWillAppear();
    m_pickListViewController = picker;
    // The handler holds the picker weakly, so the connection does not prolong its life.
    const std::weak_ptr<PickListSelectValuesViewController> weakPicker = picker;
    QObject::connect(popover, &QVPopover::closed, this, [this, weakPicker] {
        const auto closing = weakPicker.lock();
        // A late signal from an earlier popover must not reset the picker that has since replaced
        // it.
        if (!closing || closing != m_pickListViewController)
            return;
        closing->setDelegate(nullptr);
        closing->setPopover(nullptr);
        // The popover still holds the view; it goes with the popover.
        m_pickListViewController.reset();
    });
    popover->showRelativeToRect(anchor->rect(), anchor, Qt::RightEdge);
    if (picker->searchField())
        picker->searchField()->setFocus(Qt::PopupFocusReason);
}

void RecordEditCommonViewController::didSelectPickListValue(const std::shared_ptr<QVPickList>& pickList,
                                                            const QString& value)
{
    const auto field = m_actionedField;
    // A layout item takes precedence over a cell controller. The result is null when the requester
    // has been destroyed or does not implement FieldValueRequester.
    auto* requester = dynamic_cast<FieldValueRequester*>(
        m_actionedLayoutItem ? m_actionedLayoutItem.data() : m_activeCellController.data());
    if (requester && m_actionedLayoutItem)
        if (QLineEdit* text = requester->textField())
            text->setText(value);
    const auto record = shownRecord();
    // The record receives the value before the requester is called, so the requester already finds
    // the new value there.
    if (record && field)
        record->setValue(value, field);
    if (requester) {
        requester->updateFieldValueForText(value);
    } else if (record && field) {
        // The requester has gone: the choice is still recomputed and stored.
        record->updateCalculationResultForField(field);
        QVError error;
        if (!QVBaseModel::saveAllModelsInDatabase(record->database(), &error))
            reportFailedSave(error.description());
    }
    Q_UNUSED(pickList);
    const QPointer<RecordEditCommonViewController> weak(this);
    // The notifications wait for a later turn of the main queue, by which time this controller may
    // be gone; the weak pointer catches that. The captured shared pointer keeps the field alive
    // until then, even if a new request changes m_actionedField.
    qv::DispatchQueue::main().async([weak, field] {
        if (!weak)
            return;
        const auto document = weak->databaseDocument();
        auto& center = qv::NotificationCenter::defaultCenter();
        center.post(RecordListNotifications::numberValueChanged, document.get(),
                    {{QStringLiteral("field"), QVariant::fromValue(docstore::ModelPtr(field))}});
        center.post(kUpdateMapPinsNotification, document ? document->mainWindowController() : nullptr);
    });
}

CWColorWell* RecordEditCommonViewController::makeColourWell(QWidget* parent)
{
    // A repeated call returns the existing well and ignores `parent`. If the well was deleted
    // along with its parent, the QPointer is null and a new one is made.
    if (m_colourWell)
        return m_colourWell;
    m_colourWell = new CWColorWell(parent);
    m_colourWell->setObjectName(QStringLiteral("colourWell"));
    m_colourWell->setToolTip(qv::localized("Record Colour"));
    m_colourWell->setAccessibleName(qv::localized("Record Colour"));
    m_colourWell->setDelegate(this);
    m_colourWell->setUseGestureRecognizer(true);
    QObject::connect(m_colourWell, &CWColorWell::action, this,
                     [this](const QColor& colour) { colorWellAction(colour); });
    return m_colourWell;
}

// Keys have the form "(column,row)", so column 2 in row 0 reads "(2,0)". A position missing from
// the map gives an invalid QColor.
QColor RecordEditCommonViewController::colorAtColumn(CWColorWell*, unsigned column, unsigned row)
{
    return m_colors.value(QStringLiteral("(%1,%2)").arg(column).arg(row));
}

// An invalid colour leaves the record's colour as it is, yet the notification and the save still
// follow.
void RecordEditCommonViewController::colorWellAction(const QColor& colour)
{
    const auto record = shownRecord();
    if (!record)
        return;
    if (colour.isValid()) {
        const QColor rgb = colour.toRgb();
        // Clearing takes all four channels at zero: opaque black (0, 0, 0, 255) is stored as a
        // colour, while (0, 0, 0, 0) empties the text.
        if (rgb.red() != 0 || rgb.green() != 0 || rgb.blue() != 0 || rgb.alpha() != 0)
            record->setRecordColourHex(AppKitUtilities::hexFromColor(rgb));
        else
            record->setRecordColourHex(QString());
    }
    // Posted before the save, so listeners refresh from the changed record whether or not the save
    // succeeds.
    qv::NotificationCenter::defaultCenter().post(RecordListNotifications::fieldValueChanged,
                                                 m_selection.get());
    QVError error;
    if (!QVBaseModel::saveAllModelsInDatabase(record->database(), &error))
        reportFailedSave(error.description());
}

void RecordEditCommonViewController::reportFailedSave(const QString& description) const
{
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = qv::localized("The change could not be saved.");
    request.informativeText = description;
    // Before the view is loaded there is no window to attach to, and the alert goes out without a
    // sheet parent.
    if (isViewLoaded())
        request.sheetParent = const_cast<RecordEditCommonViewController*>(this)->view()->window();
    AlertPresenter::shared()->present(request, {});
}
