#pragma once

#include "layoutitems/LayoutItemView.h"

// A push button on a layout that runs a script of the form on the record shown. It is painted
// by the style, titled with the item's name (so renaming it retitles it at once), pressed
// only in record mode while the record is editable; in the designer a click selects it. A
// printed layout shows nothing for it.
class ButtonLayoutItem : public LayoutItemView
{
    Q_OBJECT
public:
    explicit ButtonLayoutItem(std::shared_ptr<QVLayoutItem> layoutItem);

    QString className() const override { return QStringLiteral("ButtonLayoutItem"); }
    QIcon icon() const override;
    void setIsEditable(bool editable) override;
    // Where the button face is drawn: inside the bounds, 4 points down and 2 in from the right.
    QRectF buttonRect() const;
    void paint(QPainter& painter, const LayoutPaintContext& context) override;

    // Runs the item's script on the record through the document; nothing without a script or
    // a document. Returns whether a script ran.
    bool runScript();

signals:
    // Before the script runs: the host ends any typing in progress.
    void aboutToRunScript();
};
