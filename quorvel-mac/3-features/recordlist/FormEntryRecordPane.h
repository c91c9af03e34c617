#pragma once

#include "media/FormEntryMediaViewer.h"

#include <QtCore/QVariantMap>

#include <memory>

class QVField;
class QVFormEntry;
class QVSelection;

// What the record list asks of the record view beside it (the default record editor or a
// custom layout): show the selection's record, and open the shared date and note editors. The
// record editor implements it; the list holds it weakly.
class FormEntryRecordPane
{
public:
    virtual ~FormEntryRecordPane() = default;

    virtual void recordSelected(const std::shared_ptr<QVSelection>& selection) = 0;
    // A date-editor request: "button" (the grid, as a pointer number), "buttonRect" (QRectF),
    // "field" (the field's identifier), "fieldValue" (the value, or a map with "date" now),
    // "tableCellIndex" (the column).
    virtual void showDatePopover(const QVariantMap& request) = 0;
    virtual void showNoteFieldEditor(const std::shared_ptr<QVFormEntry>& record,
                                     const std::shared_ptr<QVField>& field) = 0;
    // Drops the field editors of the record shown (a new form was selected).
    virtual void cleanupCellControllers() {}
};
