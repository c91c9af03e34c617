#pragma once

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtGui/QIcon>
#include <QtWidgets/QWidget>

#include <vector>

class QAbstractButton;
class QHBoxLayout;

// A row of buttons that is never shown cut, however narrow its place: the buttons with their
// titles on one line, else on up to `maxLines` lines in their order, else as icons alone on as
// few of those lines as hold them (each keeps its title as its tool tip and accessible name).
// Tool buttons and push buttons alike; a button without an icon keeps its title.
//
// Main thread only.
class QVAdaptiveToolsRow : public QWidget
{
    Q_OBJECT
public:
    explicit QVAdaptiveToolsRow(QList<QAbstractButton*> buttons, int maxLines = 2,
                                QWidget* parent = nullptr);

    // The narrowest the row can be: its buttons as icons over its lines.
    QSize minimumSizeHint() const override;
    // One line of titled buttons.
    QSize sizeHint() const override;

    // The lines the titled buttons take at the present width; 0 while they show as icons.
    int lineCount() const { return m_iconsOnly ? 0 : m_lineCount; }
    bool showsIconsOnly() const { return m_iconsOnly; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Widths
    {
        int titled = 0;
        int icon = 0;
    };
    void measure() const;
    void applyMode(QAbstractButton* button, bool iconOnly) const;
    // The line of each button, titled or as an icon, when `width` is shared out in order;
    // empty when they do not fit within `maxLines`.
    std::vector<int> linesFor(int width, bool icons) const;
    void fit();
    void arrange(const std::vector<int>& lines, bool iconsOnly);

    QList<QPointer<QAbstractButton>> m_buttons;
    QList<QString> m_titles;
    QList<QIcon> m_icons;
    std::vector<QHBoxLayout*> m_lines;
    int m_maxLines;
    int m_spacing = 2;
    mutable std::vector<Widths> m_widths;
    mutable bool m_measured = false;
    bool m_iconsOnly = false;
    int m_lineCount = 1;
    std::vector<int> m_arranged;
    bool m_arranging = false;
};
