/*
 * Sends the main window to a linked record by building a new QVSelection, pushing it on the
 * document's selection stack and then posting a notification for the window controller. The
 * selection carries the form to show as well as the field and record the link starts from. The
 * push comes before the post, so that whoever handles the notification finds the new selection on
 * the stack already.
 */
#include "recordeditor/LinkedRecordNavigation.h"

#include "base/DocumentWindow.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/QVUserDefaults.h"

#include "foundation/NotificationCenter.h"

namespace LinkedRecordNavigation {

void showLinkedRecord(QVDatabaseDocument& document, const std::shared_ptr<QVForm>& form,
                      const std::shared_ptr<QVField>& linkField,
                      const std::shared_ptr<QVFormEntry>& linkRecord,
                      const std::shared_ptr<QVFormEntry>& record)
{
    auto pushed = std::make_shared<QVSelection>();
    pushed->setSelectedForm(form);
    pushed->setLinkFromField(linkField);
    pushed->setLinkFromFormEntry(linkRecord);
    pushed->setSelectedFormEntry(record);
    const auto defaults = document.documentDefaults();
    // The layout choice is kept per form: a form with the id "f1" is looked up under
    // "selected-layout-id-f1". Without settings or a stored choice the id is empty and no layout
    // is set.
    const QString layoutID =
        defaults ? defaults->objectForKey(QStringLiteral("selected-layout-id-") + form->documentID()).toString()
                 : QString();
    // A stored id that matches none of the form's layouts, such as that of a deleted one, leaves
    // the selection without a layout.
    if (!layoutID.isEmpty())
        for (const auto& layout : form->layouts())
            if (layout && layout->documentID() == layoutID) {
                pushed->setSelectedLayout(layout);
                break;
            }
    document.selectionStack()->push(pushed);
    qv::NotificationCenter::defaultCenter().post(RecordListNotifications::showLinkedRecords,
                                                 static_cast<const QObject*>(document.mainWindowController()));
}

void addLinkedRecord(QVDatabaseDocument& document, const std::shared_ptr<QVForm>& form,
                     const std::shared_ptr<QVField>& linkField,
                     const std::shared_ptr<QVFormEntry>& linkRecord,
                     const std::shared_ptr<QVFormLayout>& layout)
{
    // The record does not exist yet, so no selected form entry is set.
    auto pushed = std::make_shared<QVSelection>();
    pushed->setSelectedForm(form);
    pushed->setLinkFromField(linkField);
    pushed->setLinkFromFormEntry(linkRecord);
    pushed->setOriginalSelectedForm(form);
    pushed->setSelectedLayout(layout);
    document.selectionStack()->push(pushed);
    qv::NotificationCenter::defaultCenter().post(RecordListNotifications::addLinkedRecord,
                                                 static_cast<const QObject*>(document.mainWindowController()));
}

} // namespace LinkedRecordNavigation
