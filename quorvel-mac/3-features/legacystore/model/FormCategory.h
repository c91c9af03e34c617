#pragma once

#include "legacystore/store/BaseEntity.h"

#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>

namespace legacy {

class Form;

using LegacyFormList = QList<std::shared_ptr<Form>>;
// A list of forms that two owners may share (the pseudo-category and the forms controller
// hold the same list of uncategorized forms); null stands for "no list".
using LegacySharedFormList = std::shared_ptr<LegacyFormList>;

// A category of the previous-version store (table `category`) and its in-memory lists of the
// loaded forms that belong to it; also the one pseudo-category of the forms without one.
class FormCategory : public BaseEntity
{
public:
    FormCategory();
    ~FormCategory() override;

    static inline const QString uncategorizedKey = QStringLiteral("-uncategorized-");
    // The one pseudo-category of this process, never stored; each call gives it `database`.
    static std::shared_ptr<FormCategory> uncategorizedInDatabase(qv::SQLiteDatabase* database);
    bool isUncategorized() const { return primaryKey() == uncategorizedKey; }

    QString name() const { return value(QStringLiteral("name")).toString(); }
    void setName(const QString& name) { setValue(QStringLiteral("name"), name); }
    QString uppercaseName() const { return name().toUpper(); }
    bool isLeaf() const { return false; }

    // The pseudo-category is never saved (false). Saving marks the forms list for rebuilding.
    bool saveChangesInDatabase(qv::SQLiteDatabase& database) override;
    // Leaves the category's forms without a category, saved, then deletes the row.
    bool deleteFromDatabase(qv::SQLiteDatabase& database) override;

    // The forms controller's loaded forms of this category, sorted by name (nothing is
    // loaded here: none while the controller holds no forms). For the pseudo-category, the
    // controller's uncategorized forms.
    LegacySharedFormList forms();
    // Those with records, not hidden when linked; sorted by name on every read.
    LegacySharedFormList formsWithEntries();
    // Pseudo-category only: the controller's own list of forms without a category.
    LegacySharedFormList uncategorizedForms();

    void addForm(const std::shared_ptr<Form>& form);
    void removeForm(const std::shared_ptr<Form>& form);
    void addFormsWithEntriesObject(const std::shared_ptr<Form>& form);
    void removeFormsWithEntriesObject(const std::shared_ptr<Form>& form);
    void removeUncategorizedForm(const std::shared_ptr<Form>& form);
    void insertObjectInFormsAtIndex(const std::shared_ptr<Form>& form, qsizetype index);
    void removeObjectFromFormsAtIndex(qsizetype index);
    void insertObjectInFormsWithEntriesAtIndex(const std::shared_ptr<Form>& form, qsizetype index);
    void removeObjectFromFormsWithEntriesAtIndex(qsizetype index);
    void insertObjectInUncategorizedFormsAtIndex(const std::shared_ptr<Form>& form,
                                                 qsizetype index);
    void removeObjectFromUncategorizedFormsAtIndex(qsizetype index);

    // Each form of the three lists loses its category, saved searches and layouts; the lists
    // are dropped so that the next read builds them again.
    void clearForms();

    // In the application settings under "<primaryKey>-collapsed"; false when never set.
    bool isCollapsed() const;
    void setIsCollapsed(bool collapsed);

    // Forms by name, digits by value ("Form 9" before "Form 10").
    static void sortFormsByName(LegacyFormList& forms);

private:
    LegacySharedFormList m_forms;
    LegacySharedFormList m_formsWithEntries;
    LegacySharedFormList m_uncategorizedForms;
};

} // namespace legacy
