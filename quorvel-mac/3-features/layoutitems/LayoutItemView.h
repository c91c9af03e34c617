#pragma once

#include "base/QVDatabaseDocument.h"
#include "layoutitems/LayoutPaintContext.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QRectF>
#include <QtCore/QVariantMap>
#include <QtGui/QColor>
#include <QtGui/QIcon>
#include <QtGui/QPainterPath>
#include <QtWidgets/QWidget>

#include <memory>
#include <optional>

class QMimeData;
class QPainter;
class QTextDocument;
class QVDatabaseDocument;
class QVError;
class QVField;
class QVFormEntry;
class QVFormLayout;
class QVLayoutItem;
class QWidget;

namespace docstore {
class ModelFactory;
}

// One object on a custom layout: a field of the form or a drawing object. It wraps one stored
// QVLayoutItem and gives it behaviour: geometry, painting, hit testing, handles, resizing, the
// pasteboard and deletion. It is not a widget: the host (canvas, record view, printing) calls
// paint() with its own painter, in page points; the host paints selection handles itself
// (paintHandles). Live widgets exist only in record mode and only while an item has focus
// (newEditingView); they are kept until the host's cleanup.
//
// Split by concern: LayoutItemView.cpp (properties, painting, deletion, Tab keys),
// +Geometry.cpp (hit tests, handles, resizing, group operations), +Handles.cpp (handle
// painting and cursors), +Pasteboard.cpp (copies). Main thread only.
class LayoutItemView : public QObject
{
    Q_OBJECT
public:
    explicit LayoutItemView(std::shared_ptr<QVLayoutItem> layoutItem);
    ~LayoutItemView() override;

    // The class name the factory and the stored `objectType` know this kind by.
    virtual QString className() const { return QStringLiteral("LayoutItemView"); }
    // Field items (a later folder) answer true; Tab moves only between them.
    virtual bool isFieldItem() const { return false; }
    // Whether files dropped on the item in record mode are its to store, as the page draws it
    // (its live view made or not); dropFiles then takes them.
    virtual bool takesDroppedFiles() const { return false; }
    virtual void dropFiles(const QStringList& paths) { (void)paths; }

    // --- Relations ---
    const std::shared_ptr<QVLayoutItem>& layoutItem() const { return m_layoutItem; }
    QVDatabaseDocument* databaseDocument() const { return m_databaseDocument; }
    virtual void setDatabaseDocument(QVDatabaseDocument* document) { m_databaseDocument = document; }
    std::shared_ptr<QVFormLayout> layout() const { return m_layout.lock(); }
    void setLayout(const std::shared_ptr<QVFormLayout>& layout) { m_layout = layout; }
    std::shared_ptr<QVFormEntry> formEntry() const { return m_formEntry; }
    virtual void setFormEntry(const std::shared_ptr<QVFormEntry>& record) { m_formEntry = record; }
    std::shared_ptr<QVField> linkFromField() const { return m_linkFromField; }
    void setLinkFromField(const std::shared_ptr<QVField>& field) { m_linkFromField = field; }
    std::shared_ptr<QVFormEntry> linkFromFormEntry() const { return m_linkFromFormEntry; }
    void setLinkFromFormEntry(const std::shared_ptr<QVFormEntry>& r) { m_linkFromFormEntry = r; }
    QObject* parentViewController() const { return m_parentViewController; }
    void setParentViewController(QObject* controller) { m_parentViewController = controller; }
    // The live control that takes the keyboard (record mode); null when none is made.
    QWidget* primaryControl() const { return m_primaryControl; }
    void setPrimaryControl(QWidget* control) { m_primaryControl = control; }
    // Drops every live widget the item made in its host: an item that leaves the canvas (it
    // may live on in an undo step) or a canvas entering design mode must leave no control that
    // still shows or edits the record. The host makes them again when it needs them.
    void releaseLiveViews()
    {
        discardEditingViews();
        m_primaryControl = nullptr;
    }
    // The document's window, where this item's alerts and panels appear; null without one.
    QWidget* documentWindow() const;

