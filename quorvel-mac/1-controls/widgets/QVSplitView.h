#pragma once

#include <QtCore/QVariant>
#include <QtWidgets/QSplitter>

#include <functional>

// A splitter whose dividers are placed by position in points, read back the same way and
// addressed by the keys "dividerPosition0", "dividerPosition1"… (other keys read nothing and
// write nothing). Positions that make no sense (negative, NaN, the not-found marker 2^63, a
// negative index) are ignored rather than collapsing a pane.
//
// `dividerLineDidFinishDragging` runs once the user lets go of a handle he dragged; moving a
// divider from code never calls it. Main thread only.
class QVSplitView : public QSplitter
{
    Q_OBJECT
public:
    explicit QVSplitView(Qt::Orientation orientation = Qt::Horizontal, QWidget* parent = nullptr);

    void setPosition(double position, qsizetype index, bool animate = false);
    // The far edge of arranged subview `index` plus index × the handle width; with a
    // right-to-left layout, the subview's width.
    double positionForDividerAtIndex(qsizetype index) const;

    // Key-value access to the divider keys: a float for a divider key, invalid otherwise.
    QVariant valueForKey(const QString& key) const;
    // False when the key is not a divider key or the value not a number.
    bool setValueForKey(const QVariant& value, const QString& key);

    std::function<void()> dividerLineDidFinishDragging;

    // True when arranged subview `index` has no width (or height) left.
    bool isSubviewCollapsed(int index) const;

    // The divider index a divider key names; -1 for any other key.
    static qsizetype dividerIndexForKey(const QString& key);
    static bool isValidPosition(double position, qsizetype index);

protected:
    QSplitterHandle* createHandle() override;

private:
    friend class QVSplitViewHandle;
    void handleReleased();
};
