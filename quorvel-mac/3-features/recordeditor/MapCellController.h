#pragma once

#include "recordeditor/QVBaseCellController.h"

#include <functional>
#include <memory>

class QVDatabaseDocument;
class QVField;
class QVFormEntry;

// The row of location fields: the place's title (editable) above its coordinates, and a
// button that opens the location editor sheet.
class MapCellController : public QVBaseCellController
{
    Q_OBJECT
public:
    using QVBaseCellController::QVBaseCellController;

    // What the location editor edits, and where its sheet hangs. Rows and layout items alike
    // open it through this one hook.
    struct LocationSheetRequest
    {
        std::shared_ptr<QVDatabaseDocument> document;
        std::shared_ptr<QVFormEntry> record;
        std::shared_ptr<QVField> field;
        std::shared_ptr<QVField> linkFromField;
        std::shared_ptr<QVFormEntry> linkFromFormEntry;
        QWidget* window = nullptr;
    };
    // Opens the location editor as a sheet; `finished(true)` when the user confirmed, and
    // `finished` is called on every end. Filled by the map folder; without one the button is
    // disabled.
    using LocationSheetFactory =
        std::function<void(const LocationSheetRequest& request, std::function<void(bool accepted)> finished)>;
    static void setLocationSheetFactory(LocationSheetFactory factory);
    static bool hasLocationSheet();
    // False when there is no editor to open.
    static bool openLocationSheet(const LocationSheetRequest& request, std::function<void(bool accepted)> finished);
    // Whether the location may be used. This desktop has no per-application permission, so
    // true unless replaced.
    static void setLocationAccessAllowed(std::function<bool()> allowed);
    static bool isLocationAccessAllowed();
    // The "Location Access Denied" alert, on `window`.
    static void presentLocationAccessDenied(QWidget* window);

    QWidget* viewForTableColumn(QTableView* table, const QString& column, int row) override;
    bool acceptsTabFocus() const override { return m_isEditing; }
    // Stores the text as the location's "title", keeping its other entries; nothing removes
    // the title. False when the save failed (reported).
    bool updateFieldValueForText(const QVariant& value) override;
    void controlTextDidEndEditing();
    void accessoryButtonAction();
};
