#pragma once

#include <QtGui/QIcon>

// The drawing tools' icons ("tool-lineTemplate", "tool-squareTemplate", "tool-circleTemplate",
// "tool-button", "tool-textTemplate", "tool-imageTemplate", and the arrow of the selection
// tool), drawn in code so they follow the palette's text colour in light and dark themes.
namespace LayoutToolIcons {

enum Tool
{
    Arrow,
    Line,
    Circle,
    Rectangle,
    Text,
    Image,
    Button,
};

QIcon icon(Tool tool);
// The resource name an icon stands for.
QString resourceName(Tool tool);

} // namespace LayoutToolIcons
