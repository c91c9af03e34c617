#pragma once

#include <QtWidgets/QPushButton>

// A borderless button whose title takes the accent colour: the link-like buttons of panels.
// Its tint, border and background style are fixed, whatever a caller sets.
class QVBlueButtonCell : public QPushButton
{
    Q_OBJECT
public:
    explicit QVBlueButtonCell(QWidget* parent = nullptr);
    explicit QVBlueButtonCell(const QString& title, QWidget* parent = nullptr);

    // 1: the blue tint.
    int controlTint() const { return 1; }
    void setControlTint(int) {}
    bool isBordered() const { return false; }
    void setBordered(bool) {}
    // 2: the raised style.
    int backgroundStyle() const { return 2; }
    void setBackgroundStyle(int) {}

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
