#pragma once

#include <QtWidgets/QWidget>

// A one-point line along the top of its frame, lighter in the dark sidebar theme.
class QVDividerLine : public QWidget
{
    Q_OBJECT
public:
    explicit QVDividerLine(QWidget* parent = nullptr);

    bool isDarkTheme() const { return m_isDarkTheme; }
    void setIsDarkTheme(bool dark);
    QColor lineColour() const;
    QSize sizeHint() const override { return {40, 1}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_isDarkTheme = false;
};
