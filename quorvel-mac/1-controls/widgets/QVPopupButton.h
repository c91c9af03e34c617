#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QComboBox>

class QVPopupButtonDelegate;

// A pop-up button that asks its delegate before it opens. When the delegate says no, the
// press goes on to the parent (a list row selects itself) and the menu stays shut.
class QVPopupButton : public QComboBox
{
    Q_OBJECT
public:
    explicit QVPopupButton(QWidget* parent = nullptr);

    // Not owned; the owner clears it before it goes away.
    QVPopupButtonDelegate* delegate() const { return m_delegate; }
    void setDelegate(QVPopupButtonDelegate* delegate) { m_delegate = delegate; }
    // The selection handles of the layout item that owns the button, if any.
    QWidget* handlesView() const { return m_handlesView; }
    void setHandlesView(QWidget* view) { m_handlesView = view; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QVPopupButtonDelegate* m_delegate = nullptr;
    QPointer<QWidget> m_handlesView;
};
