/*
 * Grabs a widget first with the palette it has, then with a fixed dark one, hands both images to
 * qvtest::saveScreenshot() and puts the widget's own palette back.
 */
#pragma once

#include <QtGui/QPalette>
#include <QtWidgets/QWidget>

#include "Screenshots.h"

// Pictures of a screen in the light palette and in a dark one, for a person to look at.
inline QPalette darkPaletteForScreenshots()
{
    QPalette p;
    // Without a colour group, setColor() sets the role for the active, inactive and disabled
    // groups alike, so disabled text comes out as bright as enabled text.
    p.setColor(QPalette::Window, QColor(40, 42, 46));
    p.setColor(QPalette::WindowText, QColor(230, 230, 230));
    p.setColor(QPalette::Base, QColor(30, 32, 35));
    p.setColor(QPalette::AlternateBase, QColor(45, 47, 50));
    p.setColor(QPalette::Text, QColor(230, 230, 230));
    p.setColor(QPalette::Button, QColor(50, 52, 56));
    p.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    p.setColor(QPalette::Highlight, QColor(45, 110, 210));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    p.setColor(QPalette::Mid, QColor(90, 90, 90));
    p.setColor(QPalette::Midlight, QColor(70, 70, 70));
    p.setColor(QPalette::Light, QColor(80, 80, 80));
    p.setColor(QPalette::Dark, QColor(20, 20, 20));
    p.setColor(QPalette::Shadow, QColor(0, 0, 0));
    return p;
}

inline void saveLightAndDarkScreenshots(QWidget* widget, const QString& name)
{
    // Nothing sets a light palette here: the widget must already have one.
    qvtest::saveScreenshot(widget->grab().toImage(), name + QStringLiteral("-light"));
    const QPalette saved = widget->palette();
    widget->setPalette(darkPaletteForScreenshots());
    qvtest::saveScreenshot(widget->grab().toImage(), name + QStringLiteral("-dark"));
    widget->setPalette(saved);
}
