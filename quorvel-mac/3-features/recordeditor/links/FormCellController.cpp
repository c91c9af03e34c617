/*
 * Shows the records linked to a field by placing the view of a nested LinkedFormViewController
 * inside a table cell. The constructor gives that controller its document, field, record and
 * parents; viewForTableColumn moves its one view into the cell being built. To-many links are a
 * list whose row height follows the number of records, while other links show a summary of one
 * record whose height is measured from its text. The list is held both here and in the nested
 * controller: it is pushed down when a cell is built and read back by reloadRecords.
 */
#include "recordeditor/links/FormCellController.h"

#include "base/QVDatabaseDocument.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "recordeditor/RecordEditViewController.h"
#include "recordeditor/links/LinkedFormViewController.h"
#include "utilities/QVUserDefaults.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QTextDocument>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTableView>

#include <algorithm>

namespace {

// Name and size are used together or not at all: an installed family with size 0, or a size of 14
// with a family that is not installed, both give the system font at 12 points. Null defaults end
// the same way.
QFont formCellListFont(const QVUserDefaults* defaults, const QString& nameKey, const QString& sizeKey)
{
    const QString name = defaults ? defaults->objectForKey(nameKey).toString() : QString();
    const double size = defaults ? defaults->floatForKey(sizeKey) : 0;
    if (!name.isEmpty() && QFontDatabase::hasFamily(name) && size > 0) {
        QFont font(name);
        font.setPointSizeF(size);
        return font;
    }
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(12);
    return font;
}

} // namespace

FormCellController::FormCellController(const RowControllerArguments& arguments)
    : QVBaseCellController(arguments)
{
    if (m_formEntry && m_field) {
        // This call has to come before the links are asked for; the other way round, the list kept
        // here would date from before the removal.
        m_formEntry->removeLinkedRecordsForFieldID(m_field->documentID());
        m_linkedFormEntries = m_formEntry->linkedRecordsForField(m_field);
    }
    m_linkedFormController = std::make_unique<LinkedFormViewController>();
    m_linkedFormController->setDatabaseDocument(m_databaseDocument);
    m_linkedFormController->setField(m_field);
    m_linkedFormController->setFormEntry(m_formEntry);
    // For a single link the list is not handed over; the nested controller is asked for its own
    // entries when the summary is measured.
    if (isListKind())
        m_linkedFormController->setLinkedFormEntries(m_linkedFormEntries);
    m_linkedFormController->setParentTableCellIndex(m_tableCellIndex);
    m_linkedFormController->setParentViewController(arguments.parentViewController);
    m_linkedFormController->setCurrentCellController(this);
    if (arguments.parentViewController)
        m_linkedFormController->setSelection(arguments.parentViewController->selection());
}

FormCellController::~FormCellController()
{
    releaseCellViews();
    // The nested controller holds a pointer to this row, so it is told about the teardown while it
    // still exists. Its view is then detached, because a Qt parent deletes its children and the
    // cell would delete a view it does not own.
    m_linkedFormController->setIsDeallocating(true);
    // The hosted view may sit in a cell the table still holds; it goes with its controller.
    if (m_linkedFormController->isViewLoaded())
        m_linkedFormController->view()->setParent(nullptr);
}

// Without a field the kind is empty and the row is treated as a single link.
bool FormCellController::isListKind() const
{
    const QString kind = m_field ? m_field->linkToFormType() : QString();
    return kind == u"toMany" || kind == u"manyToMany";
}

void FormCellController::setFormEntry(const std::shared_ptr<QVFormEntry>& record)
{
    QVBaseCellController::setFormEntry(record);
    // The nested controller is left alone when it already has this record.
    if (m_linkedFormController && m_linkedFormController->formEntry() != record)
        m_linkedFormController->setFormEntry(record);
}

std::pair<QFont, QFont> FormCellController::summaryFonts(const QVDatabaseDocument* document,
                                                         const std::optional<QFont>& override)
{
    // An override replaces both fonts, and the document's settings are then not read.
    if (override)
        return {*override, *override};
    const auto defaults = document ? document->documentDefaults() : nullptr;
    return {formCellListFont(defaults.get(), QStringLiteral("font_name_list_first_row"),
                             QStringLiteral("font_size_list_first_row")),
            formCellListFont(defaults.get(), QStringLiteral("font_name_list_second_row"),
                             QStringLiteral("font_size_list_second_row"))};
}

double FormCellController::listRowHeight(qsizetype count)
{
    // 24 points per record plus 85, kept between 100 and 350. No records give 85, raised to 100; 3
    // records give 157; 12 would give 373 and are held at 350, so longer lists do not make the row
    // taller.
    return std::clamp(24.0 * double(count) + 85, 100.0, 350.0);
}

std::unique_ptr<QTextDocument> FormCellController::linkFromFormValueText() const
{
    const auto form = m_field ? m_field->linkToForm() : nullptr;
    const auto records = m_linkedFormController->linkedFormEntries();
    // Null when there is no linked form or no linked record; the caller must test for it. Just the
    // first record is summarised.
    if (!form || !records || records->isEmpty())
        return nullptr;
    const auto document = databaseDocument();
    const auto fonts = summaryFonts(document.get());
    return form->valueStringForFormEntry(records->first(), false, fonts.first, fonts.second, false);
}

