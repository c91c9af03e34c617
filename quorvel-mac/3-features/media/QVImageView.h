#pragma once

#include "media/DragDropImageView.h"
#include "media/PhotoToolsLayout.h"

#include <QtCore/QMap>
#include <QtGui/QColor>

class QAbstractButton;
class QGraphicsOpacityEffect;
class QPropertyAnimation;
class QToolButton;

// What the tools strip asks of the picture view it sits on.
class QVPhotoToolsDelegate
{
public:
    virtual ~QVPhotoToolsDelegate() = default;
    virtual void didTapSelectPhoto(QWidget* sender) = 0;
    virtual void didTapQuickLook(QWidget* sender) = 0;
    virtual void didTapCamera(QWidget* sender) = 0;
    virtual void didTapDelete(QWidget* sender) = 0;
    virtual void didTapShowInFinder(QWidget* sender) = 0;
};

// The owner of a picture view: every tap arrives here, with the strip's button as sender, or
// none for a double click or the space bar. Deleting and the larger view are the owner's to
// answer; the rest are offered where the owner has them.
class QVImageViewDelegate
{
public:
    virtual ~QVImageViewDelegate() = default;
    virtual void didTapDelete(QWidget* sender) = 0;
    virtual void didTapQuickLook(QWidget* sender) = 0;
    virtual void didTapSelectPhoto(QWidget*) {}
    virtual void didTapCamera(QWidget*) {}
    virtual void didTapContinuityCamera(QWidget*) {}
    virtual void didTapShowInFinder(QWidget*) {}
    virtual void didTapSortAscending(QWidget*) {}
    virtual void didTapSortDescending(QWidget*) {}
};

// The 40-point strip of tool buttons along the lower edge of a picture view: light with blue
// icons and a dashed outline while the view is empty, grey with white icons over a picture.
class QVPhotoToolsView : public QWidget
{
    Q_OBJECT
public:
    QVPhotoToolsView(QWidget* parent, bool showOpenFile, bool showCamera);

    QVPhotoToolsDelegate* delegate() const { return m_delegate; }
    void setDelegate(QVPhotoToolsDelegate* delegate) { m_delegate = delegate; }
    bool showOpenFileButton() const { return m_showOpenFile; }
    bool showCameraButton() const { return m_showCamera; }
    bool showDarkTools() const { return m_dark; }
    void setShowDarkTools(bool dark);

    // The strip's button for `tool`; none for an optional tool it does not offer.
    QToolButton* button(PhotoToolsLayout::Tool tool) const { return m_buttons.value(tool); }
    QToolButton* selectPhotoButton() const { return button(PhotoToolsLayout::Tool::SelectPhoto); }
    QToolButton* cameraButton() const { return button(PhotoToolsLayout::Tool::Camera); }
    QToolButton* quickLookButton() const { return button(PhotoToolsLayout::Tool::QuickLook); }
    QToolButton* showInFinderButton() const { return button(PhotoToolsLayout::Tool::ShowInFinder); }
    QToolButton* deleteButton() const { return button(PhotoToolsLayout::Tool::Delete); }

    void setControlsEnabled(bool enabled);
    // Places the buttons in their slots for the current width.
    void layoutButtons();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyIcons();

    QVPhotoToolsDelegate* m_delegate = nullptr;
    bool m_showOpenFile = false;
    bool m_showCamera = false;
    bool m_dark = false;
    QMap<PhotoToolsLayout::Tool, QToolButton*> m_buttons;
};

// The picture view of a photo, drawing or signature: the drop-and-paste view with an optional
// rounded border and fill, and the tools strip, shown from the start or while the pointer is
// over an editable view. The view does none of the tools' jobs: it passes each tap to its
// owner.
class QVImageView : public DragDropImageView, public QVPhotoToolsDelegate
{
    Q_OBJECT
public:
    // A view without a tools strip.
    explicit QVImageView(QWidget* parent = nullptr);
    QVImageView(QWidget* parent, bool showOpenFile, bool showCamera, bool showToolsInitially);

    QVPhotoToolsView* toolsView() const { return m_toolsView; }
    QVImageViewDelegate* imageViewDelegate() const { return m_imageViewDelegate; }
    void setImageViewDelegate(QVImageViewDelegate* delegate) { m_imageViewDelegate = delegate; }

    bool showToolsInitially() const { return m_showToolsInitially; }
    void setShowToolsInitially(bool show);
    PhotoToolsLayout::State toolsState() const { return m_state; }
    // The opacity the strip shows, or is fading to.
    double toolsTargetOpacity() const;

    bool drawBorder() const { return m_drawBorder; }
    void setDrawBorder(bool draw) { m_drawBorder = draw; }
    bool isDrawingFill() const { return m_drawFill; }
    void setDrawingFill(bool fill) { m_drawFill = fill; }
    bool isDrawingStroke() const { return m_drawStroke; }
    void setDrawingStroke(bool stroke) { m_drawStroke = stroke; }
    QColor fillColour() const { return m_fillColour; }
    void setFillColour(const QColor& colour) { m_fillColour = colour; }
    QColor borderColour() const { return m_borderColour; }
    void setBorderColour(const QColor& colour) { m_borderColour = colour; }
    double strokeWidth() const { return m_strokeWidth; }
    void setStrokeWidth(double width) { m_strokeWidth = width; }
    double borderCornerRadius() const { return m_cornerRadius; }
    void setBorderCornerRadius(double radius) { m_cornerRadius = radius; }
    bool isPrinting() const { return m_printing; }
    void setPrinting(bool printing) { m_printing = printing; }
    // The selection handles of the layout item that owns this view; named in the focus
    // announcement so the layout can select the item.
    QWidget* handlesView() const { return m_handlesView; }
    void setHandlesView(QWidget* view) { m_handlesView = view; }

    // QVPhotoToolsDelegate, and the owner's menu actions, passed on to the owner.
    void didTapSelectPhoto(QWidget* sender) override;
    void didTapQuickLook(QWidget* sender) override;
    void didTapCamera(QWidget* sender) override;
    void didTapDelete(QWidget* sender) override;
    void didTapShowInFinder(QWidget* sender) override;
    void didTapContinuityCamera(QWidget* sender);
    void didTapSortAscending(QWidget* sender);
    void didTapSortDescending(QWidget* sender);

    // The pointer entering and leaving, as the hover events do.
    void pointerEntered();
    void pointerExited();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void applyState(PhotoToolsLayout::State state, bool animated);

    QVPhotoToolsView* m_toolsView = nullptr;
    QGraphicsOpacityEffect* m_opacity = nullptr;
    QPropertyAnimation* m_fade = nullptr;
    QVImageViewDelegate* m_imageViewDelegate = nullptr;
    PhotoToolsLayout::State m_state = PhotoToolsLayout::State::Hidden;
    bool m_showToolsInitially = false;
    bool m_drawBorder = false;
    bool m_drawFill = false;
    bool m_drawStroke = false;
    QColor m_fillColour;
    QColor m_borderColour;
    double m_strokeWidth = 1;
    double m_cornerRadius = 0;
    bool m_printing = false;
    QPointer<QWidget> m_handlesView;
};
