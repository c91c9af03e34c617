#pragma once

#include <QtCore/QUrl>
#include <QtGui/QPixmap>
#include <QtWidgets/QLabel>

// An image that acts on a double click only; single clicks do nothing and are not passed on.
// It can also take a file dropped on it (off by default).
class QVDoubleClickImageView : public QLabel
{
    Q_OBJECT
public:
    explicit QVDoubleClickImageView(QWidget* parent = nullptr);

    // Accepts drags of one local file and reports it by fileDropped.
    void setAcceptsFileDrops(bool accepts);
    bool acceptsFileDrops() const { return m_acceptsFileDrops; }

signals:
    void doubleClicked();
    void fileDropped(const QUrl& fileURL);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool m_acceptsFileDrops = false;
};
