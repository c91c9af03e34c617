/*
 * Works out the photo tools strip as pure calculation, with no widgets and no state beyond one
 * constant table. The table holds each tool's icons, texts and measures; slotsFor picks the shown
 * tools and takes their sizes from it. The state functions map an old state and the view's flags
 * to a new state, and lookFor turns that into opacity and clickability.
 */
#include "media/PhotoToolsLayout.h"

#include <QtCore/QRectF>

#include <cmath>

namespace PhotoToolsLayout {

const QList<ToolEntry>& toolEntries()
{
    // The four numbers are createdSize, y, width and height. The list is static, so references
    // handed out by entryFor stay valid.
    static const QList<ToolEntry> entries = {
        {Tool::SelectPhoto, "selectPhotoButton", "but-open-folder-white", "but-open-folder-blue",
         "Select a photo", 28, 7, 26, 26},
        {Tool::Camera, "cameraButton", "but-camera-white", "but-camera-blue",
         "Use camera to take a photo", 24, 8, 24, 24},
        {Tool::QuickLook, "quickLookButton", "but-quicklook-white", "but-quicklook-blue",
         "View larger photo", 30, 4, 30, 30},
        {Tool::ShowInFinder, "showInFinderButton", "but-show-in-finder-white",
         "but-show-in-finder-blue", "Save photo to drive", 24, 10, 20, 20},
        {Tool::Delete, "deleteButton", "but-delete-white", "but-delete-blue", "Delete photo", 24, 8,
         24, 24},
    };
    return entries;
}

const ToolEntry& entryFor(Tool tool)
{
    for (const ToolEntry& entry : toolEntries())
        if (entry.tool == tool)
            return entry;
    // Keeps the reference valid for a tool that is not in the table.
    return toolEntries().first();
}

QList<Slot> slotsFor(int width, bool showOpenFile, bool showCamera)
{
    QList<Tool> shown;
    if (showOpenFile)
        shown << Tool::SelectPhoto;
    if (showCamera)
        shown << Tool::Camera;
    shown << Tool::QuickLook << Tool::ShowInFinder << Tool::Delete;
    // Three tools are added unconditionally, so the divisor is never zero.
    const double slotWidth = double(width) / double(shown.size());
    QList<Slot> result;
    for (int i = 0; i < shown.size(); ++i) {
        const ToolEntry& entry = entryFor(shown[i]);
        // With three tools in a width of 200 a slot is 66.67 wide. The first, 30 wide, starts at
        // 18.33 and ends at 48.33, which rounds outward to 18 and 49, so its frame is 31 wide.
        const double x = i * slotWidth + slotWidth / 2 - entry.width / 2.0;
        const QRectF frame(x, entry.y, entry.width, entry.height);
        // Rounded outward, as an integral frame is.
        const int left = int(std::floor(frame.left()));
        const int top = int(std::floor(frame.top()));
        const int right = int(std::ceil(frame.right()));
        const int bottom = int(std::ceil(frame.bottom()));
        result << Slot{shown[i], QRect(left, top, right - left, bottom - top)};
    }
    return result;
}

Look lookFor(State state)
{
    switch (state) {
    case State::ShownInitially:
    case State::Hovered:
        return {1.0, true};
    case State::Hidden:
        break;
    }
    return {0.0, false};
}

State afterEnter(State state, bool enabled, bool editable)
{
    if (state == State::ShownInitially || !enabled || !editable)
        return state;
    return State::Hovered;
}

// Takes no editable flag: a strip that was hovered still hides if the view has stopped being
// editable meanwhile.
State afterExit(State state, bool enabled)
{
    if (state == State::ShownInitially || !enabled)
        return state;
    return State::Hidden;
}

State forShowInitially(bool showInitially)
{
    return showInitially ? State::ShownInitially : State::Hidden;
}

} // namespace PhotoToolsLayout
