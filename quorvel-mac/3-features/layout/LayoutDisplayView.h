#pragma once

#include "base/QVResponder.h"
#include "layout/CanvasTransform.h"
#include "layout/LayoutGesture.h"
#include "layout/LayoutUndoRecorder.h"
#include "foundation/Scheduler.h"
#include "layoutitems/LayoutItemFactory.h"
#include "layoutitems/LayoutItemView.h"
#include "model/QVLayoutItem.h"
#include "widgets/QVBaseView.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QVariantMap>
#include <QtGui/QImage>
#include <QtGui/QRegion>
#include <QtGui/QTransform>

#include <memory>
#include <optional>

class LayoutItemViewList;
class LayoutRuler;
class LayoutUndoRecorder;
class QItemSelection;
class QMimeData;
class QVLayoutItem;
class QItemSelectionModel;
class QUndoStack;
class QVDatabaseDocument;
class QVFormEntry;
class QVFormLayout;
class QVSelection;

// The canvas of a custom layout: the page at a zoom, on which the layout's items are painted,
// selected and edited. It paints every item through the items' one paint() in page points,
// so the same painting serves the screen at any zoom, a grab() and a printer (paintLayout).
// Repaints cover only what changed: an item's old and new drawing bounds, the items whose
// selection changed.
//
// Its items are one LayoutItemViewList (front-most first) and its selection one
// QItemSelectionModel over it, shared with the layers list and inspectors. Property changes
// of the items are recorded for undo on the window's undo stack (LayoutUndoRecorder).
//
// Split by concern: LayoutDisplayView.cpp (set-up, subscriptions, item observation,
// commands, mouse), +Paint.cpp, +Selection.cpp, +Undo.cpp, +Tab.cpp. Main thread only.
class LayoutDisplayView : public QVBaseView, public QVResponder
{
    Q_OBJECT
public:
    explicit LayoutDisplayView(QWidget* parent = nullptr);
    ~LayoutDisplayView() override;

    // --- Set-up (the document first, then the layout) ---
    QVDatabaseDocument* databaseDocument() const { return m_document; }
    void setDatabaseDocument(QVDatabaseDocument* document) { m_document = document; }
    std::shared_ptr<QVFormLayout> theLayout() const { return m_layout; }
    // Stores the layout and subscribes afresh to the notifications of this document's window.
    void setTheLayout(const std::shared_ptr<QVFormLayout>& layout);
    // The item views of the layout, in its order; observed for repaints and undo. Field items
    // stored without their form are repaired here, once.
    void setLayoutItemViews(QList<LayoutItemViewPtr> items);
    LayoutItemViewList* layoutItemViews() const { return m_items; }
    QItemSelectionModel* selectionModel() const { return m_selectionModel; }
    std::shared_ptr<QVSelection> selection() const { return m_selection; }
    void setSelection(const std::shared_ptr<QVSelection>& selection) { m_selection = selection; }
    // The record painted (record mode and print); null in an empty designer.
    std::shared_ptr<QVFormEntry> record() const { return m_record; }
    void setRecord(const std::shared_ptr<QVFormEntry>& record);
    // The object of this window's notifications: the document's main window controller.
    QObject* mainWindowController() const;

    bool isDesignMode() const { return m_designMode; }
    void setDesignMode(bool designing);
    bool isShowingTabOrders() const { return m_showTabOrders; }
    void setIsShowingTabOrders(bool showing);
    void updateLayoutItemsEditState(bool editable);

    // Off when a paper view lies under the canvas and gives the page its fill. While the
    // canvas paints the paper it covers every pixel itself, so Qt fills no background first.
    void setPaintsPaper(bool paints)
    {
        m_paintsPaper = paints;
        setAttribute(Qt::WA_OpaquePaintEvent, paints);
        update();
    }
    // Record mode: makes the field item's live control when it has none and gives it the
    // keyboard; false when the item takes no typing now (read-only, or not a field).
    bool focusFieldItem(LayoutItemView* item, Qt::FocusReason reason = Qt::MouseFocusReason);
    // The item whose live widgets hold `widget`, or null.
    LayoutItemView* itemOwningWidget(const QWidget* widget) const;

