#pragma once

#include "base/QVBaseViewController.h"
#include "widgets/CWColorWell.h"
#include "widgets/CWColorWellDelegate.h"
#include "widgets/QVTabBar.h"

#include <QtCore/QMap>
#include <QtCore/QPointer>

#include <functional>
#include <memory>

class DocumentWindow;
class LayersViewController;
class LayoutDisplayView;
class LayoutItemView;
class LayoutViewController;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QStandardItemModel;
class QToolButton;
class QVFormLayout;
class QVSelection;

// The layout tab of the window's inspector: while a custom layout is shown it edits the
// layout (name, target, printer, paper, orientation, label order, theme colour, accessory
// buttons), offers the tools that draw new items on the canvas, shows the graphic settings of
// the selected item (and a button's script), and lists the form's fields, to drag onto the
// page, beside the layers list. Every change is written to the layout and saved at once; a
// failed save is reported.
//
// It follows the workspace's "QVLayoutViewSelected" and the pane's "QVResetGraphicTool".
// Split by concern: .cpp (building, switching layouts, setTheLayout), +Page.cpp (target,
// printer, paper, orientation, label order), +Labels.cpp (label templates and editor),
// +Fields.cpp (the fields list and its drags), +Panes.cpp (tools, the pane for the selection,
// item settings, theme and accessory buttons). Main thread only.
class LayoutPropertiesTabViewController : public QVBaseViewController, public CWColorWellDelegate, public QVTabBarDelegate
{
    Q_OBJECT
public:
    static inline const QString kTabIdentifier = QStringLiteral("layout-tab");
    // The inspector of `window`'s layout tab (kTabIdentifier): made for its document, following
    // the window's layout notifications, its view loaded. Null without a document.
    static QVBaseViewController* makeInspector(DocumentWindow& window);

    explicit LayoutPropertiesTabViewController(QObject* parent = nullptr);
    ~LayoutPropertiesTabViewController() override;

    // The notification object of this window's layout notifications.
    void setMainWindowController(QObject* controller);

    std::shared_ptr<QVFormLayout> theLayout() const { return m_layout; }
    void setTheLayout(const std::shared_ptr<QVFormLayout>& layout);
    std::shared_ptr<QVSelection> selection() const { return m_selection; }
    // Out of line: the QPointer conversions need the complete classes.
    LayoutViewController* layoutViewController() const;
    LayersViewController* layersViewController() const;
    // The workspace's notification, as its user info arrives.
    void handleLayoutSwitched(const QVariantMap& userInfo);
    void handleResetGraphicTool();

    // --- Tools (+Panes.cpp) ---
    // 0 the selection arrow, then line, circle, rectangle, text, picture, button.
    void selectTool(int segment);
    static QString graphicClassForTool(int segment);
    int selectedTool() const;

    // --- The pane for the canvas selection (+Panes.cpp) ---
    bool isShowingGraphicProperties() const;
    bool isShowingButtonScript() const;
    void selectScript(int index);
    void colorWellAction(const QColor& colour);
    void showAccessoryControlsAction(bool on);
    void saveLayoutName();

    // --- Page (+Page.cpp) ---
    void selectLayoutTarget(int segment);
    void selectPrinter(int index);
    void selectPaperSize(int index);
    void selectPortraitOrientation();
    void selectLandscapeOrientation();
    void selectHorizontalLabelsPrintDirection();
    void selectVerticalLabelsPrintDirection();

    // --- Labels (+Labels.cpp) ---
    // Copies a template's label geometry into the layout (not its right margin, fill
    // direction, target or printer), saves and sizes the page.
    void updateLayout(const QVFormLayout& from);
    // The label chooser and editor popups; null factories leave their buttons off.
    using LabelPopupFactory = std::function<QWidget*(LayoutPropertiesTabViewController&, QWidget* anchor)>;
    static void setLabelSelectorFactory(LabelPopupFactory factory);
    static void setLabelEditorFactory(LabelPopupFactory factory);
    void showLabelSelector();
    void showLabelEditor();

    // --- Fields (+Fields.cpp) ---
    // The drag data of the fields at `rows` of the list.
    QByteArray fieldsDragDataForRows(const QList<int>& rows, const QPoint& hotSpot) const;
    QStandardItemModel* fieldsModel() const { return m_fieldsModel; }

    // CWColorWellDelegate: the theme palette, 6 x 6.
    unsigned numberOfRowsInColorWell(CWColorWell* well) override;
    unsigned numberOfColumnsInColorWell(CWColorWell* well) override;
    QColor colorAtColumn(CWColorWell* well, unsigned column, unsigned row) override;
    // QVTabBarDelegate: remembers the tab shown.
    void didSelectTab(QVTabBar* bar, int index) override;

