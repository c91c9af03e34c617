/*
 * Moves the selection through a record list that mixes records with section titles and group
 * summaries, and builds the menu and buttons that change how that list is arranged and sized.
 * Steps act on the multi-column grid when theTableGrid() returns one and otherwise on
 * m_presentation, and both routes use tableStepTarget to find a record row. The section toggles
 * change shared flags, store them in the document defaults and then reload rows and menu together.
 * Row numbers refer to m_sortedFormEntries, so they hold just until that list is rebuilt.
 */
#include "recordlist/FormEntryListViewController.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "grid/SGTableGrid.h"
#include "model/QVForm.h"
#include "model/QVSearch.h"
#include "utilities/QVUserDefaults.h"

#include "foundation/Localization.h"

#include <QtGui/QFont>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontInfo>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>

using qv::localized;

namespace {

const QString kFontSizeKey = QStringLiteral("multi-column-view-font-size");
// These bounds serve both the clamping of stored sizes and the slider's range, so the slider can
// show any size that storeFontSize writes.
constexpr int kSmallestFontSize = 9;
constexpr int kLargestFontSize = 30;

// Expects a size already clamped by the caller, since Qt rejects point sizes of zero or less.
QFont gridFontOfSize(int size)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setWeight(QFont::Normal);
    font.setPointSize(size);
    return font;
}

// The section pop-up's face: three short lines.
QIcon tinyMenuIcon(const QPalette& palette)
{
    QImage image(14, 14, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(QPen(palette.color(QPalette::ButtonText), 1.5));
    // The lines run from x 3 to 11 and sit 3 pixels apart, which centres them in the 14-pixel
    // image.
    for (int y : {4, 7, 10})
        painter.drawLine(QPointF(3, y), QPointF(11, y));
    return QIcon(QPixmap::fromImage(image));
}

// The bounds are tested before the row is read, so -1 for "no selection" or a row past the end
// gives false.
bool isRecordRow(const FormEntryRows& rows, qsizetype row)
{
    return row >= 0 && row < rows.size() && rows[row].isRecord();
}

} // namespace

// --- Stepping ---

qsizetype FormEntryListViewController::tableStepTarget(const FormEntryRows& rows, qsizetype row,
                                                       const QString& step)
{
    // Returns the row to select, or -1 when there is nothing to do: an empty list, no record for
    // first or last, a bad start row for previous or next, or an unknown step. With rows title,
    // record, summary, title, record (0 to 4), next from 1 gives 4, and next from 4 gives 4 again.
    const qsizetype count = rows.size();
    if (count == 0)
        return -1;
    // First and last are handled before the check on row, so callers may pass -1 for them.
    if (step == u"first") {
        for (qsizetype r = 0; r < count; ++r)
            if (rows[r].isRecord())
                return r;
        return -1;
    }
    if (step == u"last") {
        for (qsizetype r = count - 1; r >= 0; --r)
            if (rows[r].isRecord())
                return r;
        return -1;
    }
    // Previous and next need a selected row; titles and summaries are passed over, and at
    // either end the selection stays.
    if (row < 0 || row >= count)
        return -1;
    if (step == u"previous") {
        for (qsizetype r = row - 1; r >= 0; --r)
            if (rows[r].isRecord())
                return r;
        return row;
    }
    if (step == u"next") {
        for (qsizetype r = row + 1; r < count; ++r)
            if (rows[r].isRecord())
                return r;
        return row;
    }
    return -1;
}

// Used when there is no grid. It steps from the first selected row, and previous and next do
// nothing without a selection, while first and last work from -1.
void FormEntryListViewController::stepTable(const QString& step)
{
    if (!m_presentation)
        return;
    const qv::IndexSet selected = m_presentation->selectedRows();
    const qsizetype current = selected.isEmpty() ? -1 : selected.firstIndex();
    if ((step == u"previous" || step == u"next") && current < 0)
        return;
    const qsizetype target = tableStepTarget(m_sortedFormEntries, current, step);
    if (target < 0)
        return;
    // The column is kept across the step, falling back to column 0 when none is selected.
    const qv::IndexSet columns = m_presentation->selectedColumns();
    m_presentation->selectRow(target, columns.isEmpty() ? 0 : columns.firstIndex());
    m_presentation->scrollRowToVisible(target, false);
}

