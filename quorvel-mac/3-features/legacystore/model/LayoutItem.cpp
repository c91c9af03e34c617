/*
 * Holds a layout item's settings as named values and converts them to and from other forms:
 * rectangles, duplicates, serialized dictionaries and archives. One table of keys and kinds drives
 * both archive and fromArchive, so a property added there is written and read alike. A second
 * table lists what a duplicate copies. New items start from the drawing defaults, and both
 * duplicating and unarchiving lay their values over those. Styled text is kept as a pair of stored
 * bytes and decoded text, and only the bytes leave the item.
 */
#include "legacystore/model/LayoutItem.h"

#include "legacystore/model/Field.h"
#include "model/QVLayoutConstants.h"
#include "model/QVLayoutItem.h"
#include "model/QVPasteboard.h"
#include "utilities/LegacyKeyedArchive.h"

#include <algorithm>

namespace legacy {

namespace {

// Decides what the archive does with a missing value: objects are left out, while flags and
// integers are written as false and 0.
enum class LayoutItemArchiveKind
{
    Object,
    Flag,
    Integer,
};

// One archived property; the key is both the value's name in the item and its name in the archive.
struct LayoutItemArchiveEntry
{
    const char* key;
    LayoutItemArchiveKind kind;
};

// Written in this order; the owning layout's key is not among them.
const LayoutItemArchiveEntry kLayoutItemArchiveEntries[] = {
    {"entityName", LayoutItemArchiveKind::Object},
    {"name", LayoutItemArchiveKind::Object},
    {"sortOrder", LayoutItemArchiveKind::Object},
    {"primaryKey", LayoutItemArchiveKind::Object},
    {"fieldId", LayoutItemArchiveKind::Object},
    {"field", LayoutItemArchiveKind::Object},
    {"originX", LayoutItemArchiveKind::Object},
    {"originY", LayoutItemArchiveKind::Object},
    {"sizeWidth", LayoutItemArchiveKind::Object},
    {"sizeHeight", LayoutItemArchiveKind::Object},
    {"imagePath", LayoutItemArchiveKind::Object},
    {"objectType", LayoutItemArchiveKind::Object},
    {"showLabel", LayoutItemArchiveKind::Flag},
    {"labelPosition", LayoutItemArchiveKind::Object},
    {"labelAlignment", LayoutItemArchiveKind::Object},
    {"labelFont", LayoutItemArchiveKind::Object},
    {"valueFont", LayoutItemArchiveKind::Object},
    {"labelColour", LayoutItemArchiveKind::Object},
    {"valueColour", LayoutItemArchiveKind::Object},
    {"labelFontStyle", LayoutItemArchiveKind::Object},
    {"valueFontStyle", LayoutItemArchiveKind::Object},
    {"valueFontSize", LayoutItemArchiveKind::Object},
    {"valueAlignment", LayoutItemArchiveKind::Object},
    {"isDrawingStroke", LayoutItemArchiveKind::Flag},
    {"isDrawingFill", LayoutItemArchiveKind::Flag},
    {"strokeWidth", LayoutItemArchiveKind::Object},
    {"strokeColour", LayoutItemArchiveKind::Object},
    {"fillColour", LayoutItemArchiveKind::Object},
    {"isPositionLocked", LayoutItemArchiveKind::Flag},
    {"isVisible", LayoutItemArchiveKind::Flag},
    {"attributedTextValue", LayoutItemArchiveKind::Object},
    {"isDeleted", LayoutItemArchiveKind::Object},
    {"cornerRadius", LayoutItemArchiveKind::Object},
    {"tabOrder", LayoutItemArchiveKind::Integer},
};

// What a duplicate takes over (neither tab order nor layout).
const char* const kLayoutItemDuplicatedKeys[] = {
    "sortOrder",       "fieldId",         "originX",          "originY",
    "sizeWidth",       "sizeHeight",      "imagePath",        "objectType",
    "showLabel",       "labelPosition",   "labelAlignment",   "labelFont",
    "valueFont",       "labelColour",     "valueColour",      "labelFontStyle",
    "valueFontStyle",  "valueFontSize",   "valueAlignment",   "isDrawingStroke",
    "isDrawingFill",   "strokeWidth",     "strokeColour",     "fillColour",
    "isPositionLocked", "isVisible",      "attributedTextValue", "name",
    "isDeleted",       "cornerRadius",
};

// An invalid variant and a valid but null one both count as having no value.
bool layoutItemHasValue(const QVariant& v)
{
    return v.isValid() && !v.isNull();
}

float layoutItemFloat(double v)
{
    return static_cast<float>(v);
}

} // namespace

// The defaults are in place before a caller sets anything, so a setting nobody overwrites keeps
// its default.
LayoutItem::LayoutItem() : BaseEntity(QStringLiteral("LayoutItem"))
{
    const QVariantMap& defaults = QVLayoutItem::newDrawingDefaults();
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        setValue(it.key(), it.value());
}

LayoutItem::~LayoutItem() = default;

QRectF LayoutItem::bounds() const
{
    return QRectF(xPosition(), yPosition(), width(), height());
}

// Each number is rounded to single precision but stored as a double, so 0.1 is kept as about
// 0.1000000015. That way bounds(), which reads floats, returns exactly what was stored.
void LayoutItem::setBounds(const QRectF& rect)
{
    setValue(QStringLiteral("originX"), double(layoutItemFloat(rect.x())));
    setValue(QStringLiteral("originY"), double(layoutItemFloat(rect.y())));
    setValue(QStringLiteral("sizeWidth"), double(layoutItemFloat(rect.width())));
    setValue(QStringLiteral("sizeHeight"), double(layoutItemFloat(rect.height())));
}

void LayoutItem::setXPosition(float x)
{
    // moveLeft shifts the whole rectangle and keeps its width, whereas setLeft would hold the
    // right edge still and change the width.
    changeLayoutItemBounds(*this, &QRectF::moveLeft, x);
}

void LayoutItem::setYPosition(float y)
{
    // As with moveLeft, moveTop keeps the height.
    changeLayoutItemBounds(*this, &QRectF::moveTop, y);
}

void LayoutItem::setWidth(float w)
{
    changeLayoutItemBounds(*this, &QRectF::setWidth, w);
}

void LayoutItem::setHeight(float h)
{
    changeLayoutItemBounds(*this, &QRectF::setHeight, h);
}

// The margin goes on all four sides, but the further 8 points extend only the right and bottom,
// since setWidth and setHeight keep the top left corner. An item at (10, 10) of 100 by 50 without
// an outline gives (6, 6) and 116 by 66. With an outline 12 wide the margin is 6, giving (4, 4)
// and 120 by 70.
QRectF LayoutItem::drawingBounds() const
{
    float margin = 4.0f;
    // Half the outline lies outside the bounds, so only outlines wider than 8 push the margin past
    // 4.
    if (isDrawingStroke())
        margin = std::max(4.0f, strokeWidth() / 2.0f);
    QRectF rect = bounds().adjusted(-margin, -margin, margin, margin);
    rect.setWidth(rect.width() + 8.0);
    rect.setHeight(rect.height() + 8.0);
    return rect;
}

const QSet<QString>& LayoutItem::keysForValuesToObserveForUndo()
{
    // Built on the first call and then shared, so the returned reference stays valid.
    static const QSet<QString> keys = [] {
        const QStringList list = QVLayoutItem::keysForValuesToObserveForUndo();
        return QSet<QString>(list.cbegin(), list.cend());
    }();
    return keys;
}

std::optional<QString> LayoutItem::presentablePropertyNameForKey(const QString& key)
{
    // The previous version named no undo action after the corner radius.
    if (key == QVLayoutItemCornerRadiusKey)
        return std::nullopt;
    const QString name = QVLayoutItem::presentablePropertyNameForKey(key);
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

// The primary key and the layout's key are not in the copied list, so the copy does not take over
// this item's identity. The deleted mark is in it: a duplicate of a deleted item is marked deleted
// too.
std::shared_ptr<LayoutItem> LayoutItem::duplicateLayoutItemInDatabase(qv::SQLiteDatabase& database)
{
    auto copy = std::make_shared<LayoutItem>();
    copy->setDatabase(&database);
    for (const char* key : kLayoutItemDuplicatedKeys) {
        const QString name = QString::fromLatin1(key);
        // Passed on even when this item has no value, rather than leaving the constructor's
        // default to stand.
        copy->setValue(name, value(name));
    }
    // The field object is shared with this item, not duplicated, which matches the copied fieldId.
    copy->setField(m_field);
    copy->setTabOrder(0);
    return copy;
}

bool LayoutItem::saveChangesInDatabase(qv::SQLiteDatabase& database)
{
    // Has to happen before the base class saves, so that the kind is part of what it writes. Only
    // a missing or null kind is replaced.
    if (!layoutItemHasValue(value(QStringLiteral("objectType"))))
        setObjectType(QStringLiteral("TextLayoutItem"));
    return BaseEntity::saveChangesInDatabase(database);
}

QVariantMap LayoutItem::serializedEntity() const
{
    QVariantMap result = serializedBaseEntity();
    const auto styled = result.constFind(QStringLiteral("attributedTextValue"));
    // The type is checked first, so a value that is not styled text stays in the dictionary as it
    // is.
    if (styled != result.constEnd() && styled->typeId() == qMetaTypeId<qv::LegacyArchivedText>())
        result.insert(QStringLiteral("attributedTextValue"),
                      styled->value<qv::LegacyArchivedText>().bytes);
    return result;
}

QVariantMap LayoutItem::archive() const
{
    QVariantMap result;
    for (const auto& entry : kLayoutItemArchiveEntries) {
        const QString key = QString::fromLatin1(entry.key);
        QVariant v;
        // These three keys do not come from the named values: the entity name and key have their
        // own accessors, and the field is archived as a nested dictionary.
        if (key == u"entityName")
            v = entityName();
        else if (key == u"primaryKey")
            v = primaryKey().isEmpty() ? QVariant() : QVariant(primaryKey());
        else if (key == u"field")
            v = m_field ? QVariant(m_field->archive()) : QVariant();
        else
            v = value(key);
        // Reduced to plain bytes, because the archive is a property list and cannot hold the
        // custom type.
        if (v.typeId() == qMetaTypeId<qv::LegacyArchivedText>())
            v = v.value<qv::LegacyArchivedText>().bytes;
        switch (entry.kind) {
        case LayoutItemArchiveKind::Flag:
            result.insert(key, layoutItemHasValue(v) && v.toBool());
            break;
        case LayoutItemArchiveKind::Integer:
            result.insert(key, QVariant::fromValue<qlonglong>(v.toLongLong()));
            break;
        case LayoutItemArchiveKind::Object:
            if (layoutItemHasValue(v))
                result.insert(key, v);
            break;
        }
    }
    return result;
}

QByteArray LayoutItem::archivedData() const
{
    return QVPasteboard::archivedDataWithRootObject(archive());
}

// Walks the table rather than the archive, so unknown keys are ignored and a key missing from the
// archive keeps the constructor's default.
std::shared_ptr<LayoutItem> LayoutItem::fromArchive(const QVariantMap& archive)
{
    auto item = std::make_shared<LayoutItem>();
    for (const auto& entry : kLayoutItemArchiveEntries) {
        const QString key = QString::fromLatin1(entry.key);
        const auto it = archive.constFind(key);
        // The entity name is fixed by the constructor and is not taken from the archive.
        if (key == u"entityName" || it == archive.constEnd())
            continue;
        if (key == u"primaryKey") {
            item->setPrimaryKey(it->toString());
        } else if (key == u"field") {
            item->setField(Field::fromArchive(it->toMap()));
        } else if (key == u"attributedTextValue") {
            // The bytes are kept next to the decoded text, so archiving the item again writes the
            // same bytes rather than an encoding of the text.
            qv::LegacyArchivedText text;
            text.bytes = it->toByteArray();
            text.text = qv::LegacyKeyedArchive::decodeAttributedString(text.bytes);
            item->setValue(key, QVariant::fromValue(text));
        } else if (entry.kind == LayoutItemArchiveKind::Flag) {
            item->setValue(key, it->toBool());
        } else if (entry.kind == LayoutItemArchiveKind::Integer) {
            item->setValue(key, QVariant::fromValue<qlonglong>(it->toLongLong()));
        } else {
            item->setValue(key, *it);
        }
    }
    return item;
}

std::shared_ptr<LayoutItem> LayoutItem::fromArchivedData(const QByteArray& data, QVError* error)
{
    const auto root = QVPasteboard::unarchivedRootObject(data, error);
    // Data that unarchives to something other than a dictionary also gives null, and error is not
    // filled in here for that case; test the returned pointer.
    if (!root || root->typeId() != QMetaType::QVariantMap)
        return nullptr;
    return fromArchive(root->toMap());
}

} // namespace legacy
