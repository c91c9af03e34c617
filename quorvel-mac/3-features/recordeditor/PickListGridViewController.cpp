/*
 * Builds the button grid for one record and writes clicks back to that record. setRecord reads the
 * field, layout item and editable flag while it builds, so the field and layout item have to be
 * set before it. A click runs selectValue, which takes the button's new state, has
 * PickListGridLogic work out the field value, stores it, recalculates, saves and then queues a
 * notification. The buttons are not kept in a list of their own: buttons() finds them through the
 * grid layout, and each one carries its value and marker as dynamic properties.
 */
#include "recordeditor/PickListGridViewController.h"

#include "base/AlertPresenter.h"
#include "base/QVDatabaseDocument.h"
#include "model/QVBaseModel.h"
#include "model/QVField.h"
#include "model/QVFormEntry.h"
#include "model/QVLayoutItem.h"
#include "model/QVPickList.h"
#include "recordeditor/PickListChoice.h"
#include "recordeditor/PickListGridCellController.h"
#include "recordeditor/PickListGridLogic.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/AppKitUtilities.h"

#include "foundation/DispatchQueue.h"
#include "foundation/Localization.h"
#include "foundation/NotificationCenter.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QVBoxLayout>

namespace {

// setRecord writes these two properties on each button; valueOfButton and markerOfButton read them
// back by the same names.
const char* const kPickListGridValueProperty = "pickListValue";
const char* const kPickListGridMarkerProperty = "pickListMarker";

QVCheckboxButton::TitlePosition pickListGridTitlePosition(const QString& setting)
{
    // "above" puts the title above its box, "below" under it, "left" before it.
    if (setting == u"above")
        return QVCheckboxButton::TitlePosition::Above;
    if (setting == u"below")
        return QVCheckboxButton::TitlePosition::Below;
    if (setting == u"left")
        return QVCheckboxButton::TitlePosition::Left;
    // Any other setting, an empty one included, puts the title after the box.
    return QVCheckboxButton::TitlePosition::Right;
}

Qt::Alignment pickListGridAlignment(const QString& setting)
{
    if (setting.isEmpty() || setting == u"left")
        return Qt::AlignLeft;
    if (setting == u"center")
        return Qt::AlignHCenter;
    if (setting == u"right")
        return Qt::AlignRight;
    // A setting that is not empty and matches none of the names above ends up justified.
    return Qt::AlignJustify;
}

} // namespace

PickListGridViewController::PickListGridViewController(QObject* parent) : QVBaseViewController(parent)
{}

void PickListGridViewController::setCurrentCellController(PickListGridCellController* controller)
{
    // Held as a QPointer, so it turns null by itself when the cell controller is destroyed. The
    // conversion to QObject needs the full class, hence the include of its header here.
    m_currentCellController = controller;
}

QWidget* PickListGridViewController::loadView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("PickListGridView"));
    // setRecord casts the view's layout back to QVBoxLayout, so the type chosen here must stay in
    // step with that cast.
    auto* layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 10, 0);
    layout->setSpacing(0);
    return view;
}

