#pragma once

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtWidgets/QWidget>

class QMimeData;

// How dropped files reach the view's owner.
class QVFileDropDelegate
{
public:
    virtual ~QVFileDropDelegate() = default;
    // A drag holding `count` files entered the view.
    virtual void fileDragDidStartWithItemCount(unsigned count) = 0;
    // That drag left without a drop.
    virtual void fileDragDidExit() = 0;
    // Files the view received for this drop (picture data dragged without a file), as one
    // batch on the main thread. They are deleted as soon as this returns: keep a copy.
    virtual void didDragFileURLs(const QList<QUrl>& urls, bool createAlias) = 0;
    // The person's own files, which stay where they are.
    virtual void didDragFilenames(const QStringList& paths, bool createAlias) = 0;
};

// The drop target for files. Both drop calls carry the link flag: true when the person asked
// for a link (the link modifier keys) or the source offers nothing but linking; owners that
// can keep a reference instead of a copy do so then.
class QVFileDropView : public QWidget
{
    Q_OBJECT
public:
    explicit QVFileDropView(QWidget* parent = nullptr);
    ~QVFileDropView() override;

    QVFileDropDelegate* delegate() const { return m_delegate; }
    void setDelegate(QVFileDropDelegate* delegate) { m_delegate = delegate; }
    bool didStartFileDrag() const { return m_didStartFileDrag; }
    // The folder of the drop being delivered; empty between drops.
    QString dropLocation() const { return m_dropLocation; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    static QStringList localFiles(const QMimeData* data);
    void deliverImageData(const QImage& image, bool createAlias);

    QVFileDropDelegate* m_delegate = nullptr;
    bool m_didStartFileDrag = false;
    QString m_dropLocation;
};