    // Controls, for the window and tests.
    QWidget* toolsControl() const { return m_toolsBox; }
    QButtonGroup* toolsGroup() const { return m_toolsGroup; }
    QButtonGroup* layoutTargetGroup() const { return m_targetGroup; }
    QComboBox* printerNamesButton() const { return m_printerNamesButton; }
    QComboBox* pageSizesButton() const { return m_pageSizesButton; }
    QToolButton* portraitOrientationButton() const { return m_portrait; }
    QToolButton* landscapeOrientationButton() const { return m_landscape; }
    QToolButton* horizontalLabelsButton() const { return m_horizontalLabels; }
    QToolButton* verticalLabelsButton() const { return m_verticalLabels; }
    QGroupBox* labelDetailsBox() const { return m_labelDetailsBox; }
    QPushButton* chooseLabelButton() const { return m_chooseLabelButton; }
    QPushButton* editLabelButton() const { return m_editLabelButton; }
    CWColorWell* themeColourWell() const { return m_themeColourWell; }
    QCheckBox* showAccessoryControlsButton() const { return m_showAccessoryControlsButton; }
    QLineEdit* layoutNameField() const { return m_layoutNameField; }
    QComboBox* scriptButton() const { return m_scriptButton; }
    QLineEdit* itemNameField() const { return m_itemNameField; }
    QCheckBox* itemFillButton() const { return m_itemFill; }
    QCheckBox* itemStrokeButton() const { return m_itemStroke; }
    QDoubleSpinBox* itemStrokeWidthField() const { return m_itemStrokeWidth; }
    QCheckBox* itemLockButton() const { return m_itemLock; }
    QVTabBar* tabBar() const { return m_tabBar; }
    QListView* fieldsTableView() const { return m_fieldsTableView; }
    QWidget* noLayoutSelectedView() const { return m_noLayoutSelectedView; }
    QWidget* splitViewContainerView() const { return m_splitViewContainerView; }

protected:
    QWidget* loadView() override;
    void viewDidLoad() override;

private:
    QWidget* buildLayoutNameInspector();
    QWidget* buildGraphicPropertiesInspector();
    QWidget* buildFieldsView();
    QWidget* buildToolsStrip();
    LayoutDisplayView* canvas() const;
    void observeCanvasSelection();
    void chooseInspectorPane();
    // Shows the first selected item's settings; with `keepTyping` a name being typed stays.
    void fillItemControls(bool keepTyping = false);
    void applyToSelectedItems(const std::function<void(LayoutItemView&)>& change);
    void saveLayoutItems();
    void saveLayout();
    void fillPageControls();
    void fillPrinterControls();
    void fillFieldsList();
    void fillScripts();
    void sizePageForSelectedPaper();
    // The label buttons work only once their popups are provided.
    void updateLabelButtons();
    void reportFailure(const QString& message, const class QVError& error);

    QPointer<QObject> m_mainWindowController;
    std::shared_ptr<QVFormLayout> m_layout;
    std::shared_ptr<QVSelection> m_selection;
    QPointer<LayoutViewController> m_layoutViewController;
    QPointer<LayoutDisplayView> m_observedCanvas;
    QMetaObject::Connection m_selectionConnection;
    // The shown item's stored changes (a picture chosen renames it) show at once.
    QMetaObject::Connection m_itemConnection;
    LayersViewController* m_layersViewController = nullptr;
    QMap<QString, QColor> m_colors;
    bool m_filling = false;

    QWidget* m_noLayoutSelectedView = nullptr;
    QWidget* m_splitViewContainerView = nullptr;
    QSplitter* m_splitView = nullptr;
    QWidget* m_toolsBox = nullptr;
    QButtonGroup* m_toolsGroup = nullptr;
    QStackedWidget* m_topInspectorContainer = nullptr;
    QWidget* m_layoutNameInspector = nullptr;
    QWidget* m_graphicPropertiesInspector = nullptr;
    QLineEdit* m_layoutNameField = nullptr;
    QButtonGroup* m_targetGroup = nullptr;
    QComboBox* m_printerNamesButton = nullptr;
    QComboBox* m_pageSizesButton = nullptr;
    QToolButton* m_portrait = nullptr;
    QToolButton* m_landscape = nullptr;
    QToolButton* m_horizontalLabels = nullptr;
    QToolButton* m_verticalLabels = nullptr;
    QGroupBox* m_labelDetailsBox = nullptr;
    QLabel* m_labelSizeWithUnits = nullptr;
    QPushButton* m_chooseLabelButton = nullptr;
    QPushButton* m_editLabelButton = nullptr;
    QPointer<QWidget> m_selectLabelPopover;
    QPointer<QWidget> m_editLabelPopover;
    // Told to forget this controller when it goes, unless the window took them down first.
    QPointer<CWColorWell> m_themeColourWell;
    QCheckBox* m_showAccessoryControlsButton = nullptr;
    QLineEdit* m_itemNameField = nullptr;
    QCheckBox* m_itemFill = nullptr;
    CWColorWell* m_itemFillColour = nullptr;
    QCheckBox* m_itemStroke = nullptr;
    CWColorWell* m_itemStrokeColour = nullptr;
    QDoubleSpinBox* m_itemStrokeWidth = nullptr;
    QCheckBox* m_itemLock = nullptr;
    QWidget* m_buttonScriptStackView = nullptr;
    QComboBox* m_scriptButton = nullptr;
    QPointer<QVTabBar> m_tabBar;
    QStackedWidget* m_tabView = nullptr;
    QListView* m_fieldsTableView = nullptr;
    QStandardItemModel* m_fieldsModel = nullptr;
    QWidget* m_layersView = nullptr;
};
