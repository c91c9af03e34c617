#pragma once

#include "layoutitems/FieldLayoutItem.h"
#include "media/QVImageView.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtGui/QTransform>

// A drawing or signature field on a layout: the one picture the value names (an attachment of
// the record). Painted on screen and paper; in record mode the focus makes it a QVImageView
// whose tools delete the picture or open it larger.
class DrawFieldLayoutItem : public FieldLayoutItem, public QVImageViewDelegate
{
    Q_OBJECT
public:
    explicit DrawFieldLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem);
    ~DrawFieldLayoutItem() override;

    QString className() const override { return QStringLiteral("DrawFieldLayoutItem"); }
    bool takesKeyboard() const override { return true; }

    // The attachment the value names (its first element for a list); empty for none.
    QString pictureName() const;
    // The picture of that attachment; null when the record lacks it.
    QImage photoImage() const;

    bool isRequiredAndEmpty() const;
    bool drawsStroke() const;
    QColor strokeColour() const;

    void paint(QPainter& painter, const LayoutPaintContext& context) override;
    void refresh() override;

    QWidget* newEditingView(QWidget* host, const QTransform& pageToHost) override;
    void placeEditingViews(const QTransform& pageToHost) override;
    QVImageView* photoView() const { return m_photoView; }

    // Removes the picture and the value, and saves; false (everything as it was, the user
    // told) when the save failed or there was nothing to delete.
    bool deletePhoto();
    void didTapDelete(QWidget* sender) override;
    void didTapQuickLook(QWidget* sender) override;
    // Where the preview grows from: the view's frame on the screen.
    QRect sourceFrameOnScreen() const;

protected:
    void discardEditingViews() override;

private:
    void applyLookToView();
    QWidget* windowForSheets() const;

    QPointer<QVImageView> m_photoView;
};