std::optional<double> FormCellController::heightOfRow(QTableView* table, int)
{
    if (isListKind())
        return listRowHeight(m_linkedFormEntries ? m_linkedFormEntries->size() : 0);
    const auto text = linkFromFormValueText();
    double height = 0;
    if (text && !text->isEmpty()) {
        // The text wraps at the smaller of two widths. A table 600 points wide with a value column
        // of 400 gives 540 and 345, so 345 is used. Without a table both are 340.
        const double width = (table ? table->width() : 400) - 60;
        // The label column takes part of the width; the value column is what wraps the text.
        const double valueWidth = table ? std::max(60.0, double(table->columnWidth(1)) - 55) : width;
        // A text document has a margin of its own that would be counted in its size. The margin
        // and the width must be set before size() is read.
        text->setDocumentMargin(0);
        text->setTextWidth(std::min(width, valueWidth));
        height = text->size().height();
    }
    return summaryRowHeight(height);
}

QWidget* FormCellController::viewForTableColumn(QTableView* table, const QString& column, int row)
{
    QVBaseCellController::viewForTableColumn(table, column, row);
    if (!m_field)
        return nullptr;
    // The first table is kept; later calls do not replace it.
    if (table && !m_aTableView)
        m_aTableView = table;
    // Set before the column tests, so that asking for the label cell also tells the nested
    // controller its table and row.
    m_linkedFormController->setParentTableView(table);
    m_linkedFormController->setParentTableCellIndex(row);
    if (column == kLabelColumn)
        return makeLabelCell(false);
    if (column != kDataColumn)
        return nullptr;
    auto* cell = makeDataCell(QStringLiteral("FormCell"));
    const auto form = m_field->linkToForm();
    // The rows below need a box layout. A widget holds one layout at a time, so one of another
    // kind is deleted before the new one is installed.
    auto* layout = qobject_cast<QBoxLayout*>(cell->layout());
    if (!layout) {
        delete cell->layout();
        layout = new QHBoxLayout(cell);
    }
    QMargins margins = layout->contentsMargins();
    margins.setTop(4);
    margins.setBottom(4);
    layout->setContentsMargins(margins);
    layout->setSpacing(4);
    layout->setAlignment(Qt::AlignLeading | Qt::AlignTop);

    auto* side = new QVBoxLayout;
    side->setSpacing(2);
    auto* icon = new QLabel(cell);
    icon->setObjectName(QStringLiteral("linkedFormIcon"));
    icon->setFixedSize(24, 24);
    icon->setAccessibleName(m_field->name());
    // A form without icon data hides the label. Otherwise the image is scaled to fit 24 by 24 with
    // its proportions kept.
    if (form && !form->icon().isEmpty()) {
        QPixmap pixmap;
        pixmap.loadFromData(form->icon());
        icon->setPixmap(pixmap.scaled(24, 24, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        icon->hide();
    }
    side->addWidget(icon);
    auto* lock = new QLabel(QStringLiteral("🔒"), cell);
    lock->setObjectName(QStringLiteral("lockIndicatorImage"));
    lock->setToolTip(tr("The linked form has locked fields"));
    lock->setVisible(form && form->hasLockedFields());
    cell->lockIndicatorImage = lock;
    side->addWidget(lock);
    side->addStretch(1);

    auto* container = new QWidget(cell);
    container->setObjectName(QStringLiteral("linkTableViewContainer"));
    auto* inner = new QVBoxLayout(container);
    inner->setContentsMargins(0, 0, 0, 0);
    cell->linkTableViewContainer = container;
    // Without a linked form the container stays hidden and the nested controller's view is not
    // asked for.
    container->setVisible(bool(form));
    if (form) {
        // The controller learns its cell before its view is fetched and placed.
        m_linkedFormController->setCurrentCellView(cell);
        QWidget* hosted = m_linkedFormController->view();
        // There is one hosted view, so this takes it out of the cell that held it before. Qt hides
        // a widget when its parent changes, hence the show() below.
        hosted->setParent(container);
        inner->addWidget(hosted);
        hosted->show();
    }
    layout->addLayout(side);
    layout->addWidget(container, 1);
    // The hosted view stays 55 points narrower than the cell: the icon column and margins.
    container->setMinimumWidth(0);
    // Given again now that the view sits in its cell, followed by the list for to-many links.
    m_linkedFormController->setFormEntry(m_formEntry);
    if (isListKind())
        m_linkedFormController->setLinkedFormEntries(m_linkedFormEntries);
    cell->setAccessibleName(m_field->name());
    return cell;
}

void FormCellController::reloadRecords()
{
    // The nested controller's list is copied back before the rows are resized, because heightOfRow
    // counts the copy held here; resizing first would use the old number of records.
    if (m_formEntry && m_field)
        m_linkedFormEntries = m_linkedFormController->linkedFormEntries();
    if (m_parentViewController)
        m_parentViewController->resizeRows();
}