    // --- Sizes and flags ---
    double minimumWidth() const { return m_minimumWidth; }
    double minimumHeight() const { return m_minimumHeight; }
    void setMinimumWidth(double v) { m_minimumWidth = v; }
    void setMinimumHeight(double v) { m_minimumHeight = v; }
    double defaultWidth() const { return m_defaultWidth; }
    double defaultHeight() const { return m_defaultHeight; }
    void setDefaultWidth(double v) { m_defaultWidth = v; }
    void setDefaultHeight(double v) { m_defaultHeight = v; }
    bool horizontalResizeOnly() const { return m_horizontalResizeOnly; }
    void setHorizontalResizeOnly(bool on) { m_horizontalResizeOnly = on; }
    bool isEditable() const { return m_isEditable; }
    virtual void setIsEditable(bool editable) { m_isEditable = editable; }
    bool isPrinting() const { return m_isPrinting; }
    // Set before the first paint: printing makes fresh items for that reason.
    virtual void setIsPrinting(bool printing) { m_isPrinting = printing; }
    bool isShowingTabOrders() const { return m_isShowingTabOrders; }
    void setIsShowingTabOrders(bool on) { m_isShowingTabOrders = on; }
    bool isDrawingBaseline() const { return m_isDrawingBaseline; }
    virtual void setIsDrawingBaseline(bool on) { m_isDrawingBaseline = on; }
    QRectF labelBounds() const { return m_labelBounds; }
    void setLabelBounds(const QRectF& r) { m_labelBounds = r; }
    // A number a host gives the item to find it again (printing numbers note items by their
    // position on the layout); -1 when none was given.
    int viewTag() const { return m_viewTag; }
    void setViewTag(int tag) { m_viewTag = tag; }
    QPointF oldMousePoint() const { return m_oldMousePoint; }
    void setOldMousePoint(const QPointF& p) { m_oldMousePoint = p; }
    // From the item's top to its text baseline; 0 means not measured.
    virtual double baseline() { return m_baseline; }
    virtual void setBaseline(double baseline) { m_baseline = baseline; }
    // The stored properties kept when the item is deleted, so undo can bring the document back.
    QVariantMap propertiesfromLayoutItem() const { return m_propertiesFromLayoutItem; }
    void setPropertiesfromLayoutItem(const QVariantMap& p) { m_propertiesFromLayoutItem = p; }

    // --- Forwarded to the stored item ---
    virtual QRectF bounds() const;
    virtual void setBounds(const QRectF& bounds);
    // The rectangle this kind keeps when asked for `bounds` (whole points for fields, a least
    // size for pictures); setBounds stores it.
    virtual QRectF constrainedBounds(const QRectF& bounds) const { return bounds; }
    // What bounds() answers after setBounds(bounds), worked out without writing anything: a
    // drag carries its items by it and stores the result once, on release.
    QRectF boundsAfterSetting(const QRectF& bounds) const;
    double originX() const { return bounds().x(); }
    double originY() const { return bounds().y(); }
    double sizeWidth() const { return bounds().width(); }
    double sizeHeight() const { return bounds().height(); }
    void setOriginX(double x);
    void setOriginY(double y);
    void setSizeWidth(double w);
    void setSizeHeight(double h);
    double strokeWidth() const;
    void setStrokeWidth(double width);
    QString strokeColour() const;
    void setStrokeColour(const QString& colour);
    QString fillColour() const;
    void setFillColour(const QString& colour);
    double cornerRadius() const;
    void setCornerRadius(double radius);
    bool isPositionLocked() const;
    void setIsPositionLocked(bool locked);
    void setDrawingFill(bool fill);
    void setDrawingStroke(bool stroke);
    virtual bool canSetDrawingFill() const { return true; }
    virtual bool canSetDrawingStroke() const { return true; }
    // Sets each stored key to its value ("bounds" as a rectangle goes through setBounds), as
    // undo hands them back.
    void setValuesForKeysWithDictionary(const QVariantMap& values);

    // The rectangle this item may paint into; hosts repaint it when the item changes.
    virtual QRectF drawingBounds() const;
    // Where the item's own drawing covers what lies behind it in record mode, in page points:
    // a live control behind it gives way there and nowhere else. The base: its bounds and the
    // part of a wide stroke outside them (a thin stroke's outer half only tints the pixel row
    // it shares with a flush neighbour, whose control covers it anyway).
    virtual QList<QRectF> paintedParts();
    // Icon of the layers list; none for the base.
    virtual QIcon icon() const { return {}; }
    // The text the item shows. The base holds its field's name.
    virtual QTextDocument* contents();

    // --- Painting ---
    // Paints the item in page points. The base fills and strokes bezierPathForDrawing().
    virtual void paint(QPainter& painter, const LayoutPaintContext& context);
    virtual QPainterPath bezierPathForDrawing() const { return {}; }
    // Brings live controls up to date after a record, value, model or mode change; never
    // called while painting.
    virtual void refresh() {}

    // --- Editing (record mode and the designer's in-place editors) ---
    // A widget for typing into the item, parented to `host`, placed by the item over its
    // bounds in `host` coordinates through `pageToHost`; null when the kind has none.
    virtual QWidget* newEditingView(QWidget* host, const QTransform& pageToHost);
    virtual void finalizeEditingView(QWidget* editor) { (void)editor; }

    // --- Geometry (+Geometry.cpp) ---
    // Left and top edges inside, right and bottom edges outside.
    virtual bool isContentsUnderPoint(const QPointF& point) const;
    // The first handle (1..8) whose square holds the point, lower numbers first; 0 for none.
    // A horizontal-only item has only handles 4 and 5.
    virtual int handleUnderPoint(const QPointF& point) const;
    static bool isHandleAtPoint(const QPointF& handleCentre, const QPointF& point);
    static QPointF handleCentre(const QRectF& bounds, int handle);
    // The handles this item shows, in number order.
    virtual QList<int> handles() const;
    // Resizes by dragging `handle` to `point`; Shift keeps a corner drag proportional. Returns
    // the handle in effect.
    virtual int resizeByMovingHandle(int handle, Qt::KeyboardModifiers modifiers,
                                     const QPointF& point);
    // The handle dragged while the user draws a new item: bottom right.
    virtual int creationSizingHandle() const { return 8; }

