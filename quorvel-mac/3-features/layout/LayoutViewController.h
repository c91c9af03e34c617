#pragma once

#include "base/WorkspacePanes.h"
#include "recordeditor/RecordEditCommonViewController.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>

#include "layout/LayoutPage.h"

#include "foundation/NotificationCenter.h"

class LayoutDisplayView;
class LayoutRuler;
class QVBorderView;
class QScrollArea;
class QVSelection;
class LayoutItemView;
class TextInspectorViewController;

// The record pane while a layout tab is chosen: the canvas on its paper view (QVBorderView) in a
// scroll area with rulers, sized page x zoom. The page comes from LayoutPage: a screen layout's
// fits its items or the pane, a printed one is its paper, a label its label. It makes the
// layout's items through the factory once, shows each selected record through them (item
// views are kept from record to record), and switches between record and design mode with
// the document's "layout-inspector-visible". Registered with WorkspacePanes at launch.
// Its base keeps the edit state (isEditing: always on with "show-edit-button" off).
//
// Split by concern: LayoutViewController.cpp (making and loading), +Records.cpp (layouts,
// records and the edit rule), +DesignMode.cpp (designer, rulers, tab orders), +Page.cpp (the
// page, the paper view and the zoom).
class LayoutViewController : public RecordEditCommonViewController, public WorkspaceLayoutPane
{
    Q_OBJECT
public:
    explicit LayoutViewController(const WorkspacePaneContext& context);
    ~LayoutViewController() override;

    static void registerPane();

    QWidget* paneView() override;
    QWidget* layoutDisplayView() override;
    LayoutDisplayView* canvas() const { return m_canvas; }

    void setTheLayout(const std::shared_ptr<QVFormLayout>& layout) override;
    void setSelection(const std::shared_ptr<QVSelection>& selection) override;
    void recordSelected(const std::shared_ptr<QVSelection>& selection) override;
    void setIsEditing(bool editing) override;
    QVBorderView* borderView() const { return m_borderView; }
    LayoutRuler* horizontalRuler() const { return m_horizontalRuler; }
    LayoutRuler* verticalRuler() const { return m_verticalRuler; }
    QScrollArea* scrollArea() const { return m_scrollArea; }
    LayoutPage& page() { return m_page; }
    // Sizes the page again: a screen layout from its items and the pane, any other from its
    // paper.
    void adjustLayoutAreaForItems();
    void stopEditing() override;
    void updateLayoutItemsEditState(bool editable) override;
    void cleanupLayoutItems() override;
    void setMagnification(double factor) override;
    void toggleRulers() override;
    void toggleTabOrders() override;
    // The alignment and same-size commands go to the text inspector, while designing with
    // two or more items selected.
    void performItemCommand(const QString& action) override;
    bool canPerformItemCommand(const QString& action) const override;
    TextInspectorViewController* textInspector() const { return m_textInspector; }

    // --- Editing a record through the layout (+Editing.cpp) ---
    // Edit/Save: starts editing, or checks the required fields and saves all changes.
    void saveEditRecord();
    // Leaves editing and gives the record back the values it had when editing began, stored.
    void cancelEditRecord();
    // A record was added from the list: editing as the Edit button asks, first field focused
    // when `userInfo` says "selectFirstField".
    void recordAdded(const QVariantMap& userInfo);
    // The keyboard goes to the first field item that takes typing: by tab order, the items
    // given none after the others, in the order they are drawn.
    void selectFirstField();
    void focusFirstField();
    // A control of a layout item took the keyboard: its item is scrolled into sight.
    void handleTextFieldFocus(const qv::Notification& notification);
    // The focus came to `now`: the item it belongs to is scrolled into sight.
    void focusMovedTo(QWidget* now);
    // Scrolls `rect` of `view` (all of it when null) into sight in the scroll area.
    void scrollIntoView(QWidget* view, QRect rect = QRect());
    // Recomputes the record's calculation and script fields and saves them.
    void refreshCalculations();
    QPushButton* recalculateButton() const { return m_recalculateButton; }
    QProgressBar* progressIndicator() const { return m_progressIndicator; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Document settings read here.
    static inline const QString kLayoutInspectorVisible = QStringLiteral("layout-inspector-visible");
    static inline const QString kRulersVisible = QStringLiteral("layout-rulers-visible");
    static inline const QString kTabOrdersVisible = QStringLiteral("tab-orders-visible");
    static inline const QString kShowEditButton = QStringLiteral("show-edit-button");
    static inline const QString kFormInspectorVisible = QStringLiteral("form-inspector-visible");
    static inline const QString kTextInspectorVisible = QStringLiteral("text-inspector-visible");

    void readDesignMode();
    // Leaving the designer, the strips above the page may need fewer lines in the wider pane:
    // the room they give up stays above the page, so that the page stays where it was drawn
    // until the window is resized or the designer opened again.
    void pinPageTop(int globalTop);
    void keepPagePinned();
    void unpinPage();
    void applyPageSize(const QSizeF& page);
    bool itemIsEditable(const LayoutItemView& item) const;
    void readRulers();
    // The rulers start where the page does: after any move or resize of the page, the scroll
    // view, the rulers or the strip above them.
    void updateRulerOffsets();
    void readTextInspectorVisible();
    void canvasSelectionChanged();
    std::shared_ptr<QVDatabaseDocument> document() const;
    // The button bar under the page (+Editing.cpp).
    QWidget* makeEditButtons();
    void applyEditButtonsState();
    void observeEditingNotifications();
    QWidget* documentWindow() const;

    std::weak_ptr<QVDatabaseDocument> m_document;
    QPointer<QObject> m_windowController;
    QPointer<QWidget> m_view;
    QScrollArea* m_scrollArea = nullptr;
    LayoutDisplayView* m_canvas = nullptr;
    LayoutRuler* m_horizontalRuler = nullptr;
    LayoutRuler* m_verticalRuler = nullptr;
    QVBorderView* m_borderView = nullptr;
    std::shared_ptr<QVFormLayout> m_layout;
    LayoutPage m_page;
    TextInspectorViewController* m_textInspector = nullptr;
    // The selected items in the order they were selected: the first is the alignment reference.
    QList<QPointer<LayoutItemView>> m_selectionOrder;
    bool m_wasDesigning = false;
    bool m_followsFocus = false;
    // The screen row the scroll view's top is kept on; -1 when none is kept.
    int m_pinnedPageTop = -1;
    QPointer<QWidget> m_pinnedWindow;
    QPointer<QWidget> m_editButtonBar;
    QPointer<QPushButton> m_recalculateButton;
    QPointer<QProgressBar> m_progressIndicator;
    // The record whose values `previousValues` holds: showing it again keeps the copy.
    std::weak_ptr<QVFormEntry> m_previousValuesRecord;
};
