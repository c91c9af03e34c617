// The layout's own settings: name, target, printer, paper, orientation, the order labels are
// filled in, theme colour and accessory buttons.
#include "layout/LayoutPropertiesTabViewController.h"

#include "base/QVSelection.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutPage.h"
#include "layout/LayoutViewController.h"
#include "layout/QVBorderView.h"
#include "model/QVFormLayout.h"
#include "widgets/CWColorWell.h"

#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace {

// Builds the pane for the layout's settings and carries the choices made there to the layout and
// its LayoutPage. buildLayoutNameInspector has to run first, because the fill methods use its
// widgets unchecked. Filling reads the layout and page into the controls with m_filling raised;
// the select methods go the other way, and then either refill the controls, resize the page or do
// both. sizePageForSelectedPaper is the common last step for printer, paper, orientation and label
// order.
QToolButton* pageSegmentButton(QWidget* parent, const QString& title, const QString& name)
{
    auto* button = new QToolButton(parent);
    button->setText(title);
    button->setObjectName(name);
    button->setCheckable(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return button;
}

} // namespace

// The pane is returned without a parent, so the caller has to place it in a window. The controls
// are still empty at this point; fillPageControls gives them their values.
QWidget* LayoutPropertiesTabViewController::buildLayoutNameInspector()
{
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("layoutNameInspector"));
    auto* form = new QFormLayout(pane);
    form->setContentsMargins(12, 8, 12, 8);
    form->setFieldGrowthPolicy(QFormLayout::ExpandingFieldsGrow);

    m_layoutNameField = new QLineEdit(pane);
    m_layoutNameField->setObjectName(QStringLiteral("layoutNameField"));
    form->addRow(qv::localized("Name:"), m_layoutNameField);

    auto* targets = new QWidget(pane);
    targets->setObjectName(QStringLiteral("layoutTargetControl"));
    auto* targetRow = new QHBoxLayout(targets);
    targetRow->setContentsMargins(0, 0, 0, 0);
    targetRow->setSpacing(0);
    // A button group is exclusive by default, so one target stays checked. The ids 0, 1 and 2
    // stand for Screen, Printer and Labels, and are the segments that selectLayoutTarget accepts
    // and the buttons that fillPageControls looks up.
    m_targetGroup = new QButtonGroup(targets);
    const QString targetTitles[] = {qv::localized("Screen"), qv::localized("Printer"), qv::localized("Labels")};
    for (int i = 0; i < 3; ++i) {
        auto* button = pageSegmentButton(targets, targetTitles[i], QStringLiteral("layoutTarget%1").arg(i));
        m_targetGroup->addButton(button, i);
        targetRow->addWidget(button);
    }
    form->addRow(qv::localized("Target:"), targets);

    m_printerNamesButton = new QComboBox(pane);
    m_printerNamesButton->setObjectName(QStringLiteral("printerNamesButton"));
    form->addRow(qv::localized("Printer:"), m_printerNamesButton);
    m_pageSizesButton = new QComboBox(pane);
    m_pageSizesButton->setObjectName(QStringLiteral("pageSizesButton"));
    form->addRow(qv::localized("Paper:"), m_pageSizesButton);

    auto* orientation = new QWidget(pane);
    auto* orientationRow = new QHBoxLayout(orientation);
    orientationRow->setContentsMargins(0, 0, 0, 0);
    orientationRow->setSpacing(0);
    // This pair, like Across and Down below, is in no button group. Nothing unchecks the other
    // button by itself, so whoever sets one has to set both.
    m_portrait = pageSegmentButton(orientation, qv::localized("Portrait"), QStringLiteral("portraitOrientationButton"));
    m_landscape = pageSegmentButton(orientation, qv::localized("Landscape"), QStringLiteral("landscapeOrientationButton"));
    orientationRow->addWidget(m_portrait);
    orientationRow->addWidget(m_landscape);
    form->addRow(qv::localized("Orientation:"), orientation);

    m_labelDetailsBox = new QGroupBox(qv::localized("Labels"), pane);
    m_labelDetailsBox->setObjectName(QStringLiteral("labelDetailsBox"));
    auto* labelForm = new QFormLayout(m_labelDetailsBox);
    m_labelSizeWithUnits = new QLabel(m_labelDetailsBox);
    m_labelSizeWithUnits->setObjectName(QStringLiteral("labelSizeWithUnits"));
    labelForm->addRow(qv::localized("Label size:"), m_labelSizeWithUnits);
    auto* direction = new QWidget(m_labelDetailsBox);
    auto* directionRow = new QHBoxLayout(direction);
    directionRow->setContentsMargins(0, 0, 0, 0);
    directionRow->setSpacing(0);
    m_horizontalLabels = pageSegmentButton(direction, qv::localized("Across"), QStringLiteral("horizontalLabelsButton"));
    m_verticalLabels = pageSegmentButton(direction, qv::localized("Down"), QStringLiteral("verticalLabelsButton"));
    directionRow->addWidget(m_horizontalLabels);
    directionRow->addWidget(m_verticalLabels);
    labelForm->addRow(qv::localized("Fill labels:"), direction);
    auto* labelButtons = new QWidget(m_labelDetailsBox);
    auto* labelButtonRow = new QHBoxLayout(labelButtons);
    labelButtonRow->setContentsMargins(0, 0, 0, 0);
    m_chooseLabelButton = new QPushButton(qv::localized("Choose Label…"), labelButtons);
    m_chooseLabelButton->setObjectName(QStringLiteral("chooseLabelButton"));
    m_editLabelButton = new QPushButton(qv::localized("Edit Label…"), labelButtons);
    m_editLabelButton->setObjectName(QStringLiteral("editLabelButton"));
    labelButtonRow->addWidget(m_chooseLabelButton);
    labelButtonRow->addWidget(m_editLabelButton);
    labelForm->addRow(labelButtons);
    form->addRow(m_labelDetailsBox);

    auto* theme = new QWidget(pane);
    auto* themeRow = new QHBoxLayout(theme);
    themeRow->setContentsMargins(0, 0, 0, 0);
    m_themeColourWell = new CWColorWell(theme);
    m_themeColourWell->setObjectName(QStringLiteral("themeColourWell"));
    m_themeColourWell->setUseGestureRecognizer(true);
    // As the well's delegate, this controller supplies the size of the colour grid and the colour
    // in each cell.
    m_themeColourWell->setDelegate(this);
    themeRow->addWidget(m_themeColourWell);
    themeRow->addStretch(1);
    form->addRow(qv::localized("Theme colour:"), theme);
    m_showAccessoryControlsButton = new QCheckBox(qv::localized("Show accessory buttons of fields"), pane);
    m_showAccessoryControlsButton->setObjectName(QStringLiteral("showAccessoryControlsButton"));
    form->addRow(QString(), m_showAccessoryControlsButton);

    // editingFinished comes on Return and also when focus leaves the field, often with nothing
    // changed. Comparing with the current name avoids needless saves, and a blank entry never
    // replaces the name: "  Invoice " is stored as "Invoice", while "   " is ignored.
    QObject::connect(m_layoutNameField, &QLineEdit::editingFinished, this, [this] {
        const QString name = m_layoutNameField->text().trimmed();
        if (m_filling || !m_layout || name.isEmpty() || name == m_layout->name())
            return;
        m_layout->setName(name);
        saveLayoutName();
    });
    // The signals connected from here on, idClicked, activated and clicked, are sent by Qt for
    // user actions only. Setting a button or a combo box from code while filling therefore does
    // not come back as a choice.
    QObject::connect(m_targetGroup, &QButtonGroup::idClicked, this, [this](int id) { selectLayoutTarget(id); });
    QObject::connect(m_printerNamesButton, &QComboBox::activated, this, [this](int index) { selectPrinter(index); });
    QObject::connect(m_pageSizesButton, &QComboBox::activated, this, [this](int index) { selectPaperSize(index); });
    QObject::connect(m_portrait, &QToolButton::clicked, this, [this] { selectPortraitOrientation(); });
    QObject::connect(m_landscape, &QToolButton::clicked, this, [this] { selectLandscapeOrientation(); });
    QObject::connect(m_horizontalLabels, &QToolButton::clicked, this, [this] { selectHorizontalLabelsPrintDirection(); });
    QObject::connect(m_verticalLabels, &QToolButton::clicked, this, [this] { selectVerticalLabelsPrintDirection(); });
    QObject::connect(m_chooseLabelButton, &QPushButton::clicked, this, [this] { showLabelSelector(); });
    QObject::connect(m_editLabelButton, &QPushButton::clicked, this, [this] { showLabelEditor(); });
    QObject::connect(m_themeColourWell, &CWColorWell::action, this, [this](const QColor& c) { colorWellAction(c); });
    QObject::connect(m_showAccessoryControlsButton, &QCheckBox::clicked, this,
                     [this](bool on) { showAccessoryControlsAction(on); });
    return pane;
}

