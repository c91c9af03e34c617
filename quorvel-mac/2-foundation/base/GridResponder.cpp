/*
 * Lets the grid answer Edit commands by translating command ids into the grid's own edit commands.
 * Validation and execution share one translation, so they claim the same five commands and return
 * false for other ids. The responder is a child of its grid, which is how forWidget() finds it
 * again instead of making a second one.
 */
#include "base/GridResponder.h"

#include "base/CommandRegistry.h"
#include "grid/SGTableGrid.h"

#include <optional>

namespace {

std::optional<SGTableGrid::EditCommand> gridEditCommand(const QString& id)
{
    using Command = SGTableGrid::EditCommand;
    if (id == QVCommands::copy)
        return Command::Copy;
    if (id == QVCommands::paste)
        return Command::Paste;
    if (id == QVCommands::selectAll)
        return Command::SelectAll;
    if (id == QVCommands::fillDown)
        return Command::FillDown;
    if (id == QVCommands::fillUp)
        return Command::FillUp;
    return std::nullopt;
}

} // namespace

GridResponder::GridResponder(SGTableGrid* grid) : QObject(grid), m_grid(grid)
{}

GridResponder* GridResponder::forWidget(QWidget* widget)
{
    auto* grid = qobject_cast<SGTableGrid*>(widget);
    if (!grid)
        return nullptr;
    if (auto* made = grid->findChild<GridResponder*>(QString(), Qt::FindDirectChildrenOnly))
        return made;
    return new GridResponder(grid);
}

bool GridResponder::validateCommand(const QString& id, CommandState& state)
{
    const auto command = gridEditCommand(id);
    if (!command)
        return false;
    // A disabled command is still claimed: the return value says whose command it is,
    // state.enabled whether it can run.
    state.enabled = m_grid->isEditCommandEnabled(*command);
    return true;
}

bool GridResponder::performCommand(const QString& id)
{
    const auto command = gridEditCommand(id);
    if (!command)
        return false;
    m_grid->performEditCommand(*command);
    return true;
}
