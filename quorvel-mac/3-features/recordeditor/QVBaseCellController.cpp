/*
 * Carries one field of a record between the store and a row of the editor's table. Subclasses
 * build the value cell from the helpers here, and their controls hand edits to
 * updateFieldValueForText, which sets the value, recalculates, saves and updates the parent
 * record. Failures go through reportSaveFailure, which shows an alert and may schedule a rebuild
 * of the rows on a later turn of the event loop. The current cell is shared state: makeDataCell
 * sets it, and focus handling, the picker and the write-back all read it. Cells and the editor are
 * held weakly, since either can go before the row does.
 */
#include "recordeditor/QVBaseCellController.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "model/QVBaseModel.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVPickList.h"
#include "recordeditor/RecordEditViewController.h"
#include "recordeditor/RecordEditorLogic.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/QVUserDefaults.h"
#include "widgets/QVButton.h"
#include "widgets/QVCheckboxButton.h"
#include "widgets/QVPopupButton.h"
#include "widgets/QVStarRating.h"

#include "docstore/Database.h"
#include "foundation/Localization.h"

#include <QtCore/QTimer>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QStyle>

#include <QtWidgets/QTextEdit>

namespace RLN = RecordListNotifications;

namespace {

// The bold flag and the system font apply only when no font name is stored; a named font is used
// as it stands. A stored size of zero or less is ignored, so the named font keeps its default
// size: a name with size 14 gives 14 points, the same name with size 0 gives the default.
QFont fontFromSettings(const std::shared_ptr<QVUserDefaults>& settings, const QString& nameKey,
                       const QString& sizeKey, bool bold)
{
    const QString name = settings ? settings->objectForKey(nameKey).toString() : QString();
    if (!name.isEmpty()) {
        QFont font(name);
        const qint64 size = settings->integerForKey(sizeKey);
        if (size > 0)
            font.setPointSizeF(double(size));
        return font;
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setBold(bold);
    return font;
}

} // namespace

QVBaseCellController::QVBaseCellController(const RowControllerArguments& a)
    : m_databaseDocument(a.databaseDocument),
      m_linkFromFormEntry(a.linkFromFormEntry),
      m_formEntry(a.formEntry),
      m_linkFromField(a.linkFromField),
      m_field(a.field),
      m_cellIdentifier(a.cellIdentifier),
      m_parentViewController(a.parentViewController)
{
    // The document is held weakly, so it is locked once here. Without a document the settings are
    // null and both fonts fall back to the system font, bold for the label and regular for the
    // value.
    const auto document = databaseDocument();
    const auto settings = document ? document->documentDefaults() : nullptr;
    m_labelFont = fontFromSettings(settings, QStringLiteral("font_name_record_label"),
                                   QStringLiteral("font_size_record_label"), true);
    m_descriptionFont = fontFromSettings(settings, QStringLiteral("font_name_record_value"),
                                         QStringLiteral("font_size_record_value"), false);
    // Nothing in the program announces a field taking focus by notification; rows scroll
    // themselves into view when Tab focuses them.
}

QVBaseCellController::~QVBaseCellController()
{
    // Observers go first, so that no notification can reach this row while its cells are being
    // detached.
    qv::NotificationCenter::defaultCenter().removeObserver(static_cast<const QObject*>(this));
    releaseCellViews();
}

// Each link is cut only if it still points at this row. A cell or text field that has since been
// given another controller keeps it, and clearing it blindly would leave that row deaf to its own
// controls. The weak pointers make this harmless when the table has already deleted the cells, and
// a second call finds nothing left to do.
void QVBaseCellController::releaseCellViews()
{
    if (m_currentCellView) {
        if (auto* text = qobject_cast<QVTextField*>(m_currentCellView->textField.data()))
            if (text->delegate() == this)
                text->setDelegate(nullptr);
        if (m_currentCellView->cellController() == this)
            m_currentCellView->setCellController(nullptr);
    }
    if (m_labelCell && m_labelCell->cellController() == this)
        m_labelCell->setCellController(nullptr);
}

RecordEditViewController* QVBaseCellController::parentViewController() const
{
    return m_parentViewController;
}

QTableView* QVBaseCellController::aTableView() const
{
    return m_aTableView;
}

// An empty default leaves the record untouched. For a check mark, "1" stores true and any other
// text stores false. For the date and time types only "now" has an effect, stored in UTC; any
// other text writes nothing.
void QVBaseCellController::setupDefaultValue()
{
    if (!m_field || !m_formEntry)
        return;
    const QString text = m_field->defaultValue();
    if (text.isEmpty())
        return;
    const QString type = m_field->fieldType();
    if (type == u"check_mark") {
        m_formEntry->setValue(QVariant(text == u"1"), m_field);
    } else if (type == u"date" || type == u"date_time" || type == u"time") {
        if (text == u"now")
            m_formEntry->setValue(QDateTime::currentDateTimeUtc(), m_field);
    } else {
        m_formEntry->setValue(text, m_field);
    }
}

// Remembers the table, which makeDataCell asks for its layout direction. An override needs this
// set before it builds the value cell, or the margins follow the application's direction instead.
QWidget* QVBaseCellController::viewForTableColumn(QTableView* table, const QString&, int)
{
    m_aTableView = table;
    return nullptr;
}

// Gives no height without a field, leaving the choice to the caller. Without a table the measuring
// falls back to columns of 150 and 250 pixels and a standard row of 28; without a record the value
// is measured as empty.
std::optional<double> QVBaseCellController::heightOfRow(QTableView* table, int)
{
    if (!m_field)
        return std::nullopt;
    RecordEditorLogic::RowHeightInput in;
    in.fieldType = m_field->fieldType();
    in.name = m_field->name();
    in.value = m_formEntry ? m_formEntry->valueForField(m_field) : QVariant();
    const auto pickList = m_field->pickList();
    in.comboPickList = pickList && pickList->displayAs() == u"combo";
    in.labelColumnWidth = table ? table->columnWidth(0) : 150;
    in.valueColumnWidth = table ? table->columnWidth(1) : 250;
    in.standardRowHeight = table ? table->verticalHeader()->defaultSectionSize() : 28;
    in.labelFont = m_labelFont;
    QFont value = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    value.setPointSizeF(value.pointSizeF() + 2);
    in.valueFont = value;
    return RecordEditorLogic::rowHeight(in);
}

bool QVBaseCellController::isGroupRow(QTableView*, int)
{
    return m_field && m_field->fieldType() == u"section";
}

QVCustomRecordTableRowView QVBaseCellController::recordRowView() const
{
    QVCustomRecordTableRowView view;
    view.previousCellIsSection = m_previousCellIsSection;
    view.isEditing = m_isEditing;
    return view;
}

// Null when the editor is gone or has no view yet, so callers must accept an alert without a
// parent window.
QWidget* QVBaseCellController::windowForAlerts() const
{
    if (m_parentViewController && m_parentViewController->isViewLoaded())
        return m_parentViewController->view()->window();
    return nullptr;
}

void QVBaseCellController::reportSaveFailure(const QVError& error) const
{
    reportFailure(qv::localized("The change could not be saved."), error.description());
    // A save the store refused put the record back to what the store holds (QVBaseModel): the
    // rows, the list and its totals show that again, not what was refused. A save that could
    // not be tried (the database closed) keeps the value in memory, and the screen with it.
    if (m_formEntry && !m_formEntry->needsSave() && !m_formEntry->isDocumentDeleted())
        showStoredRecordLater();
}

void QVBaseCellController::showStoredRecordLater() const
{
    // A turn later: the failure is met inside the handler of the edit, whose row the reload
    // makes again.
    QPointer<QVBaseCellController> self(const_cast<QVBaseCellController*>(this));
    // The row is also the timer's context object, so the call is dropped if the row is destroyed
    // first. The rebuild comes last because it replaces the editor's rows, this one possibly among
    // them, and nothing may touch the row after it.
    QTimer::singleShot(0, self, [self] {
        if (!self)
            return;
        self->postFieldValueChanged();
        self->postNumberValueChanged(false);
        if (auto* editor = self->parentViewController())
            editor->reloadTable();
    });
}

void QVBaseCellController::reportUnreadableEntry(const QString& text) const
{
    AlertPresenter::presentInvalidEntry(
        qv::localized("“%1” cannot be read as a value of the field “%2”. The field keeps its value.")
            .arg(text, m_field ? m_field->name() : QString()),
        windowForAlerts());
}

void QVBaseCellController::reportFailure(const QString& message, const QString& details) const
{
    AlertPresenter::presentWarning(message, details, windowForAlerts());
}

// Copies this field's current value into the set of values that a cancel restores. If that set
// held photo A and the record now holds B, cancelling gives B. If the record no longer has the
// key, it is removed from the set too, so that a cancel does not bring back what was deleted. Does
// nothing for a field without a document ID, as the ID is the key.
void QVBaseCellController::keepValueThroughCancel()
{
    if (!m_parentViewController || !m_formEntry || !m_field || m_field->documentID().isEmpty())
        return;
    QVariantMap previous = m_parentViewController->previousValues();
    const QString key = m_field->documentID();
    const QVariantMap current = m_formEntry->mutableValues();
    if (current.contains(key))
        previous.insert(key, current.value(key));
    else
        previous.remove(key);
    m_parentViewController->setPreviousValues(previous);
}

void QVBaseCellController::confirmDeletion(const QString& message, const QString& details,
                                           const QStringList& buttons, int deleteButton,
                                           const QString& suppressKey, std::function<void()> remove)
{
    const auto document = databaseDocument();
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = message;
    request.informativeText = details;
    request.buttons = buttons;
    request.sheetParent = windowForAlerts();
    QPointer<QVBaseCellController> self(this);
    // The answer may come after the row is gone, so the callback checks the weak pointer before
    // running the removal, which may use the row. It returns false in that case to tell the
    // presenter that nothing was deleted.
    AlertPresenter::confirmUnlessSuppressed(
        request, document ? document->documentDefaults() : nullptr, suppressKey,
        [self, remove] {
            if (!self)
                return false;
            remove();
            return true;
        },
        deleteButton);
}

bool QVBaseCellController::reportsDeletedRecord() const
{
    // A record deleted while it was shown (by sync, or in another window) takes no values,
    // and saving the database's changed models has nothing of it to write: the edit would
    // otherwise vanish and look saved.
    if (!m_formEntry || !m_formEntry->isDocumentDeleted())
        return false;
    // As the record counts as deleted, reportSaveFailure shows the alert but schedules no rebuild:
    // there is no stored version to go back to.
    reportSaveFailure(QVError(QStringLiteral("QVFormEntry"), 404,
                              qv::localized("The record was deleted while it was shown.")));
    return true;
}

// Without a record the result is false and no alert appears; a false after a failed save has
// already been reported, so callers need not report it again.
bool QVBaseCellController::saveRecordReportingFailure()
{
    if (!m_formEntry)
        return false;
    QVError error;
    if (m_formEntry->save(&error))
        return true;
    reportSaveFailure(error);
    return false;
}

// The pointers are stored under their base types, QObject and ModelPtr, because a receiver must
// ask the variant for the type that was put in.
QVariantMap QVBaseCellController::popoverRequest(QWidget* button)
{
    return {{QStringLiteral("button"), QVariant::fromValue(static_cast<QObject*>(button))},
            {QStringLiteral("field"), QVariant::fromValue(docstore::ModelPtr(m_field))},
            {QStringLiteral("tableCellIndex"), m_tableCellIndex},
            {QStringLiteral("object"), QVariant::fromValue(static_cast<QObject*>(this))}};
}

void QVBaseCellController::showPickListPicker()
{
    if (!m_parentViewController || !m_currentCellView || !m_currentCellView->accessoryButton)
        return;
    m_parentViewController->showPickListPopover(popoverRequest(m_currentCellView->accessoryButton));
}

void QVBaseCellController::addPickListAccessory(QVTableCellView* cell)
{
    addAccessoryButton(cell, QStringLiteral("\u2630"), qv::localized("Select from pick list"));
    cell->accessoryButton->setAccessibleName(qv::localized("Select from pick list"));
    cell->accessoryButton->setEnabled(m_isEditing);
    // The row is the connection's context, so a click on a button that outlives it no longer calls
    // into it.
    QObject::connect(cell->accessoryButton.data(), &QAbstractButton::clicked, this,
                     [this] { showPickListPicker(); });
    cell->accessoryButton->show();
}

QLineEdit* QVBaseCellController::textField() const
{
    return m_currentCellView ? m_currentCellView->textField.data() : nullptr;
}

// The order matters: calculations run after the value is set and before the save, so that their
// results are written with it, and the parent is recalculated only once this record is stored. The
// result speaks for the first save alone; a failure to save the parent is reported, but true is
// still returned.
bool QVBaseCellController::updateFieldValueForText(const QVariant& value)
{
    if (!m_formEntry || !m_field)
        return false;
    if (reportsDeletedRecord())
        return false;
    m_formEntry->setValue(value, m_field);
    m_formEntry->updateCalculationResultForField(m_field);
    QVError error;
    const bool saved = QVBaseModel::saveAllModelsInDatabase(m_formEntry->database(), &error);
    if (!saved) {
        reportSaveFailure(error);
    } else if (m_linkFromField && m_linkFromFormEntry) {
        m_linkFromFormEntry->updateCalculationResultForField(m_linkFromField);
        QVError parentError;
        if (!m_linkFromFormEntry->save(&parentError))
            reportSaveFailure(parentError);
    }
    if (const auto pickList = m_field->pickList(); pickList && m_currentCellView) {
        // The colour is looked up by the value's text. A value missing from the colour map, or
        // whose entry is not a string, gets an empty colour.
        if (value.typeId() == QMetaType::QString && !value.toString().isEmpty()) {
            const QVariant colour = pickList->valuesColourMap().value(value.toString());
            m_currentCellView->setValueColour(colour.typeId() == QMetaType::QString ? colour.toString()
                                                                                   : QString());
        }
        if (m_currentCellView->textField)
            m_currentCellView->textField->setText(value.toString());
        m_currentCellView->update();
    }
    return saved;
}

bool QVBaseCellController::acceptsTabFocus() const
{
    return false;
}

// The order decides which control wins when a cell has several: with a hidden pop-up button and a
// text field showing, the text field is returned. Null means the cell has nothing to focus.
QWidget* QVBaseCellController::firstResponderControl(QVTableCellView* cell)
{
    if (!cell)
        return nullptr;
    const QList<QWidget*> order{cell->popupButton.data(),  cell->checkmarkButton.data(),
                                cell->textField.data(),    cell->ratingIndicator.data(),
                                cell->textView.data(),     cell->comboBox.data()};
    for (QWidget* control : order)
        if (control && !control->isHidden())
            return control;
    return nullptr;
}

bool QVBaseCellController::insertTab(QVTableCellView*)
{
    return controlDoCommandBySelector(QStringLiteral("insertTab:"));
}

bool QVBaseCellController::insertBacktab(QVTableCellView*)
{
    return controlDoCommandBySelector(QStringLiteral("insertBacktab:"));
}

bool QVBaseCellController::doCommandBySelector(QVTextField*, const QString& command)
{
    return controlDoCommandBySelector(command);
}

// Handles only the two Tab commands; false leaves any other command to the caller. The row finds
// its own index in the editor's list by identity and asks for the focus to move forward or back
// from there. A row no longer in that list gives false. If no other row takes the focus, editing
// ends in place.
bool QVBaseCellController::controlDoCommandBySelector(const QString& command)
{
    if (!m_parentViewController)
        return false;
    if (command == u"insertTab:" || command == u"insertBacktab:") {
        // Only rows already built: a row being torn down loses its focus while the editor has
        // none, and the focus move must not build a whole new set of rows under it.
        const auto rows = m_parentViewController->cellControllers();
        if (!rows)
            return false;
        int index = -1;
        for (int i = 0; i < rows->size(); ++i)
            if (rows->at(i).get() == this)
                index = i;
        if (index < 0)
            return false;
        if (m_parentViewController->moveFocusFromRow(index, command == u"insertTab:"))
            return true;
        return endEditingInPlace();
    }
    return false;
}

bool QVBaseCellController::endEditingInPlace()
{
    // No other row takes Tab, so the focus never leaves this field and the write-back on losing
    // it would not come: the field ends its editing where it is, as Return ends it, and its
    // text is selected for the next Tab.
    auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    // The focused line edit must sit inside this row's current cell; otherwise the signal below
    // would commit the text of some other row or window.
    if (!edit || !m_currentCellView || !m_currentCellView->isAncestorOf(edit))
        return false;
    Q_EMIT edit->editingFinished();
    edit->selectAll();
    return true;
}

// The field is wrapped as a ModelPtr because notificationIsAboutOwnField reads it back as exactly
// that type. Without the field the notification carries no details, and that method then answers
// false for every row.
void QVBaseCellController::postNumberValueChanged(bool withField) const
{
    QVariantMap info;
    if (withField && m_field) {
        info.insert(QStringLiteral("field"), QVariant::fromValue(docstore::ModelPtr(m_field)));
        info.insert(QStringLiteral("row"),
                    QVariant::fromValue(static_cast<QObject*>(const_cast<QVBaseCellController*>(this))));
    }
    qv::NotificationCenter::defaultCenter().post(RLN::numberValueChanged, databaseDocument().get(),
                                                 info);
}

// Posts even when the document, its selection stack or the selection is missing; the sender is
// then null.
void QVBaseCellController::postFieldValueChanged() const
{
    const auto document = databaseDocument();
    const auto stack = document ? document->selectionStack() : nullptr;
    const auto selection = stack ? stack->lastObject() : nullptr;
    qv::NotificationCenter::defaultCenter().post(RLN::fieldValueChanged, selection.get());
}

bool QVBaseCellController::notificationIsAboutOwnField(const qv::Notification& n) const
{
    // Fields are compared by identity, not by ID. The null check comes first, because a row
    // without a field would otherwise match a notification that names none.
    const auto named = n.userInfo.value(QStringLiteral("field")).value<docstore::ModelPtr>();
    if (!named || named.get() != m_field.get())
        return false;
    // The row of the same field in another editor (another window on the record) did not
    // write it: it shows the stored value again rather than keep an older one.
    const auto row = n.userInfo.constFind(QStringLiteral("row"));
    return row == n.userInfo.constEnd() || row->value<QObject*>() == this;
}

// An invalid colour stands for "none", which callers test with isValid. Empty text, "clear" in any
// letter case and a fully transparent colour all end up there.
QColor QVBaseCellController::colourFromText(const QString& text)
{
    if (text.isEmpty() || text.compare(QStringLiteral("CLEAR"), Qt::CaseInsensitive) == 0)
        return {};
    const QColor colour = AppKitUtilities::colorFromHex(text);
    return colour.alpha() == 0 ? QColor() : colour;
}

// The cell is made without a parent, as the table takes it over; the members kept here are weak
// pointers that turn null when the table deletes it. The underline goes on a copy of the font, so
// the row's own label font stays plain for the height measurement.
QVTableCellView* QVBaseCellController::makeLabelCell(bool requiredMarker)
{
    auto* cell = new QVTableCellView;
    cell->setObjectName(QStringLiteral("LabelCell"));
    cell->setCellController(this);
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(10, 2, 10, 2);
    auto* label = new RecordFieldLabel(m_field ? m_field->name() : QString(), cell);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignTrailing | Qt::AlignVCenter);
    label->setFont(m_labelFont);
    label->setToolTip(m_field ? m_field->fieldDescription() : QString());
    if (requiredMarker) {
        QFont font = m_labelFont;
        font.setUnderline(true);
        label->setFont(font);
    }
    applyLabelColour(label, requiredMarker);
    layout->addWidget(label);
    m_labelText = label;
    m_labelCell = cell;
    return cell;
}

