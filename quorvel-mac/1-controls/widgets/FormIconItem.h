#pragma once

#include <QtGui/QColor>
#include <QtGui/QImage>
#include <QtWidgets/QFrame>

class QLabel;

// One icon of the form-icon picker ("FormIconID"): the icon in a box whose border shows
// selection (blue) and the highlight of a pointer drag over it.
class FormIconItem : public QFrame
{
    Q_OBJECT
public:
    enum HighlightState
    {
        HighlightNone = 0,
        HighlightForSelection = 1,
        HighlightForDeselection = 2,
    };

    explicit FormIconItem(QWidget* parent = nullptr);

    void setRepresentedObject(const QImage& icon);
    QImage representedObject() const { return m_icon; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    void setHighlightState(HighlightState state);
    void prepareForReuse();
    QColor borderColour() const { return m_borderColour; }

    static QColor selectedBorderColour() { return QColor::fromRgbF(0, 0.5f, 1); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_iconView;
    QImage m_icon;
    bool m_selected = false;
    QColor m_borderColour = Qt::white;
};
