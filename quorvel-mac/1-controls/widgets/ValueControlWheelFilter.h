#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

class QWidget;

// The wheel scrolls the view under the pointer; it changes no value. Qt's value controls (combo
// boxes and pick-list pop-ups, spin boxes, date and time editors, sliders) step their value on
// a wheel turn whether or not they have the focus, so scrolling a record or a layout changed
// whatever control passed under the pointer, and the change was stored. Installed on the
// application, this filter lets such a control inside a scrolling view take the wheel only
// while it holds the keyboard focus the user gave it (a click or Tab); otherwise the turn goes
// to the nearest scrolling view around it. Controls outside scrolling views (a toolbar's zoom
// slider) keep their own wheel.
class ValueControlWheelFilter : public QObject
{
    Q_OBJECT
public:
    explicit ValueControlWheelFilter(QObject* parent = nullptr);
    // Installs one filter on the application; later calls do nothing.
    static void installForApplication();

    // The value control `widget` is, or belongs to (a spin box's line edit), inside a scrolling
    // view; null when there is none.
    static QWidget* valueControlAt(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The widget the user last focused by a click or Tab.
    QPointer<QWidget> m_userFocused;
};