void QVBaseCellController::applyLabelColour(RecordFieldLabel* label, bool requiredMarker) const
{
    if (!label)
        return;
    label->setRequiredMarker(requiredMarker);
    label->setLabelColour(colourFromText(m_field ? m_field->labelColour() : QString()));
}

QColor RecordFieldLabel::textColour() const
{
    if (m_requiredMarker)
        return QColor::fromRgbF(0.8f, 0, 0, 1);
    const QColor text = palette().color(QPalette::WindowText);
    if (!m_labelColour.isValid())
        return text;
    // Lightness runs from 0 to 1 and is split at 0.5; the label colour is used only when it falls
    // on the other side from the window. A colour of lightness 0.2 on a window of 0.15 gives the
    // palette's text colour, while on a white window of 1.0 the 0.2 colour itself is used.
    const bool darkWindow = palette().color(QPalette::Window).lightnessF() < 0.5;
    const bool darkColour = m_labelColour.lightnessF() < 0.5;
    return darkWindow == darkColour ? text : m_labelColour;
}

// Draws the text itself instead of calling QLabel, so the colour is worked out afresh at each
// paint. The text is drawn as plain characters, so markup in a field's name shows literally. The
// alignment is resolved by hand because drawText does not mirror it: trailing means right in a
// left-to-right layout and left in a right-to-left one.
void RecordFieldLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(textColour());
    painter.setFont(font());
    const Qt::Alignment aligned = QStyle::visualAlignment(layoutDirection(), alignment());
    painter.drawText(contentsRect(), int(aligned) | Qt::TextWordWrap, text());
}

