#pragma once

#include "model/QVBaseModel.h"

#include <QtCore/QPointF>
#include <QtCore/QRectF>
#include <QtCore/QSizeF>
#include <QtCore/QStringList>
#include <QtGui/QColor>

#include <memory>
#include <optional>

class QTextDocument;
class QVEntityKeyMapper;
class QVField;
class QVFormLayout;
class QVScript;

// One object placed on a form layout: a field item (`field` set) or a drawing object (static
// text, line, rectangle, oval, button, picture) whose view class `objectType` names. It stores
// its geometry in points, its drawing attributes, and the fonts and colours of its label and
// value. Identifiers "itm-…", type "QVLayoutItem".
//
// Geometry is kept as the layout designer gives it; views convert it to their own coordinates.
// Key names other parts observe are in QVLayoutConstants.h. Stored keys without an accessor
// here are read and written by name (valueForKey / setValueForKey).
class QVLayoutItem : public QVBaseModel
{
    Q_OBJECT
public:
    static const docstore::ModelClass& staticModelClass();
    const docstore::ModelClass& modelClass() const override { return staticModelClass(); }

    // --- Relations ---
    std::shared_ptr<QVFormLayout> layout() const;
    void setLayout(const std::shared_ptr<QVFormLayout>& layout);
    // Kept once found, until the item's `field` changes or the field is deleted: a layout of
    // hundreds of fields asks each item for it several times on its first showing.
    std::shared_ptr<QVField> field() const;
    void setField(const std::shared_ptr<QVField>& field);
    std::shared_ptr<QVScript> buttonScript() const;
    void setButtonScript(const std::shared_ptr<QVScript>& script);

    // --- Stored keys ---
    QString name() const;
    void setName(const QString& name);
    // Position in the layout's item list; absent counts as 0.
    double sortOrder() const;
    void setSortOrder(double sortOrder);
    QString objectType() const;
    void setObjectType(const QString& objectType);
    // Name of this item's attachment that holds a picture item's picture.
    QString imagePath() const;
    void setImagePath(const QString& imagePath);
    // A line's end points as point text ("{10, 20}").
    QString lineBeginPoint() const;
    void setLineBeginPoint(const QString& point);
    QString lineEndPoint() const;
    void setLineEndPoint(const QString& point);

    bool showLabel() const;
    void setShowLabel(bool showLabel);
    QString labelPosition() const;
    QString labelAlignment() const;
    QString labelFont() const;
    QString labelFontStyle() const;
    QString labelColour() const;
    void setLabelColour(const QString& colour);
    QString valueFont() const;
    // The value's font name, "Helvetica" unless set.
    QString valueFontStyle() const;
    void setValueFontStyle(const QString& fontName);
    // The value's point size, 12 unless set.
    double valueFontSize() const;
    void setValueFontSize(double size);
    QString valueColour() const;
    void setValueColour(const QString& colour);
    // "left", "center", "right" or "justify".
    QString valueAlignment() const;
    void setValueAlignment(const QString& alignment);

    bool isDrawingFill() const;
    void setIsDrawingFill(bool fill);
    QString fillColour() const;
    void setFillColour(const QString& colour);
    bool isDrawingStroke() const;
    void setIsDrawingStroke(bool stroke);
    QString strokeColour() const;
    void setStrokeColour(const QString& colour);
    double strokeWidth() const;
    void setStrokeWidth(double width);
    double cornerRadius() const;
    void setCornerRadius(double radius);
    bool isPositionLocked() const;
    void setIsPositionLocked(bool locked);
    bool isVisible() const;
    void setIsVisible(bool visible);

    qint64 tabOrder() const;
    void setTabOrder(qint64 tabOrder);
    bool showFieldTitleAsPlaceholder() const;
    void setShowFieldTitleAsPlaceholder(bool show);
    // 0 horizontal, 1 vertical text.
    qint64 layoutOrientation() const;
    void setLayoutOrientation(qint64 orientation);
    QVariantMap viewSettingsInfo() const;
    void setViewSettingsInfo(const QVariantMap& info);

    // What a field item's look is made of, each as its accessor gives it, read in one walk of
    // the stored values: a layout of hundreds of fields reads all of them for every item on its
    // first showing, and a lookup apiece costs more than the walk. Kept until the item next
    // changes.
    struct ValueStyle
    {
        QRectF bounds;
        QString valueFontStyle;
        double valueFontSize = 0;
        QString valueAlignment;
        QString valueColour;
        bool isDrawingFill = false;
        QString fillColour;
        bool isDrawingStroke = false;
        QString strokeColour;
        double strokeWidth = 0;
        bool showFieldTitleAsPlaceholder = false;

