/*
 * Finds a record's form, saves the record with a recount of the form's entries, and words its
 * dates for display.
 */
#include "legacystore/model/FormEntry.h"

#include "foundation/Localization.h"
#include "legacystore/model/FieldValue.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/FormsController.h"
#include "utilities/Utilities.h"

namespace legacy {

FormEntry::FormEntry() : BaseEntity(QStringLiteral("FormEntry")) {}

FormEntry::~FormEntry() = default;

std::shared_ptr<Form> FormEntry::form()
{
    // A form already held wins over formId. The pointer is weak, so once that form is gone the
    // next call looks it up again by key; an unknown key gives null and is searched for anew each
    // time.
    if (auto held = m_form.lock())
        return held;
    const QString key = formId();
    if (key.isEmpty())
        return nullptr;
    auto found = FormsController::sharedFormsController().allFormsById().value(key);
    m_form = found;
    return found;
}

bool FormEntry::saveChangesInDatabase(qv::SQLiteDatabase& database)
{
    // Read before saving, because the save can change whether the object counts as new.
    const bool wasNew = isNewObject();
    const bool saved = BaseEntity::saveChangesInDatabase(database);
    if (saved && wasNew && !m_isImporting) {
        if (const auto owner = form())
            owner->updateFormEntryCountInDatabase(database);
    }
    return saved;
}

QString FormEntry::dateCreatedString() const
{
    return qv::localized("Date Created: %1")
        .arg(Utilities::dateStringFromDate(dateCreated(), Utilities::MediumStyle));
}

QString FormEntry::dateModifiedString() const
{
    return qv::localized("Date Modified: %1")
        .arg(Utilities::dateStringFromDate(dateModified(), Utilities::MediumStyle));
}

} // namespace legacy