// Must run before addTextField and the button helpers, which add to the layout created here. It
// also makes the cell current, so the focus, picker and write-back code work on the newest cell
// even if an older one still exists.
QVTableCellView* QVBaseCellController::makeDataCell(const QString& identifier)
{
    auto* cell = new QVTableCellView;
    cell->setObjectName(identifier);
    cell->setCellController(this);
    cell->field = m_field;
    cell->formEntry = m_formEntry;
    if (m_formEntry)
        cell->database = m_formEntry->database();
    auto* layout = new QHBoxLayout(cell);
    // Values start right of the label column's second line, where the pick-list colour bar
    // sits.
    const bool rtl = m_aTableView ? m_aTableView->layoutDirection() == Qt::RightToLeft
                                  : QGuiApplication::layoutDirection() == Qt::RightToLeft;
    // The margins are left, top, right, bottom: 40 and 6 at the sides in a left-to-right layout, 6
    // and 40 in a right-to-left one, so the wide side always meets the label column.
    layout->setContentsMargins(rtl ? 6 : 40, 2, rtl ? 40 : 6, 2);
    layout->setSpacing(4);
    m_dataCell = cell;
    m_currentCellView = cell;
    return cell;
}

QVTextField* QVBaseCellController::addTextField(QVTableCellView* cell)
{
    auto* field = new QVTextField(cell);
    field->setFont(m_descriptionFont);
    field->setShouldCenter(true);
    field->setDelegate(this);
    // The edit state is read once, when the field is made. Changing it later with setIsEditing
    // does not alter this widget; the cell has to be built again.
    field->setReadOnly(!m_isEditing);
    field->setFrame(m_isEditing);
    field->setAccessibleName(m_field ? m_field->name() : QString());
    if (const QColor colour = colourFromText(m_field ? m_field->valueColour() : QString());
        colour.isValid()) {
        QPalette palette = field->palette();
        palette.setColor(QPalette::Text, colour);
        field->setPalette(palette);
    }
    if (!m_isEditing) {
        // Viewing: the value reads as text on the row, not as an input box.
        QPalette palette = field->palette();
        // The palette is read again from the field, so a value colour set above survives and only
        // the background changes. Click focus still lets the user select and copy the text, while
        // Tab passes the field by.
        palette.setColor(QPalette::Base, Qt::transparent);
        field->setPalette(palette);
        field->setFocusPolicy(Qt::ClickFocus);
    }
    cell->textField = field;
    cell->layout()->addWidget(field);
    return field;
}

