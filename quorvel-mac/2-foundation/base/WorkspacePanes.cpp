/*
 * Holds the pane factories in one process-wide registry and calls them on request. Each make call
 * runs the factory again with the caller's context and keeps no reference to the pane, so
 * ownership goes to the caller. A null result means no factory applied or the factory itself
 * returned null.
 */
#include "base/WorkspacePanes.h"

#include <QtCore/QHash>

namespace {

struct Registry
{
    QHash<int, WorkspacePanes::ListPaneFactory> lists;
    WorkspacePanes::RecordPaneFactory record;
    WorkspacePanes::LayoutPaneFactory layout;
    bool standInsOnly = false;
};

Registry& registry()
{
    static Registry r;
    return r;
}

} // namespace

void WorkspacePanes::registerListPane(QVViewMode mode, ListPaneFactory factory)
{
    // Storing an empty factory would make hasListPane report true and makeListPane call an empty
    // std::function, which throws.
    if (factory)
        registry().lists.insert(int(mode), std::move(factory));
    else
        registry().lists.remove(int(mode));
}

void WorkspacePanes::registerRecordPane(RecordPaneFactory factory)
{
    registry().record = std::move(factory);
}

void WorkspacePanes::registerLayoutPane(LayoutPaneFactory factory)
{
    registry().layout = std::move(factory);
}

void WorkspacePanes::reset()
{
    // Also switches standInsOnly back to false, along with dropping the factories.
    registry() = Registry{};
}

void WorkspacePanes::setStandInsOnly(bool on)
{
    registry().standInsOnly = on;
}

bool WorkspacePanes::standInsOnly()
{
    return registry().standInsOnly;
}

bool WorkspacePanes::hasListPane(QVViewMode mode)
{
    return registry().lists.contains(int(mode));
}

bool WorkspacePanes::hasRecordPane()
{
    return bool(registry().record);
}

bool WorkspacePanes::hasLayoutPane()
{
    return bool(registry().layout);
}

std::shared_ptr<WorkspaceListPane> WorkspacePanes::makeListPane(const WorkspacePaneContext& context)
{
    auto it = registry().lists.constFind(int(context.mode));
    // With no Map factory (3), the SingleColumn one (0) is used, whatever standInsOnly says; it
    // still receives Map as context.mode.
    if (it == registry().lists.constEnd())
        it = registry().lists.constFind(int(QVViewMode::SingleColumn));
    if (it == registry().lists.constEnd())
        return nullptr;
    return (*it)(context);
}

std::shared_ptr<WorkspaceRecordPane> WorkspacePanes::makeRecordPane(
    const WorkspacePaneContext& context)
{
    return registry().record ? registry().record(context) : nullptr;
}

std::shared_ptr<WorkspaceLayoutPane> WorkspacePanes::makeLayoutPane(
    const WorkspacePaneContext& context)
{
    return registry().layout ? registry().layout(context) : nullptr;
}