    double zoom() const { return m_transform.zoom(); }
    void setZoom(double zoom);
    QSizeF pageSize() const { return m_transform.pageSize(); }
    void setPageSize(QSizeF size);
    const CanvasTransform& canvasTransform() const { return m_transform; }

    // --- Undo (+Undo.cpp) ---
    // The window's stack when set, else one of the canvas's own.
    QUndoStack* undoStack() const;
    void setUndoStack(QUndoStack* stack);
    LayoutUndoRecorder* undoRecorder() const { return m_undo; }
    // Saves every item in one transaction of the layout's database.
    bool saveAllItems(QVError* error = nullptr);
    // Saves `items` in one transaction, all or none; the error is the failing save's.
    bool saveItems(const QList<LayoutItemView*>& items, QVError* error = nullptr);

    // --- Selection (+Selection.cpp) ---
    QList<int> selectionIndexes() const;
    void changeSelectionIndexes(const QList<int>& indexes);
    // The selected item views, front-most first; empty when the selection points past the list.
    QList<LayoutItemView*> selectedItems() const;
    // Only while designing.
    void selectAll();
    void deselectAll();

    // --- Painting (+Paint.cpp) ---
    using SnapGuides = LayoutSnapGuides;
    const SnapGuides& snapGuides() const { return m_guides; }
    void setSnapGuides(const SnapGuides& guides);
    QRectF marqueeSelectionBounds() const { return m_marquee; }
    void setMarqueeSelectionBounds(const QRectF& bounds);
    // The item being typed into, drawn as a frame.
    LayoutItemView* editingItem() const { return m_editingItem; }
    void setEditingItem(LayoutItemView* item);

    // --- Pointer and keys (+Mouse.cpp, +Keys.cpp) ---
    // The item under a page point: handles of selected items first (LayoutGesture).
    LayoutGesture::Hit itemUnderPoint(const QPointF& page, bool wantHandle = true) const;
    QList<int> indexesOfGraphicsIntersectingRect(const QRectF& rect) const;
    // Moves the selection by (dx, dy) points, ×10 while Shift is held; named "Nudge". Saved
    // when the key is released.
    void moveSelectedGraphicsBy(double dx, double dy);
    bool isShiftKeyDown() const { return m_shiftKeyDown; }
    // Whether a press, drag or release gesture is under way.
    bool isTracking() const { return m_gesture != GestureKind::None; }
    // Where the item is shown: while a drag carries it, where the pointer has taken it (its
    // model keeps the old bounds until the release); otherwise its bounds.
    QRectF displayedBounds(const LayoutItemView* item) const;
    bool isCarryingItems() const { return !m_carried.isEmpty(); }

    // --- In-place editing (+Editing.cpp) ---
    // Opens the item's editor over it (a picture opens its chooser instead); false when the
    // item makes none.
    bool startEditingItem(LayoutItemView* item);
    // Closes the open editor, handing its text back to the item; nothing when none is open.
    void stopEditing();
    QWidget* editingView() const { return m_editingView; }

    // Paints the layout's part inside `dirty` (page points) on `painter`, whose transform maps
    // page points to its device: background, items back to front, then, unless printing, the
    // rubber band, the guides, the handles and tab-order badges.
    void paintLayout(QPainter& painter, const QRectF& dirty, bool printing);
    // The whole page for paper: what the screen shows without selection, guides or handles.
    void paintForPrinting(QPainter& painter);
    // The page at `zoom` as a picture (white paper under it), for a look or a comparison.
    QImage renderPage(double zoom, bool printing);
    static void paintTabOrderBadge(QPainter& painter, const LayoutItemView& item);
    // Where an item's tab-order badge is, in page points.
    static QRectF tabOrderBadgeRect(const LayoutItemView& item);

    // --- Rulers ---
    void setRulers(LayoutRuler* horizontal, LayoutRuler* vertical);
    void beginEchoingMoveToRulers(const QRectF& rect);
    void continueEchoingMoveToRulers(const QRectF& rect);
    void stopEchoingMoveToRulers();
    QRectF rulerEchoedBounds() const { return m_rulerEchoedBounds; }

