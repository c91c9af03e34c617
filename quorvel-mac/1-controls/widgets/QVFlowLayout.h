#pragma once

#include <QtWidgets/QLayout>

#include <QtCore/QList>

// Lays its items out left to right and starts a new line where the next one would not fit, so a
// strip of tools is never cut or scrolled sideways in a narrow pane; its height follows the
// lines it needs at its width. Items keep their preferred size; right-to-left layouts mirror.
class QVFlowLayout : public QLayout
{
public:
    explicit QVFlowLayout(QWidget* parent = nullptr, int spacing = 6);
    ~QVFlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return arrange(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    // Places the items inside `rect` (when `apply`) and returns the height they take.
    int arrange(const QRect& rect, bool apply) const;

    QList<QLayoutItem*> m_items;
};
