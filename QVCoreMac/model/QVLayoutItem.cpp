/*
 * Keeps one item of a form layout as stored keys, with typed accessors, geometry computed from
 * four stored numbers, and two caches: the field and a bundle of drawing values. Each change is
 * announced through propertyWillSignalChange, which patches or drops the caches before the base
 * class is told, while readers of the caches call settle() first. The second half builds the same
 * stored properties in a plain map, without a model, from the same defaults and the same coercion
 * by the model class.
 */
#include "model/QVLayoutItem.h"

#include "model/QVField.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutConstants.h"
#include "model/QVNewLayoutItems.h"
#include "model/QVScript.h"
#include "utilities/AppKitUtilities.h"

#include "docstore/Database.h"
#include "docstore/model/ModelStoredForm.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtCore/QHash>
#include <QtCore/QVarLengthArray>

#include <algorithm>
#include <array>

using docstore::PropertySpec;

namespace {

const QString kLayout = QStringLiteral("layout");
const QString kField = QStringLiteral("field");
const QString kButtonScript = QStringLiteral("buttonScript");
const QString kOriginX = QStringLiteral("originX");
const QString kOriginY = QStringLiteral("originY");
const QString kSizeWidth = QStringLiteral("sizeWidth");
const QString kSizeHeight = QStringLiteral("sizeHeight");
const QString kValueFontSize = QStringLiteral("valueFontSize");
const QString kValueFontStyle = QStringLiteral("valueFontStyle");
const QString kObjectType = QStringLiteral("objectType");
const QString kTabOrder = QStringLiteral("tabOrder");
const QString kAttributedTextValueData = QStringLiteral("attributedTextValueData");

QList<PropertySpec> itemProperties()
{
    using P = PropertySpec;
    QList<PropertySpec> properties;
    for (const char* key :
         {"name", "lineBeginPoint", "lineEndPoint", "imagePath", "objectType", "labelPosition",
          "labelAlignment", "labelFont", "labelFontStyle", "labelColour", "valueFont",
          "valueFontStyle", "valueColour", "valueAlignment", "fillColour", "strokeColour"})
        properties.append(P::text(QString::fromLatin1(key)));
    for (const char* key :
         {"sortOrder", "originX", "originY", "sizeWidth", "sizeHeight", "valueFontSize",
          "strokeWidth", "cornerRadius", "tabOrder", "layoutOrientation"})
        properties.append(P::number(QString::fromLatin1(key)));
    for (const char* key : {"showLabel", "isDrawingFill", "isDrawingStroke", "isPositionLocked",
                            "isVisible", "showFieldTitleAsPlaceholder"})
        properties.append(P::boolean(QString::fromLatin1(key)));
    properties.append(P::data(kAttributedTextValueData));
    properties.append(P::dictionary(QStringLiteral("viewSettingsInfo")));
    properties.append(P::toOne(kLayout, QStringLiteral("QVFormLayout")));
    properties.append(P::toOne(kField, QStringLiteral("QVField")));
    properties.append(P::toOne(kButtonScript, QStringLiteral("QVScript")));

    // The computed keys form a chain: originX feeds the bounds, and the bounds feed the x position
    // and the drawing bounds. A getter that starts to read another stored key needs that key added
    // to its list here, or its observers will not hear of the change.
    properties.append(
        P::computedFrom(QVLayoutItemBoundsKey, {kOriginX, kOriginY, kSizeWidth, kSizeHeight}));
    for (const QString& key : {QVLayoutItemXPositionKey, QVLayoutItemYPositionKey,
                               QVLayoutItemWidthKey, QVLayoutItemHeightKey})
        properties.append(P::computedFrom(key, {QVLayoutItemBoundsKey}));
    // The outset follows the stroke only while the stroke is drawn, so its switch counts too.
    properties.append(P::computedFrom(
        QVLayoutItemDrawingBoundsKey,
        {QVLayoutItemBoundsKey, QVLayoutItemStrokeWidthKey, QVLayoutItemIsDrawingStrokeKey}));
    // Stroke width is not listed here but under the drawing bounds, since it changes how much room
    // the item takes.
    properties.append(P::computedFrom(QVLayoutItemDrawingContentsKey,
                                      {QVLayoutItemIsDrawingFillKey, QVLayoutItemFillColorKey,
                                       QVLayoutItemIsDrawingStrokeKey, QVLayoutItemStrokeColorKey,
                                       QVLayoutItemCornerRadiusKey}));
    return properties;
}

// Rounds to a float and back, so 0.1 becomes about 0.100000001. Rounding again changes nothing,
// which is why a rectangle that was set, stored and read again compares equal to the one kept in
// the cache.
double singlePrecision(double value)
{
    return double(float(value));
}

// The keys computed from the bounds alone (the drawing bounds from the stroke too, whose own
// keys are signalled when they change): their notices change nothing stored.
bool layoutItemKeyIsComputedFromBounds(const QString& key)
{
    // The four stored parts are left out on purpose of this test: propertyWillSignalChange deals
    // with them in an earlier branch.
    return key == QVLayoutItemBoundsKey || key == QVLayoutItemDrawingBoundsKey ||
           key == QVLayoutItemXPositionKey || key == QVLayoutItemYPositionKey ||
           key == QVLayoutItemWidthKey || key == QVLayoutItemHeightKey;
}

// What every new item starts with, besides its type.
const QVariantMap& layoutItemNewDefaults()
{
    // Copies the shared drawing defaults before adding the font values, so newDrawingDefaults()
    // itself stays as it is. didInitialize fills in the same two font values for items read from
    // older files; change them in both places.
    static const QVariantMap defaults = [] {
        QVariantMap made = QVLayoutItem::newDrawingDefaults();
        made.insert(kValueFontSize, qlonglong(12));
        made.insert(kValueFontStyle, QStringLiteral("Helvetica"));
        return made;
    }();
    return defaults;
}

} // namespace

