// The tools, the pane for the canvas selection (layout settings, or the selected items'
// graphic settings and a button's script), the theme colour and the accessory buttons.
#include "layout/LayoutPropertiesTabViewController.h"

#include "base/QVSelection.h"
#include "layout/LayersViewController.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutViewController.h"
#include "layoutitems/ButtonLayoutItem.h"
#include "layoutitems/LayoutToolIcons.h"
#include "layoutitems/LayoutItemView.h"
#include "model/QVForm.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "model/QVScript.h"
#include "utilities/AppKitUtilities.h"
#include "widgets/CWColorWell.h"

#include "docstore/Database.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

namespace {

// Gives the canvas its drawing tool, and shows and edits the settings of whatever is selected
// there. chooseInspectorPane picks the pane, and fillItemControls reads the first selected item
// into the controls. Edits travel back through applyToSelectedItems, which changes the selected
// items that have a model and then saves once. m_filling keeps the two directions apart, so that
// filling a control is not taken for an edit. The theme and accessory settings belong to the
// layout, and are stored through saveLayoutName instead.
struct PanesToolEntry
{
    LayoutToolIcons::Tool tool;
    // Handed to the canvas as the class of graphic to draw; empty means that nothing is drawn.
    const char* className;
    const char* title;
};

// The position in this table is also the button's id and the tool number used by the methods
// below. Select has to stay first: tool 0 is what the strip starts with, what a reset returns to,
// and what gets the arrow cursor.
const PanesToolEntry kPanesTools[] = {
    {LayoutToolIcons::Arrow, "", "Select"},
    {LayoutToolIcons::Line, "LineLayoutItem", "Line"},
    {LayoutToolIcons::Circle, "CircleLayoutItem", "Circle"},
    {LayoutToolIcons::Rectangle, "RectangleLayoutItem", "Rectangle"},
    {LayoutToolIcons::Text, "TextLayoutItem", "Text"},
    {LayoutToolIcons::Image, "ImageLayoutItem", "Picture"},
    {LayoutToolIcons::Button, "ButtonLayoutItem", "Script Button"},
};

// Empty text becomes Qt::transparent, whose four components are all zero. panesTextOfColour turns
// exactly that back into empty text, so "no colour" survives the trip through a colour well.
QColor panesColourOf(const QString& text)
{
    return text.isEmpty() ? QColor(Qt::transparent) : AppKitUtilities::colorFromHex(text);
}

// Colour text of a picked colour; a fully clear pick is none.
QString panesTextOfColour(const QColor& colour)
{
    if (!colour.isValid())
        return {};
    const QColor rgb = colour.toRgb();
    if (rgb.redF() == 0 && rgb.greenF() == 0 && rgb.blueF() == 0 && rgb.alphaF() == 0)
        return {};
    return AppKitUtilities::hexFromColor(rgb);
}

} // namespace

QWidget* LayoutPropertiesTabViewController::buildToolsStrip()
{
    m_toolsBox = new QWidget;
    m_toolsBox->setObjectName(QStringLiteral("toolsControl"));
    auto* row = new QHBoxLayout(m_toolsBox);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(2);
    m_toolsGroup = new QButtonGroup(m_toolsBox);
    m_toolsGroup->setExclusive(true);
    for (int i = 0; i < int(std::size(kPanesTools)); ++i) {
        auto* button = new QToolButton(m_toolsBox);
        button->setObjectName(LayoutToolIcons::resourceName(kPanesTools[i].tool));
        button->setIcon(LayoutToolIcons::icon(kPanesTools[i].tool));
        button->setIconSize(QSize(18, 18));
        button->setCheckable(true);
        button->setAutoRaise(true);
        const QString title = qv::localized(kPanesTools[i].title);
        button->setToolTip(title);
        button->setAccessibleName(title);
        // The id is the index in the table, so a click can be looked up there directly: id 3 is
        // Rectangle.
        m_toolsGroup->addButton(button, i);
        row->addWidget(button);
    }
    row->addStretch(1);
    m_toolsGroup->button(0)->setChecked(true);
    QObject::connect(m_toolsGroup, &QButtonGroup::idClicked, this, [this](int id) { selectTool(id); });
    return m_toolsBox;
}

