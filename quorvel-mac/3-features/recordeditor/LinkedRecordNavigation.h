#pragma once

#include <memory>

class QVDatabaseDocument;
class QVField;
class QVForm;
class QVFormEntry;
class QVFormLayout;

// Going from a record to the records of another form it links to (a linked-form row, a table
// field's sub-grid): a selection pushed on the document's selection stack, which the main
// window then shows. The document must have a selection stack.
namespace LinkedRecordNavigation {

// Shows `record` of `form`, reached through `linkField` of `linkRecord`; in the layout last
// chosen for `form` (kept in the document's settings) while the form still has it.
void showLinkedRecord(QVDatabaseDocument& document, const std::shared_ptr<QVForm>& form,
                      const std::shared_ptr<QVField>& linkField,
                      const std::shared_ptr<QVFormEntry>& linkRecord,
                      const std::shared_ptr<QVFormEntry>& record);

// Starts a new record of `form`, to be linked to `linkRecord` through `linkField`, in `layout`.
void addLinkedRecord(QVDatabaseDocument& document, const std::shared_ptr<QVForm>& form,
                     const std::shared_ptr<QVField>& linkField,
                     const std::shared_ptr<QVFormEntry>& linkRecord,
                     const std::shared_ptr<QVFormLayout>& layout);

} // namespace LinkedRecordNavigation
