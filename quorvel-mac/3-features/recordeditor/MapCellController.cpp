/*
 * Shows a location, stored as a map with "title", "lat" and "lon", as an editable title above a
 * line of coordinates, and writes title edits back to the record. Typed text runs from the field's
 * editingFinished through controlTextDidEndEditing() to updateFieldValueForText(), which saves.
 * The button runs through accessoryButtonAction() to the location sheet, and an accepted sheet
 * ends in a reload of the row. The sheet and the access check are hooks shared by the whole
 * process and reached through the static methods.
 */
#include "recordeditor/MapCellController.h"

#include "base/AlertPresenter.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "recordeditor/RecordEditViewController.h"
#include "widgets/QVButton.h"

#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

namespace {

// Built at the first call, so a setter that runs during static initialisation still finds it
// constructed. Nothing locks it: set and read it on the same thread.
MapCellController::LocationSheetFactory& sheetFactory()
{
    static MapCellController::LocationSheetFactory factory;
    return factory;
}

std::function<bool()>& accessAllowed()
{
    static std::function<bool()> allowed;
    return allowed;
}

} // namespace

void MapCellController::setLocationSheetFactory(LocationSheetFactory factory)
{
    sheetFactory() = std::move(factory);
}

// An empty function counts as no sheet, so setting one turns the feature off again.
bool MapCellController::hasLocationSheet()
{
    return bool(sheetFactory());
}

void MapCellController::setLocationAccessAllowed(std::function<bool()> allowed)
{
    accessAllowed() = std::move(allowed);
}

// The hook is asked at each call, so its answer may change while the program runs; without a hook
// the answer is true.
bool MapCellController::isLocationAccessAllowed()
{
    const auto& allowed = accessAllowed();
    return !allowed || allowed();
}

// When this returns false, `finished` is dropped without being called, so a caller must not wait
// for it.
bool MapCellController::openLocationSheet(const LocationSheetRequest& request,
                                          std::function<void(bool accepted)> finished)
{
    const auto& factory = sheetFactory();
    if (!factory)
        return false;
    factory(request, std::move(finished));
    return true;
}

void MapCellController::presentLocationAccessDenied(QWidget* window)
{
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = qv::localized("Location Access Denied");
    request.informativeText = qv::localized(
        "You have denied Quorvel access to your location. Please use the Security & Privacy "
        "System Preference to allow Quorvel access to your location before using this feature.");
    request.buttons = {qv::localized("OK")};
    request.sheetParent = window;
    AlertPresenter::shared()->present(request, {});
}

// Gives null without a field or for a column other than the label and data ones. A value that is
// not a map leaves both the title and the coordinates empty.
QWidget* MapCellController::viewForTableColumn(QTableView* table, const QString& column, int row)
{
    QVBaseCellController::viewForTableColumn(table, column, row);
    if (!m_field)
        return nullptr;
    if (column == kLabelColumn)
        return makeLabelCell(false);
    if (column != kDataColumn)
        return nullptr;
    auto* cell = makeDataCell(QStringLiteral("MapCell"));
    auto* stack = new QWidget(cell);
    auto* lines = new QVBoxLayout(stack);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(0);
    cell->layout()->addWidget(stack);
    // The text field goes into the stack, the detail line below it.
    QVTextField* field = addTextField(cell);
    // The field has to leave the cell's own layout before it joins the column of the stack, since
    // a widget belongs to one layout at a time.
    cell->layout()->removeWidget(field);
    field->setParent(stack);
    lines->addWidget(field);
    auto* detail = new QLabel(stack);
    detail->setObjectName(QStringLiteral("detailTextLabel"));
    QPalette dim = detail->palette();
    dim.setColor(QPalette::WindowText, dim.color(QPalette::PlaceholderText));
    detail->setPalette(dim);
    lines->addWidget(detail);
    cell->detailTextLabel = detail;
    field->clear();
    const QVariant value = m_formEntry ? m_formEntry->valueForField(m_field) : QVariant();
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        field->setValueText(map.value(QStringLiteral("title")).toString());
        // Both coordinates are needed: lat 48.5 and lon 2.25 give "48.5,2.25", while one alone
        // leaves the line empty.
        if (map.contains(QStringLiteral("lat")) && map.contains(QStringLiteral("lon")))
            detail->setText(QStringLiteral("%1,%2").arg(map.value(QStringLiteral("lat")).toString(),
                                                       map.value(QStringLiteral("lon")).toString()));
    }
    QObject::connect(field, &QLineEdit::editingFinished, this, [this] { controlTextDidEndEditing(); });
    addAccessoryButton(cell, QStringLiteral("\u2026"), qv::localized("Choose the location on a map"));
    // Without a sheet the button stays visible but disabled, with a tool tip that says why.
    // Otherwise it takes the edit mode as it is when the cell is built.
    if (!hasLocationSheet()) {
        cell->accessoryButton->setEnabled(false);
        cell->accessoryButton->setToolTip(
            qv::localized("The map is not available in this version; type the place's name."));
    } else {
        cell->accessoryButton->setEnabled(m_isEditing);
    }
    QObject::connect(cell->accessoryButton.data(), &QAbstractButton::clicked, this,
                     [this] { accessoryButtonAction(); });
    cell->accessoryButton->show();
    return cell;
}