    // --- Tab navigation (+Tab.cpp) ---
    // The indexes of `bounds` as the page reads: rows from top to bottom, each from left to
    // right; an item whose top lies above the middle of a row's highest item is in that row.
    static QList<int> readingOrder(const QList<QRectF>& bounds);
    // The indexes of `items` in tab order: the items given a tab order by it (equal ones as the
    // page reads), then those without one (a dropped item's is 0) as the page reads.
    static QList<int> tabChain(const QList<LayoutItemView*>& items);
    // The index the focus moves to from `from` (an index of `items`), or -1: forward keeps
    // the items with a field in tab order and takes the next candidate, wrapping to the first;
    // back takes the previous candidate, wrapping to the last. A candidate is a field item
    // whose control takes the keyboard. Nothing happens from an item outside the list.
    static int tabTarget(const QList<LayoutItemView*>& items, int from, bool forward);
    static bool isTabCandidate(const LayoutItemView* item);
    void handleForwardTab(LayoutItemView* from);
    void handleBackTab(LayoutItemView* from);
    // Record mode: the focus to the next (or previous) stop after `from` that takes it; false
    // when there is none.
    bool moveFocusByTab(LayoutItemView* from, bool forward);
    // The widget of a live control that takes the keyboard when the item is focused.
    static QWidget* keyTaker(QWidget* control);

    // --- Commands ---
    bool validateCommand(const QString& id, CommandState& state) override;
    bool performCommand(const QString& id) override;

    // --- Creating items (+Creation.cpp) ---
    // The class the create tool draws (empty: the selection tool). A press on the page while
    // designing makes an item of it at the press and lets the drag size it.
    QString selectedGraphicClass() const { return m_selectedGraphicClass; }
    void setSelectedGraphicClass(const QString& className);
    void setToolCursor(Qt::CursorShape shape) { m_toolCursor = shape; setCursor(shape); }
    Qt::CursorShape toolCursor() const { return m_toolCursor; }
    // The item being drawn by the create tool; null otherwise.
    LayoutItemView* creatingItemView() const { return m_creatingItem.get(); }
    // Starts drawing a new item of `className` at the page point (the press). The new item is
    // front-most, the numbering of every item is saved with it in one transaction; false, with
    // nothing left, when it cannot be made or saved.
    bool beginCreatingItem(const QString& className, const QPointF& page);
    // Ends the drawing: an item of some width or height stays, selected, as one undo step
    // "Create <name>"; a zero-size one goes, leaving no undo step.
    void finishCreatingItem();

    // New, unsaved stored item of this canvas's layout; null without a document.
    std::shared_ptr<QVLayoutItem> newLayoutItemModel(const QString& objectType, QVError* error = nullptr);
    // Puts new item views (already placed and named) at `indexes` and saves them in one
    // transaction, renumbering every item when `renumber`; on failure the store is rolled back,
    // the items leave the lists again and the failure is reported. Registers no undo.
    bool insertNewItems(const QList<LayoutItemViewPtr>& items, const QList<int>& indexes, bool renumber,
                        const QString& failureMessage);
    // A new item put together without a model: its stored properties (as QVNewLayoutItems
    // makes them) and the picture it starts with, if any.
    struct NewItemDocument
    {
        QVariantMap properties;
        QString pictureName;
        QString pictureType;
        QByteArray pictureData;
        // The view class chosen for it while it was put together, when known; else it is
        // chosen again from the model once written.
        std::optional<LayoutItemFactory::Choice> viewClass;
        // Its look and the values its undo starts from, when worked out with the body (items
        // made from one template share them but for their bounds); else read from the body.
        std::optional<QVLayoutItem::ValueStyle> valueStyle;
        std::optional<LayoutUndoRecorder::UndoValues> undoValues;
    };
    // Writes new items in one transaction, renumbering every item when `renumber` (each new
    // one then takes its position as sortOrder), then makes their models from what was written
    // and their views, and puts them at `indexes` (those of the items made go to
    // `insertedIndexes`). Each document's properties must already hold what its view's
    // constructor sets, so nothing is left to save. Empty, with the store as it was and the
    // failure reported, when the write failed. Registers no undo.
    QList<LayoutItemViewPtr> insertNewItemDocuments(QList<NewItemDocument> documents, const QList<int>& indexes,
                                                    bool renumber, const QString& failureMessage,
                                                    QList<int>* insertedIndexes = nullptr);
    // Gives every item its position as sortOrder (front-most 0).
    void renumberItems();
    // New and put-back items are read-only in record mode until the pane decides again; one
    // deferred call covers them all.
    static void markNotEditableLater(const QList<LayoutItemViewPtr>& items);

