#pragma once

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

// A root view that knows the controller it belongs to, so code holding only the view can
// reach it. Qt routes events to the controller through the parent chain already; the view
// keeps the reference and nothing else.
class QVBaseView : public QWidget
{
    Q_OBJECT
public:
    explicit QVBaseView(QWidget* parent = nullptr) : QWidget(parent) {}

    // Weak: cleared when the controller is destroyed.
    QObject* viewController() const { return m_viewController; }
    void setViewController(QObject* controller) { m_viewController = controller; }

private:
    QPointer<QObject> m_viewController;
};
