#pragma once

#include "recordeditor/QVBaseCellController.h"

#include <functional>

// The row of location fields: the place's title (editable) above its coordinates, and a
// button that opens the location editor sheet.
class MapCellController : public QVBaseCellController
{
    Q_OBJECT
public:
    using QVBaseCellController::QVBaseCellController;

    // Opens the location editor as a sheet for the row's record and field; `finished(true)`
    // when the user confirmed. Filled by the map folder; without one the button is disabled.
    using LocationSheetFactory =
        std::function<void(MapCellController* row, QWidget* window, std::function<void(bool accepted)> finished)>;
    static void setLocationSheetFactory(LocationSheetFactory factory);
    static bool hasLocationSheet();
    // Whether the location may be used. This desktop has no per-application permission, so
    // true unless replaced.
    static void setLocationAccessAllowed(std::function<bool()> allowed);

    QWidget* viewForTableColumn(QTableView* table, const QString& column, int row) override;
    bool acceptsTabFocus() const override { return m_isEditing; }
    // Stores the text as the location's "title", keeping its other entries; nothing removes
    // the title. False when the save failed (reported).
    bool updateFieldValueForText(const QVariant& value) override;
    void controlTextDidEndEditing();
    void accessoryButtonAction();
};