    // --- Deleting and putting back (+Creation.cpp) ---
    // Deletes the items at `indexes` in one transaction, keeping their stored properties so an
    // undo can bring the same documents back. False (the items stay, the store as it was, the
    // failure reported) when a deletion fails. Registers no undo.
    bool removeItemsFromLayoutAtIndexes(const QList<int>& indexes);
    // Brings deleted items back at `indexes` in one transaction, as the same documents.
    bool insertLayoutItems(const QList<LayoutItemViewPtr>& items, const QList<int>& indexes);
    // Pushes the undo step of items just put in (`inserted`) or just taken out.
    void registerItemsStep(const QString& actionName, const QList<LayoutItemViewPtr>& items,
                           const QList<int>& indexes, bool inserted);
    // Deletes the selection as one undo step named `actionName` ("Delete" or "Cut") and tells
    // the pane the items moved.
    bool deleteSelection(const QString& actionName);

    // --- The clipboard (+Clipboard.cpp) ---
    bool copySelection();
    bool cutSelection();
    // Pastes layout items (front-most, offset further by each paste of this canvas's own
    // copy), a picture file or picture data (centred on (50, 50)), as one step "Paste".
    bool paste();
    bool pasteFromMimeData(const QMimeData& data);
    qint64 pasteCascadeNumber() const { return m_pasteCascadeNumber; }
    // Picture objects, put behind every other item and selected: from a file (150 x 150) or
    // from picture data (150 x 150), centred on `page`. Saved with their picture; null when
    // the file is no readable picture or the save fails (reported).
    LayoutItemView* makeNewImageFromContentsOfFile(const QString& path, const QPointF& page);
    LayoutItemView* makeNewImageFromImage(const QImage& image, const QPointF& page);
    // Pushes the undo step of a picture object just made (false when `item` is null, so a
    // failed picture registers nothing).
    bool registerPictureStep(LayoutItemView* item, const QString& actionName);

    // --- Fields dragged onto the page (+Drops.cpp) ---
    // The type of a drag of fields: an archive of the fields' identifiers and the hot spot.
    static QString fieldsMimeType();
    static QByteArray fieldsDragData(const QStringList& fieldIDs, const QPoint& hotSpot);
    static bool readFieldsDragData(const QByteArray& data, QStringList* fieldIDs, QPoint* hotSpot);
    // Makes a field item, and a label unless the document's "layout_item_create_label" is
    // off, for each field of this layout's form among `fieldIDs` (others are skipped), from
    // `start` down, front-most in the order given; one transaction and one undo step. Returns
    // the new positions (empty when nothing was made).
    QList<int> createFieldItems(const QStringList& fieldIDs, const QPointF& start);

signals:
    void designModeChanged(bool designing);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // The item taking files dropped at `widgetPoint`, in record mode; none otherwise.
    LayoutItemView* fileDropTargetAt(const QPointF& widgetPoint, const QMimeData* data, const QObject* source) const;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // Tab or Shift+Tab pressed in a widget of a field item: moves the focus; true when taken.
    bool tabKeyFromItem(QObject* receiver, QEvent* event);
    // The keyboard went to `now`: the ring moves to its item.
    void focusChangedTo(QWidget* now);

