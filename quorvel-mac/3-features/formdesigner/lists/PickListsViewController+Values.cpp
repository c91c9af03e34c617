/*
 * Carries out the edits to the values of the chosen pick list and keeps the row heights of the
 * values table fitted. The edits share one path: take the list from m_valuesModel, let the model
 * make the change, then pass the list to saveList, which writes and announces it. Row heights are
 * fitted lazily: a model reset, a scroll or a resize leads to measureShownValueRows, which notes
 * in m_measuredValueRows the rows it has dealt with.
 */
#include "formdesigner/lists/PickListsViewController.h"
#include "widgets/FilteredObject.h"

#include "base/AlertPresenter.h"
#include "formdesigner/lists/PickListValueListModel.h"
#include "foundation/Localization.h"
#include "model/QVPickList.h"
#include "utilities/AppKitUtilities.h"
#include "utilities/StringExtensions.h"
#include "utilities/Utilities.h"
#include "widgets/CWColorWell.h"
#include "widgets/QVDraggingTableView.h"
#include "widgets/QVPopover.h"

#include <QtCore/QEvent>
#include <QtGui/QClipboard>
#include <QtGui/QGuiApplication>
#include <QtGui/QTextDocument>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

// Gives an empty list before the table has been built, so callers need no check of their own.
QList<int> PickListsViewController::selectedValueRows() const
{
    return m_pickListValuesTableView ? m_pickListValuesTableView->selectedRows() : QList<int>();
}

void PickListsViewController::valuesSelectionDidChange()
{
    const QList<int> rows = selectedValueRows();
    // The actions button stands for "this list can be edited", which updateSourceChoosers decides,
    // so that function has to run before this one.
    m_deletePickListValueButton->setEnabled(!rows.isEmpty() && m_actionsButton->isEnabled());
    if (rows.size() == 1) {
        const QString colour = m_valuesModel->valueAtRow(rows.first())
                                   .value(PickListValueListModel::colourKey)
                                   .toString();
        // A value without a colour shows as transparent. With no row or several rows selected the
        // well keeps what it last showed.
        setColourWellColour(colour.isEmpty() ? QColor(Qt::transparent)
                                             : AppKitUtilities::colorFromHex(colour));
    }
}

void PickListsViewController::setColourWellColour(const QColor& colour)
{
    // Showing a value's colour is not a pick: the well must not colour the selection with it.
    const QSignalBlocker blocker(m_colourWell);
    m_colourWell->setInitialColour(colour);
}

void PickListsViewController::addPickListValue()
{
    const auto list = m_valuesModel->pickList();
    if (!list)
        return;
    const int row = m_valuesModel->appendValue(qv::localized("New Value"));
    // Saved before the row is checked, so the list is written even when there is no row to open
    // for editing.
    saveList(list);
    if (row < 0)
        return;
    const QModelIndex index = m_valuesModel->index(row, PickListValueListModel::ValueColumn);
    m_pickListValuesTableView->setCurrentIndex(index);
    m_pickListValuesTableView->scrollTo(index);
    m_pickListValuesTableView->edit(index);
}

// Refits the edited row and saves. A row outside the table skips the fitting, but the list is
// still saved.
void PickListsViewController::valueEdited(int row)
{
    const auto list = m_valuesModel->pickList();
    if (row >= 0 && row < m_valuesModel->rowCount()) {
        QTextDocument text;
        const QString value = m_valuesModel->textAtRow(row);
        text.setPlainText(StringExtensions::isEmptyString(value) ? QStringLiteral(" ") : value);
        text.setDefaultFont(m_pickListValuesTableView->font());
        const qreal width = m_pickListValuesTableView->columnWidth(PickListValueListModel::ValueColumn);
        // The text height is rounded up and given 6 pixels of padding, then held to at least the
        // default row height. With a default of 24, a text 30.2 high gives 31 + 6 = 37, while one
        // 14 high gives 20 and is raised to 24.
        const int height = int(std::ceil(Utilities::sizeForText(text, width).height())) + 6;
        m_pickListValuesTableView->setRowHeight(
            row, std::max(height, m_pickListValuesTableView->verticalHeader()->defaultSectionSize()));
    }
    saveList(list);
}

