/*
 * Runs the pick-list picker: it builds the table, search field and add row, and turns clicks and
 * keys into choices. The caller sets the pick list, current value and delegate, then runs
 * viewWillAppear(), which loads the values model. Mouse and key events come through eventFilter()
 * to tableRowClicked(), then selectPickListRow() updates the current value and the model and tells
 * the delegate. Row numbers refer to the model's arranged values, which the search text narrows,
 * and not to positions in the pick list.
 */
#include "recordeditor/PickListSelectValuesViewController.h"

#include "model/QVField.h"
#include "model/QVPickList.h"
#include "recordeditor/PickListChoice.h"
#include "recordeditor/PickListSelectValueDelegate.h"
#include "recordeditor/PickListValuesModel.h"
#include "widgets/QVPopover.h"

#include "foundation/Localization.h"
#include "widgets/FilteredObject.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QKeyEvent>

#include <algorithm>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableView>
#include <QtWidgets/QVBoxLayout>

// The model exists from the start and is owned through its parent, so choices and searches work
// before the view is made; the methods that touch the table check for it first.
PickListSelectValuesViewController::PickListSelectValuesViewController(QObject* parent)
    : QObject(parent), m_model(new PickListValuesModel(this))
{}

PickListSelectValuesViewController::~PickListSelectValuesViewController()
{
    m_delegate = nullptr;
    // The view is made without a parent, so it is deleted here. If a parent it was given later has
    // already destroyed it, the QPointer is null and nothing happens.
    delete m_view.data();
}

QVariantList PickListSelectValuesViewController::currentValues() const
{
    return m_model->chosen();
}

QSize PickListSelectValuesViewController::preferredContentSize() const
{
    // No pick list is sized like an empty one.
    return PickListChoice::preferredContentSize(m_pickList ? m_pickList->mutableValues().size() : 0);
}

QWidget* PickListSelectValuesViewController::view()
{
    if (m_view)
        return m_view;
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("PickListSelectValuesView"));
    auto* column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    m_nameLabel = new QLabel(view);
    m_nameLabel->setObjectName(QStringLiteral("nameLabel"));
    column->addWidget(m_nameLabel);
    m_searchField = new QLineEdit(view);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(qv::localized("Search"));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setAccessibleName(qv::localized("Search values"));
    m_searchField->installEventFilter(this);
    column->addWidget(m_searchField);
    m_tableView = new QTableView(view);
    m_tableView->setObjectName(QStringLiteral("aTableView"));
    m_tableView->setModel(m_model);
    m_tableView->horizontalHeader()->hide();
    m_tableView->verticalHeader()->hide();
    m_tableView->setShowGrid(false);
    m_tableView->setWordWrap(true);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectItems);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->horizontalHeader()->setSectionResizeMode(PickListValuesModel::ColourColumn, QHeaderView::Fixed);
    m_tableView->horizontalHeader()->setSectionResizeMode(PickListValuesModel::ValueColumn, QHeaderView::Stretch);
    m_tableView->horizontalHeader()->setSectionResizeMode(PickListValuesModel::CheckMarkColumn, QHeaderView::Fixed);
    m_tableView->horizontalHeader()->resizeSection(PickListValuesModel::ColourColumn, 20);
    m_tableView->horizontalHeader()->resizeSection(PickListValuesModel::CheckMarkColumn, 28);
    // Rows keep one line's height; only a value too long for its column is measured (sizing
    // every row to its contents would measure every value of a long list on each change).
    m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_tableView->verticalHeader()->setDefaultSectionSize(m_tableView->fontMetrics().height() + 6);
    // Connected after setModel(), so the table has handled the reset itself before the long rows
    // are measured again.
    QObject::connect(m_model, &QAbstractItemModel::modelReset, this, [this] { fitLongRows(); });
    // Both filters are needed: key presses arrive at the table, mouse events at its viewport.
    m_tableView->installEventFilter(this);
    m_tableView->viewport()->installEventFilter(this);
    column->addWidget(m_tableView, 1);
    auto* addRow = new QHBoxLayout;
    m_valueTextField = new QLineEdit(view);
    m_valueTextField->setObjectName(QStringLiteral("valueTextField"));
    m_valueTextField->setPlaceholderText(qv::localized("New value"));
    m_valueTextField->setAccessibleName(qv::localized("New value"));
    m_addButton = new QPushButton(qv::localized("Add"), view);
    m_addButton->setObjectName(QStringLiteral("addButton"));
    // Keeps Return from pressing Add when the picker sits in a dialog; Return in the new value
    // field is connected separately below.
    m_addButton->setAutoDefault(false);
    addRow->addWidget(m_valueTextField, 1);
    addRow->addWidget(m_addButton);
    column->addLayout(addRow);
    QObject::connect(m_searchField, &QLineEdit::textChanged, this,
                     [this](const QString& text) { searchValues(text); });
    QObject::connect(m_addButton, &QPushButton::clicked, this, [this] { addValueToPickList(); });
    QObject::connect(m_valueTextField, &QLineEdit::returnPressed, this, [this] { addValueToPickList(); });
    m_view = view;
    return view;
}