// Empty text has two causes, the Select tool and a number outside the table; callers that need to
// tell them apart must check the range themselves.
QString LayoutPropertiesTabViewController::graphicClassForTool(int segment)
{
    if (segment < 0 || segment >= int(std::size(kPanesTools)))
        return {};
    return QString::fromLatin1(kPanesTools[segment].className);
}

// Before the strip is built, the answer is 0, the Select tool.
int LayoutPropertiesTabViewController::selectedTool() const
{
    return m_toolsGroup ? m_toolsGroup->checkedId() : 0;
}

// Serves both clicks on the strip and calls from code. After a click the button is already
// checked; for other callers it is checked here, which sends no idClicked and so does not call
// this method again.
void LayoutPropertiesTabViewController::selectTool(int segment)
{
    if (segment < 0 || segment >= int(std::size(kPanesTools)))
        return;
    if (m_toolsGroup && m_toolsGroup->checkedId() != segment)
        m_toolsGroup->button(segment)->setChecked(true);
    LayoutDisplayView* canvas = this->canvas();
    if (!canvas)
        return;
    // The cross cursor goes with a drawing tool and the arrow with Select, so the cursor and the
    // class set below have to change together.
    canvas->setToolCursor(segment == 0 ? Qt::ArrowCursor : Qt::CrossCursor);
    canvas->setSelectedGraphicClass(graphicClassForTool(segment));
}

// Moves only the button back to Select. Checking it from code sends no idClicked, so selectTool
// does not run and the canvas is not called.
void LayoutPropertiesTabViewController::handleResetGraphicTool()
{
    if (m_toolsGroup)
        m_toolsGroup->button(0)->setChecked(true);
}

// --- The pane for the selection ---