const docstore::ModelClass& QVLayoutItem::staticModelClass()
{
    // Built on first use and then shared. storeNewDocument puts the "itm-" prefix before a unique
    // string to make a document's id, and the property list decides how values are coerced, for
    // models and for the plain maps of QVNewLayoutItems alike.
    static const docstore::ModelClass modelClass(
        QStringLiteral("QVLayoutItem"), QStringLiteral("itm-"), &QVBaseModel::staticModelClass(),
        docstore::ModelClass::creator<QVLayoutItem>(), itemProperties());
    return modelClass;
}

// --- Initialisation and saving ---

void QVLayoutItem::didInitialize()
{
    QVBaseModel::didInitialize();
    // The defaults already hold both font keys, so a new item can skip the checks made below for
    // items read from the store.
    if (isNew()) {
        // Made once and set together: a paste or a drop makes hundreds of new items.
        setValuesForKeys(layoutItemNewDefaults());
        return;
    }
    // Items of older files lack the value font; it is filled in on load and written with the
    // next save. Every item read passes here (a paste or a drop makes hundreds): the two keys
    // are looked up rather than the whole body copied and searched.
    if (!storedValue(kValueFontSize).isValid())
        setValue(kValueFontSize, qlonglong(12));
    // Only a missing key is filled in. A stored but empty style name, like a stored size of zero,
    // is a valid value and stays.
    if (!storedValue(kValueFontStyle).isValid())
        setValueFontStyle(QStringLiteral("Helvetica"));
}

void QVLayoutItem::willSave()
{
    // The item's view class is chosen by it: an item is never stored without one.
    if (objectType().isEmpty())
        setObjectType(QStringLiteral("TextLayoutItem"));
    // mutableCopy and completeForSaving repeat the default object type for items written without a
    // save, so a different default has to be changed in all three places.
    QVBaseModel::willSave();
}

// Answers the keys declared with computedFrom in itemProperties. A new computed key needs both a
// declaration there and a branch here; keys not known here go to the base class.
QVariant QVLayoutItem::computedValue(const QString& key) const
{
    if (key == QVLayoutItemBoundsKey)
        return bounds();
    if (key == QVLayoutItemXPositionKey)
        return xPosition();
    if (key == QVLayoutItemYPositionKey)
        return yPosition();
    if (key == QVLayoutItemWidthKey)
        return width();
    if (key == QVLayoutItemHeightKey)
        return height();
    if (key == QVLayoutItemDrawingBoundsKey)
        return drawingBounds();
    // This key has no value of its own. It exists for its dependency list, so that an observer can
    // follow fill, stroke colour and corner radius under one name.
    if (key == QVLayoutItemDrawingContentsKey)
        return {};
    return QVBaseModel::computedValue(key);
}

// --- Relations ---

