#pragma once

#include "SGAutoSelectDelegate.h"

#include <QtCore/QStringList>
#include <QtWidgets/QWidget>

class QListWidget;

// The small borderless list of completions under a text being typed. Its owner decides
// everything else: it places, sizes, shows and closes the list, turns the editor's Up and Down
// into `moveRowUp` / `moveRowDown`, and receives each candidate through `didSelectValue`.
//
// A frameless child of the owner's top-level window, raised above its siblings: a separate
// top-level window cannot be placed at screen coordinates everywhere, and the list must never
// take the keyboard focus from the editor it serves.
class SGAutoCompleteWindow : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kRowHeight = 21;

    // `topLevel`: the owner's window, in whose coordinates the owner sets the geometry.
    explicit SGAutoCompleteWindow(QWidget* topLevel);

    // The delegate is not owned and must outlive the list or be cleared first.
    SGAutoSelectDelegate* selectionDelegate() const { return m_delegate; }
    void setSelectionDelegate(SGAutoSelectDelegate* delegate) { m_delegate = delegate; }

    const QStringList& completions() const { return m_completions; }
    // Shows the strings, fitted to the list's current size; selects nothing.
    void setCompletions(const QStringList& completions);
    // The selected row, or -1.
    int selectedRow() const;
    void moveRowDown();
    void moveRowUp();
    // Reports the selected completion again.
    void insert();

    QListWidget* tableView() const { return m_table; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void selectRow(int row);
    void report();

    QListWidget* m_table = nullptr;
    SGAutoSelectDelegate* m_delegate = nullptr;
    QStringList m_completions;
};