void QVBaseCellController::addShowTextButton(QVTableCellView* cell, QVTextField* field, const QString& tip)
{
    // The field starts masked to match the unchecked button. From then on the button's state is
    // passed straight to the field: down shows the text, up hides it.
    field->setShowsText(false);
    auto* show = new QToolButton(cell);
    show->setObjectName(QStringLiteral("showTextButton"));
    show->setCheckable(true);
    show->setText(QStringLiteral("\u25C9"));
    show->setToolTip(tip);
    show->setFocusPolicy(Qt::NoFocus);
    QObject::connect(show, &QToolButton::toggled, field, &QVTextField::setShowsText);
    cell->showTextButton = show;
    cell->layout()->addWidget(show);
}

void QVBaseCellController::addAccessoryButton(QVTableCellView* cell, const QString& glyph,
                                              const QString& tip)
{
    auto* button = new QVButton(cell);
    button->setText(glyph);
    button->setToolTip(tip);
    button->setAccessibleName(tip);
    button->setFixedSize(24, 22);
    // Without a focus policy, a click leaves the keyboard focus in the text field, so pressing the
    // button does not by itself end the editing there.
    button->setFocusPolicy(Qt::NoFocus);
    // Starts hidden, so a subclass must show it explicitly, as addPickListAccessory does once the
    // button is connected.
    button->hide();
    cell->accessoryButton = button;
    cell->layout()->addWidget(button);
}