    enum class GestureKind
    {
        None,
        Marquee,
        Move,
        Resize,
        Consume // a shift-press that deselected: the drag does nothing
    };
    void selectAndTrackMouse(QMouseEvent* event);
    void trackTo(const QPointF& widgetPoint, Qt::KeyboardModifiers modifiers);
    void finishGesture();
    void finishMove();
    // Escape during a drag: the items go back where they were, nothing is stored or named.
    void cancelMove();
    void beginCarrying(const QList<LayoutItemView*>& items);
    void carryBy(const QPointF& delta);
    // The carried items' new bounds written to their models; none left carried.
    void putDownCarried();
    void dropCarried();
    void finishResize();
    void autoscrollTo(const QPointF& widgetPoint);
    void scheduleAutoscroll();
    void postItemsMovedIfScreenLayout();
    bool readSnapSetting(const QString& key, bool fallback) const;
    void editingViewFrameChanged();
    void subscribe();
    void observeItem(LayoutItemView* item);
    // The picture object of both makeNewImage… operations: `image` shown, `bytes` of `type`
    // stored under `name`.
    LayoutItemView* makeNewImageItem(const QImage& image, const QString& name, const QString& type,
                                     const QByteArray& bytes, const QPointF& page);
    // The cached drawing bounds of an item, where a drag shows it.
    QRectF shownDrawingBounds(const LayoutItemView* item) const;
    void forgetItem(LayoutItemView* item);
    void itemPropertiesChanged(LayoutItemView* item, const QStringList& keys);
    // Asks for a repaint of what changed; the drag's layers no longer show it (+Paint.cpp).
    void invalidatePageRect(const QRectF& rect);
    // A repaint that changes nothing on the page but where the carried items are.
    void updatePageRect(const QRectF& rect);
    void refreshDisplay();
    void selectionDidChange(const QItemSelection& selected, const QItemSelection& deselected);
    void repairFieldOfItem(LayoutItemView* item);
    void placeLiveControls();
    // Field kinds with views that stay up in record mode show them, and hide them in design mode.
    void updateResidentViews();
    // The canvas's child widgets now, to tell which ones an item's call made.
    QList<QWidget*> childWidgets() const;
    // The child widgets made since `before` belong to `item`'s live controls.
    void claimLiveWidgets(LayoutItemView* item, const QList<QWidget*>& before);
    // Live controls stack as their items do in the layers list, and an item's control gives way
    // (is masked, for drawing and for clicks) where an item in front of it lies, drawn or live.
    void restackLiveControls();
    void reportFailure(const QString& message, const QVError& error);
    void setupUndo();
    void echoToRulers(const QRectF& rect, bool remove);
    LayoutPaintContext paintContext(bool printing) const;
    // Paints item `row` as paintLayout does, clipped to `area`: where a drag shows it when
    // `whereCarried`, else where its model has it. True when it was painted selected.
    bool paintItemRow(QPainter& painter, int row, const QRectF& area, const LayoutPaintContext& base,
                      const QList<int>& selected, bool whereCarried);
    // The cached drawing bounds of an item, where its model has it.
    QRectF storedDrawingBounds(const LayoutItemView* item) const;
    // Paints the items inside `dirty` from the drag's layers, drawing them first when needed;
    // false, with nothing painted, where the layers cannot give what painting the items would
    // (a rotated or unevenly scaled painter, a page off the pixel grid, a carried item resized
    // or held back at an edge, other items between the carried ones). A translucent pixel
    // composed from a layer may round one step of a channel away from painting it directly.
    bool paintItemsFromDragLayers(QPainter& painter, const QRectF& dirty, QList<LayoutItemView*>* handled);
    struct DragLayer;
    // After paintItemsFromDragLayers, the carried items' handles from their layer.
    void paintCarriedHandlesFromDragLayers(QPainter& painter);
    // Draws what `layer` lacks of `wanted` (pixels of its image); false when the layers were
    // dropped meanwhile.
    bool drawDragLayer(DragLayer& layer, const QRect& wanted);
    // Drops the drag's layers: the page changed in a way they do not show.
    void forgetDragLayers();

    QPointer<QVDatabaseDocument> m_document;
    std::shared_ptr<QVFormLayout> m_layout;
    std::shared_ptr<QVSelection> m_selection;
    std::shared_ptr<QVFormEntry> m_record;
    LayoutItemViewList* m_items = nullptr;
    QItemSelectionModel* m_selectionModel = nullptr;
    // The selected rows, sorted, kept between selection and list changes: a drag asks for
    // them at every pointer step and paint, and the selection model answers by building
    // persistent indexes for every row.
    mutable QList<int> m_selectedRowsCache;
    mutable bool m_selectedRowsCurrent = false;
    LayoutUndoRecorder* m_undo = nullptr;
    QPointer<QUndoStack> m_windowUndoStack;
    QUndoStack* m_ownUndoStack = nullptr;
    QHash<const LayoutItemView*, QRectF> m_lastDrawingBounds;
    CanvasTransform m_transform;
    SnapGuides m_guides;
    QRectF m_marquee;
    QRectF m_rulerEchoedBounds;
    QPointer<LayoutRuler> m_horizontalRuler;
    QPointer<LayoutRuler> m_verticalRuler;
    QPointer<LayoutItemView> m_editingItem;
    // Which item made each live widget on the canvas (record mode).
    QList<std::pair<QPointer<QWidget>, QPointer<LayoutItemView>>> m_liveWidgetOwners;
    // The item whose widget without a caret holds the keyboard, ringed in record mode.
    QPointer<LayoutItemView> m_focusRingItem;
    bool m_designMode = false;
    bool m_showTabOrders = false;
    bool m_failureReportedThisTurn = false;
    bool m_paintsPaper = true;