// Lets the grid move first and corrects the result afterwards. With rows title, record, summary,
// title, record (0 to 4), going up from 4 passes the title at 3 and lands on the summary at 2; the
// search from 4 then selects 1.
void FormEntryListViewController::previousRecord()
{
    auto* grid = theTableGrid();
    if (!grid) {
        stepTable(QStringLiteral("previous"));
        return;
    }
    if (grid->selectedRowIndexes().isEmpty() || m_sortedFormEntries.isEmpty())
        return;
    // The grid's own step passes over headings; a summary row is passed over here too.
    const qsizetype before = grid->selectedRowIndexes().firstIndex();
    // The starting row must be read before this call, because moveUp changes the selection and the
    // fallback search has to begin where the user was.
    grid->moveUp();
    const qsizetype after = grid->selectedRowIndexes().isEmpty() ? -1
                                                                : grid->selectedRowIndexes().firstIndex();
    if (after >= 0 && !isRecordRow(m_sortedFormEntries, after)) {
        // When no record lies above, tableStepTarget hands back the starting row, so the selection
        // returns from the summary to where it was.
        const qsizetype target = tableStepTarget(m_sortedFormEntries, before, QStringLiteral("previous"));
        if (target >= 0)
            grid->selectRow(target, grid->selectedColumnIndexes().isEmpty()
                                        ? 0
                                        : grid->selectedColumnIndexes().firstIndex());
    }
}

void FormEntryListViewController::nextRecord()
{
    auto* grid = theTableGrid();
    if (!grid) {
        stepTable(QStringLiteral("next"));
        return;
    }
    if (grid->selectedRowIndexes().isEmpty() || m_sortedFormEntries.isEmpty())
        return;
    // The fallback search starts below the last selected row here, where previousRecord starts
    // above the first one.
    const qsizetype before = grid->selectedRowIndexes().lastIndex();
    grid->moveDown();
    const qsizetype after = grid->selectedRowIndexes().isEmpty() ? -1
                                                                : grid->selectedRowIndexes().firstIndex();
    // If the last record at row 1 is followed by a summary at row 2, moving down lands on 2, the
    // search from 1 finds nothing further and returns 1, and row 1 is selected again.
    if (after >= 0 && !isRecordRow(m_sortedFormEntries, after)) {
        const qsizetype target = tableStepTarget(m_sortedFormEntries, before, QStringLiteral("next"));
        if (target >= 0)
            grid->selectRow(target, grid->selectedColumnIndexes().isEmpty()
                                        ? 0
                                        : grid->selectedColumnIndexes().firstIndex());
    }
}

void FormEntryListViewController::firstRecord()
{
    auto* grid = theTableGrid();
    if (!grid) {
        stepTable(QStringLiteral("first"));
        return;
    }
    // A list without records gives -1, and the current selection is then left alone.
    const qsizetype target = tableStepTarget(m_sortedFormEntries, -1, QStringLiteral("first"));
    if (target < 0)
        return;
    const qv::IndexSet columns = grid->selectedColumnIndexes();
    grid->selectRow(target, columns.isEmpty() ? 0 : columns.firstIndex());
}

void FormEntryListViewController::lastRecord()
{
    auto* grid = theTableGrid();
    if (!grid) {
        stepTable(QStringLiteral("last"));
        return;
    }
    const qsizetype target = tableStepTarget(m_sortedFormEntries, -1, QStringLiteral("last"));
    if (target < 0)
        return;
    const qv::IndexSet columns = grid->selectedColumnIndexes();
    grid->selectRow(target, columns.isEmpty() ? 0 : columns.firstIndex());
}

// --- Sections ---