        bool operator==(const ValueStyle&) const = default;
    };
    ValueStyle valueStyle() const;
    // Keeps `style` as this item's, as reading its stored values would give it: for items just
    // made from bodies written from one template, whose style was read once from the template
    // rather than from each model's values again. Forgotten on the next change.
    void keepValueStyle(ValueStyle style) const;

    // The colour texts read as colours (AppKitUtilities::colorFromHex: the alpha digits are
    // ignored, so the stored defaults "0x00…" are opaque).
    QColor fillColor() const;
    QColor strokeColor() const;
    QColor labelColor() const;
    QColor valueColor() const;

    // --- Geometry ---
    // (originX, originY, sizeWidth, sizeHeight), each kept in single precision; absent parts
    // are 0.
    QRectF bounds() const;
    void setBounds(const QRectF& bounds);
    // What bounds() answers after setBounds(bounds), worked out without writing anything.
    static QRectF storedBounds(const QRectF& bounds);
    double xPosition() const { return bounds().x(); }
    double yPosition() const { return bounds().y(); }
    double width() const { return bounds().width(); }
    double height() const { return bounds().height(); }
    void setXPosition(double x);
    void setYPosition(double y);
    void setWidth(double width);
    void setHeight(double height);
    // The rectangle the item may paint into: `bounds` grown by half a selection handle (or half
    // the stroke when that is wider) on every side, then 8 more points wide and high.
    QRectF drawingBounds() const;
    static QRectF drawingBoundsOf(const QRectF& bounds, bool isDrawingStroke, double strokeWidth);

    // The drawing attributes every new item starts with, in their stored form: filled white,
    // stroked grey one point wide, unlocked and visible. Items of the previous version start
    // with the same.
    static const QVariantMap& newDrawingDefaults();
    // The keys whose changes the designer records for undo.
    static QStringList keysForValuesToObserveForUndo();
    // The undo action name of one of those keys (translated from the table "UndoStrings");
    // empty for any other key.
    static QString presentablePropertyNameForKey(const QString& key);

    // --- Styled text ---
    // The styled text of a text item, read afresh from `attributedTextValueData` on every
    // call; null when there is none or it cannot be read.
    std::unique_ptr<QTextDocument> attributedTextValue() const;
    // Null removes `attributedTextValueData`.
    void setAttributedTextValue(const QTextDocument* text);
    QByteArray attributedTextValueData() const;
    void setAttributedTextValueData(const QByteArray& data);

    // Setting nothing: "tabOrder" becomes 0; any other key takes its declared default or is
    // removed.
    void setNilValueForKey(const QString& key);

    // --- Copies ---
    // A new item on the same layout holding every stored key of this one (unsaved changes
    // included) and its own copy of the picture attachment `imagePath` names; the copy is
    // written before it is returned. Never null while the database is open; a failed write
    // is not reported (the copy then holds the drawing attributes and is unsaved).
    std::shared_ptr<QVLayoutItem> mutableCopy() const;
    std::shared_ptr<QVLayoutItem> duplicateLayoutItem() const { return mutableCopy(); }

    // --- Archive ---
    // A property-list dictionary of the item's own keys (not its layout) with a version.
    // `field` and `buttonScript` are carried as identifiers; booleans and the integers
    // "tabOrder" and "layoutOrientation" are always written, other keys only when present.
    QVariantMap toArchive() const;
    // A new, unsaved item of `factory`'s database with the archive's values set over the
    // defaults of a new item, in archive order; the caller sets `layout` and saves. Null with
    // an error for an archive of a newer version or with a value of the wrong kind.
    static std::shared_ptr<QVLayoutItem>
    fromArchive(const QVariant& archive, docstore::ModelFactory& factory, QVError* error = nullptr);
    // The archive as binary property-list data, and back.
    QByteArray archivedData(QVError* error = nullptr) const;
    static std::shared_ptr<QVLayoutItem> fromArchivedData(const QByteArray& data,
                                                          docstore::ModelFactory& factory,
                                                          QVError* error = nullptr);
    // New, unsaved items of the archives' data, as fromArchivedData makes each; none at all
    // (with the error) when any archive is refused.
    static std::optional<QList<std::shared_ptr<QVLayoutItem>>>
    fromArchivedDataList(const QList<QByteArray>& archives, docstore::ModelFactory& factory,
                         QVError* error = nullptr);
    static bool supportsSecureCoding() { return true; }

    static inline const QString errorDomain = QStringLiteral("QVLayoutItem");
    enum ArchiveError
    {
        DamagedArchive = 1,
        NewerArchive = 2,
    };