std::shared_ptr<QVFormLayout> QVLayoutItem::layout() const
{
    // The cast gives null both when no layout is set and when the relation leads to a model of
    // another class, so callers have to test the result.
    return std::dynamic_pointer_cast<QVFormLayout>(toOne(kLayout));
}
void QVLayoutItem::setLayout(const std::shared_ptr<QVFormLayout>& layout)
{
    setToOne(kLayout, layout);
}
std::shared_ptr<QVField> QVLayoutItem::field() const
{
    // A rolled-back save puts the former relation back, and says so, only when the model
    // settles.
    settle();
    // The kept pointer shares ownership of the field. It is used until propertyWillSignalChange
    // drops it for a changed relation or the field's document is deleted; then the lookup below
    // runs again and may give null.
    if (m_keptField && !m_keptField->isDocumentDeleted())
        return m_keptField;
    // Not found is not kept: the field may be stored later without a change of the item.
    m_keptField = std::dynamic_pointer_cast<QVField>(toOne(kField));
    return m_keptField;
}
void QVLayoutItem::setField(const std::shared_ptr<QVField>& field)
{
    setToOne(kField, field);
}
std::shared_ptr<QVScript> QVLayoutItem::buttonScript() const
{
    return std::dynamic_pointer_cast<QVScript>(toOne(kButtonScript));
}
void QVLayoutItem::setButtonScript(const std::shared_ptr<QVScript>& script)
{
    setToOne(kButtonScript, script);
}

// --- Stored keys ---

QString QVLayoutItem::name() const
{
    return textValue(QStringLiteral("name"));
}
void QVLayoutItem::setName(const QString& name)
{
    setValue(QStringLiteral("name"), name);
}
double QVLayoutItem::sortOrder() const
{
    return doubleValue(QStringLiteral("sortOrder"));
}
void QVLayoutItem::setSortOrder(double sortOrder)
{
    setValue(QStringLiteral("sortOrder"), sortOrder);
}
QString QVLayoutItem::objectType() const
{
    return textValue(kObjectType);
}
void QVLayoutItem::setObjectType(const QString& objectType)
{
    setValue(kObjectType, objectType);
}
QString QVLayoutItem::imagePath() const
{
    return textValue(QStringLiteral("imagePath"));
}
void QVLayoutItem::setImagePath(const QString& imagePath)
{
    setValue(QStringLiteral("imagePath"), imagePath);
}
QString QVLayoutItem::lineBeginPoint() const
{
    return textValue(QStringLiteral("lineBeginPoint"));
}
void QVLayoutItem::setLineBeginPoint(const QString& point)
{
    setValue(QStringLiteral("lineBeginPoint"), point);
}
QString QVLayoutItem::lineEndPoint() const
{
    return textValue(QStringLiteral("lineEndPoint"));
}
void QVLayoutItem::setLineEndPoint(const QString& point)
{
    setValue(QStringLiteral("lineEndPoint"), point);
}

bool QVLayoutItem::showLabel() const
{
    return boolValue(QStringLiteral("showLabel"));
}
void QVLayoutItem::setShowLabel(bool showLabel)
{
    setValue(QStringLiteral("showLabel"), showLabel);
}
QString QVLayoutItem::labelPosition() const
{
    return textValue(QStringLiteral("labelPosition"));
}
QString QVLayoutItem::labelAlignment() const
{
    return textValue(QStringLiteral("labelAlignment"));
}
QString QVLayoutItem::labelFont() const
{
    return textValue(QStringLiteral("labelFont"));
}
QString QVLayoutItem::labelFontStyle() const
{
    return textValue(QStringLiteral("labelFontStyle"));
}
QString QVLayoutItem::labelColour() const
{
    return textValue(QStringLiteral("labelColour"));
}
void QVLayoutItem::setLabelColour(const QString& colour)
{
    setValue(QStringLiteral("labelColour"), colour);
}
QString QVLayoutItem::valueFont() const
{
    return textValue(QStringLiteral("valueFont"));
}
QString QVLayoutItem::valueFontStyle() const
{
    return textValue(kValueFontStyle);
}
void QVLayoutItem::setValueFontStyle(const QString& fontName)
{
    setValue(kValueFontStyle, fontName);
}
double QVLayoutItem::valueFontSize() const
{
    return doubleValue(kValueFontSize);
}
void QVLayoutItem::setValueFontSize(double size)
{
    setValue(kValueFontSize, size);
}
QString QVLayoutItem::valueColour() const
{
    return textValue(QStringLiteral("valueColour"));
}
void QVLayoutItem::setValueColour(const QString& colour)
{
    setValue(QStringLiteral("valueColour"), colour);
}
QString QVLayoutItem::valueAlignment() const
{
    return textValue(QStringLiteral("valueAlignment"));
}
void QVLayoutItem::setValueAlignment(const QString& alignment)
{
    setValue(QStringLiteral("valueAlignment"), alignment);
}

