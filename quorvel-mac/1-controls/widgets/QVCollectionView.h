#pragma once

#include <QtWidgets/QListView>

// The icon collection of the media and template pickers: a dashed placeholder while it has no
// items, and a soft blue highlight while something from elsewhere is dragged over it.
class QVCollectionView : public QListView
{
    Q_OBJECT
public:
    explicit QVCollectionView(QWidget* parent = nullptr);

    bool shouldDrawBorder() const { return m_shouldDrawBorder; }
    bool isEmpty() const;
    // The placeholder's rounded rectangle in a viewport of `size`.
    static QRectF placeholderRect(const QSize& size);

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void setShouldDrawBorder(bool draw);

    bool m_shouldDrawBorder = false;
};
