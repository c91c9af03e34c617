#pragma once

#include "legacystore/store/BaseEntity.h"
#include "legacystore/model/Field.h"

#include <QtCore/QList>
#include <QtCore/QSizeF>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>

namespace legacy {

class Form;
class LayoutItem;

using LegacyLayoutItemList = QList<std::shared_ptr<LayoutItem>>;

// A screen, print or label layout of a previous-version form (table `layout`) with its items.
// Label measures (rows, margins, gutters, sizes) that the entity model does not map are kept
// in memory under their names. Stands as a tab-bar item by its label, title and close button.
//
// Ownership: the layout owns its items; the form is held weakly.
class QVLayout : public BaseEntity
{
public:
    QVLayout();
    ~QVLayout() override;

    QString formId() const { return value(QStringLiteral("formId")).toString(); }
    void setFormId(const QString& key)
    {
        setValue(QStringLiteral("formId"), key.isEmpty() ? QVariant() : QVariant(key));
    }
    QString name() const { return value(QStringLiteral("name")).toString(); }
    // None stores the localized "New Layout".
    void setName(const QString& name);
    QString title() const { return name(); }
    void setTitle(const QString& title) { setName(title); }
    QString label() const { return name(); }
    bool hasCloseButton() const { return true; }
    QString pageSize() const { return value(QStringLiteral("pageSize")).toString(); }
    void setPageSize(const QString& size)
    {
        setValue(QStringLiteral("pageSize"), size.isNull() ? QVariant() : QVariant(size));
    }
    QString labelUnits() const { return value(QStringLiteral("labelUnits")).toString(); }
    void setLabelUnits(const QString& units) { setValue(QStringLiteral("labelUnits"), units); }
    QString labelSizeDescription() const
    {
        return value(QStringLiteral("labelSizeDescription")).toString();
    }
    // "0xFFF9F9F9" when unset, and stored so.
    QString selectedTheme();

    std::shared_ptr<Form> form() const { return m_form.lock(); }
    void setForm(const std::shared_ptr<Form>& form) { m_form = form; }

    // --- Items ---
    // The held items while there are any; otherwise this layout's rows by sort order, each
    // given this layout and its field of the form (none for a key the form lacks).
    LegacyLayoutItemList& layoutItemsInDatabase(qv::SQLiteDatabase& database);
    const std::optional<LegacyLayoutItemList>& layoutItems() const { return m_layoutItems; }
    void clearLayoutItems() { m_layoutItems.reset(); }
    // Inserts unless the list already holds the item.
    void insertObjectInLayoutItemsAtIndex(const std::shared_ptr<LayoutItem>& item, qsizetype index);
    void insertLayoutItems(const LegacyLayoutItemList& items, const QList<qsizetype>& indexes);
    void removeObjectFromLayoutItemsAtIndex(qsizetype index);
    void removeLayoutItemsAtIndexes(QList<qsizetype> indexes);

    // --- Sizes ---
    // The size description and the units ("in" for inches), trimmed; kept as last computed.
    QString labelSizeWithUnits();
    // The page in label units (inches or millimetres), single precision; none without a page.
    std::optional<float> pageSizeWidth() const;
    std::optional<float> pageSizeHeight() const;
    void setPageSizeWidth(float width);
    void setPageSizeHeight(float height);
    // The size text "{w, h}" written and read by one pair of helpers.
    static QString sizeText(const QSizeF& size);
    static std::optional<QSizeF> sizeFromText(const QString& text);

    // --- Copies ---
    // A new layout with this one's settings, named with " copy", without items or key.
    std::shared_ptr<QVLayout> copy() const;
    // The saved copy with saved duplicates of every item, in order; none at the first failed
    // save (what was saved stays).
    std::shared_ptr<QVLayout> duplicateLayoutInDatabase(qv::SQLiteDatabase& database);
    // Deletes the held items, then the layout; false at the first failure.
    bool deleteFromDatabase(qv::SQLiteDatabase& database) override;

    // --- Entity dictionary ---
    QVariantMap serializedEntity() const override;
    void deserializeEntityFromDictionary(const QVariantMap& dictionary,
                                         qv::SQLiteDatabase* database) override;

    // --- Fields ---
    LegacyFieldList fieldsWithoutSections() const;
    // Previous-version fields carry no list settings: the base list as it is.
    LegacyFieldList fieldsForList(const QString& listIdentifier, bool includeHiddenFields,
                                  bool includeSections) const;

private:
    std::weak_ptr<Form> m_form;
    std::optional<LegacyLayoutItemList> m_layoutItems;
};

} // namespace legacy
