#pragma once

#include <QtWidgets/QWidget>

// The grey header cell of editor and picker lists: its children draw over a flat grey 0.85.
class QVHeaderTableCellView : public QWidget
{
    Q_OBJECT
public:
    explicit QVHeaderTableCellView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
