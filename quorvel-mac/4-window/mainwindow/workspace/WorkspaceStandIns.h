#pragma once

#include "base/WorkspacePanes.h"

#include <memory>

// Plain panes the workspace shows while no folder has registered the real one, so a window
// works (and can be tested) before every pane has landed. Each owns a labelled empty widget.
std::shared_ptr<WorkspaceListPane> makeStandInListPane(QVViewMode mode);
std::shared_ptr<WorkspaceRecordPane> makeStandInRecordPane();
std::shared_ptr<WorkspaceLayoutPane> makeStandInLayoutPane();