QWidget* LayoutPropertiesTabViewController::buildGraphicPropertiesInspector()
{
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("graphicPropertiesInspector"));
    auto* form = new QFormLayout(pane);
    form->setContentsMargins(12, 8, 12, 8);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);
    m_itemNameField = new QLineEdit(pane);
    m_itemNameField->setObjectName(QStringLiteral("itemNameField"));
    form->addRow(qv::localized("Name:"), m_itemNameField);

    // Builds a check box and a colour well in one row. The two pointers are taken by reference, so
    // the call stores the new widgets straight in the members. The well's object name is derived
    // from the box's: "itemFill" gives "itemFillColour".
    auto colourRow = [pane](QCheckBox*& check, CWColorWell*& well, const QString& title, const QString& name) {
        auto* row = new QWidget(pane);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        check = new QCheckBox(title, row);
        check->setObjectName(name);
        well = new CWColorWell(row);
        well->setObjectName(name + QStringLiteral("Colour"));
        layout->addWidget(check);
        layout->addStretch(1);
        layout->addWidget(well);
        return row;
    };
    form->addRow(QString(), colourRow(m_itemFill, m_itemFillColour, qv::localized("Fill"), QStringLiteral("itemFill")));
    form->addRow(QString(), colourRow(m_itemStroke, m_itemStrokeColour, qv::localized("Stroke"), QStringLiteral("itemStroke")));
    m_itemStrokeWidth = new QDoubleSpinBox(pane);
    m_itemStrokeWidth->setObjectName(QStringLiteral("itemStrokeWidth"));
    m_itemStrokeWidth->setRange(0, 50);
    m_itemStrokeWidth->setDecimals(1);
    m_itemStrokeWidth->setSuffix(qv::localized(" pt"));
    // A typed width is one change when it is entered, not one per keystroke.
    m_itemStrokeWidth->setKeyboardTracking(false);
    form->addRow(qv::localized("Line width:"), m_itemStrokeWidth);
    m_itemLock = new QCheckBox(qv::localized("Lock position"), pane);
    m_itemLock->setObjectName(QStringLiteral("itemLock"));
    form->addRow(QString(), m_itemLock);

    m_buttonScriptStackView = new QWidget(pane);
    m_buttonScriptStackView->setObjectName(QStringLiteral("buttonScriptStackView"));
    auto* scriptRow = new QHBoxLayout(m_buttonScriptStackView);
    scriptRow->setContentsMargins(0, 0, 0, 0);
    auto* scriptLabel = new QLabel(qv::localized("Script:"), m_buttonScriptStackView);
    m_scriptButton = new QComboBox(m_buttonScriptStackView);
    m_scriptButton->setObjectName(QStringLiteral("scriptButton"));
    scriptLabel->setBuddy(m_scriptButton);
    scriptRow->addWidget(scriptLabel);
    scriptRow->addWidget(m_scriptButton, 1);
    form->addRow(m_buttonScriptStackView);
    m_buttonScriptStackView->hide();

    // Only what the user does writes: clicks and entered text, never the controls being
    // filled from the selection (m_filling guards what Qt reports either way).
    QObject::connect(m_itemNameField, &QLineEdit::editingFinished, this, [this] {
        const QString name = m_itemNameField->text().trimmed();
        if (m_filling || name.isEmpty())
            return;
        applyToSelectedItems([&name](LayoutItemView& item) { item.layoutItem()->setName(name); });
    });
    // Whether fill applies is asked of every item again, because the box is enabled by the first
    // selected item alone. In a mixed selection, items that cannot be filled are left unchanged;
    // stroke is handled alike.
    QObject::connect(m_itemFill, &QCheckBox::clicked, this, [this](bool on) {
        if (!m_filling)
            applyToSelectedItems([on](LayoutItemView& item) {
                if (item.canSetDrawingFill())
                    item.setDrawingFill(on);
            });
    });
    QObject::connect(m_itemStroke, &QCheckBox::clicked, this, [this](bool on) {
        if (!m_filling)
            applyToSelectedItems([on](LayoutItemView& item) {
                if (item.canSetDrawingStroke())
                    item.setDrawingStroke(on);
            });
    });
    QObject::connect(m_itemFillColour, &CWColorWell::action, this, [this](const QColor& colour) {
        if (m_filling)
            return;
        // The text is worked out once for the whole selection; empty text means no colour.
        const QString text = panesTextOfColour(colour);
        applyToSelectedItems([&text](LayoutItemView& item) {
            if (item.canSetDrawingFill())
                item.setFillColour(text);
        });
    });
    QObject::connect(m_itemStrokeColour, &CWColorWell::action, this, [this](const QColor& colour) {
        if (m_filling)
            return;
        const QString text = panesTextOfColour(colour);
        applyToSelectedItems([&text](LayoutItemView& item) {
            if (item.canSetDrawingStroke())
                item.setStrokeColour(text);
        });
    });
    // Unlike clicked, valueChanged is also sent when code calls setValue. Without the m_filling
    // check, merely selecting an item would write its width to the whole selection and save it.
    QObject::connect(m_itemStrokeWidth, &QDoubleSpinBox::valueChanged, this, [this](double width) {
        if (!m_filling)
            applyToSelectedItems([width](LayoutItemView& item) { item.setStrokeWidth(width); });
    });
    QObject::connect(m_itemLock, &QCheckBox::clicked, this, [this](bool on) {
        if (!m_filling)
            applyToSelectedItems([on](LayoutItemView& item) { item.setIsPositionLocked(on); });
    });
    QObject::connect(m_scriptButton, &QComboBox::activated, this, [this](int index) { selectScript(index); });
    return pane;
}

// Judged by the current page of the stack, so it also holds while the window is not on screen.
bool LayoutPropertiesTabViewController::isShowingGraphicProperties() const
{
    return m_topInspectorContainer && m_topInspectorContainer->currentWidget() == m_graphicPropertiesInspector;
}

// Asks isHidden rather than isVisible, since a row that was shown inside a window not yet on
// screen is not visible but still counts here.
bool LayoutPropertiesTabViewController::isShowingButtonScript() const
{
    return isShowingGraphicProperties() && m_buttonScriptStackView && !m_buttonScriptStackView->isHidden();
}

// To be called when the canvas selection changes. An empty selection, or no canvas, brings up the
// layout's settings; otherwise the first selected item decides what is shown.
void LayoutPropertiesTabViewController::chooseInspectorPane()
{
    if (!m_topInspectorContainer)
        return;
    // Hidden first in every case, then shown again only if the first item is a button, so the row
    // never lingers from an earlier selection.
    m_buttonScriptStackView->hide();
    LayoutDisplayView* canvas = this->canvas();
    const QList<LayoutItemView*> items = canvas ? canvas->selectedItems() : QList<LayoutItemView*>();
    if (items.isEmpty()) {
        m_topInspectorContainer->setCurrentWidget(m_layoutNameInspector);
        return;
    }
    m_topInspectorContainer->setCurrentWidget(m_graphicPropertiesInspector);
    if (qobject_cast<ButtonLayoutItem*>(items.first()))
        m_buttonScriptStackView->show();
    fillItemControls();
}

