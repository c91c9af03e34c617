/*
 * Wraps a controller's view in a fresh, margin-free container widget that also becomes the
 * controller's parent.
 */
#include "base/PreferencesPane.h"

#include "base/QVBaseViewController.h"

#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QWidget>

PreferencesPane PreferencesPane::forController(QVBaseViewController* controller,
                                               const std::shared_ptr<QVDatabaseDocument>& document)
{
    // Must precede `view()`, whose first call runs `loadView` and `viewDidLoad`; these may need
    // the document.
    controller->setDatabaseDocument(document);
    PreferencesPane pane;
    pane.view = new QWidget;
    auto* layout = new QVBoxLayout(pane.view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(controller->view());
    controller->setParent(pane.view);
    return pane;
}