void FormEntryListViewController::refreshSectionPopup()
{
    if (!m_sectionMenu)
        return;
    m_sectionMenu->clear();
    // The menu's actions hold a weak pointer, so they neither keep the controller alive nor call
    // it once it is gone.
    const std::weak_ptr<FormEntryListViewController> weak = weak_from_this();
    QAction* sections = m_sectionMenu->addAction(m_isHidingSections ? localized("Show Sections")
                                                                    : localized("Hide Sections"));
    sections->setObjectName(QStringLiteral("toggleSectionsItem"));
    QObject::connect(sections, &QAction::triggered, m_sectionMenu, [weak] {
        if (const auto list = weak.lock())
            list->toggleSections();
    });
    // Both toggle labels name what a click will do, so they are the reverse of the current flags
    // and the menu has to be rebuilt after a change.
    QAction* summaries =
        m_sectionMenu->addAction(m_includeGroupSummaryRows ? localized("Hide Group Summaries")
                                                           : localized("Show Group Summaries"));
    summaries->setObjectName(QStringLiteral("toggleGroupSummariesItem"));
    QObject::connect(summaries, &QAction::triggered, m_sectionMenu, [weak] {
        if (const auto list = weak.lock())
            list->toggleGroupSummaries();
    });
    m_sectionMenu->addSeparator();
    // The titles of the rows as listed (the forms' names in a search over all forms): the
    // list's own grouping is the one the user jumps in.
    QStringList titles;
    for (const FormEntryRow& row : m_sortedFormEntries)
        if (row.isSectionTitle())
            titles.append(row.text);
    // Positions as in a pop-up whose face is item 0: the toggles 1 and 2, the separator 3.
    qsizetype position = 4;
    for (const QString& title : titles) {
        QAction* item = m_sectionMenu->addAction(title.isEmpty() ? localized("(No Title)") : title);
        // The raw title travels as the action's data because the visible label may be the "(No
        // Title)" replacement, which would match no row in gotoSectionAction.
        item->setData(title);
        // The position is copied into the lambda. The first title gets 4 and the second 5, the
        // numbering gotoSectionAction expects.
        const qsizetype at = position++;
        QObject::connect(item, &QAction::triggered, m_sectionMenu, [weak, at] {
            if (const auto list = weak.lock())
                list->gotoSectionAction(at);
        });
    }
}

// The order matters: the shown record is taken before the rows are refreshed, the menu reads
// m_sortedFormEntries and so follows the refresh, and the reload comes last to mark the record
// among the new rows. Without a selection object, a null record is passed on.
void FormEntryListViewController::reloadAfterSectionToggle()
{
    const auto shown = m_selection ? m_selection->selectedFormEntry() : nullptr;
    refreshFormEntries();
    invalidateCalculationTexts();
    refreshSectionPopup();
    // Titles came or went above the shown record: the list marks it where it stands now.
    reloadMarkingRecord(shown);
}

void FormEntryListViewController::toggleSections()
{
    if (m_isHidingSections) {
        m_isHidingSections = false;
    } else {
        m_isHidingSections = true;
        // Hiding sections also turns group summaries off, and toggleGroupSummaries shows sections
        // again when it turns summaries on, so neither toggle leaves summaries on while sections
        // are hidden. The grid keeps its own copy of the flag and must be told.
        m_includeGroupSummaryRows = false;
        if (auto* grid = theTableGrid())
            grid->setIncludeGroupSummaryRows(false);
    }
    const QString id = settingsIdentifier();
    // Both flags are written because hiding may have changed both. With an empty identifier the
    // toggle still takes effect in the list but is not stored.
    if (const auto defaults = documentDefaults(); defaults && !id.isEmpty()) {
        defaults->setBool(m_includeGroupSummaryRows, QStringLiteral("show-group-summaries-") + id);
        defaults->setBool(m_isHidingSections, QStringLiteral("hide-sections-") + id);
    }
    reloadAfterSectionToggle();
}

void FormEntryListViewController::toggleGroupSummaries()
{
    m_includeGroupSummaryRows = !m_includeGroupSummaryRows;
    if (auto* grid = theTableGrid())
        grid->setIncludeGroupSummaryRows(m_includeGroupSummaryRows);
    const QString id = settingsIdentifier();
    const auto defaults = documentDefaults();
    if (defaults && !id.isEmpty())
        defaults->setBool(m_includeGroupSummaryRows, QStringLiteral("show-group-summaries-") + id);
    // Turning summaries on forces sections to be shown; turning them off leaves the section flag
    // as it is.
    if (m_includeGroupSummaryRows) {
        m_isHidingSections = false;
        if (defaults && !id.isEmpty())
            defaults->setBool(false, QStringLiteral("hide-sections-") + id);
    }
    reloadAfterSectionToggle();
}

