#pragma once

#include "media/QVImageView.h"
#include "recordeditor/QVBaseCellController.h"

#include <QtCore/QPointer>

class QAbstractButton;

// The row of drawing and signature fields: shows the picture (drawn on the mobile edition) in
// a picture view with its tools strip, takes a dropped or pasted picture in its place,
// previews it larger, saves it to a file and deletes it after asking. Every change is saved at
// once and the value goes with the picture, so a deleted one does not come back.
class DrawCellController : public QVBaseCellController,
                           public QVImageViewDelegate,
                           public DragDropImageViewDelegate
{
    Q_OBJECT
public:
    using QVBaseCellController::QVBaseCellController;

    QWidget* viewForTableColumn(QTableView* table, const QString& column, int row) override;
    std::optional<double> heightOfRow(QTableView* table, int row) override;
    bool acceptsTabFocus() const override { return false; }

    void deleteAction();
    void deletePhoto();
    void quickLookAction(QWidget* sender);
    QAbstractButton* quickLookButton() const { return m_quickLookButton; }
    // Asks where to save the picture and writes it there.
    void exportDrawing();
    QVImageView* imageView() const { return m_imageView; }

    // QVImageViewDelegate
    void didTapDelete(QWidget*) override { deleteAction(); }
    void didTapQuickLook(QWidget* sender) override { quickLookAction(sender); }
    void didTapShowInFinder(QWidget*) override { exportDrawing(); }
    // DragDropImageViewDelegate: the picture takes the place of the stored one.
    void dropComplete(const QString& path, const QImage& image) override;

private:
    QImage image() const;

    QPointer<QAbstractButton> m_quickLookButton;
    QPointer<QVImageView> m_imageView;
};
