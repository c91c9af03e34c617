#pragma once

#include <QtCore/QMarginsF>
#include <QtCore/QObject>

#include <limits>

class QWidget;

// Keeps a child widget pinned to its parent's edges at the given insets as the parent
// resizes. An inset of `noMetric` leaves that edge free: the child keeps its own size (or
// its size hint) that way, against the opposite edge.
class FitToParent : public QObject
{
    Q_OBJECT
public:
    static constexpr double noMetric = -std::numeric_limits<double>::max();

    // Pins `widget` (which must have a parent) and returns the number of edges pinned; the
    // pinning lives as long as the widget.
    static int fitToParent(QWidget* widget, QMarginsF insets = {});
    // The child's frame in a parent of that size.
    static QRectF frameInParent(QSizeF parentSize, QSizeF childSize, QMarginsF insets);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FitToParent(QWidget* widget, QMarginsF insets);
    void apply();

    QWidget* m_widget;
    QMarginsF m_insets;
};