QFont PickListGridViewController::buttonFont() const
{
    if (m_layoutItem && !m_layoutItem->valueFontStyle().isEmpty()) {
        QFont font(m_layoutItem->valueFontStyle());
        // A family that is not installed is replaced by the system font, but the item's size is
        // still applied to the replacement below. A size of zero or less leaves the font's own
        // size.
        if (!QFontDatabase::families().contains(font.family()))
            font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        if (m_layoutItem->valueFontSize() > 0)
            font.setPointSizeF(m_layoutItem->valueFontSize());
        return font;
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
}

QString PickListGridViewController::valueOfButton(const QAbstractButton* button)
{
    return button ? button->property(kPickListGridValueProperty).toString() : QString();
}

QLabel* PickListGridViewController::markerOfButton(const QAbstractButton* button)
{
    return button ? button->property(kPickListGridMarkerProperty).value<QLabel*>() : nullptr;
}

// Walks the grid row by row, so the order is that of reading across, not that of the pick list,
// which fills columns first. 5 values in 2 columns come back as 1, 4, 2, 5, 3. Positions without
// an item, such as the last one in that example, are skipped.
QList<QVCheckboxButton*> PickListGridViewController::buttons() const
{
    QList<QVCheckboxButton*> list;
    if (!m_gridView)
        return list;
    const QGridLayout* grid = m_gridView->gridLayout();
    for (int row = 0; row < grid->rowCount(); ++row)
        for (int column = 0; column < grid->columnCount(); ++column)
            if (QLayoutItem* item = grid->itemAtPosition(row, column))
                if (QWidget* cell = item->widget())
                    if (auto* button = cell->findChild<QVCheckboxButton*>())
                        list.append(button);
    return list;
}

void PickListGridViewController::setRecord(const std::shared_ptr<QVFormEntry>& record)
{
    m_record = record;
    QWidget* host = view();
    // Deletes the old grid together with its cells and buttons before the new one is made. On the
    // first build the pointer is null and the delete does nothing. Pointers from an earlier
    // buttons() call must not be used after this.
    delete m_gridView.data();
    const auto pickList = m_field ? m_field->pickList() : nullptr;
    auto* grid = new QVGridView(host);
    grid->setObjectName(QStringLiteral("gridView"));
    grid->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    QGridLayout* layout = grid->gridLayout();
    layout->setContentsMargins(5, 2, 0, 0);
    layout->setHorizontalSpacing(10);
    layout->setVerticalSpacing(8);
    layout->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    m_gridView = grid;
    static_cast<QVBoxLayout*>(host->layout())->insertWidget(0, grid, 0, Qt::AlignLeading | Qt::AlignTop);
    // A missing field also ends here, because pickList is null then; the code below can therefore
    // use m_field without a check. The grid stays in place, hidden and empty, so gridView() is not
    // null and buttons() returns an empty list.
    if (!pickList) {
        grid->hide();
        return;
    }
    const bool radio = !pickList->isCheckboxes();
    // Without a record this is an invalid QVariant, which isOn() treats as nothing chosen, so all
    // the buttons start off.
    const QVariant stored = record && m_field ? record->valueForField(m_field) : QVariant();
    // A setting that does not convert to a number gives 0, which rows() treats as one column.
    const qsizetype columns = m_field->valueForKey(QStringLiteral("pickListColumns")).toLongLong();
    const QList<QVariantList> rows = PickListGridLogic::rows(pickList->mutableValues(), columns);
    const QFont font = buttonFont();
    const auto position = m_layoutItem && m_layoutItem->field()
                              ? pickListGridTitlePosition(m_layoutItem->field()->valueForKey(
                                    QStringLiteral("pickListLabelPosition")).toString())
                              : QVCheckboxButton::TitlePosition::Right;
    const Qt::Alignment alignment =
        pickListGridAlignment(m_layoutItem ? m_layoutItem->valueAlignment() : QString());
    bool anyColoured = false;
    // A separate pass over all the values, because the first cell already has to know whether a
    // later one has a colour and whether it must leave room for a marker. A fully transparent
    // colour counts as none.
    for (const QVariant& value : pickList->mutableValues()) {
        const QColor colour = AppKitUtilities::colorFromHex(
            value.toMap().value(QStringLiteral("valueColour")).toString());
        anyColoured = anyColoured || (colour.isValid() && colour.alpha() > 0);
    }
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows.at(r).size(); ++c) {
            const QVariant value = rows.at(r).at(c);
            const QString text = PickListChoice::valueText(value);
            auto* cell = new QWidget(grid);
            auto* cellLayout = new QHBoxLayout(cell);
            cellLayout->setContentsMargins(0, 0, 0, 0);
            cellLayout->setSpacing(2);
            const QColor colour = AppKitUtilities::colorFromHex(
                value.toMap().value(QStringLiteral("valueColour")).toString());
            QLabel* marker = nullptr;
            const bool coloured = colour.isValid() && colour.alpha() > 0;
            if (coloured || anyColoured) {
                // Every cell of a grid with colours keeps the marker's place, so the boxes of
                // a column line up.
                marker = new QLabel(coloured ? QStringLiteral("\u25C6") : QString(), cell);
                marker->setObjectName(QStringLiteral("colourMarker"));
                marker->setFont(font);
                // The width comes from the marker sign plus a space in the shared font, so a label
                // without the sign takes the same room as one with it.
                marker->setFixedWidth(QFontMetrics(font).horizontalAdvance(QStringLiteral("\u25C6 ")));
                if (coloured) {
                    // A style sheet: it holds whatever the cells' palettes become.
                    marker->setStyleSheet(QStringLiteral("color: %1").arg(colour.name(QColor::HexRgb)));
                    marker->setAccessibleName(text);
                }
                cellLayout->addWidget(marker);
            }
            // The empty label stays in the layout as a spacer, but it is not recorded on the
            // button, so markerOfButton() returns null for a value without a colour.
            if (!coloured)
                marker = nullptr;
            auto* button = new QVCheckboxButton(cell);
            button->setRadio(radio);
            button->setText(text);
            button->setFont(font);
            button->setTitlePosition(position);
            button->setTitleAlignment(alignment);
            button->setProperty(kPickListGridValueProperty, text);
            button->setProperty(kPickListGridMarkerProperty, QVariant::fromValue(marker));
            // Set before the signal is connected. Setting the state from code does not emit
            // clicked() in any case, so filling the grid writes nothing to the record.
            button->setChecked(PickListGridLogic::isOn(stored, text, radio));
            button->setEnabled(m_isEditable);
            if (m_field)
                button->setAccessibleDescription(m_field->name());
            cellLayout->addWidget(button);
            // The stretch takes up spare width, so the marker and button stay together at the
            // start of the cell.
            cellLayout->addStretch(1);
            QObject::connect(button, &QAbstractButton::clicked, this,
                             [this, button] { selectValue(button); });
            layout->addWidget(cell, r, c, Qt::AlignLeading | Qt::AlignTop);
        }
    }
    // Has to follow the loops: refreshButtons() reaches the buttons through the grid layout, so
    // they must already be in it. Sizes are adjusted afterwards, since a font may change them.
    refreshButtons();
    grid->adjustSize();
    host->adjustSize();
}