// Shows the stored state of the layout without writing to it. The widgets must exist; without a
// layout nothing is touched, and without a view controller the printer and paper lists end up
// empty.
void LayoutPropertiesTabViewController::fillPageControls()
{
    if (!m_layout)
        return;
    // The earlier value is put back at the end instead of false, because fillers nest:
    // fillPrinterControls below must not lower the flag while this method, or a caller that raised
    // it, is still filling.
    const bool wasFilling = m_filling;
    m_filling = true;
    const QString target = m_layout->layoutTarget();
    LayoutPage* page = m_layoutViewController ? &m_layoutViewController->page() : nullptr;
    // The page may still belong to a layout shown before. It has to get the new one before load,
    // and both must happen before fillPrinterControls reads printers and papers from it.
    if (page && page->layout() != m_layout) {
        page->setLayout(m_layout);
        page->load();
    }
    // A screen layout has no paper, so printer, paper, orientation and label order are all
    // switched off. The checked state of those buttons is left as it was.
    if (target == u"screen") {
        for (QToolButton* b : {m_portrait, m_landscape, m_horizontalLabels, m_verticalLabels})
            b->setEnabled(false);
        m_targetGroup->button(0)->setChecked(true);
        m_printerNamesButton->setEnabled(false);
        m_pageSizesButton->setEnabled(false);
        m_labelDetailsBox->hide();
    } else {
        m_portrait->setEnabled(true);
        m_landscape->setEnabled(true);
        // Anything but "landscape" counts as portrait, an empty value included, so one of the two
        // is always checked. The label order below works alike, with "vert" against everything
        // else.
        const bool landscape = m_layout->orientation() == u"landscape";
        m_landscape->setChecked(landscape);
        m_portrait->setChecked(!landscape);
        const bool vertical = m_layout->labelPrintDirection() == u"vert";
        m_verticalLabels->setChecked(vertical);
        m_horizontalLabels->setChecked(!vertical);
        const bool labels = target == u"labels";
        // A target that is neither "screen" nor "labels" is shown as Printer, button 1. Label
        // order and the label box are then disabled and hidden, while printer and paper stay
        // usable.
        m_targetGroup->button(labels ? 2 : 1)->setChecked(true);
        m_horizontalLabels->setEnabled(labels);
        m_verticalLabels->setEnabled(labels);
        m_labelDetailsBox->setVisible(labels);
        m_printerNamesButton->setEnabled(true);
        m_pageSizesButton->setEnabled(true);
    }
    m_labelSizeWithUnits->setText(m_layout->labelSizeWithUnits());
    fillPrinterControls();
    if (m_layoutViewController)
        m_layoutViewController->adjustLayoutAreaForItems();
    m_filling = wasFilling;
}