    static QRectF boundsOfItems(const QList<LayoutItemView*>& items);
    static QRectF drawingBoundsOfItems(const QList<LayoutItemView*>& items);
    // Moves every unlocked item.
    static void translateItems(const QList<LayoutItemView*>& items, double dx, double dy);

    // --- Handles (+Handles.cpp) ---
    // The outline and handles of a selected item, in page points (handles are 8 points wide
    // and grow with the zoom, as the hit tests do); the outline is one device pixel.
    virtual void paintHandles(QPainter& painter) const;
    static void paintHandle(QPainter& painter, const QPointF& centre);
    static Qt::CursorShape cursorForHandle(int handle);

    // --- Pasteboard (+Pasteboard.cpp) ---
    // The items' stored items as a list of QVLayoutItem archives under
    // QVLayoutDisplayViewPasteboardType; false (nothing written) when one cannot be archived.
    static bool writeItemsToMimeData(const QList<LayoutItemView*>& items, QMimeData& mimeData,
                                     QVError* error = nullptr);
    // New, unsaved stored items of `factory`'s database from such data, each read through
    // QVLayoutItem::fromArchivedData; none (with the error) when the data is absent, damaged
    // or holds anything else.
    static std::optional<QList<std::shared_ptr<QVLayoutItem>>>
    itemsFromMimeData(const QMimeData& mimeData, docstore::ModelFactory& factory,
                      QVError* error = nullptr);
    // The item archives of such data, unread; none (with the error) when the data is absent,
    // damaged or holds anything else.
    static std::optional<QList<QByteArray>> archivesFromMimeData(const QMimeData& mimeData,
                                                                 QVError* error = nullptr);
    // The values the item archives of such data were made from, when a copy of this process
    // wrote it into a QVPasteboardMimeData and the items' bytes are unchanged since: what
    // reading each archive back gives, without reading it. None for any other data.
    static std::optional<QVariantList> keptArchivesFromMimeData(const QMimeData& mimeData);

    // --- Deletion and keys ---
    // Deletes the stored item; only when that worked are the live widgets dropped. The caller
    // removes the item from its list only on success.
    bool deleteFromDatabase(QVError* error = nullptr);
    // Tab and back-Tab commands of a field item's text control post the field Tab
    // notifications and count as handled; any other command is the control's.
    bool doCommandBySelector(const QString& command);

signals:
    // A change only the item knows of (a text edit, a new picture): hosts repaint it.
    void needsDisplay(LayoutItemView* item);

protected:
    // Every changed key of the stored item comes here, on the item's grouped change notice and
    // before other observers of that notice read anything painted again: kinds that keep what
    // they paint from drop it. The base drops its bounds and shape style.
    virtual void layoutItemChanged(const QString& key);
    // Reports a failed save of this item on the document's window.
    void reportSaveFailure(const QString& what, const QVError& error) const;
    // Tells the user, one alert at a time, that `typed` was not read as a value of the field
    // named `fieldName`, which keeps its value.
    void reportUnreadableEntry(const QString& typed, const QString& fieldName) const;
    // Drops live widgets; the base has none.
    virtual void discardEditingViews() {}

private:
    // What paint() of a plain shape reads from the stored item, kept until the item changes:
    // a canvas repaints the same items many times (a drag repaints them at every step).
    struct ShapeStyle
    {
        bool fill = false;
        bool stroke = false;
        QColor fillColour;
        QColor strokeColour;
        double strokeWidth = 0;
    };

    std::shared_ptr<QVLayoutItem> m_layoutItem;
    mutable std::optional<QRectF> m_cachedBounds;
    mutable std::optional<bool> m_cachedLock;
    std::optional<ShapeStyle> m_shapeStyle;
    QPointer<QVDatabaseDocument> m_databaseDocument;
    std::weak_ptr<QVFormLayout> m_layout;
    std::shared_ptr<QVFormEntry> m_formEntry;
    std::shared_ptr<QVField> m_linkFromField;
    std::shared_ptr<QVFormEntry> m_linkFromFormEntry;
    QPointer<QObject> m_parentViewController;
    QPointer<QWidget> m_primaryControl;
    std::unique_ptr<QTextDocument> m_fieldNameContents;
    QVariantMap m_propertiesFromLayoutItem;
    QRectF m_labelBounds;
    QPointF m_oldMousePoint;
    double m_minimumWidth = 50;
    double m_minimumHeight = 10;
    double m_defaultWidth = 150;
    double m_defaultHeight = 28;
    double m_baseline = 0;
    int m_viewTag = -1;
    bool m_horizontalResizeOnly = false;
    bool m_isEditable = false;
    bool m_isPrinting = false;
    bool m_isShowingTabOrders = false;
    bool m_isDrawingBaseline = false;
};

using LayoutItemViewPtr = std::shared_ptr<LayoutItemView>;
