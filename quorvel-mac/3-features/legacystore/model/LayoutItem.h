#pragma once

#include "legacystore/store/BaseEntity.h"

#include <QtCore/QByteArray>
#include <QtCore/QRectF>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QVariantMap>

#include <memory>
#include <optional>

class QVError;

namespace legacy {

class Field;
class QVLayout;

// One object on a previous-version layout (table `layout_item`): a field with its label and
// value, or a drawing object (text, picture, shape). Properties the entity model does not map
// (fonts, colours, fill and outline flags) are kept in memory under their names.
//
// Ownership: the layout owns its items and an item refers back weakly; the field is held.
class LayoutItem : public BaseEntity
{
public:
    LayoutItem();
    ~LayoutItem() override;

    QString layoutId() const { return value(QStringLiteral("layoutId")).toString(); }
    void setLayoutId(const QString& key)
    {
        setValue(QStringLiteral("layoutId"), key.isEmpty() ? QVariant() : QVariant(key));
    }
    QString fieldId() const { return value(QStringLiteral("fieldId")).toString(); }
    void setFieldId(const QString& key)
    {
        setValue(QStringLiteral("fieldId"), key.isEmpty() ? QVariant() : QVariant(key));
    }
    QString objectType() const { return value(QStringLiteral("objectType")).toString(); }
    void setObjectType(const QString& type) { setValue(QStringLiteral("objectType"), type); }
    QString name() const { return value(QStringLiteral("name")).toString(); }
    qlonglong tabOrder() const { return value(QStringLiteral("tabOrder")).toLongLong(); }
    void setTabOrder(qlonglong order)
    {
        setValue(QStringLiteral("tabOrder"), QVariant::fromValue<qlonglong>(order));
    }
    bool isDrawingStroke() const { return value(QStringLiteral("isDrawingStroke")).toBool(); }
    bool isDrawingFill() const { return value(QStringLiteral("isDrawingFill")).toBool(); }
    float strokeWidth() const { return value(QStringLiteral("strokeWidth")).toFloat(); }
    QString strokeColour() const { return value(QStringLiteral("strokeColour")).toString(); }
    QString fillColour() const { return value(QStringLiteral("fillColour")).toString(); }
    bool isPositionLocked() const { return value(QStringLiteral("isPositionLocked")).toBool(); }
    bool isVisible() const { return value(QStringLiteral("isVisible")).toBool(); }

    std::shared_ptr<QVLayout> layout() const { return m_layout.lock(); }
    void setLayout(const std::shared_ptr<QVLayout>& layout) { m_layout = layout; }
    const std::shared_ptr<Field>& field() const { return m_field; }
    void setField(const std::shared_ptr<Field>& field) { m_field = field; }

    // --- Geometry, in single precision ---
    QRectF bounds() const;
    void setBounds(const QRectF& bounds);
    float xPosition() const { return value(QStringLiteral("originX")).toFloat(); }
    float yPosition() const { return value(QStringLiteral("originY")).toFloat(); }
    float width() const { return value(QStringLiteral("sizeWidth")).toFloat(); }
    float height() const { return value(QStringLiteral("sizeHeight")).toFloat(); }
    void setXPosition(float x);
    void setYPosition(float y);
    void setWidth(float width);
    void setHeight(float height);
    // The bounds grown by the outline's reach (at least 4 points) and 8 points more in size.
    QRectF drawingBounds() const;

    // --- Undo ---
    static const QSet<QString>& keysForValuesToObserveForUndo();
    // The undo action's name for a property; none for a property undo does not name.
    static std::optional<QString> presentablePropertyNameForKey(const QString& key);

    // A new unsaved item on the same connection with this item's settings and tab order 0;
    // the caller sets its layout.
    std::shared_ptr<LayoutItem> duplicateLayoutItemInDatabase(qv::SQLiteDatabase& database);
    // An item without a kind is saved as a text item.
    bool saveChangesInDatabase(qv::SQLiteDatabase& database) override;
    // The base dictionary with the styled text as its stored bytes.
    QVariantMap serializedEntity() const override;

    // --- Archive: our property-list archive, without the owning layout's key ---
    QVariantMap archive() const;
    QByteArray archivedData() const;
    static std::shared_ptr<LayoutItem> fromArchive(const QVariantMap& archive);
    static std::shared_ptr<LayoutItem> fromArchivedData(const QByteArray& data,
                                                        QVError* error = nullptr);

private:
    std::weak_ptr<QVLayout> m_layout;
    std::shared_ptr<Field> m_field;
};

} // namespace legacy
