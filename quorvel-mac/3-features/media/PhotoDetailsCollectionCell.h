#pragma once

#include "media/QVPhotoCellImageView.h"

#include <QtCore/QPoint>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtGui/QColor>
#include <QtGui/QPixmap>
#include <QtWidgets/QWidget>

#include <memory>

class QLabel;
class QToolButton;
class QVDatabaseDocument;
class QVField;
class QVFormEntry;
class PhotoDetailsCollectionCell;

// What a photo's cell asks of the view that shows it, with the photo's index in the field's
// value. A delegate answers the requests it supports; the cell offers Delete only to one that
// says it deletes photos.
class PhotoDetailsCollectionCellDelegate
{
public:
    virtual ~PhotoDetailsCollectionCellDelegate() = default;
    virtual void didTapExportPhoto(PhotoDetailsCollectionCell*, int) {}
    virtual void didTapDeletePhoto(PhotoDetailsCollectionCell*, int) {}
    virtual void didTapQuickLookPhoto(PhotoDetailsCollectionCell*, int) {}
    virtual void didDoubleClickCollectionViewCell(PhotoDetailsCollectionCell*) {}
    virtual void didClickCollectionViewCell(PhotoDetailsCollectionCell*) {}
    virtual bool deletesPhotos() const { return false; }
};

// One photo of a record's photo field as a card: a rounded box tinted with the record's
// colour holding the photo, its file name below (when the field shows file names), and tools
// (Export…, Quick Look, Delete) that fade in over the photo while the pointer is on it. The
// photo comes from the document's preview cache; when none is kept yet, a preview of at most
// 320 × 240 is made away from the main thread and kept in that cache; the record is left as
// it was stored.
class PhotoDetailsCollectionCell : public QWidget, public QVPhotoCellImageViewDelegate
{
    Q_OBJECT
public:
    static constexpr int kPreviewWidth = 320;
    static constexpr int kPreviewHeight = 240;

    explicit PhotoDetailsCollectionCell(QWidget* parent = nullptr);
    ~PhotoDetailsCollectionCell() override;

    void setDatabaseDocument(const std::shared_ptr<QVDatabaseDocument>& document) { m_document = document; }
    void setDelegate(PhotoDetailsCollectionCellDelegate* delegate);
    PhotoDetailsCollectionCellDelegate* delegate() const { return m_delegate; }

    // Shows photo `index` of the record's value for the field.
    void setRecord(const std::shared_ptr<QVFormEntry>& record, const std::shared_ptr<QVField>& field, int index);
    int cellIndex() const { return m_index; }
    QString photoName() const { return m_photoName; }

    void setSelected(bool selected);
    bool isSelected() const { return m_selected; }
    // The box's fill and border as drawn now.
    QColor boxColour() const;
    QColor borderColour() const;

    // The picture a drag of this cell shows: the photo filling the box, clipped to its
    // rounded corners, with the box drawn over it.
    QPixmap dragPixmap() const;

    QVPhotoCellImageView* imageView() const { return m_imageView; }
    QWidget* box() const { return m_box; }
    QLabel* filenameField() const { return m_filename; }
    QWidget* toolsBox() const { return m_tools; }
    QToolButton* exportButton() const { return m_export; }
    QToolButton* quickLookButton() const { return m_quickLook; }
    QToolButton* deleteButton() const { return m_delete; }

    void exportPhoto();
    void deletePhoto();
    void quickLookPhoto();
    // QVPhotoCellImageViewDelegate
    void didTapQuickLook(QWidget* sender) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void finishPreview(int generation, const QString& name, const QString& cacheName,
                       const QByteArray& data);
    void showPlaceholder();
    void applyColours();

    std::weak_ptr<QVDatabaseDocument> m_document;
    PhotoDetailsCollectionCellDelegate* m_delegate = nullptr;
    std::shared_ptr<QVFormEntry> m_record;
    std::shared_ptr<QVField> m_field;
    int m_index = -1;
    int m_generation = 0;
    QString m_photoName;
    bool m_selected = false;
    QPoint m_pressPoint;
    QWidget* m_box = nullptr;
    QVPhotoCellImageView* m_imageView = nullptr;
    QLabel* m_filename = nullptr;
    QWidget* m_tools = nullptr;
    QToolButton* m_export = nullptr;
    QToolButton* m_quickLook = nullptr;
    QToolButton* m_delete = nullptr;
};
