#pragma once

#include <QtWidgets/QToolButton>

// A tool button with text whose menu opens at the press. The style draws the menu's small
// arrow in the button's corner without widening the button for it, so the arrow lay over the
// end of a title such as "Arrange by < Unspecified >": this one is wide enough for both.
class QVMenuToolButton : public QToolButton
{
    Q_OBJECT
public:
    explicit QVMenuToolButton(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    int arrowRoom() const;
};