void FormEntryListViewController::gotoSectionAction(qsizetype position)
{
    if (!m_sectionMenu)
        return;
    // The menu holds the toggles, the separator and the titles: item 0 is position 1.
    const QList<QAction*> actions = m_sectionMenu->actions();
    // With two titles the menu has five actions, so positions 4 and 5 map to indexes 3 and 4.
    // Position 6 gives index 5 and is refused, as are the toggles and separator at 1 to 3.
    const qsizetype index = position - 1;
    if (position < 4 || index >= actions.size())
        return;
    const QString title = actions[index]->data().toString();
    // The title's own row: recorded when the grid asked about it, else looked up.
    qsizetype row = m_sectionTitleRowNumbers.value(title, -1);
    // The recorded row may date from an earlier arrangement of the list, so it is used only if it
    // still holds a section title with the same text. Otherwise the scan takes the first title row
    // that matches.
    if (row < 0 || row >= m_sortedFormEntries.size() || !m_sortedFormEntries[row].isSectionTitle() ||
        m_sortedFormEntries[row].text != title) {
        row = -1;
        for (qsizetype r = 0; r < m_sortedFormEntries.size(); ++r)
            if (m_sortedFormEntries[r].isSectionTitle() && m_sortedFormEntries[r].text == title) {
                row = r;
                break;
            }
    }
    // The row below the title is what gets selected, so a title that ends the list has nothing to
    // jump to.
    if (row < 0 || row + 1 >= m_sortedFormEntries.size())
        return;
    if (auto* grid = theTableGrid()) {
        grid->selectRow(row + 1, grid->selectedColumnIndexes().isEmpty()
                                     ? 0
                                     : grid->selectedColumnIndexes().firstIndex());
    } else if (m_presentation) {
        m_presentation->selectRow(row + 1, 0);
        // Scrolls to the title rather than the selected row, so the section's heading comes into
        // view with it.
        m_presentation->scrollRowToVisible(row, true);
    }
}

// --- Fonts ---

int FormEntryListViewController::effectiveFontSize() const
{
    // Without document defaults the size starts as 0 and is raised to 9; a stored 45 would come
    // back as 30. Callers therefore get a usable size in every case.
    const auto defaults = documentDefaults();
    const qint64 stored = defaults ? defaults->integerForKey(kFontSizeKey) : 0;
    return int(std::clamp<qint64>(stored, kSmallestFontSize, kLargestFontSize));
}

// The common end of the slider and both buttons: it applies the size to the grid, stores it and
// brings the slider into line.
void FormEntryListViewController::storeFontSize(int size)
{
    size = std::clamp(size, kSmallestFontSize, kLargestFontSize);
    if (auto* grid = theTableGrid())
        grid->setDefaultCellFont(gridFontOfSize(size));
    if (const auto defaults = documentDefaults())
        defaults->setInteger(size, kFontSizeKey);
    if (m_fontSizeSlider && m_fontSizeSlider->value() != size) {
        // Signals are blocked because valueChanged would lead through fontSizeSliderAction back
        // into this method. The slider may also be null, as it is built just for the multi-column
        // view.
        const QSignalBlocker blocker(m_fontSizeSlider);
        m_fontSizeSlider->setValue(size);
    }
}

void FormEntryListViewController::fontSizeSliderAction()
{
    if (m_fontSizeSlider)
        storeFontSize(m_fontSizeSlider->value());
}

void FormEntryListViewController::fontSizeDown()
{
    // At 9 the step to 8 is raised back to 9, so a further click changes nothing.
    storeFontSize(std::max(kSmallestFontSize, effectiveFontSize() - 1));
}

void FormEntryListViewController::fontSizeUp()
{
    storeFontSize(std::min(kLargestFontSize, effectiveFontSize() + 1));
}

// Sets the fonts of a row's two lines. A stored font name wins and ignores the bold flag; without
// one, the system font is made bold for the first row or reduced for the second.
void FormEntryListViewController::updateFonts()
{
    const auto defaults = documentDefaults();
    const auto named = [&](const QString& nameKey, const QString& sizeKey, int fallbackSize,
                           bool bold) -> QFont {
        const QString name = defaults ? defaults->objectForKey(nameKey).toString() : QString();
        if (!name.isEmpty()) {
            // A non-empty name can come only from existing defaults, so the pointer needs no
            // second check here.
            const qint64 size = defaults->integerForKey(sizeKey);
            if (!QFontDatabase::families().contains(name))
                return QFont(); // no such font: the rows use the system font
            QFont font(name);
            // The fallback sizes 13 and 12 count just for a stored name whose size is missing or
            // not positive.
            font.setPointSize(size > 0 ? int(size) : fallbackSize);
            return font;
        }
        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        if (bold) {
            font.setBold(true);
        } else {
            // One point below the system size but not under 7: 13 becomes 12, and 7.5 becomes 7.
            // The floor also covers fonts sized in pixels, for which Qt reports a point size of
            // -1.
            font.setPointSizeF(std::max(7.0, font.pointSizeF() - 1));
        }
        return font;
    };
    m_firstRowFont = named(QStringLiteral("font_name_list_first_row"),
                           QStringLiteral("font_size_list_first_row"), 13, true);
    m_secondRowFont = named(QStringLiteral("font_name_list_second_row"),
                            QStringLiteral("font_size_list_second_row"), 12, false);
}

