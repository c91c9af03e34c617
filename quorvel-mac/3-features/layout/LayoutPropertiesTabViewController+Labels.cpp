// Label sheets: the template chooser and the label editor are popups other screens provide;
// what they hand back is copied into the layout here.
#include "layout/LayoutPropertiesTabViewController.h"

#include "layout/LayoutDisplayView.h"
#include "layout/LayoutViewController.h"
#include "model/QVFormLayout.h"

#include "foundation/Localization.h"
#include "foundation/QVError.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

namespace {

// Opens the two label popups and copies a label's settings from another layout into this one. The
// popups are made by factories kept in function-local statics, so one registration serves all
// controllers, and a popup whose factory is empty is not made. The two setters only store a
// factory; updateLabelButtons has to run afterwards for the buttons to follow. updateLayout takes
// the chosen settings, saves them and then has the page sized again.
LayoutPropertiesTabViewController::LabelPopupFactory& labelSelectorFactory()
{
    static LayoutPropertiesTabViewController::LabelPopupFactory factory;
    return factory;
}

LayoutPropertiesTabViewController::LabelPopupFactory& labelEditorFactory()
{
    static LayoutPropertiesTabViewController::LabelPopupFactory factory;
    return factory;
}

// Shows a popup under the anchor's left edge.
void showLabelPopupBeside(QWidget* popup, QWidget* anchor)
{
    popup->setWindowFlag(Qt::Popup, true);
    const QPoint at = anchor->mapToGlobal(QPoint(0, anchor->height()));
    popup->move(at);
    popup->show();
}

} // namespace

void LayoutPropertiesTabViewController::setLabelSelectorFactory(LabelPopupFactory factory)
{
    labelSelectorFactory() = std::move(factory);
}

void LayoutPropertiesTabViewController::setLabelEditorFactory(LabelPopupFactory factory)
{
    labelEditorFactory() = std::move(factory);
}

// Works as a toggle: a visible chooser is closed, and otherwise the one already made is shown
// again, or made on first use.
void LayoutPropertiesTabViewController::showLabelSelector()
{
    if (m_selectLabelPopover && m_selectLabelPopover->isVisible()) {
        m_selectLabelPopover->close();
        return;
    }
    // The chooser keeps its state from one opening to the next.
    if (!m_selectLabelPopover && labelSelectorFactory())
        m_selectLabelPopover = labelSelectorFactory()(*this, m_chooseLabelButton);
    if (m_selectLabelPopover)
        showLabelPopupBeside(m_selectLabelPopover, m_chooseLabelButton);
}

void LayoutPropertiesTabViewController::showLabelEditor()
{
    if (m_editLabelPopover) {
        // Each opening edits afresh.
        m_editLabelPopover->close();
        // Deletion is deferred to the event loop, so a popup that is still handling an event is
        // not destroyed under its own code.
        m_editLabelPopover->deleteLater();
        m_editLabelPopover = nullptr;
    }
    if (labelEditorFactory())
        m_editLabelPopover = labelEditorFactory()(*this, m_editLabelButton);
    if (m_editLabelPopover) {
        // Closing the editor also destroys it, unlike the chooser, which is kept.
        m_editLabelPopover->setAttribute(Qt::WA_DeleteOnClose, true);
        showLabelPopupBeside(m_editLabelPopover, m_editLabelButton);
    }
}

// Overwrites the listed settings and leaves the layout's others, such as its name, alone. A
// setting that the source lacks is passed on as an invalid value instead of being skipped.
void LayoutPropertiesTabViewController::updateLayout(const QVFormLayout& from)
{
    if (!m_layout)
        return;
    static const char* const kCopiedLabelKeys[] = {
        "labelBottomMargin", "labelBrand",  "labelCode",       "labelColumns",          "labelRows",
        "labelShape",        "labelTopMargin", "labelLeftMargin", "labelCornerRadius",  "labelHeight",
        "labelWidth",        "labelGutterHorizontal", "labelGutterVertical", "labelSizeDescription",
        "labelUnits",        "labelName",   "pageSize",        "pageSizeName",          "orientation",
        "labelPageSizeName"};
    for (const char* name : kCopiedLabelKeys) {
        const QString key = QString::fromLatin1(name);
        QVariant value = from.storedValue(key);
        // Orientation is compared with lower-case words elsewhere, so "Landscape" has to be stored
        // as "landscape" to be recognised.
        if (key == u"orientation" && value.isValid())
            value = value.toString().toLower();
        m_layout->setValueForKey(key, value);
    }
    m_labelSizeWithUnits->setText(m_layout->labelSizeWithUnits());
    const bool landscape = m_layout->orientation() == u"landscape";
    m_landscape->setChecked(landscape);
    m_portrait->setChecked(!landscape);
    // The values are saved first; the page is then sized from the layout that now holds them.
    saveLayout();
    sizePageForSelectedPaper();
}

void LayoutPropertiesTabViewController::updateLabelButtons()
{
    const QString waiting = qv::localized("Label templates arrive with label printing.");
    m_chooseLabelButton->setEnabled(bool(labelSelectorFactory()));
    m_chooseLabelButton->setToolTip(labelSelectorFactory() ? QString() : waiting);
    m_editLabelButton->setEnabled(bool(labelEditorFactory()));
    m_editLabelButton->setToolTip(labelEditorFactory() ? QString() : waiting);
}
