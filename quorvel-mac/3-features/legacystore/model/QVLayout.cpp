/*
 * Implements a layout entity whose settings are named attribute values kept by BaseEntity, while
 * its items sit in an optional in-memory list. layoutItemsInDatabase fills that list on demand;
 * inserting, removing, serializing and deleting work on the held list and do not load it. Page
 * width and height are both derived from one stored size text in points, converted through the
 * label units. Duplicating and importing save the layout before its items, because each item row
 * needs the layout's primary key.
 */
#include "legacystore/model/QVLayout.h"

#include "foundation/Localization.h"
#include "legacystore/model/Form.h"
#include "legacystore/model/LayoutItem.h"
#include "legacystore/store/DBUtils.h"
#include "utilities/SizeText.h"

#include <QtCore/QHash>

#include <algorithm>

namespace legacy {

namespace {

// Points per label unit: an inch, else a millimetre (in single precision).
float layoutPointsPerUnit(const QString& units)
{
    // Any text other than exactly "inches", an empty one included, counts as millimetres: 72 /
    // 25.4 points.
    return units == u"inches" ? 72.0f : 2.8346457481384277f;
}

// What a copy takes over besides name, form and form key.
const char* const kLayoutCopiedKeys[] = {
    "backgroundFilePath", "printerName",       "pageSizeName",
    "pageSize",           "orientation",       "selectedTheme",
    "isDeleted",          "labelCode",         "labelRows",
    "labelColumns",       "labelTopMargin",    "labelBottomMargin",
    "labelLeftMargin",    "labelRightMargin",  "labelGutterHorizontal",
    "labelGutterVertical", "labelUnits",       "nextPrintLayoutId",
    "labelWidth",         "labelHeight",       "labelName",
    "labelShape",         "hasMultipleRecordsPerPage", "labelBrand",
    "labelCornerRadius",  "labelSizeDescription", "layoutTarget",
    "labelPageSizeName",
};

} // namespace

QVLayout::QVLayout() : BaseEntity(QStringLiteral("QVLayout"))
{
    setName(QString());
    setValue(QStringLiteral("layoutTarget"), QStringLiteral("screen"));
    setValue(QStringLiteral("orientation"), QStringLiteral("portrait"));
    setLabelUnits(QStringLiteral("inches"));
    // Present but empty: layoutItemsInDatabase takes an empty list for "not loaded" and still
    // queries the table.
    m_layoutItems = LegacyLayoutItemList{};
}

QVLayout::~QVLayout() = default;

void QVLayout::setName(const QString& name)
{
    // Only a null text gets the default; an empty but non-null name is stored as given.
    setValue(QStringLiteral("name"), name.isNull() ? qv::localized("New Layout") : name);
}

QString QVLayout::selectedTheme()
{
    const QVariant theme = value(QStringLiteral("selectedTheme"));
    if (theme.isNull() || !theme.isValid()) {
        // The getter writes the default into the attribute, so the next save stores it too.
        setValue(QStringLiteral("selectedTheme"), QStringLiteral("0xFFF9F9F9"));
        return QStringLiteral("0xFFF9F9F9");
    }
    return theme.toString();
}

// Hands out the member list itself, so changes through the reference change the layout, and
// clearLayoutItems ends its validity. An empty list is queried again on each call: a layout whose
// items were removed only in memory gets its rows back here.
LegacyLayoutItemList& QVLayout::layoutItemsInDatabase(qv::SQLiteDatabase& database)
{
    if (m_layoutItems && !m_layoutItems->isEmpty())
        return *m_layoutItems;
    LegacyLayoutItemList items;
    const auto rows = DBUtils::objectsMatchingKey(QStringLiteral("layout_id"), primaryKey(),
                                                  QStringLiteral("LayoutItem"), database,
                                                  QStringLiteral("sort_order"));
    // Indexing the form's fields by key once spares a search per item. When the form is gone the
    // map stays empty and items with a field key are given a null field.
    QHash<QString, std::shared_ptr<Field>> fieldsByKey;
    if (const auto owner = form()) {
        for (const auto& field : owner->fieldsInDatabase(database))
            fieldsByKey.insert(field->primaryKey(), field);
    }
    // Null unless a shared_ptr holds this layout; the items would then be given no layout.
    const auto me = std::static_pointer_cast<QVLayout>(weak_from_this().lock());
    if (rows) {
        for (const auto& row : *rows) {
            auto item = std::dynamic_pointer_cast<LayoutItem>(row);
            if (!item)
                continue;
            item->setLayout(me);
            if (!item->fieldId().isEmpty())
                item->setField(fieldsByKey.value(item->fieldId()));
            items.append(item);
        }
    }
    m_layoutItems = std::move(items);
    return *m_layoutItems;
}

void QVLayout::insertObjectInLayoutItemsAtIndex(const std::shared_ptr<LayoutItem>& item,
                                                qsizetype index)
{
    if (!m_layoutItems)
        m_layoutItems = LegacyLayoutItemList{};
    // The list compares pointers, so two objects loaded for the same row count as different items.
    if (!item || m_layoutItems->contains(item))
        return;
    // Indexes outside the list are pulled to its ends: with 3 items, -1 inserts at 0 and 9 appends
    // at 3.
    m_layoutItems->insert(std::clamp<qsizetype>(index, 0, m_layoutItems->size()), item);
}

void QVLayout::insertLayoutItems(const LegacyLayoutItemList& items, const QList<qsizetype>& indexes)
{
    // Pairs items with indexes up to the shorter list. Each index refers to the list as already
    // grown: A and B at 0 and 2 in [X, Y] give [A, X, Y], then [A, X, B, Y].
    for (qsizetype i = 0; i < items.size() && i < indexes.size(); ++i)
        insertObjectInLayoutItemsAtIndex(items.at(i), indexes.at(i));
}

void QVLayout::removeObjectFromLayoutItemsAtIndex(qsizetype index)
{
    if (m_layoutItems && index >= 0 && index < m_layoutItems->size())
        m_layoutItems->removeAt(index);
}

void QVLayout::removeLayoutItemsAtIndexes(QList<qsizetype> indexes)
{
    // Removing from the highest index down keeps the lower ones valid. Duplicates must go as well:
    // 1 given twice for [a, b, c] would remove b and then c, which has moved into its place.
    std::sort(indexes.begin(), indexes.end(), std::greater<>());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    for (qsizetype index : indexes)
        removeObjectFromLayoutItemsAtIndex(index);
}

QString QVLayout::labelSizeWithUnits()
{
    QString units = labelUnits();
    if (units == u"inches")
        units = qv::localized("in");
    const QString description = labelSizeDescription();
    // Trimming drops the stray space when either part is empty; "4 x 6" in inches gives "4 x 6"
    // plus the localized "in".
    const QString result = QStringLiteral("%1 %2").arg(description, units).trimmed();
    setValue(QStringLiteral("labelSizeWithUnits"), result);
    return result;
}

QString QVLayout::sizeText(const QSizeF& size)
{
    // Nine significant digits are enough for a single-precision value to survive being written and
    // read back.
    return QStringLiteral("{%1, %2}")
        .arg(QString::number(size.width(), 'g', 9), QString::number(size.height(), 'g', 9));
}

std::optional<QSizeF> QVLayout::sizeFromText(const QString& text)
{
    return sizeFromBracedText(text);
}

// Computed from the page size text, not from the "pageSizeWidth" value the setter stores. "{612,
// 792}" reads as 612 / 72 = 8.5 in inches; after a switch to millimetres the same text reads as
// about 215.9, since changing the units leaves the text alone.
std::optional<float> QVLayout::pageSizeWidth() const
{
    const auto size = sizeFromText(pageSize());
    if (pageSize().isEmpty() || !size)
        return std::nullopt;
    return float(size->width()) / layoutPointsPerUnit(labelUnits());
}

std::optional<float> QVLayout::pageSizeHeight() const
{
    const auto size = sizeFromText(pageSize());
    if (pageSize().isEmpty() || !size)
        return std::nullopt;
    return float(size->height()) / layoutPointsPerUnit(labelUnits());
}

// The size text holds both dimensions, so the height is read back in label units and written again
// with the new width. Without a page it becomes 0: width 8.5 in inches stores "{612, 0}".
void QVLayout::setPageSizeWidth(float width)
{
    setValue(QStringLiteral("pageSizeWidth"), double(width));
    const float factor = layoutPointsPerUnit(labelUnits());
    const float height = pageSizeHeight().value_or(0.0f);
    setPageSize(sizeText(QSizeF(double(width * factor), double(height * factor))));
}

// Mirror of setPageSizeWidth: height 11 after "{612, 0}" reads back width 8.5 and stores "{612,
// 792}".
void QVLayout::setPageSizeHeight(float height)
{
    setValue(QStringLiteral("pageSizeHeight"), double(height));
    const float factor = layoutPointsPerUnit(labelUnits());
    const float width = pageSizeWidth().value_or(0.0f);
    setPageSize(sizeText(QSizeF(double(width * factor), double(height * factor))));
}

std::shared_ptr<QVLayout> QVLayout::copy() const
{
    auto result = std::make_shared<QVLayout>();
    result->setFormId(formId());
    result->setForm(form());
    result->setName(name() + qv::localized(" copy"));
    // Values outside the key list keep what the constructor gave: sort order is 0 again, and the
    // creation date is set when the copy is first saved.
    for (const char* key : kLayoutCopiedKeys) {
        const QString name = QString::fromLatin1(key);
        result->setValue(name, value(name));
    }
    return result;
}

std::shared_ptr<QVLayout> QVLayout::duplicateLayoutInDatabase(qv::SQLiteDatabase& database)
{
    auto result = copy();
    // The insert gives the copy its primary key, which the duplicated items store as their layout
    // id below.
    if (!result->saveChangesInDatabase(database))
        return nullptr;
    // Loads the items when none are held, so a layout that was never opened is duplicated with its
    // rows.
    const LegacyLayoutItemList items = layoutItemsInDatabase(database);
    for (qsizetype i = 0; i < items.size(); ++i) {
        auto item = items.at(i)->duplicateLayoutItemInDatabase(database);
        result->insertObjectInLayoutItemsAtIndex(item, i);
        item->setLayout(result);
        item->setLayoutId(result->primaryKey());
        if (!item->saveChangesInDatabase(database))
            return nullptr;
    }
    return result;
}

bool QVLayout::deleteFromDatabase(qv::SQLiteDatabase& database)
{
    // Items go first, so a failure among them leaves the layout row untouched. Item rows that were
    // not loaded are not deleted here.
    if (m_layoutItems) {
        for (const auto& item : std::as_const(*m_layoutItems)) {
            if (!item->deleteFromDatabase(database))
                return false;
        }
    }
    return BaseEntity::deleteFromDatabase(database);
}

QVariantMap QVLayout::serializedEntity() const
{
    QVariantMap result = serializedBaseEntity();
    QVariantList items;
    if (m_layoutItems) {
        for (const auto& item : *m_layoutItems)
            items.append(item->serializedEntity());
    }
    // The key is present even without items; items not yet loaded are not fetched, so load them
    // first when they must be included.
    result.insert(QStringLiteral("layoutItems"), items);
    return result;
}

void QVLayout::deserializeEntityFromDictionary(const QVariantMap& dictionary,
                                               qv::SQLiteDatabase* database)
{
    BaseEntity::deserializeEntityFromDictionary(dictionary, database);
    // Without a database only the layout's own attributes are taken and the item dictionaries are
    // ignored.
    if (!database)
        return;
    saveChangesInDatabase(*database);
    if (!dictionary.contains(QStringLiteral("layoutItems")))
        return;
    for (const QVariant& entry : dictionary.value(QStringLiteral("layoutItems")).toList()) {
        const QVariantMap itemDictionary = entry.toMap();
        const QString key = itemDictionary.value(QStringLiteral("primaryKey")).toString();
        std::shared_ptr<LayoutItem> item;
        // A known key reuses the existing row's object, so the save below updates that row;
        // otherwise a new item is made and inserted.
        if (!key.isEmpty())
            item = std::dynamic_pointer_cast<LayoutItem>(
                DBUtils::objectWithPrimaryKey(key, QStringLiteral("LayoutItem"), *database));
        if (!item) {
            item = std::make_shared<LayoutItem>();
            item->setDatabase(database);
        }
        item->deserializeEntityFromDictionary(itemDictionary, database);
        if (!key.isEmpty())
            item->setPrimaryKey(key);
        // Replaces the layout id that came with the dictionary, tying the item to this layout. The
        // items are not added to the held list; layoutItemsInDatabase finds them while that list
        // is empty.
        item->setLayoutId(primaryKey());
        item->saveChangesInDatabase(*database);
    }
}

LegacyFieldList QVLayout::fieldsWithoutSections() const
{
    LegacyFieldList result;
    const auto owner = form();
    if (!owner)
        return result;
    for (const auto& field : owner->fields()) {
        if (field && field->type() != u"section" && field->type() != u"table")
            result.append(field);
    }
    return result;
}

LegacyFieldList QVLayout::fieldsForList(const QString& listIdentifier, bool includeHiddenFields,
                                        bool includeSections) const
{
    Q_UNUSED(includeHiddenFields);
    const auto owner = form();
    // An empty identifier returns the full list, sections and tables included, even when
    // includeSections is false.
    if (listIdentifier.isEmpty() || includeSections)
        return owner ? owner->fields() : LegacyFieldList{};
    return fieldsWithoutSections();
}

} // namespace legacy
