#pragma once

#include <QtGui/QColor>

class QAbstractButton;

// Colours `length` characters of a button's title from `position` on, keeping the button's
// font and alignment for the whole title (the pick-list grids colour their check-box and radio
// titles this way). A later call replaces the earlier colouring; a range past the end of the
// title is cut to the title. Works on push buttons, check boxes and radio buttons drawn by the
// style; the button owns what it takes to draw the colour.
void setTextColor(QAbstractButton* button, const QColor& colour, int position, int length);
