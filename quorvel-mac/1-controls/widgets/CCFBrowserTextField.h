#pragma once

#include <QtGui/QImage>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

#include <functional>

// The geometry of a browse field: the button's place and the text's room.
class CCFBrowserTextFieldCell
{
public:
    CCFBrowserTextFieldCell() = delete;
    // The button: 2 points from the right edge, centred vertically and one point lower.
    static QRectF rectForBrowserFrame(const QRectF& frame, const QSizeF& imageSize);
    // The text: the bounds less the image's width on the right.
    static QRectF titleRectForBounds(const QRectF& bounds, const QSizeF& imageSize);
};

// The small image button inside a browse field. It is never in the focus chain, so Tab goes
// from the field straight to the next control.
class CCFBrowserTextFieldButton : public QToolButton
{
    Q_OBJECT
public:
    using ActionHandler = std::function<void()>;

    explicit CCFBrowserTextFieldButton(QWidget* parent = nullptr);

    // The bundle image "HappyFace", or a browse glyph drawn in code when the bundle has none;
    // made once.
    static const QImage& browserImage();
    static QSizeF browserImageSize();

    void setFrame(const QRect& frame, ActionHandler handler);
    void setActionHandler(ActionHandler handler) { m_handler = std::move(handler); }
    void handleAction();

private:
    ActionHandler m_handler;
};

// A text field with a browse button at its right end that runs an action the field's owner
// supplies. The button is enabled exactly while the field is editable, and stays above any
// other child of the field.
class CCFBrowserTextField : public QLineEdit
{
    Q_OBJECT
public:
    explicit CCFBrowserTextField(QWidget* parent = nullptr);

    CCFBrowserTextFieldButton* button() const { return m_button; }
    void setActionBlock(CCFBrowserTextFieldButton::ActionHandler block);
    bool isEditable() const { return !isReadOnly(); }
    void setEditable(bool editable);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    void setUp();
    void placeButton();

    CCFBrowserTextFieldButton* m_button = nullptr;
};