void PickListsViewController::resizeValueRows()
{
    // A reset can put other values in the same rows, so what was measured before no longer counts.
    m_measuredValueRows.assign(size_t(m_valuesModel->rowCount()), false);
    measureShownValueRows();
}

void PickListsViewController::measureShownValueRows()
{
    // Resizing a row can move the scroll bar, whose valueChanged signal calls this method again;
    // the flag stops that nested call.
    if (m_measuringValueRows || !m_pickListValuesTableView)
        return;
    const int rows = m_valuesModel->rowCount();
    // The row count can also change without a reset. The flags then no longer match the rows, so
    // they are all dropped and measuring starts again.
    if (m_measuredValueRows.size() != size_t(rows))
        m_measuredValueRows.assign(size_t(rows), false);
    const int bottom = m_pickListValuesTableView->viewport()->height();
    // A table not yet laid out has no height to measure against; the resize event seen by
    // eventFilter brings the call that does the work.
    if (rows == 0 || bottom <= 0)
        return;
    // Fitting a row makes it taller, which pushes the rows below it down; the bottom of the
    // view is therefore checked against each row as it is reached.
    m_measuringValueRows = true;
    // rowAt gives -1 when no row lies at the top edge, hence the max. In a viewport 100 high with
    // rows of 24, rows 0 to 4 are visited, the last starting at 96; if row 0 grows to 60, rows 1
    // and 2 start at 60 and 84, and row 3 at 108 ends the loop.
    for (int row = std::max(0, m_pickListValuesTableView->rowAt(0));
         row < rows && m_pickListValuesTableView->rowViewportPosition(row) < bottom; ++row) {
        if (m_measuredValueRows[size_t(row)])
            continue;
        // Marked before the line-break test, so a single-line value is not tested again on each
        // scroll.
        m_measuredValueRows[size_t(row)] = true;
        // Only values that break across lines need more than the default height.
        if (m_valuesModel->rowBreaksLine(row))
            m_pickListValuesTableView->resizeRowToContents(row);
    }
    m_measuringValueRows = false;
}

// The event is only observed and still goes to the base class. A widget already has its new size
// when its resize event arrives, so the height read while measuring is current.
bool PickListsViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (qv::isFilteredViewport(watched, m_pickListValuesTableView) &&
        event->type() == QEvent::Resize)
        measureShownValueRows();
    return QVBaseViewController::eventFilter(watched, event);
}

void PickListsViewController::deletePickListValue()
{
    const auto list = m_valuesModel->pickList();
    const QList<int> rows = selectedValueRows();
    if (!list || rows.isEmpty())
        return;
    AlertRequest request;
    request.style = AlertRequest::Warning;
    if (rows.size() == 1) {
        request.messageText = qv::localized("Delete Selected Value?");
        request.informativeText = qv::localized(
            "Are you sure you wish to delete the selected Pick List value? Deleting a value will "
            "not change any records in your forms. This cannot be undone.");
    } else {
        request.messageText = qv::localized("Delete Selected Values?");
        request.informativeText = qv::localized(
            "Are you sure you wish to delete the selected Pick List values? Deleting a value "
            "will not change any records in your forms. This cannot be undone.");
    }
    // The order matters: the answer is tested against the first button, which must stay Delete.
    request.buttons = {qv::localized("Delete"), qv::localized("Cancel")};
    if (isViewLoaded())
        request.sheetParent = view()->window();
    QPointer<PickListsViewController> self(this);
    AlertPresenter::shared()->present(request, [self, list, rows](const AlertResponse& response) {
        // The rows were taken before the alert opened and mean nothing in another list, so the
        // answer counts only while the model still holds the same one.
        if (!self || response.response != kAlertFirstButtonReturn ||
            self->m_valuesModel->pickList() != list)
            return;
        self->m_valuesModel->removeValuesAtRows(rows);
        self->saveList(list);
    });
}

