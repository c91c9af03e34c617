#pragma once

#include "widgets/OSxTextView.h"

#include <QtCore/QPointer>

// The rich text view of note and text items on layouts. It knows the baseline of its first
// line and can draw the layout designer's guide there; while not editable it leaves clicks to
// the layout under it; it announces keyboard focus to the document; and it inserts the
// current date and time.
class QVTextView : public OSxTextView
{
    Q_OBJECT
public:
    explicit QVTextView(QWidget* parent = nullptr);

    // ceil(padding + lineHeight + descender) with the descender zero or negative; an empty
    // first line (lineHeight 0) gives the padding.
    static double baselineFor(double padding, double lineHeight, double descender);

    // From the top of the view to the first line's baseline; computed on first read.
    double baseline();
    // 0 or less makes the next read compute it again.
    void setBaseline(double baseline) { m_baseline = baseline > 0 ? baseline : 0; }
    bool isDrawingBaseline() const { return m_isDrawingBaseline; }
    void setIsDrawingBaseline(bool drawing);

    QWidget* handlesView() const { return m_handlesView; }
    void setHandlesView(QWidget* view) { m_handlesView = view; }
    // The document of the record shown (a QVDatabaseDocument); the announcement's sender.
    QObject* databaseDocument() const { return m_databaseDocument; }
    void setDatabaseDocument(QObject* document) { m_databaseDocument = document; }
    // The layout item the view edits (a LayoutItemView, which is not a widget).
    QObject* layoutItemView() const { return m_layoutItemView; }
    void setLayoutItemView(QObject* item) { m_layoutItemView = item; }
    int viewTag() const { return m_viewTag; }
    void setViewTag(int tag) { m_viewTag = tag; }

    // Replace the selection with the current moment as a short date, time, or both.
    void insertDate();
    void insertTime();
    void insertDateTime();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    double computeBaseline();

    double m_baseline = 0;
    bool m_isDrawingBaseline = false;
    int m_viewTag = 0;
    QPointer<QWidget> m_handlesView;
    QPointer<QObject> m_databaseDocument;
    QPointer<QObject> m_layoutItemView;
};
