#pragma once

#include <QtWidgets/QWidget>

// A container that paints every pixel of itself, so nothing behind it is drawn first.
class QVOpaqueClipView : public QWidget
{
    Q_OBJECT
public:
    explicit QVOpaqueClipView(QWidget* parent = nullptr) : QWidget(parent)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAutoFillBackground(true);
    }
};
