/*
 * Fits a fixed set of buttons to the row's width by choosing between titles and icons and
 * spreading them over lines. Resize, show, font and style events lead to fit(), which tries
 * linesFor() with titled widths, then with icon widths, and hands the resulting line numbers to
 * arrange(). m_buttons, m_titles, m_icons and m_widths share one index, so a destroyed button
 * keeps its empty slot. Widths are cached until a show, font or style event marks them stale.
 */
#include "widgets/QVAdaptiveToolsRow.h"

#include <QtCore/QEvent>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

QVAdaptiveToolsRow::QVAdaptiveToolsRow(QList<QAbstractButton*> buttons, int maxLines, QWidget* parent)
    : QWidget(parent), m_maxLines(std::max(1, maxLines))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(m_spacing);
    for (int i = 0; i < m_maxLines; ++i) {
        auto* line = new QHBoxLayout;
        line->setSpacing(m_spacing);
        column->addLayout(line);
        m_lines.push_back(line);
    }
    for (QAbstractButton* button : buttons) {
        if (!button)
            continue;
        button->setParent(this);
        m_buttons.append(button);
        // The originals are kept because applyMode() blanks a push button's text or icon; text set
        // on one later is overwritten by this copy.
        m_titles.append(button->text());
        m_icons.append(button->icon());
        if (button->accessibleName().isEmpty())
            button->setAccessibleName(button->text());
        if (button->toolTip().isEmpty())
            button->setToolTip(button->text());
    }
    arrange(std::vector<int>(size_t(m_buttons.size()), 0), false);
}

void QVAdaptiveToolsRow::applyMode(QAbstractButton* button, bool iconOnly) const
{
    const qsizetype index = m_buttons.indexOf(button);
    if (index < 0)
        return;
    // Without an icon there is nothing to show but the title.
    const bool icon = iconOnly && !m_icons[index].isNull();
    if (auto* tool = qobject_cast<QToolButton*>(button)) {
        tool->setToolButtonStyle(icon ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextOnly);
    } else {
        // A push button shows whatever it holds: the title or the icon, never both.
        button->setText(icon ? QString() : m_titles[index]);
        button->setIcon(icon ? m_icons[index] : QIcon());
    }
}

void QVAdaptiveToolsRow::measure() const
{
    auto* self = const_cast<QVAdaptiveToolsRow*>(this);
    self->m_widths.assign(size_t(m_buttons.size()), {});
    for (qsizetype i = 0; i < m_buttons.size(); ++i) {
        QAbstractButton* button = m_buttons[i];
        if (!button)
            continue;
        // Both modes are tried on the real button, then the present one is put back, so measuring
        // leaves the row looking as it did.
        applyMode(button, false);
        m_widths[size_t(i)].titled = button->sizeHint().width();
        applyMode(button, true);
        m_widths[size_t(i)].icon = button->sizeHint().width();
        applyMode(button, m_iconsOnly);
    }
    m_measured = true;
}

std::vector<int> QVAdaptiveToolsRow::linesFor(int width, bool icons) const
{
    if (!m_measured)
        measure();
    std::vector<int> lines;
    int line = 0;
    int used = 0;
    for (qsizetype i = 0; i < m_buttons.size(); ++i) {
        const int wanted = icons ? m_widths[size_t(i)].icon : m_widths[size_t(i)].titled;
        if (used > 0 && used + m_spacing + wanted > width) {
            ++line;
            used = 0;
        }
        // Out of lines, or a single button wider than the row: the whole attempt fails.
        if (line >= m_maxLines || wanted > width)
            return {};
        used += (used > 0 ? m_spacing : 0) + wanted;
        lines.push_back(line);
    }
    return lines;
}

QSize QVAdaptiveToolsRow::minimumSizeHint() const
{
    if (!m_measured)
        measure();
    // The icons shared out over the lines: the widest line of an even split.
    const qsizetype perLine = (m_buttons.size() + m_maxLines - 1) / m_maxLines;
    int width = 0;
    // Five buttons over two lines give 3 and 2. Filling in order at this width never needs more
    // lines than the split, so linesFor() finds room for the icons.
    for (qsizetype from = 0; from < m_buttons.size(); from += perLine) {
        int line = 0;
        for (qsizetype i = from; i < std::min(m_buttons.size(), from + perLine); ++i)
            line += (i > from ? m_spacing : 0) + m_widths[size_t(i)].icon;
        width = std::max(width, line);
    }
    return {width, QWidget::minimumSizeHint().height()};
}

QSize QVAdaptiveToolsRow::sizeHint() const
{
    if (!m_measured)
        measure();
    int width = 0;
    for (qsizetype i = 0; i < m_buttons.size(); ++i)
        width += (i > 0 ? m_spacing : 0) + m_widths[size_t(i)].titled;
    return {width, QWidget::sizeHint().height()};
}

void QVAdaptiveToolsRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    fit();
}

void QVAdaptiveToolsRow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shown, the buttons have their style's fonts and margins: measure them as they are.
    m_measured = false;
    fit();
}

void QVAdaptiveToolsRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
        m_measured = false;
        fit();
    }
}

void QVAdaptiveToolsRow::fit()
{
    if (m_arranging)
        return;
    if (const std::vector<int> titled = linesFor(width(), false); !titled.empty()) {
        arrange(titled, false);
        return;
    }
    const std::vector<int> icons = linesFor(width(), true);
    arrange(icons.empty() ? std::vector<int>(size_t(m_buttons.size()), 0) : icons, true);
}

void QVAdaptiveToolsRow::arrange(const std::vector<int>& lines, bool iconsOnly)
{
    // An unchanged arrangement is left alone, so a resize that moves no button does not rebuild
    // the layouts or ask the parent for a new one.
    if (lines == m_arranged && iconsOnly == m_iconsOnly && !m_lines.front()->isEmpty())
        return;
    // fit() returns while this is set, so an event raised by the changes below cannot start a
    // second arrangement inside this one.
    m_arranging = true;
    m_iconsOnly = iconsOnly;
    m_arranged = lines;
    for (QHBoxLayout* line : m_lines)
        while (QLayoutItem* item = line->takeAt(0))
            delete item; // the items only: the buttons stay children of the row
    m_lineCount = 1;
    for (qsizetype i = 0; i < m_buttons.size(); ++i) {
        QAbstractButton* button = m_buttons[i];
        if (!button)
            continue;
        applyMode(button, iconsOnly);
        const int line = lines[size_t(i)];
        m_lines[size_t(line)]->addWidget(button);
        m_lineCount = std::max(m_lineCount, line + 1);
    }
    // Keeps the buttons together at the start of their line; the loop above took out the previous
    // stretch, so none pile up.
    for (QHBoxLayout* line : m_lines)
        line->addStretch(1);
    updateGeometry();
    m_arranging = false;
}