void PickListsViewController::deleteAllValues()
{
    const auto list = m_valuesModel->pickList();
    if (!list)
        return;
    m_valuesModel->removeAllValues();
    // Written at once: emptying a list is not left for a later save.
    saveList(list);
}

void PickListsViewController::showAddValuesPopover()
{
    if (!m_valuesModel->pickList())
        return;
    // Built on first use and then kept. The pointer is a QPointer, so if the popover is destroyed
    // it reads as null and both popover and text view are built anew.
    if (!m_addValuesPopover) {
        m_addValuesPopover = new QVPopover(view());
        auto* content = new QWidget;
        auto* layout = new QVBoxLayout(content);
        layout->setContentsMargins(10, 10, 10, 10);
        auto* hint = new QLabel(qv::localized("Type or paste values, one per line:"), content);
        hint->setWordWrap(true);
        layout->addWidget(hint);
        m_valuesTextView = new QPlainTextEdit(content);
        m_valuesTextView->setObjectName(QStringLiteral("AddValuesText"));
        m_valuesTextView->setTabChangesFocus(true);
        layout->addWidget(m_valuesTextView, 1);
        auto* done = new QPushButton(qv::localized("Add Values"), content);
        done->setDefault(true);
        connect(done, &QPushButton::clicked, this, [this] { addValuesDoneAction(); });
        layout->addWidget(done, 0, Qt::AlignRight);
        m_addValuesPopover->setContentWidget(content);
        m_addValuesPopover->setContentSize(QSize(300, 260));
    }
    m_addValuesPopover->showRelativeToRect({}, m_addValuesButton, Qt::RightEdge);
    m_valuesTextView->setFocus();
}

void PickListsViewController::addValuesDoneAction()
{
    const auto list = m_valuesModel->pickList();
    if (m_valuesTextView) {
        const QString text = m_valuesTextView->toPlainText();
        if (list && StringExtensions::isNotEmptyString(text))
            m_valuesModel->appendValueList(
                PickListValueListModel::valueListFromDelimitedText(text).values);
        m_valuesTextView->clear();
    }
    // Runs even when no text was typed. Passing true makes saveList announce whether or not the
    // write succeeds.
    if (list)
        saveList(list, true);
    if (m_addValuesPopover)
        m_addValuesPopover->hide();
}

void PickListsViewController::sortValues(bool ascending)
{
    const auto list = m_valuesModel->pickList();
    if (!list)
        return;
    m_valuesModel->sortValues(ascending);
    saveList(list, true);
}

// The model has already moved the values; what is left is to save the new order and select the
// moved row. A newRow outside the table leaves the selection alone.
void PickListsViewController::valuesMoved(int newRow)
{
    saveList(m_valuesModel->pickList(), true);
    if (newRow >= 0 && newRow < m_valuesModel->rowCount())
        m_pickListValuesTableView->selectRow(newRow);
}

void PickListsViewController::copy()
{
    const QList<int> rows = selectedValueRows();
    // With nothing selected the clipboard keeps its contents.
    if (rows.isEmpty())
        return;
    const QString text = m_valuesModel->copyTextForRows(rows);
    if (auto* clipboard = QGuiApplication::clipboard())
        clipboard->setText(text);
}

void PickListsViewController::filterValues(const QString& text)
{
    m_valuesModel->setFilter(text);
}

void PickListsViewController::colourWellAction(const QColor& colour)
{
    const auto list = m_valuesModel->pickList();
    const QList<int> rows = selectedValueRows();
    // An invalid colour is refused here, such as the one colorAtColumn gives for a cell without an
    // entry.
    if (!list || rows.isEmpty() || !colour.isValid())
        return;
    m_valuesModel->setColourAtRows(rows, colour);
    saveList(list);
}