void PickListGridViewController::setIsEditable(bool editable)
{
    m_isEditable = editable;
    for (QVCheckboxButton* button : buttons())
        button->setEnabled(editable);
}

void PickListGridViewController::reportSaveFailure(const QString& description) const
{
    AlertRequest request;
    request.style = AlertRequest::Warning;
    request.messageText = qv::localized("The change could not be saved.");
    request.informativeText = description;
    // Asking for the view would create it, so it is used as the alert's parent only if it has been
    // loaded. The cast is needed because view() is not const.
    if (isViewLoaded())
        request.sheetParent = const_cast<PickListGridViewController*>(this)->view()->window();
    AlertPresenter::shared()->present(request, {});
}

void PickListGridViewController::selectValue(QVCheckboxButton* button)
{
    if (!button || !m_record || !m_field)
        return;
    button->setFocus(Qt::MouseFocusReason);
    const auto pickList = m_field->pickList();
    if (!pickList)
        return;
    const QString value = valueOfButton(button);
    // Qt toggles a checkable button before it emits clicked(), so this is the state after the
    // click.
    const bool on = button->isChecked();
    // The old value plays no part for radio buttons, so an empty one is passed. Clicking the
    // chosen button again gives an invalid QVariant, which clears the field.
    if (pickList->isRadioButtons()) {
        m_record->setValue(PickListGridLogic::valueAfterClick({}, value, on, true), m_field);
        // The buttons are not exclusive by themselves: choosing one turns the others off.
        if (on)
            for (QVCheckboxButton* other : buttons())
                if (other != button)
                    other->setChecked(false);
    } else if (pickList->isCheckboxes()) {
        // Starts from the record's present value, not from the buttons, so parts that have no
        // button survive. With "A, C" stored, turning B on stores "A, C, B", and turning A off
        // after that stores "C, B".
        m_record->setValue(
            PickListGridLogic::valueAfterClick(m_record->valueForField(m_field), value, on, false),
            m_field);
    }
    // Runs after the new value is set, so that it works from that value, and before the save, so
    // that one save covers both.
    m_record->updateCalculationResultForField(m_field);
    QVError error;
    // A failed save is reported and the method carries on, so the notification below is posted in
    // either case.
    if (!QVBaseModel::saveAllModelsInDatabase(m_record->database(), &error))
        reportSaveFailure(error.description());
    const QPointer<PickListGridViewController> weak(this);
    const auto field = m_field;
    // Posted from the main queue after this click has been handled. The controller may be gone by
    // then, so it is captured weakly and checked; the field is captured as a shared pointer, which
    // keeps it alive until the post.
    qv::DispatchQueue::main().async([weak, field] {
        if (!weak)
            return;
        qv::NotificationCenter::defaultCenter().post(
            RecordListNotifications::numberValueChanged, weak->databaseDocument().get(),
            {{QStringLiteral("field"), QVariant::fromValue(docstore::ModelPtr(field))}});
    });
}

void PickListGridViewController::refreshButtons()
{
    // Without a layout item the buttons keep the font and palette they were built with.
    if (!m_layoutItem)
        return;
    // On a layout the buttons sit on white paper in either appearance. Their titles take the
    // item's value colour; a missing or clear one (what an item without a colour reads as)
    // would hide them, so it gives the paper's dark text instead.
    const bool fontSet = !m_layoutItem->valueFontStyle().isEmpty();
    const QFont font = buttonFont();
    const QColor chosen = AppKitUtilities::colorFromHex(m_layoutItem->valueColour());
    const QColor colour = chosen.isValid() && chosen.alpha() > 0 ? chosen : QColor(20, 20, 20);
    for (QVCheckboxButton* button : buttons()) {
        if (fontSet) {
            button->setFont(font);
            // The marker follows its button's font, so the two stay the same size.
            if (QLabel* marker = markerOfButton(button))
                marker->setFont(font);
        }
        QPalette palette = button->palette();
        // Which of these roles paints the title depends on the widget and style, so all three get
        // the colour. The palette starts as the button's own, which leaves its other roles
        // unchanged.
        for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
            palette.setColor(role, colour);
        palette.setColor(QPalette::Base, Qt::white);
        palette.setColor(QPalette::Window, Qt::white);
        button->setPalette(palette);
    }
}