// Shows the first selected item's values, even when several are selected. With keepTyping, a name
// the user is in the middle of typing is left in the field while everything else is refreshed.
void LayoutPropertiesTabViewController::fillItemControls(bool keepTyping)
{
    LayoutDisplayView* canvas = this->canvas();
    const QList<LayoutItemView*> items = canvas ? canvas->selectedItems() : QList<LayoutItemView*>();
    // The item shown before must stop refreshing these controls. This comes ahead of the early
    // return, so an empty selection leaves no connection behind.
    disconnect(m_itemConnection);
    if (items.isEmpty() || !items.first()->layoutItem())
        return;
    LayoutItemView* item = items.first();
    const auto& model = item->layoutItem();
    // Keeps the controls current when the item changes by other means, such as a move of its
    // settings from elsewhere. Changes reported while the controls are being filled are ignored,
    // which prevents a loop.
    m_itemConnection = QObject::connect(model.get(), &QVLayoutItem::propertiesChanged, this, [this] {
        if (!m_filling)
            fillItemControls(true);
    });
    m_filling = true;
    // isModified is true only after typing, and setText clears it again, so text put here by code
    // never counts as typed.
    if (!(keepTyping && m_itemNameField->isModified()))
        m_itemNameField->setText(model->name());
    m_itemFill->setEnabled(item->canSetDrawingFill());
    m_itemFillColour->setEnabled(item->canSetDrawingFill());
    m_itemFill->setChecked(model->isDrawingFill());
    m_itemFillColour->setInitialColour(panesColourOf(model->fillColour()));
    m_itemStroke->setEnabled(item->canSetDrawingStroke());
    m_itemStrokeColour->setEnabled(item->canSetDrawingStroke());
    m_itemStroke->setChecked(model->isDrawingStroke());
    m_itemStrokeColour->setInitialColour(panesColourOf(model->strokeColour()));
    m_itemStrokeWidth->setValue(model->strokeWidth());
    m_itemLock->setChecked(model->isPositionLocked());
    const auto script = model->buttonScript();
    // An item without a script takes row 0, "No Script". A script that is missing from the list
    // gives -1 from findData, and the next line turns that into row 0 too. fillScripts must have
    // filled the list before this lookup can succeed.
    const int at = script ? m_scriptButton->findData(script->documentID()) : 0;
    m_scriptButton->setCurrentIndex(at >= 0 ? at : 0);
    m_filling = false;
}

// Runs the change on each selected item in turn and skips those without a model, so the callbacks
// may use layoutItem() unchecked. An empty selection neither changes nor saves anything.
void LayoutPropertiesTabViewController::applyToSelectedItems(const std::function<void(LayoutItemView&)>& change)
{
    LayoutDisplayView* canvas = this->canvas();
    const QList<LayoutItemView*> items = canvas ? canvas->selectedItems() : QList<LayoutItemView*>();
    if (items.isEmpty())
        return;
    for (LayoutItemView* item : items) {
        if (item->layoutItem())
            change(*item);
    }
    // One save after the loop covers the whole selection, instead of one for each item.
    saveLayoutItems();
    canvas->update();
}

// A failure is reported to the user, but the changed values stay in the items; nothing is rolled
// back here.
void LayoutPropertiesTabViewController::saveLayoutItems()
{
    LayoutDisplayView* canvas = this->canvas();
    if (!canvas)
        return;
    QVError error;
    if (!canvas->saveAllItems(&error))
        reportFailure(qv::localized("The layout item could not be saved."), error);
}

void LayoutPropertiesTabViewController::fillScripts()
{
    m_scriptButton->clear();
    // Row 0 has to be there even without a form: its empty identifier is how selectScript
    // recognises the choice of no script, and fillItemControls falls back on it.
    m_scriptButton->addItem(qv::localized("No Script"), QString());
    const auto form = m_selection ? m_selection->selectedForm() : (m_layout ? m_layout->form() : nullptr);
    if (!form)
        return;
    for (const auto& script : form->formScripts()) {
        // The identifier is kept beside the name, so two scripts with the same name can still be
        // told apart.
        if (script)
            m_scriptButton->addItem(script->name(), script->documentID());
    }
}