// The fill and stroke accessors use the key constants that the undo list, the drawing defaults and
// the computed keys use as well. itemProperties spells the same keys as literals, so the two
// spellings must stay equal.
bool QVLayoutItem::isDrawingFill() const
{
    return boolValue(QVLayoutItemIsDrawingFillKey);
}
void QVLayoutItem::setIsDrawingFill(bool fill)
{
    setValue(QVLayoutItemIsDrawingFillKey, fill);
}
QString QVLayoutItem::fillColour() const
{
    return textValue(QVLayoutItemFillColorKey);
}
void QVLayoutItem::setFillColour(const QString& colour)
{
    setValue(QVLayoutItemFillColorKey, colour);
}
bool QVLayoutItem::isDrawingStroke() const
{
    return boolValue(QVLayoutItemIsDrawingStrokeKey);
}
void QVLayoutItem::setIsDrawingStroke(bool stroke)
{
    setValue(QVLayoutItemIsDrawingStrokeKey, stroke);
}
QString QVLayoutItem::strokeColour() const
{
    return textValue(QVLayoutItemStrokeColorKey);
}
void QVLayoutItem::setStrokeColour(const QString& colour)
{
    setValue(QVLayoutItemStrokeColorKey, colour);
}
double QVLayoutItem::strokeWidth() const
{
    return doubleValue(QVLayoutItemStrokeWidthKey);
}
void QVLayoutItem::setStrokeWidth(double width)
{
    setValue(QVLayoutItemStrokeWidthKey, width);
}
double QVLayoutItem::cornerRadius() const
{
    return doubleValue(QVLayoutItemCornerRadiusKey);
}
void QVLayoutItem::setCornerRadius(double radius)
{
    setValue(QVLayoutItemCornerRadiusKey, radius);
}
bool QVLayoutItem::isPositionLocked() const
{
    return boolValue(QStringLiteral("isPositionLocked"));
}
void QVLayoutItem::setIsPositionLocked(bool locked)
{
    setValue(QStringLiteral("isPositionLocked"), locked);
}
bool QVLayoutItem::isVisible() const
{
    return boolValue(QStringLiteral("isVisible"));
}
void QVLayoutItem::setIsVisible(bool visible)
{
    setValue(QStringLiteral("isVisible"), visible);
}

qint64 QVLayoutItem::tabOrder() const
{
    return integerValue(kTabOrder);
}
void QVLayoutItem::setTabOrder(qint64 tabOrder)
{
    setValue(kTabOrder, qlonglong(tabOrder));
}
bool QVLayoutItem::showFieldTitleAsPlaceholder() const
{
    return boolValue(QStringLiteral("showFieldTitleAsPlaceholder"));
}
void QVLayoutItem::setShowFieldTitleAsPlaceholder(bool show)
{
    setValue(QStringLiteral("showFieldTitleAsPlaceholder"), show);
}
qint64 QVLayoutItem::layoutOrientation() const
{
    return integerValue(QStringLiteral("layoutOrientation"));
}
void QVLayoutItem::setLayoutOrientation(qint64 orientation)
{
    setValue(QStringLiteral("layoutOrientation"), qlonglong(orientation));
}
QVariantMap QVLayoutItem::viewSettingsInfo() const
{
    // A missing value, or one that is not a map, comes out as an empty map.
    return valueForKey(QStringLiteral("viewSettingsInfo")).toMap();
}
void QVLayoutItem::setViewSettingsInfo(const QVariantMap& info)
{
    // Replaces the whole map. To change one entry, read the map, edit the copy and set it back.
    setValue(QStringLiteral("viewSettingsInfo"), info);
}

void QVLayoutItem::propertyWillSignalChange(const QString& key)
{
    // Before any observer hears of it, so what it reads again is the new value. A move or a
    // resize changes only the bounds parts and what is computed from them: the kept style takes
    // the new part as reading it whole again would give it, since the canvas asks for the
    // drawing bounds of every moved item right after.
    if (m_keptValueStyle && (key == kOriginX || key == kOriginY || key == kSizeWidth || key == kSizeHeight)) {
        // The reference writes straight into the kept style. moveLeft and moveTop shift the
        // rectangle without resizing it, matching a change of one origin part: bounds of (10, 20,
        // 100, 50) with a new originX of 30 become (30, 20, 100, 50).
        QRectF& bounds = m_keptValueStyle->bounds;
        // Rounded as boundsPart rounds, so the patched rectangle equals one read afresh from the
        // stored values.
        const double part = singlePrecision(valueForKey(key).toDouble());
        if (key == kOriginX)
            bounds.moveLeft(part);
        else if (key == kOriginY)
            bounds.moveTop(part);
        else if (key == kSizeWidth)
            bounds.setWidth(part);
        else
            bounds.setHeight(part);
    } else if (!layoutItemKeyIsComputedFromBounds(key)) {
        // Any other key drops the style, even one the style does not hold, such as the name; the
        // next reader builds it again. Computed bounds keys are let through because their notices
        // follow from a changed part, and dropping the style for them would undo the patch made
        // above.
        m_keptValueStyle.reset();
    }
    if (key == kField)
        m_keptField.reset();
    // Passed on last: an observer that asks for the field or the drawing bounds from its callback
    // must find the caches already up to date.
    QVBaseModel::propertyWillSignalChange(key);
}

