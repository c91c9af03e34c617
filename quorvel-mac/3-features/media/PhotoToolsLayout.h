#pragma once

#include <QtCore/QList>
#include <QtCore/QRect>
#include <QtCore/QString>

// The tools strip of a photo view as plain values: which buttons it has, where each sits, and
// when the strip shows and takes clicks.
namespace PhotoToolsLayout {

inline constexpr int kStripHeight = 40;

enum class Tool { SelectPhoto, Camera, QuickLook, ShowInFinder, Delete };

struct ToolEntry
{
    Tool tool;
    const char* objectName;
    const char* whiteIcon;
    const char* blueIcon;
    const char* toolTip;
    int createdSize;
    // The laid-out frame's y, width and height.
    int y;
    int width;
    int height;
};

// Every tool in slot order; the first two only where the strip offers them.
const QList<ToolEntry>& toolEntries();
const ToolEntry& entryFor(Tool tool);

struct Slot
{
    Tool tool;
    QRect frame;
};

// The shown tools of a strip `width` wide, each centred in its equal slot, frames rounded
// outward to whole points: five slots with both optional tools, three without.
QList<Slot> slotsFor(int width, bool showOpenFile, bool showCamera);

// The strip's three states and what each means for the person pointing at it.
enum class State { ShownInitially, Hidden, Hovered };
struct Look
{
    double opacity;
    bool buttonsEnabled;
};
// A hidden strip takes no clicks: an invisible Delete must not be clickable.
Look lookFor(State state);

// The state after the pointer enters or leaves a view in `state`. The strip shown from the
// start never changes; entering shows it only on an enabled, editable view; leaving hides it
// on an enabled view.
State afterEnter(State state, bool enabled, bool editable);
State afterExit(State state, bool enabled);
// The state `setShowToolsInitially` puts a strip in.
State forShowInitially(bool showInitially);

} // namespace PhotoToolsLayout