// Finds the script by its identifier in the form's present list, not by row number. Choosing "No
// Script", or a script no longer in the form, leaves the pointer null, and the buttons then lose
// their script.
void LayoutPropertiesTabViewController::selectScript(int index)
{
    if (m_filling || index < 0)
        return;
    const QString id = m_scriptButton->itemData(index).toString();
    std::shared_ptr<QVScript> chosen;
    const auto form = m_selection ? m_selection->selectedForm() : (m_layout ? m_layout->form() : nullptr);
    if (form && !id.isEmpty()) {
        for (const auto& script : form->formScripts()) {
            if (script && script->documentID() == id)
                chosen = script;
        }
    }
    applyToSelectedItems([&chosen](LayoutItemView& item) {
        // A mixed selection may hold lines or text too; only buttons take a script.
        if (!qobject_cast<ButtonLayoutItem*>(&item))
            return;
        item.layoutItem()->setButtonScript(chosen);
        // The button is titled after the script it runs.
        if (chosen && !chosen->name().isEmpty())
            item.layoutItem()->setName(chosen->name());
    });
    // Refills without keepTyping, so the name field shows the title just taken from the script,
    // even over a half-typed name.
    fillItemControls();
}

// --- Theme and accessory buttons ---

unsigned LayoutPropertiesTabViewController::numberOfRowsInColorWell(CWColorWell* well)
{
    Q_UNUSED(well);
    return 6;
}

unsigned LayoutPropertiesTabViewController::numberOfColumnsInColorWell(CWColorWell* well)
{
    Q_UNUSED(well);
    return 6;
}

// The key is written with the column first, so column 2, row 3 is looked up as "(2,3)". A cell
// without an entry gives an invalid colour.
QColor LayoutPropertiesTabViewController::colorAtColumn(CWColorWell* well, unsigned column, unsigned row)
{
    Q_UNUSED(well);
    return m_colors.value(QString::asprintf("(%lu,%lu)", static_cast<unsigned long>(column),
                                           static_cast<unsigned long>(row)));
}

void LayoutPropertiesTabViewController::colorWellAction(const QColor& colour)
{
    if (!m_layout || m_filling)
        return;
    const QString text = panesTextOfColour(colour);
    // Picking the present theme again saves nothing. An empty pick always goes on, to clear the
    // theme.
    if (m_layout->selectedTheme() == text && !text.isEmpty())
        return;
    if (text.isEmpty())
        m_layout->setValueForKey(QStringLiteral("selectedTheme"), QVariant());
    else
        m_layout->setSelectedTheme(text);
    saveLayoutName();
}

// Saves the setting before the items are made again, since they are to be built according to it.
void LayoutPropertiesTabViewController::showAccessoryControlsAction(bool on)
{
    if (!m_layout || m_filling)
        return;
    m_layout->setShowAccessoryControls(on);
    saveLayoutName();
    // Every item is made again, with or without its accessory buttons.
    if (m_layoutViewController && m_selection) {
        // The order matters: the layout is set first, which makes the items anew, and only then
        // are the layers pane and the selection observer attached to the canvas as it now is. The
        // selection's own layout is preferred over m_layout where it has one.
        m_layoutViewController->setTheLayout(m_selection->selectedLayout() ? m_selection->selectedLayout() : m_layout);
        m_layoutViewController->recordSelected(m_selection);
        m_layersViewController->setLayoutView(canvas());
        observeCanvasSelection();
    }
}

// Stores the layout in one transaction and then refreshes whatever shows its name. Besides
// renaming, it serves the theme and accessory settings.
void LayoutPropertiesTabViewController::saveLayoutName()
{
    if (!m_layout)
        return;
    QVError error;
    const auto database = m_layout->database();
    // A layout without a database is not saved and no failure is shown; the title and the canvas
    // below are still updated.
    if (database && !database->inTransaction([this, &error] { return m_layout->save(&error); }))
        reportFailure(qv::localized("The layout could not be saved."), error);
    // The selection may hold a different object than m_layout. Its title is then set by hand, or
    // it would go on showing the old name.
    if (m_selection && m_selection->selectedLayout() && m_selection->selectedLayout() != m_layout)
        m_selection->selectedLayout()->setTitle(m_layout->name());
    if (LayoutDisplayView* canvas = this->canvas())
        canvas->update();
}