void PickListSelectValuesViewController::fitLongRows()
{
    if (!m_tableView)
        return;
    // Leaves 10 pixels of the column for padding, so a 200 pixel column wraps at 190. The lower
    // limit of 40 keeps the width usable while the column is still very narrow.
    const int width = std::max(40, m_tableView->columnWidth(PickListValuesModel::ValueColumn) - 10);
    const QFontMetrics metrics = m_tableView->fontMetrics();
    const int standard = m_tableView->verticalHeader()->defaultSectionSize();
    const QVariantList arranged = m_model->arrangedValues();
    for (int row = 0; row < arranged.size(); ++row) {
        const QString text = PickListChoice::valueText(arranged.at(row));
        if (metrics.horizontalAdvance(text) <= width)
            continue;
        // The height of 10000 is just generous room to wrap in; the rectangle returned is that of
        // the text. With a line height of 16 the standard row is 22, and a text wrapping to two
        // lines of 16 gets 32 + 6 = 38.
        const QRect wrapped = metrics.boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, text);
        m_tableView->setRowHeight(row, std::max(standard, wrapped.height() + 6));
    }
}

void PickListSelectValuesViewController::viewWillAppear()
{
    // Makes the widgets if this is the first time, since the lines below use them without
    // checking.
    view();
    if (!m_pickList)
        return;
    // A pick list fed from a field reads that field's values afresh.
    m_pickList->setFieldValues({});
    const bool fromField = m_pickList->valuesFetchedFromField();
    m_valueTextField->setVisible(!fromField);
    m_addButton->setVisible(!fromField);
    m_nameLabel->setText(m_field ? m_field->name() : m_pickList->name());
    // The same list feeds the model and the search for the chosen values, so the check marks are
    // worked out from the values on show.
    const QVariantList values = m_pickList->mutableValues();
    m_model->setValues(values);
    m_model->setChosen(PickListChoice::chosenValues(values, m_currentValue));
}

void PickListSelectValuesViewController::selectPickListRow(int row)
{
    const QVariantList arranged = m_model->arrangedValues();
    // Also catches the -1 that stands for a click below the last row.
    if (row < 0 || row >= arranged.size() || !m_pickList)
        return;
    if (m_tableView)
        m_tableView->setCurrentIndex(m_model->index(row, PickListValuesModel::ValueColumn));
    // The selection rules live in PickListChoice; it returns the chosen values for the check marks
    // and the field text for the delegate, so the two are taken from one result.
    const PickListChoice::Selection result = PickListChoice::select(
        m_model->chosen(), arranged.at(row), m_pickList->isMultiSelect(), m_currentValue);
    // Stored before the delegate is called, so a delegate that asks for currentValue() already
    // gets the new one.
    m_currentValue = result.currentValue;
    m_model->setChosen(result.chosen);
    if (m_delegate)
        m_delegate->didSelectPickListValue(m_pickList, m_currentValue);
}

void PickListSelectValuesViewController::closeIfSingleChoice()
{
    if (m_pickList && !m_pickList->isMultiSelect() && m_popover)
        m_popover->close();
}

// Closing comes last, after the delegate has heard of the choice. It does not depend on the row: a
// click below the last row changes nothing but still closes a single-choice popover.
// selectPickListRow() on its own leaves the popover open.
void PickListSelectValuesViewController::tableRowClicked(int row)
{
    selectPickListRow(row);
    closeIfSingleChoice();
}

void PickListSelectValuesViewController::searchValues(const QString& search)
{
    m_model->setFilter(search);
    if (m_tableView) {
        // Making the first match current lets Return in the search field choose it straight away.
        if (!search.isEmpty() && m_model->rowCount() > 0)
            m_tableView->setCurrentIndex(m_model->index(0, PickListValuesModel::ValueColumn));
        else
            m_tableView->clearSelection();
    }
}

void PickListSelectValuesViewController::addValueToPickList()
{
    if (!m_pickList || !m_valueTextField)
        return;
    int added = 0;
    const QVariantList values =
        PickListChoice::withAddedValues(m_pickList->mutableValues(), m_valueTextField->text(), &added);
    // With nothing new to add, the pick list is not saved and the typed text stays in the field.
    if (added == 0)
        return;
    m_pickList->setMutableValues(values);
    m_pickList->saveChangesInDatabase();
    m_valueTextField->clear();
    // Shows the list as the pick list now holds it. Adding a value does not choose it, so the
    // delegate is not told.
    m_model->setValues(m_pickList->mutableValues());
}

bool PickListSelectValuesViewController::eventFilter(QObject* watched, QEvent* event)
{
    // Acts on release of the left button. The position is relative to the viewport, which is what
    // indexAt() expects, and an invalid index becomes -1. Returning true keeps the release from
    // the table's own handling.
    if (qv::isFilteredViewport(watched, m_tableView) && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            const QModelIndex at = m_tableView->indexAt(mouse->position().toPoint());
            tableRowClicked(at.isValid() ? at.row() : -1);
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool confirm = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const bool space = key->key() == Qt::Key_Space;
        if (qv::isFilteredObject(watched, m_tableView) && (confirm || space)) {
            tableRowClicked(m_tableView->currentIndex().isValid() ? m_tableView->currentIndex().row() : -1);
            return true;
        }
        if (watched == m_searchField) {
            if (confirm) {
                // Return is consumed even when no row is current, so it does not travel on to an
                // enclosing window.
                if (m_tableView->currentIndex().isValid())
                    tableRowClicked(m_tableView->currentIndex().row());
                return true;
            }
            if (key->key() == Qt::Key_Down) {
                m_tableView->setFocus();
                // A row that is already current, such as the first match of a search, is kept;
                // otherwise the first row becomes current so that the arrow keys have a starting
                // point.
                if (!m_tableView->currentIndex().isValid() && m_model->rowCount() > 0)
                    m_tableView->setCurrentIndex(m_model->index(0, PickListValuesModel::ValueColumn));
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