// Rebuilds both lists from the page. It is run on its own after a change of printer, since the
// papers offered are those the page then reports.
void LayoutPropertiesTabViewController::fillPrinterControls()
{
    LayoutPage* page = m_layoutViewController ? &m_layoutViewController->page() : nullptr;
    const bool wasFilling = m_filling;
    m_filling = true;
    m_printerNamesButton->clear();
    m_pageSizesButton->clear();
    if (page) {
        m_printerNamesButton->addItems(page->printerNames());
        // A printer that is not in the list gives index -1, which leaves the box without a choice
        // rather than showing the wrong printer.
        m_printerNamesButton->setCurrentIndex(page->printerNames().indexOf(page->selectedPrinterName()));
        // The localised name is preferred; the plain paper name stands in only when the map has no
        // localised entry. Rows keep the order of the page's list, because selectPaperSize uses
        // the row number as an index into it.
        for (const QVariant& entry : page->selectedPageSizes())
            m_pageSizesButton->addItem(entry.toMap().value(QStringLiteral("localised_paper_name"),
                                                           entry.toMap().value(QStringLiteral("paper_name"))).toString());
        // With no papers the index is forced to -1, whatever index the page still holds.
        m_pageSizesButton->setCurrentIndex(page->selectedPageSizes().isEmpty() ? -1 : page->selectedPaperSizeIndex());
    }
    m_filling = wasFilling;
}

// Brings the page, the border around it and the canvas into line after a change of paper,
// orientation or label order. Callers store their change first, since the size is worked out from
// what the page and layout hold at this moment.
void LayoutPropertiesTabViewController::sizePageForSelectedPaper()
{
    if (!m_layoutViewController)
        return;
    LayoutPage& page = m_layoutViewController->page();
    // Without a paper chosen from a printer here, the layout's own stored paper is the page:
    // a label sheet just chosen brings its page at once, not at the next opening.
    if (page.selectedPaperSize().isEmpty() || !page.setupPageSize(page.selectedPaperSize()))
        page.setupStoredPageSize();
    // The border takes its shape from the page, so it can only be set after one of the two setups
    // above has run.
    if (QVBorderView* border = m_layoutViewController->borderView())
        border->setViewShape(page.viewShape());
    m_layoutViewController->adjustLayoutAreaForItems();
    if (LayoutDisplayView* canvas = this->canvas())
        canvas->update();
}

