#pragma once

class QVLevelIndicatorCell;

// Decides whether a click on a list's rating cell edits it.
class QVLevelIndicatorCellDelegate
{
public:
    virtual ~QVLevelIndicatorCellDelegate() = default;
    virtual bool levelIndicatorShouldEdit(QVLevelIndicatorCell* cell) = 0;
};

// The rating cell of a list row: always drawn highlighted, and a click edits it only when the
// delegate (if any) allows.
class QVLevelIndicatorCell
{
public:
    QVLevelIndicatorCellDelegate* delegate() const { return m_delegate; }
    void setDelegate(QVLevelIndicatorCellDelegate* delegate) { m_delegate = delegate; }
    bool isHighlighted() const { return true; }
    // Whether a click that would hit the cell (`standardHit`) edits it.
    bool hitTest(bool standardHit)
    {
        if (m_delegate && !m_delegate->levelIndicatorShouldEdit(this))
            return false;
        return standardHit;
    }

private:
    QVLevelIndicatorCellDelegate* m_delegate = nullptr;
};
