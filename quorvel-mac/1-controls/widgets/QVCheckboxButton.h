#pragma once

#include <QtWidgets/QCheckBox>

// A check box that takes keyboard focus and moves it on with Tab and back with Shift-Tab,
// also where its parent would otherwise keep Tab for itself (layouts, grids).
//
// It can also look like a radio button. Unlike a QRadioButton it is never exclusive: clicking
// the chosen one turns it off, and its owner turns the others off.
class QVCheckboxButton : public QCheckBox
{
    Q_OBJECT
public:
    // Where the title sits relative to the box.
    enum class TitlePosition { Right, Left, Above, Below };

    explicit QVCheckboxButton(QWidget* parent = nullptr);

    bool isRadio() const { return m_radio; }
    void setRadio(bool radio);
    TitlePosition titlePosition() const { return m_titlePosition; }
    void setTitlePosition(TitlePosition position);
    Qt::Alignment titleAlignment() const { return m_titleAlignment; }
    void setTitleAlignment(Qt::Alignment alignment);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    bool usesOwnLayout() const;
    QSize indicatorSize() const;

    bool m_radio = false;
    TitlePosition m_titlePosition = TitlePosition::Right;
    Qt::Alignment m_titleAlignment = Qt::AlignLeft;
};
