#pragma once

// Told by a progress sheet when the user cancels the work it shows.
class ProgressPanelDelegate
{
public:
    virtual ~ProgressPanelDelegate() = default;
    // After the progress has been cancelled, on the main thread.
    virtual void didCancelProgress() {}
};
