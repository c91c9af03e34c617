#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QMargins>
#include <QtCore/QRect>

class QWidget;

// Keeps windows, sheets and pop-ups within the free area of the screen they open on: laptop
// screens of 720 or 768 pixels are smaller than many windows' natural size, and a size or
// position remembered from a larger monitor would put buttons out of reach.
namespace ScreenFit {

// Where a window whose outer frame (title bar included) is `frame` goes on a screen whose free
// area is `available`: no larger than that area, yet never below `minimumFrame`, and moved
// inside it as far as its size allows. Pure geometry, so it is tested without a display.
QRect fittedFrame(const QRect& frame, const QSize& minimumFrame, const QRect& available);

// The free area (without panels and docks) of the screen `window` opens on: its parent's
// screen for a sheet, else the screen under its position, else the primary screen.
QRect availableGeometry(const QWidget* window);

// The window manager's frame around `window`: its own once it is mapped, else that of
// another window already on the screen, else a title bar's height as a guess.
QMargins frameMargins(const QWidget* window);

// Shrinks a top-level window to the free area of its screen and, when it was placed
// explicitly (a remembered position, an anchored pop-up), moves it inside. A dialog placed
// by Qt is centred by Qt after this, within the screen, once its size fits.
void fitToScreen(QWidget* window);

// Restores the place `saved` (QWidget::saveGeometry) of a window not yet shown, then keeps its
// frame inside the free area of the screen it lands on, as fittedFrame does: a place kept on a
// larger screen, or one the window manager reported without its title bar, must not put the
// title bar out of reach. The one rule for every window that reopens where it was. False, and
// the window as it was, when `saved` holds no place.
bool restoreGeometry(QWidget* window, const QByteArray& saved);

// From now on every top-level window, sheet and pop-up the application shows is fitted as it
// is shown. Menus, combo-box lists and tool tips place themselves and are left alone.
void installForApplication();

} // namespace ScreenFit
