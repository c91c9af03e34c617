#pragma once

#include "base/QVResponder.h"

#include <QtCore/QObject>

class SGTableGrid;
class QWidget;

// The spreadsheet grid as a link of the responder chain: the Edit menu's copy, paste,
// select-all and fill commands reach the grid while the focus is in it. One per grid, made the
// first time a chain passes through the grid and deleted with it.
class GridResponder final : public QObject, public QVResponder
{
    Q_OBJECT
public:
    // The responder of `widget` when it is a grid, else null.
    static GridResponder* forWidget(QWidget* widget);

    bool validateCommand(const QString& id, CommandState& state) override;
    bool performCommand(const QString& id) override;

private:
    explicit GridResponder(SGTableGrid* grid);

    SGTableGrid* m_grid;
};
