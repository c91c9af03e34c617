#pragma once

#include "model/QVBaseModel.h"
#include "model/QVPasteboard.h"

#include <QtCore/QList>

#include <memory>
#include <optional>

class QVForm;

namespace docstore {
class Query;
} // namespace docstore

// A category of the sidebar grouping forms; a form names its category in "formCategory".
// Identifiers "cat-…", type "QVCategory". The pseudo categories "-uncategorized-" (the forms
// without a category), "-favourites-", "-alerts-" and "-fakecategory-" are QVCategory objects
// that are never stored.
//
// The category keeps two lists for the sidebar: all its forms, and those with records that are
// not hidden when linked. Both are caches loaded on first read and then changed only through
// the list operations; the document drops them (setForms / setFormsWithEntries with nothing)
// when it reloads the categories. Used on the main thread.
class QVCategory : public QVBaseModel, public QVPasteboardWriting
{
    Q_OBJECT
public:
    using FormList = QList<std::shared_ptr<QVForm>>;

    static const docstore::ModelClass& staticModelClass();
    const docstore::ModelClass& modelClass() const override { return staticModelClass(); }

    QString name() const;
    void setName(const QString& name);
    double sortOrder() const;
    void setSortOrder(double sortOrder);
    bool isLeaf() const { return false; }
    QString uppercaseName() const;

    // The sidebar row's collapsed state, kept in the document's settings store under
    // "<identifier>-collapsed" (false without a settings store).
    bool isCollapsed();
    void setIsCollapsed(bool collapsed);

    // Saves this category alone; the error is not passed on.
    bool saveChangesInDatabase();

    // A new query over the document's view "forms".
    std::unique_ptr<docstore::Query> formsQuery() const;

    // The category's forms by sortOrder, then name (numbers in names by value). Loading also
    // refreshes each form's recordCount.
    const FormList& forms();
    // The forms with records that are not hidden when linked. An empty result is computed
    // again on every read.
    const FormList& formsWithEntries();

    // Inserting and removing at a position do nothing while the list is not loaded.
    void insertObjectInFormsAtIndex(const std::shared_ptr<QVForm>& form, qsizetype index);
    void removeObjectFromFormsAtIndex(qsizetype index);
    // Appends the form and gives it sortOrder = the list's new length; the caller sets its
    // formCategory.
    void addForm(const std::shared_ptr<QVForm>& form);
    void removeForm(const std::shared_ptr<QVForm>& form);
    // Nothing drops the list, so the next read loads it again.
    void setForms(const std::optional<FormList>& forms);
    void insertObjectInFormsWithEntriesAtIndex(const std::shared_ptr<QVForm>& form,
                                               qsizetype index);
    void removeObjectFromFormsWithEntriesAtIndex(qsizetype index);
    void addFormsWithEntriesObject(const std::shared_ptr<QVForm>& form);
    void removeFormsWithEntriesObject(const std::shared_ptr<QVForm>& form);
    void setFormsWithEntries(const std::optional<FormList>& forms);

    // Moves the category's forms to "-uncategorized-" (saved in one commit of all changed
    // models), then deletes the category's document. When the commit fails the category stays
    // and its error comes back.
    bool deleteFromDatabase(QVError* error = nullptr) override;

    // The "-uncategorized-" pseudo category of `factory`'s database: the live one, else a new
    // one that is never stored.
    static std::shared_ptr<QVCategory>
    uncategorizedCategory(const std::shared_ptr<docstore::ModelFactory>& factory);

    // Orders forms by sortOrder, then by name in the file-browser order of the current locale.
    static void sortForms(FormList& forms);

    // --- Pasteboard (QVCategory+Pasteboard.cpp) ---
    // The category goes on a pasteboard as its identifier, in our property-list archive
    // (QVPasteboard), under QVCategoryPasteboardType.
    QStringList writableTypesForPasteboard() const override;
    // The archive for QVCategoryPasteboardType; empty for any other type.
    QByteArray pasteboardPropertyListForType(const QString& type) const override;
    int writingOptionsForType(const QString& type) const override;
    static QStringList readableTypesForPasteboard();
    static int readingOptionsForType(const QString& type);
    static QByteArray pasteboardDataWithItems(const QVariantList& items);
    static std::optional<QVariantList> itemsWithPasteboardData(const QByteArray& data);

protected:
    void didInitialize() override;

private:
    void loadForms();
    // The number of rows of the form's record view; nothing when it cannot be read.
    static std::optional<qlonglong> recordCountFromRecordView(const std::shared_ptr<QVForm>& form);

    std::optional<FormList> m_forms;
    std::optional<FormList> m_formsWithEntries;
    bool m_isCollapsed = false;
};

using QVCategoryPtr = std::shared_ptr<QVCategory>;
