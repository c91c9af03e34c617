#pragma once

#include <QtCore/QObject>

#include <functional>

class QWidget;

// The export sheet as the record list opens and ends it. The import and export work makes it;
// the application installs its maker (FormEntryListViewController::setExportSheetFactory).
class FormEntryExportSheet : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Shows the sheet on `parent`; `completion` runs once with the dialog's result when it ends.
    virtual void displaySheetOnParentWindow(QWidget* parent,
                                            std::function<void(int)> completion) = 0;
    // Ends the sheet (the list calls it when its export starts).
    virtual void endSheet(int result = 0) = 0;
};
