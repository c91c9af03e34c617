#pragma once

#include "base/WorkspacePanes.h"

#include <memory>

// The record list (FormEntryListViewController) as the workspace's list pane: the grid of the
// selected form's records.
std::shared_ptr<WorkspaceListPane> makeRecordListPane(const WorkspacePaneContext& context);