    // The gesture under way: what the press started, its point and its geometry.
    GestureKind m_gesture = GestureKind::None;
    QPointF m_pressPage;
    QPointF m_lastWidgetPoint;
    Qt::KeyboardModifiers m_lastModifiers;
    QList<int> m_marqueeBase;
    std::unique_ptr<LayoutGesture::Move> m_move;
    // What a move carries: only these views move while the pointer does (the models and the
    // undo recorder hear of it once, on release). `now` follows the rules setBounds would
    // apply at every step, so the release stores what step-by-step writes would have.
    struct CarriedItem
    {
        QPointer<LayoutItemView> item;
        QRectF start;
        QRectF now;
        // Maps the item's stored geometry onto where it is shown.
        QTransform shownFromStored() const;
    };
    QList<CarriedItem> m_carried;
    QHash<const LayoutItemView*, qsizetype> m_carriedRows;
    // What a drag repaints from: the items behind and in front of the carried ones without
    // them, and the carried ones alone where they started with their handles apart (once for
    // each fraction of a device pixel their offset shows). Each layer is drawn where a repaint
    // first needs it, so a pointer step blits instead of painting every item; any other change
    // of the page drops them.
    struct DragLayer
    {
        QImage image;          // meaningful only inside `drawn`
        QRegion drawn;         // the pixels of `image` drawn so far (cleared first)
        QPoint at;             // the device pixel of the image's origin, before any carrying
        QPointF fraction;      // of a device pixel, in [0, 1): the carried layers' shift
        int backRow = -1;      // rows drawn, back to front
        int frontRow = 0;
        bool handles = false;  // the rows' handles rather than the rows
    };
    struct DragLayers
    {
        double scale = 0;      // device pixels per page point
        bool usable = true;    // false: this drag paints its items one by one
        int frontRow = 0;      // the carried rows are frontRow..backRow, with no other between
        int backRow = 0;
        QRect carriedPixels;   // device pixels the carried items may touch where they started
        QRect handlePixels;    // and their handles
        DragLayer behind;
        DragLayer inFront;     // null image when no item is in front of the carried ones
        QList<DragLayer> carried;
        QList<DragLayer> carriedHandles;
        QList<int> handledRows; // selected rows not carried, front-most first
        // Set by the paint under way for its handles.
        QPoint origin;
        QPoint whole;
        QPointF fraction;
        QRect wanted;
        bool painting = false;
    };
    // Shared so that a layer being drawn outlives a drop asked for by an item it paints.
    std::shared_ptr<DragLayers> m_dragLayers;
    quint64 m_dragLayersGeneration = 0;
    // Pictures of layers dropped, kept for the next drag's layers of the same size: a fresh
    // page-sized picture costs its first touches of memory at the first step of every drag.
    // Only what a layer has drawn since it took one is ever read from it.
    QList<QImage> m_spareLayerImages;
    QImage takeLayerImage(const QSize& size);
    std::unique_ptr<LayoutGesture::Resize> m_resize;
    QPointer<LayoutItemView> m_resizeItem;
    int m_resizeHandle = 0;
    qv::ScheduledTask m_autoscroll;
    bool m_shiftKeyDown = false;
    bool m_nudged = false;

    // Creating, and the paste cascade of this canvas's own copies.
    QString m_selectedGraphicClass;
    Qt::CursorShape m_toolCursor = Qt::ArrowCursor;
    LayoutItemViewPtr m_creatingItem;
    qint64 m_pasteCascadeNumber = 0;
    QByteArray m_copiedData;

    // The in-place editor and where it last stood (widget coordinates).
    QPointer<QWidget> m_editingView;
    QRect m_editingViewFrame;
};
