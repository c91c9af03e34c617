#pragma once

#include "recordlist/FormEntryListViewController.h"

#include <QtCore/QCache>
#include <QtCore/QPointer>
#include <QtGui/QImage>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QListView>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>

#include <memory>

class QPainter;
class QStyleOptionViewItem;

// The photo grid: one tile per record showing the first photo of one photo field, under the
// list's section titles (full-width header rows of 23 points), with a tile-size slider and a
// pull-down of the photo fields. The rows are the list's own, so selecting, adding, deleting
// and navigating are the base list's.
//
// Previews (at most 200 pixels) are made on the records' preview queue and kept in a bounded
// cache of the grid, not on every record.
class PhotoGridViewController : public FormEntryListViewController
{
    Q_OBJECT
public:
    static std::shared_ptr<PhotoGridViewController> create();
    ~PhotoGridViewController() override;

    // The workspace's call after making the grid: stores the selection, restores the tile
    // size, chooses the photo field, loads the rows and selects the first record.
    void setUpWithSelection(const std::shared_ptr<QVSelection>& selection);

    QListView* collectionView() const { return m_collectionView; }
    QSlider* photoSizeSlider() const { return m_slider; }
    QComboBox* arrangeByPopupButton() const { return m_arrangeBy; }
    std::shared_ptr<QVField> selectedField() const { return m_selectedField; }
    int itemSize() const { return m_itemSize; }

    void changePhotoSize();
    void changePhotoSizeToSmallest();
    void changePhotoSizeToLargest();
    // `index` is the pull-down's item (0 is its title).
    void selectArrangeByField(int index);

    // The header title of a title row, the tile's label of a record row.
    QString textForRow(qsizetype row);
    // The tile's preview; null until it is made (or when the record has no photo).
    QImage previewForRow(qsizetype row);
    void paintRow(QPainter* painter, const QStyleOptionViewItem& option, qsizetype row);
    QSize sizeOfRow(qsizetype row) const;
    // The selection of tiles changed: the list's record follows, or none is selected.
    void tilesSelectionChanged();

protected:
    PhotoGridViewController();
    std::unique_ptr<FormEntryListPresentation> makeRowsPresentation(QWidget* parent) override;

private:
    class RowsModel;
    class TileDelegate;
    QString sizeKey() const;
    void applyItemSize(int size, bool store);
    void rebuildArrangeBy();
    void hideSummaryRows();

    QPointer<QListView> m_collectionView;
    QPointer<QSlider> m_slider;
    QPointer<QComboBox> m_arrangeBy;
    QPointer<QToolButton> m_smallest;
    QPointer<QToolButton> m_largest;
    RowsModel* m_model = nullptr;
    std::shared_ptr<QVField> m_selectedField;
    int m_itemSize = 120;
    QCache<QString, QImage> m_previews{400};
    QHash<QString, bool> m_pendingPreviews;
    bool m_settingUp = false;
};