// Accepts segments 0 to 2, the ids of the target buttons, and ignores others. The page does the
// change itself, so a view controller is needed as well as a layout.
void LayoutPropertiesTabViewController::selectLayoutTarget(int segment)
{
    if (!m_layout || !m_layoutViewController || segment < 0 || segment > 2)
        return;
    LayoutPage& page = m_layoutViewController->page();
    // The page may still hold another layout, and the target would then be set on that one.
    page.setLayout(m_layout);
    QVError error;
    if (!page.selectLayoutTarget(segment, &error))
        reportFailure(qv::localized("The layout could not be saved."), error);
    // Runs after a failure too, so the buttons show the target the layout really has and not
    // merely the one clicked. It also enables or disables the controls that depend on the target.
    fillPageControls();
    if (LayoutDisplayView* canvas = this->canvas())
        canvas->update();
}

// The printer is passed on by its name, the text of the row, whereas a paper is passed on by its
// row number.
void LayoutPropertiesTabViewController::selectPrinter(int index)
{
    if (m_filling || !m_layoutViewController || index < 0)
        return;
    LayoutPage& page = m_layoutViewController->page();
    page.setSelectedPrinterName(m_printerNamesButton->itemText(index));
    QVError error;
    // A refusal that carries no message is passed over in silence; only one with something to tell
    // is shown.
    if (!page.selectPrinter(&error) && !error.message().isEmpty())
        reportFailure(qv::localized("The layout could not be saved."), error);
    // The paper list is refilled before the page is sized, so that the list and the page both
    // reflect the new printer.
    fillPrinterControls();
    sizePageForSelectedPaper();
}

void LayoutPropertiesTabViewController::selectPaperSize(int index)
{
    if (m_filling || !m_layoutViewController)
        return;
    LayoutPage& page = m_layoutViewController->page();
    // The index is checked against the page's own list, not the combo box: with 4 papers, only 0
    // to 3 pass.
    if (index < 0 || index >= page.selectedPageSizes().size())
        return;
    // The index has to be set first, because selectPaperSize on the page takes none and works on
    // the one it holds.
    page.setSelectedPaperSizeIndex(index);
    QVError error;
    if (!page.selectPaperSize(&error))
        reportFailure(qv::localized("The layout could not be saved."), error);
    // Reached after a failed save as well, so the canvas still follows the paper the page now
    // holds.
    sizePageForSelectedPaper();
}

// Both buttons are set by hand because they are not exclusive. Clicking Portrait when it is
// already checked makes Qt uncheck it, and the first call checks it again.
void LayoutPropertiesTabViewController::selectPortraitOrientation()
{
    if (!m_layout)
        return;
    m_portrait->setChecked(true);
    m_landscape->setChecked(false);
    m_layout->setOrientation(QStringLiteral("portrait"));
    saveLayout();
    sizePageForSelectedPaper();
}

// Stores the lower-case word that fillPageControls compares with; another spelling would be shown
// as portrait the next time the controls are filled.
void LayoutPropertiesTabViewController::selectLandscapeOrientation()
{
    if (!m_layout)
        return;
    m_portrait->setChecked(false);
    m_landscape->setChecked(true);
    m_layout->setOrientation(QStringLiteral("landscape"));
    saveLayout();
    sizePageForSelectedPaper();
}

// Sets both buttons for the same reason as the orientation methods. The stored "horiz" is shown as
// Across because it differs from "vert".
void LayoutPropertiesTabViewController::selectHorizontalLabelsPrintDirection()
{
    if (!m_layout)
        return;
    m_horizontalLabels->setChecked(true);
    m_verticalLabels->setChecked(false);
    m_layout->setValueForKey(QStringLiteral("labelPrintDirection"), QStringLiteral("horiz"));
    saveLayout();
    sizePageForSelectedPaper();
}

void LayoutPropertiesTabViewController::selectVerticalLabelsPrintDirection()
{
    if (!m_layout)
        return;
    m_horizontalLabels->setChecked(false);
    m_verticalLabels->setChecked(true);
    // This exact word is what fillPageControls looks for; any other value would bring Across back.
    m_layout->setValueForKey(QStringLiteral("labelPrintDirection"), QStringLiteral("vert"));
    saveLayout();
    sizePageForSelectedPaper();
}
