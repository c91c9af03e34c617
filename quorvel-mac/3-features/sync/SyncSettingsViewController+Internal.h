#pragma once

// What the files of SyncSettingsViewController share. Only SyncSettingsViewController*.cpp
// include it.

#include <QtWidgets/QProgressBar>

namespace SyncSettingsPane {

// A page's activity indicator runs while a sign-in, a switch or a deletion is under way.
inline void run(QProgressBar* indicator, bool running)
{
    if (indicator)
        indicator->setVisible(running);
}

} // namespace SyncSettingsPane
