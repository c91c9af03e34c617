#pragma once

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QWidget>

// The paper under a layout's canvas: the page's fill, a soft outline and, for an oval label,
// the oval. A click on it (outside every item) is told to this window's canvas, which empties
// its selection.
class QVBorderView : public QWidget
{
    Q_OBJECT
public:
    explicit QVBorderView(QWidget* parent = nullptr);

    QColor backgroundColour() const { return m_backgroundColour; }
    void setBackgroundColour(const QColor& colour);
    // "ellipse" adds an oval outline; anything else adds nothing.
    QString viewShape() const { return m_viewShape; }
    void setViewShape(const QString& shape);
    // The object the click notification is posted with: this window's controller.
    void setWindowController(QObject* controller) { m_windowController = controller; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QColor m_backgroundColour;
    QString m_viewShape;
    QPointer<QObject> m_windowController;
};