QVLayoutItem::ValueStyle QVLayoutItem::valueStyle() const
{
    // Returns a copy, which the caller may hold while the item changes. The reference from
    // keptValueStyle() may not be held that way.
    return keptValueStyle();
}

// Returns the cached style, reading its fourteen values in one walk when there is none. The
// reference points into the cache: a later move alters it in place and another change drops it, so
// use it at once and do not hold it across a change of the item.
const QVLayoutItem::ValueStyle& QVLayoutItem::keptValueStyle() const
{
    // Settling comes before the test because a pending rollback may announce restored values, and
    // that notice can drop or patch the very style about to be returned.
    settle();
    if (m_keptValueStyle)
        return *m_keptValueStyle;

    // SlotCount sizes the arrays and must stay last. Each slot needs exactly one entry in the key
    // table below: a slot without one would keep position 0 and silently read the value of the
    // first sorted key.
    enum Slot
    {
        OriginX,
        OriginY,
        SizeWidth,
        SizeHeight,
        FontStyle,
        FontSize,
        Alignment,
        Colour,
        DrawingFill,
        FillColour,
        DrawingStroke,
        StrokeColour,
        StrokeWidth,
        Placeholder,
        SlotCount,
    };
    // The walk wants the keys in the order the stored values are kept in; each slot remembers
    // where its key went.
    struct Table
    {
        QList<const PropertySpec*> properties;
        std::array<qsizetype, SlotCount> position{};
    };
    // Sorted once for the whole class, since the keys and their order are the same for each item.
    static const Table table = [] {
        const std::pair<QString, Slot> keys[] = {
            {kOriginX, OriginX},
            {kOriginY, OriginY},
            {kSizeWidth, SizeWidth},
            {kSizeHeight, SizeHeight},
            {kValueFontStyle, FontStyle},
            {kValueFontSize, FontSize},
            {QStringLiteral("valueAlignment"), Alignment},
            {QStringLiteral("valueColour"), Colour},
            {QVLayoutItemIsDrawingFillKey, DrawingFill},
            {QVLayoutItemFillColorKey, FillColour},
            {QVLayoutItemIsDrawingStrokeKey, DrawingStroke},
            {QVLayoutItemStrokeColorKey, StrokeColour},
            {QVLayoutItemStrokeWidthKey, StrokeWidth},
            {QStringLiteral("showFieldTitleAsPlaceholder"), Placeholder},
        };
        QList<std::pair<QString, Slot>> sorted(std::begin(keys), std::end(keys));
        // QString's less-than compares code units without regard to locale, the same order in
        // which a QVariantMap keeps its keys. A locale-aware comparison here would break the walk.
        std::sort(sorted.begin(), sorted.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        Table made;
        for (const auto& [key, slot] : sorted) {
            // Notes the index before the append, so it is the place the key is about to take.
            // sizeHeight sorts before sizeWidth, so SizeHeight gets the smaller position although
            // its slot comes later in the enum.
            made.position[slot] = made.properties.size();
            made.properties.append(staticModelClass().property(key));
        }
        return made;
    }();
    std::array<QVariant, SlotCount> read;
    // The values arrive in sorted key order, not slot order, so they are to be read through the
    // lambda below and never by a slot used directly as an index.
    valuesOfSortedProperties(table.properties, read.data());
    const auto at = [&](Slot slot) -> const QVariant& { return read[size_t(table.position[slot])]; };

    ValueStyle style;
    // The bounds are rounded here just as bounds() rounds them. Without that, the drawing bounds
    // taken from this style could differ slightly from those worked out from bounds().
    style.bounds = QRectF(singlePrecision(at(OriginX).toDouble()), singlePrecision(at(OriginY).toDouble()),
                          singlePrecision(at(SizeWidth).toDouble()),
                          singlePrecision(at(SizeHeight).toDouble()));
    style.valueFontStyle = at(FontStyle).toString();
    style.valueFontSize = at(FontSize).toDouble();
    style.valueAlignment = at(Alignment).toString();
    style.valueColour = at(Colour).toString();
    style.isDrawingFill = at(DrawingFill).toBool();
    style.fillColour = at(FillColour).toString();
    style.isDrawingStroke = at(DrawingStroke).toBool();
    style.strokeColour = at(StrokeColour).toString();
    style.strokeWidth = at(StrokeWidth).toDouble();
    style.showFieldTitleAsPlaceholder = at(Placeholder).toBool();
    m_keptValueStyle = std::move(style);
    return *m_keptValueStyle;
}

// Lets a caller who already knows the values fill the cache and spare the walk. Nothing is
// checked: the style must equal what keptValueStyle() would read, with its bounds rounded as by
// storedBounds(), or the item will be drawn from wrong values until the next change drops them.
void QVLayoutItem::keepValueStyle(ValueStyle style) const
{
    // Settled first, so that a notice still pending is dealt with before the new style is in place
    // and cannot drop it afterwards.
    settle();
    m_keptValueStyle = std::move(style);
}

QColor QVLayoutItem::fillColor() const
{
    return AppKitUtilities::colorFromHex(fillColour());
}
QColor QVLayoutItem::strokeColor() const
{
    return AppKitUtilities::colorFromHex(strokeColour());
}
QColor QVLayoutItem::labelColor() const
{
    return AppKitUtilities::colorFromHex(labelColour());
}
QColor QVLayoutItem::valueColor() const
{
    return AppKitUtilities::colorFromHex(valueColour());
}

// Tab order falls back to the number 0 when it is cleared; the other keys are given an invalid
// QVariant, meaning no value.
void QVLayoutItem::setNilValueForKey(const QString& key)
{
    if (key == kTabOrder)
        setTabOrder(0);
    else
        setValue(key, QVariant());
}

// --- Geometry ---

double QVLayoutItem::boundsPart(const QString& key) const
{
    // Asked for on every repaint and change of the item: a part stored as a number, as every
    // setBounds leaves it, is read as it is; anything else takes the coercing path.
    const QVariant stored = storedValue(key);
    const int type = stored.typeId();
    // A missing part has no valid type and so takes the coercing path below as well, as does a
    // number stored as text.
    if (type == QMetaType::Double || type == QMetaType::LongLong || type == QMetaType::Int)
        return singlePrecision(stored.toDouble());
    return singlePrecision(doubleValue(key));
}

// Reads the four parts directly instead of through the kept style, so asking for the bounds alone
// does not fetch the other ten values.
QRectF QVLayoutItem::bounds() const
{
    return QRectF(boundsPart(kOriginX), boundsPart(kOriginY), boundsPart(kSizeWidth),
                  boundsPart(kSizeHeight));
}

// Tells what bounds() will give once this rectangle has been set, so a caller can compare or cache
// it without touching an item. Origin and size are rounded separately, so the far edges may shift
// by a tiny amount.
QRectF QVLayoutItem::storedBounds(const QRectF& bounds)
{
    return QRectF(singlePrecision(bounds.x()), singlePrecision(bounds.y()),
                  singlePrecision(bounds.width()), singlePrecision(bounds.height()));
}

void QVLayoutItem::setBounds(const QRectF& bounds)
{
    // One change: observers of the bounds and of what follows from them hear of it once, with
    // all four parts in place.
    QVError error;
    // A failure is logged and not returned; a caller who must know what was kept has to read
    // bounds() afterwards.
    if (!setStoredValuesForKeys({{kOriginX, singlePrecision(bounds.x())},
                                 {kOriginY, singlePrecision(bounds.y())},
                                 {kSizeWidth, singlePrecision(bounds.width())},
                                 {kSizeHeight, singlePrecision(bounds.height())}},
                                &error))
        qWarning("%s: %s", qPrintable(modelClass().name()), qPrintable(error.message()));
}

// The QRectF member passed on decides what stays fixed. moveLeft keeps the width, where setLeft
// would keep the right edge: an item at x 10 with width 100, moved to 30, is still 100 wide and
// not 80.
void QVLayoutItem::setXPosition(double x)
{
    changeLayoutItemBounds(*this, &QRectF::moveLeft, x);
}
void QVLayoutItem::setYPosition(double y)
{
    changeLayoutItemBounds(*this, &QRectF::moveTop, y);
}
// Width and height grow from the top left corner, so the position stays where it is.
void QVLayoutItem::setWidth(double width)
{
    changeLayoutItemBounds(*this, &QRectF::setWidth, width);
}
void QVLayoutItem::setHeight(double height)
{
    changeLayoutItemBounds(*this, &QRectF::setHeight, height);
}

QRectF QVLayoutItem::drawingBounds() const
{
    // Asked for by the canvas as each item arrives: the kept style spares six lookups.
    const ValueStyle& style = keptValueStyle();
    return drawingBoundsOf(style.bounds, style.isDrawingStroke, style.strokeWidth);
}

// Works on plain values, so the room an item needs can be found without a model. The outset is
// half the stroke or half a handle, whichever is larger, and a stroke that is not drawn does not
// count. For bounds of (100, 100, 50, 50), a drawn stroke of 40 and handles less than 40 wide, the
// outset is 20: the rectangle starts at (80, 80) and is 90 wide and high, plus one handle width on
// the far sides.
QRectF QVLayoutItem::drawingBoundsOf(const QRectF& bounds, bool isDrawingStroke, double strokeWidth)
{
    float outset = float(QVSKTGraphicHandleHalfWidth);
    if (isDrawingStroke)
        outset = std::max(float(strokeWidth) * 0.5f, outset);
    QRectF rect = bounds.adjusted(-outset, -outset, outset, outset);
    // The far sides get room for the handles drawn outside them.
    rect.setWidth(rect.width() + QVSKTGraphicHandleWidth);
    // setWidth and setHeight leave the top left corner alone, so the extra room falls to the right
    // and at the bottom.
    rect.setHeight(rect.height() + QVSKTGraphicHandleWidth);
    return rect;
}

// One shared map for the drawing values alone; layoutItemNewDefaults adds the font values on top
// of a copy. A key added here reaches new models and the maps of QVNewLayoutItems alike.
const QVariantMap& QVLayoutItem::newDrawingDefaults()
{
    static const QVariantMap defaults{
        {QVLayoutItemIsDrawingFillKey, true},
        {QVLayoutItemFillColorKey, QStringLiteral("0x00ffffff")},
        {QVLayoutItemIsDrawingStrokeKey, true},
        {QVLayoutItemStrokeColorKey, QStringLiteral("0x00777777")},
        {QVLayoutItemStrokeWidthKey, 1.0},
        {QStringLiteral("isPositionLocked"), false},
        {QStringLiteral("isVisible"), true},
    };
    return defaults;
}

// Lists the bounds as one key rather than its four parts, so a move or resize made through
// setBounds is seen as one change. Each key listed here also has a name in
// presentablePropertyNameForKey; a new one needs its name added there.
QStringList QVLayoutItem::keysForValuesToObserveForUndo()
{
    return {QVLayoutItemIsDrawingFillKey,   QVLayoutItemFillColorKey,
            QVLayoutItemIsDrawingStrokeKey, QVLayoutItemStrokeColorKey,
            QVLayoutItemStrokeWidthKey,     QVLayoutItemCornerRadiusKey,
            QVLayoutItemBoundsKey};
}

// Gives an empty string for a key without a name. The names are localised on the first call and
// kept, so a language change while the program runs does not reach them.
QString QVLayoutItem::presentablePropertyNameForKey(const QString& key)
{
    // Built once, by the layout designer on the main thread, then only read.
    static const QHash<QString, QString> names = [] {
        // The entries hold the addresses of the key constants, so no strings are copied until the
        // table is filled.
        const std::pair<const QString*, const char*> entries[] = {
            {&QVLayoutItemIsDrawingFillKey, "Filling"},
            {&QVLayoutItemFillColorKey, "Fill Color"},
            {&QVLayoutItemIsDrawingStrokeKey, "Stroking"},
            {&QVLayoutItemStrokeColorKey, "Stroke Color"},
            {&QVLayoutItemStrokeWidthKey, "Stroke Width"},
            {&QVLayoutItemBoundsKey, "Bounds"},
            {&QVLayoutItemCornerRadiusKey, "Radius"},
        };
        QHash<QString, QString> table;
        for (const auto& [key, name] : entries)
            table.insert(*key, qv::localized(name, "UndoStrings"));
        return table;
    }();
    return names.value(key);
}

// --- New items written without a model ---

const QVariantMap& QVNewLayoutItems::initialProperties()
{
    // Callers start a new item from a copy of this map. It is built from the defaults
    // didInitialize uses, so an item written this way begins with the same values as one made
    // through a model.
    static const QVariantMap properties = [] {
        // The values a new model takes in didInitialize, in their stored form.
        QVariantMap made;
        setValue(made, QStringLiteral("type"), QVLayoutItem::staticModelClass().name());
        // The defaults are set all or none: a single one that did not fit its declared type would
        // leave the whole group out.
        setValues(made, layoutItemNewDefaults());
        return made;
    }();
    return properties;
}

// Sets one value in the form the model class would store it in. On failure it returns false with
// the map untouched.
bool QVNewLayoutItems::setValue(QVariantMap& properties, const QString& key, const QVariant& value,
                                QVError* error)
{
    QVariant stored;
    if (!docstore::storedFormOf(QVLayoutItem::staticModelClass(), key, value, stored, error))
        return false;
    // A value that fits but comes to nothing removes the key, so this method leaves no invalid
    // entry in the map.
    if (stored.isValid())
        properties.insert(key, std::move(stored));
    else
        properties.remove(key);
    return true;
}

namespace {

// Sets the stored forms of `values` (key and value pairs) all or none: all are coerced before
// any is set, so a misfit leaves the properties as they were.
template <typename Pairs>
bool newItemSetValues(QVariantMap& properties, qsizetype count, const Pairs& forEachPair, QVError* error)
{
    // Up to eight pairs fit without a heap allocation; a larger count is reserved in one go.
    QVarLengthArray<std::pair<QString, QVariant>, 8> coerced;
    coerced.reserve(count);
    bool fits = true;
    forEachPair([&](const QString& key, const QVariant& value) {
        QVariant stored;
        // Once one value has failed, the test of fits stops further coercion, so the error still
        // tells of the first misfit and is not overwritten by a later one.
        if (fits && !docstore::storedFormOf(QVLayoutItem::staticModelClass(), key, value, stored, error))
            fits = false;
        if (fits)
            coerced.append({key, std::move(stored)});
    });
    if (!fits)
        return false;
    // Reached only when each value fitted. Pairs are applied in the order given, so if a list
    // names a key twice the later pair wins.
    for (auto& [key, stored] : coerced) {
        if (stored.isValid())
            properties.insert(key, std::move(stored));
        else
            properties.remove(key);
    }
    return true;
}

} // namespace

bool QVNewLayoutItems::setValues(QVariantMap& properties, const QVariantMap& values, QVError* error)
{
    // The two overloads differ only in how they walk their pairs; the loop is passed in as a
    // lambda, and coercion and the all-or-none rule live in newItemSetValues.
    return newItemSetValues(
        properties, values.size(),
        [&](const auto& take) {
            for (auto it = values.constBegin(); it != values.constEnd(); ++it)
                take(it.key(), it.value());
        },
        error);
}

bool QVNewLayoutItems::setValues(QVariantMap& properties,
                                 std::initializer_list<std::pair<QString, QVariant>> values, QVError* error)
{
    return newItemSetValues(
        properties, qsizetype(values.size()),
        [&](const auto& take) {
            for (const auto& [key, value] : values)
                take(key, value);
        },
        error);
}

// Brings the item's stored properties in line with the given map by setting only the differences,
// in one call. With a stored name "A" and tabOrder 1, and a wanted map holding just name "B", the
// changes are name "B" and an invalid value for tabOrder.
void QVNewLayoutItems::holdExactly(QVLayoutItem& item, const QVariantMap& properties)
{
    const QVariantMap current = item.storedProperties();
    QVariantMap changes;
    // Equal values are left out, so no notice goes out for them and the kept style and field are
    // not dropped needlessly.
    for (auto it = properties.constBegin(); it != properties.constEnd(); ++it)
        if (const auto found = current.constFind(it.key()); found == current.constEnd() || found.value() != it.value())
            changes.insert(it.key(), it.value());
    // A stored key the wanted map lacks is cleared by an invalid value. The map must therefore be
    // complete: a key the caller forgets is lost from the item.
    for (auto it = current.constBegin(); it != current.constEnd(); ++it)
        if (!properties.contains(it.key()))
            changes.insert(it.key(), QVariant());
    // With nothing to change the item is not touched at all.
    if (changes.isEmpty())
        return;
    QVError error;
    if (!item.setValuesForKeys(changes, &error))
        qWarning("QVLayoutItem: %s", qPrintable(error.message()));
}

// Does for a plain map what a save does for a model, and belongs right before the map is written.
// A missing or empty object type gets the default, while a type already chosen stays.
void QVNewLayoutItems::completeForSaving(QVariantMap& properties, const docstore::Database& database)
{
    if (properties.value(kObjectType).toString().isEmpty())
        properties.insert(kObjectType, QStringLiteral("TextLayoutItem"));
    // Both stamps overwrite what the map held, so properties taken from another database or device
    // end up with the present ones.
    properties.insert(QStringLiteral("deviceName"), QVBaseModel::currentDeviceName());
    properties.insert(QStringLiteral("dbID"), database.name());
}
