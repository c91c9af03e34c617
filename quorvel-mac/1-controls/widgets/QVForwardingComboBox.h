#pragma once

#include "widgets/QVComboBox.h"

// The pick-list combo box of layout items. While its item is not being edited it is not
// selectable, and a click goes to what lies under it (the layout view selects the item)
// instead of opening the list.
class QVForwardingComboBox : public QVComboBox
{
    Q_OBJECT
public:
    explicit QVForwardingComboBox(QWidget* parent = nullptr) : QVComboBox(parent) {}

    bool isSelectable() const { return m_selectable; }
    void setSelectable(bool selectable)
    {
        m_selectable = selectable;
        updateClickFocus();
    }

protected:
    bool redirectsTextPresses() const override
    {
        return !m_selectable || QVComboBox::redirectsTextPresses();
    }
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool m_selectable = true;
};
