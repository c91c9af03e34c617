/*
 * Places and reads splitter dividers as distances from the splitter's start, and reports when the
 * user releases one. The key functions turn a key into a divider index and go through the same
 * position functions as direct callers. Each handle is a private type that watches the mouse and
 * calls back into its splitter, so moves made from code stay silent.
 */
#include "widgets/QVSplitView.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QApplication>

#include <cmath>

// Remembers whether the left button went down on this handle, so that only the matching release is
// reported. A click without movement counts too.
class QVSplitViewHandle : public QSplitterHandle
{
public:
    QVSplitViewHandle(Qt::Orientation orientation, QVSplitView* parent)
        : QSplitterHandle(orientation, parent), m_split(parent)
    {}

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        m_pressed = event->button() == Qt::LeftButton;
        QSplitterHandle::mousePressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The base class finishes the drag first, so the callback sees the final sizes.
        QSplitterHandle::mouseReleaseEvent(event);
        if (m_pressed && event->button() == Qt::LeftButton) {
            m_pressed = false;
            m_split->handleReleased();
        }
    }

private:
    QVSplitView* m_split;
    bool m_pressed = false;
};

QVSplitView::QVSplitView(Qt::Orientation orientation, QWidget* parent)
    : QSplitter(orientation, parent)
{
    setChildrenCollapsible(true);
    setHandleWidth(1);
}

QSplitterHandle* QVSplitView::createHandle()
{
    return new QVSplitViewHandle(orientation(), this);
}

void QVSplitView::handleReleased()
{
    if (dividerLineDidFinishDragging)
        dividerLineDidFinishDragging();
}

bool QVSplitView::isValidPosition(double position, qsizetype index)
{
    return index >= 0 && !std::isnan(position) && position >= 0 && position != std::ldexp(1.0, 63)
           && std::isfinite(position);
}

void QVSplitView::setPosition(double position, qsizetype index, bool animate)
{
    Q_UNUSED(animate); // Qt has no animator for splitter handles; the move is immediate.
    // The last pane has no divider after it: three panes accept only index 0 and 1.
    if (!isValidPosition(position, index) || index >= count() - 1)
        return;
    QList<int> sizes = this->sizes();
    // Panes before the divider keep their sizes; the divider's own pane takes the difference
    // from the pane after it.
    int before = 0;
    // With panes 100, 200, 300, a 1-point handle and position 250 for divider 1, before is 101 and
    // total 500. The panes become 100, 149, 351, and reading the position back gives 250.
    for (qsizetype i = 0; i < index; ++i)
        before += sizes[i] + handleWidth();
    const int total = sizes[index] + sizes[index + 1];
    // A position beyond the two panes gives one of them everything and the other 0; the other
    // panes are not touched.
    const int wanted = std::clamp(int(std::lround(position)) - before, 0, total);
    sizes[index] = wanted;
    sizes[index + 1] = total - wanted;
    setSizes(sizes);
}

double QVSplitView::positionForDividerAtIndex(qsizetype index) const
{
    if (index < 0 || index >= count())
        return 0;
    const QList<int> sizes = this->sizes();
    double edge = 0;
    if (orientation() == Qt::Horizontal && layoutDirection() == Qt::RightToLeft) {
        edge = sizes[index];
    } else {
        for (qsizetype i = 0; i <= index; ++i)
            edge += sizes[i];
    }
    return edge + double(index) * handleWidth();
}

bool QVSplitView::isSubviewCollapsed(int index) const
{
    const QList<int> sizes = this->sizes();
    return index >= 0 && index < sizes.size() && sizes[index] == 0;
}

qsizetype QVSplitView::dividerIndexForKey(const QString& key)
{
    static const QRegularExpression pattern(QStringLiteral("dividerPosition(\\d*)"));
    const auto match = pattern.match(key);
    if (!match.hasMatch())
        return -1;
    // The bare key "dividerPosition" means the first divider.
    return match.captured(1).isEmpty() ? 0 : match.captured(1).toLongLong();
}

QVariant QVSplitView::valueForKey(const QString& key) const
{
    const qsizetype index = dividerIndexForKey(key);
    if (index < 0)
        return {};
    return QVariant(float(positionForDividerAtIndex(index)));
}

bool QVSplitView::setValueForKey(const QVariant& value, const QString& key)
{
    const qsizetype index = dividerIndexForKey(key);
    bool ok = false;
    const double position = value.toDouble(&ok);
    // Text is refused even when it reads as a number, such as "120".
    if (index < 0 || !ok || value.typeId() == QMetaType::QString)
        return false;
    setPosition(position, index, false);
    // True says that key and value were of the right kind; setPosition may still have ignored the
    // position, for instance -5.
    return true;
}
