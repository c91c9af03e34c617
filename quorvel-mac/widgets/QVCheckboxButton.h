#pragma once

#include <QtWidgets/QCheckBox>

// A check box that takes keyboard focus and moves it on with Tab and back with Shift-Tab,
// also where its parent would otherwise keep Tab for itself (layouts, grids).
class QVCheckboxButton : public QCheckBox
{
    Q_OBJECT
public:
    explicit QVCheckboxButton(QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
};