// Puts the section button at the front of the bar and appends the rest. The menu is created empty;
// refreshSectionPopup fills it.
void FormEntryListViewController::buildArrangementControls(QWidget* bottom, QHBoxLayout* bar)
{
    const std::weak_ptr<FormEntryListViewController> weak = weak_from_this();
    m_sectionSelectorPopupButton = new QToolButton(bottom);
    m_sectionSelectorPopupButton->setObjectName(QStringLiteral("sectionSelectorPopupButton"));
    m_sectionSelectorPopupButton->setIcon(tinyMenuIcon(bottom->palette()));
    m_sectionSelectorPopupButton->setToolTip(localized("Sections"));
    m_sectionSelectorPopupButton->setPopupMode(QToolButton::InstantPopup);
    m_sectionMenu = new QMenu(m_sectionSelectorPopupButton);
    m_sectionMenu->setObjectName(QStringLiteral("sectionMenu"));
    m_sectionSelectorPopupButton->setMenu(m_sectionMenu);
    bar->insertWidget(0, m_sectionSelectorPopupButton);

    m_toggleCalculationsButton = new QPushButton(QStringLiteral("\u03a3"), bottom);
    m_toggleCalculationsButton->setObjectName(QStringLiteral("toggleCalculationsButton"));
    m_toggleCalculationsButton->setToolTip(localized("Show or hide the calculations row"));
    m_toggleCalculationsButton->setCheckable(true);
    m_toggleCalculationsButton->setFixedWidth(
        m_toggleCalculationsButton->fontMetrics().horizontalAdvance(QStringLiteral("MM")) + 6);
    QObject::connect(m_toggleCalculationsButton, &QPushButton::clicked, bottom, [weak] {
        if (const auto list = weak.lock())
            list->toggleCalculations();
    });
    bar->addWidget(m_toggleCalculationsButton);
    // The font size belongs to the multi-column grid.
    if (!m_showColumnTableView)
        return;

    auto* smaller = new QPushButton(QStringLiteral("A"), bottom);
    smaller->setObjectName(QStringLiteral("fontSizeDownButton"));
    smaller->setToolTip(localized("Smaller text"));
    QFont small = smaller->font();
    small.setPointSizeF(std::max(7.0, small.pointSizeF() - 2));
    smaller->setFont(small);
    auto* larger = new QPushButton(QStringLiteral("A"), bottom);
    larger->setObjectName(QStringLiteral("fontSizeUpButton"));
    larger->setToolTip(localized("Larger text"));
    QFont large = larger->font();
    large.setPointSizeF(large.pointSizeF() + 2);
    larger->setFont(large);
    // The width is measured after setFont, so each button fits its own enlarged or reduced letter.
    for (auto* button : {smaller, larger})
        button->setFixedWidth(button->fontMetrics().horizontalAdvance(QStringLiteral("MM")) + 8);
    m_fontSizeSlider = new QSlider(Qt::Horizontal, bottom);
    m_fontSizeSlider->setObjectName(QStringLiteral("fontSizeSlider"));
    // The range is set before valueChanged is connected below. Raising the slider from its initial
    // 0 to 9 emits that signal, and with the connection in place it would store 9 over the user's
    // size.
    m_fontSizeSlider->setRange(kSmallestFontSize, kLargestFontSize);
    m_fontSizeSlider->setFixedWidth(80);
    m_fontSizeSlider->setToolTip(localized("Text size"));
    QObject::connect(smaller, &QPushButton::clicked, bottom, [weak] {
        if (const auto list = weak.lock())
            list->fontSizeDown();
    });
    QObject::connect(larger, &QPushButton::clicked, bottom, [weak] {
        if (const auto list = weak.lock())
            list->fontSizeUp();
    });
    QObject::connect(m_fontSizeSlider, &QSlider::valueChanged, bottom, [weak] {
        if (const auto list = weak.lock())
            list->fontSizeSliderAction();
    });
    bar->addWidget(smaller);
    bar->addWidget(m_fontSizeSlider);
    bar->addWidget(larger);
}
