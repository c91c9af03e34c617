/*
 * Looks up a form's category on demand, remembers it through a weak pointer, and keeps the
 * category id, the cached pointer and both categories' form lists in step when it changes.
 */
#include "legacystore/model/Form.h"
#include "legacystore/model/FormCategory.h"
#include "legacystore/store/DBUtils.h"

namespace legacy {

std::shared_ptr<FormCategory> Form::formCategory()
{
    // Held weakly, so the category is looked up again once its last owner lets go.
    if (auto held = m_formCategory.lock())
        return held;
    std::shared_ptr<FormCategory> category;
    const QString key = categoryId();
    if (key.isEmpty()) {
        category = FormCategory::uncategorizedInDatabase(database());
    } else if (database()) {
        category = std::dynamic_pointer_cast<FormCategory>(
            DBUtils::objectWithPrimaryKey(key, QStringLiteral("FormCategory"), *database()));
    }
    m_formCategory = category;
    return category;
}

void Form::setFormCategory(const std::shared_ptr<FormCategory>& category)
{
    const auto me = std::static_pointer_cast<Form>(weak_from_this().lock());
    if (auto old = m_formCategory.lock()) {
        old->removeForm(me);
        old->removeFormsWithEntriesObject(me);
    }
    m_formCategory = category;
    if (!category) {
        setCategoryId(QString());
        return;
    }
    // The uncategorized category is stored as an empty id, which formCategory() maps back to it.
    setCategoryId(category->isUncategorized() ? QString() : category->primaryKey());
    if (!me)
        return;
    category->addForm(me);
    if (recordCount() > 0)
        category->addFormsWithEntriesObject(me);
}

} // namespace legacy