    // --- Helpers shared with layouts ---
    // Styled text as stored: a binary property list of its Qt rich text and its plain text.
    static QByteArray archivedStyledText(const QTextDocument& text);
    static QVariantMap styledTextArchive(const QTextDocument& text);
    // The same of a text's html and plain text, as the text's own toHtml and toPlainText give.
    static QByteArray archivedStyledText(const QString& html, const QString& plainText);
    static QVariantMap styledTextArchive(const QString& html, const QString& plainText);
    // An archive of html alone, for a text whose plain text is stored beside it.
    static QByteArray archivedStyledHtml(const QString& html);
    // The archive in `data` (null when it cannot be read), and the html it holds (null when
    // it holds none).
    static QVariant styledTextArchiveFromData(const QByteArray& data);
    static QString styledHtmlOfArchive(const QVariant& archive);
    // The html of the archive in `data` where it lies, when it is ASCII text in an archive of
    // a version this reads: a styled note of tens of megabytes is compared with its plain text
    // without being copied out. Nothing otherwise; `data` must outlive the answer.
    static std::optional<QLatin1StringView> styledAsciiHtmlOfArchivedData(const QByteArray& data);
    // Null for data or an archive that cannot be read.
    static std::unique_ptr<QTextDocument> styledTextFromArchivedData(const QByteArray& data);
    static std::unique_ptr<QTextDocument> styledTextFromArchive(const QVariant& archive);
    // The first `length` characters of the styled text, styles kept, read without reading the
    // rest: reading a styled text costs far more than its length, and a view that shows the
    // start of one of megabytes needs no more. `cut` tells whether text was left out.
    static std::unique_ptr<QTextDocument> styledTextStartFromArchivedData(const QByteArray& data,
                                                                          qsizetype length,
                                                                          bool* cut = nullptr);
    // The first `length` characters of `text`, never ending between the halves of a surrogate
    // pair; `cut` tells whether text was removed.
    static void truncateStyledText(QTextDocument& text, qsizetype length, bool* cut = nullptr);

    // The platform's point and size texts: "{x, y}" and "{width, height}". Reading is lenient:
    // the first two numbers count, missing ones are 0.
    static QString stringFromPoint(const QPointF& point);
    static QPointF pointFromString(const QString& text);
    static QString stringFromSize(const QSizeF& size);
    static QSizeF sizeFromString(const QString& text);

    // Writes `properties` (without the store's own "_" keys) and `attachments` (name to
    // {"content_type", Base64 "data"}) as the first revision of a new document of `source`'s
    // database under a new identifier of `modelClass`, stamped as a save stamps, and gives its
    // model; null, with `error` set, when the database is closed or the write or the read back
    // failed.
    static docstore::ModelPtr storeNewDocument(const QVBaseModel& source,
                                               const docstore::ModelClass& modelClass,
                                               QVariantMap properties,
                                               const QVariantMap& attachments = {},
                                               QVError* error = nullptr);

    // --- Entity dictionary (QVLayoutItem+Entity.cpp) ---
    // Keys are set as they are named (no cut at "Id"); "attributedTextValue" is the styled
    // text archive, "fieldId" and "buttonScript" go through `mapper`; the item keeps its
    // layout.
    void deserializeEntityFromDictionary(const QVariantMap& entity) override;
    void deserializeEntityFromDictionary(const QVariantMap& entity, QVEntityKeyMapper* mapper);

protected:
    void didInitialize() override;
    void willSave() override;
    // Moves and resizes save the items' numbers over and over.
    bool keepsWrittenBody() const override { return true; }
    QVariant computedValue(const QString& key) const override;
    void propertyWillSignalChange(const QString& key) override;

private:
    const ValueStyle& keptValueStyle() const;
    mutable std::optional<ValueStyle> m_keptValueStyle;
    // Held, not watched: the field items shown for this item read it for every painting.
    mutable std::shared_ptr<QVField> m_keptField;

    // One of the four stored parts of the bounds, in single precision.
    double boundsPart(const QString& key) const;
};

using QVLayoutItemPtr = std::shared_ptr<QVLayoutItem>;

// Changes one side or extent of an item's bounds through `change` (&QRectF::moveLeft, moveTop,
// setWidth or setHeight) and keeps the rest: for any item with bounds() and setBounds(), this
// one's and the previous version's.
template<typename Item>
void changeLayoutItemBounds(Item& item, void (QRectF::*change)(qreal), qreal value)
{
    QRectF rect = item.bounds();
    (rect.*change)(value);
    item.setBounds(rect);
}
