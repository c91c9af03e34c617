#pragma once

#include <QtWidgets/QComboBox>

// The small borderless editable combo box inside list and table rows. It ignores clicks while
// it has no items; its drop-down rows use the small system font.
class QVComboBoxForList : public QComboBox
{
    Q_OBJECT
public:
    explicit QVComboBoxForList(QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};