// The whole map is read, changed and written back: "Office" typed over {title "Home", lat 1, lon
// 2} keeps lat and lon. A stored value that is not a map is replaced by a new one. An empty string
// is still a valid value and is stored as an empty title; an invalid or null variant removes the
// key.
bool MapCellController::updateFieldValueForText(const QVariant& value)
{
    if (!m_formEntry || !m_field)
        return false;
    const QVariant stored = m_formEntry->valueForField(m_field);
    QVariantMap location = stored.typeId() == QMetaType::QVariantMap ? stored.toMap() : QVariantMap();
    if (value.isValid() && !value.isNull())
        location.insert(QStringLiteral("title"), value.toString());
    else
        location.remove(QStringLiteral("title"));
    m_formEntry->setValue(location, m_field);
    // Runs after the new value is set and before the save, so that the calculation sees the new
    // title.
    m_formEntry->updateCalculationResultForField(m_field);
    return saveRecordReportingFailure();
}

void MapCellController::controlTextDidEndEditing()
{
    if (!m_isEditing || !m_currentCellView || !m_currentCellView->textField || !m_formEntry)
        return;
    const QString text = QVTextField::valueTextOf(m_currentCellView->textField);
    const QVariant stored = m_formEntry->valueForField(m_field);
    const QString title = stored.typeId() == QMetaType::QVariantMap
                              ? stored.toMap().value(QStringLiteral("title")).toString()
                              : QString();
    // Leaving the field without a change saves nothing. A missing title compares equal to empty
    // text, so passing through an empty field does not create a location.
    if (text != title)
        updateFieldValueForText(text);
}

void MapCellController::accessoryButtonAction()
{
    if (!hasLocationSheet())
        return;
    if (!isLocationAccessAllowed()) {
        presentLocationAccessDenied(windowForAlerts());
        return;
    }
    // The sheet may outlast this row's controller, so its callback holds a weak pointer and does
    // nothing once the row is gone.
    const QPointer<MapCellController> weak(this);
    LocationSheetRequest request;
    request.document = databaseDocument();
    request.record = m_formEntry;
    request.field = m_field;
    request.window = windowForAlerts();
    openLocationSheet(request, [weak](bool accepted) {
        if (!accepted)
            return;
        // The reload waits for a later turn of the main queue, after the sheet's callback has
        // returned. The row index is read at that time, not when the sheet was opened.
        qv::DispatchQueue::main().async([weak] {
            if (weak && weak->m_parentViewController) {
                weak->m_parentViewController->reloadDataForRow(weak->m_tableCellIndex);
                weak->m_parentViewController->resizeRows();
            }
        });
    });
}
