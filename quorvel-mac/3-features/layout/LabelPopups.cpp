/*
 * Builds the views of two label popups and wires each to the layout inspector. A controller gets
 * the inspector's document and layout first, then its view is made, and that view becomes the
 * parent of the helper objects. A choice or an edit reaches the inspector through the delegate,
 * which then closes the popup. The chooser also takes the inspector's layout again at each
 * showing.
 */
#include "layout/LabelPopups.h"

#include "layout/LayoutPropertiesTabViewController.h"
#include "layout/LayoutViewController.h"
#include "printing/labels/LabelEditViewController.h"
#include "printing/labels/LabelSelectViewController.h"
#include "model/QVFormLayout.h"

#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace {

// Carries a chosen or edited sheet into the inspector's layout and closes the popup. It lives
// as long as the popup.
class LabelPopupDelegate : public QObject, public LabelSelectionDelegate, public LabelEditDelegate
{
public:
    LabelPopupDelegate(LayoutPropertiesTabViewController& inspector, QWidget* popup)
        : QObject(popup), m_inspector(&inspector), m_popup(popup)
    {}

    void didSelectLabelLayout(QVFormLayout& layout) override { copyAndClose(layout); }
    void didEditLabelLayout(QVFormLayout& layout) override { copyAndClose(layout); }

private:
    void copyAndClose(QVFormLayout& layout)
    {
        if (m_inspector)
            m_inspector->updateLayout(layout);
        // Tested only after the update: if the popup is destroyed meanwhile, the guarded pointer
        // reads null and nothing is closed.
        if (m_popup)
            m_popup->close();
    }

    QPointer<LayoutPropertiesTabViewController> m_inspector;
    QPointer<QWidget> m_popup;
};

// Each showing of the chooser numbers its preview as the inspector's current layout prints.
class LabelChooserAppearance : public QObject
{
public:
    LabelChooserAppearance(LabelSelectViewController* chooser, LayoutPropertiesTabViewController& inspector,
                           QWidget* popup)
        : QObject(popup), m_chooser(chooser), m_inspector(&inspector)
    {
        // The filter is a child of the popup it watches, so it needs no other owner.
        popup->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && m_chooser && m_inspector) {
            // The inspector may show another layout than when the popup was made, so the layout is
            // set again before the chooser is told that it appears.
            m_chooser->setTheLayout(m_inspector->theLayout());
            m_chooser->viewDidAppear();
        }
        // The event is passed on, so the popup still handles its own showing.
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<LabelSelectViewController> m_chooser;
    QPointer<LayoutPropertiesTabViewController> m_inspector;
};

// The controller goes with its view; the view goes with the inspector.
void labelPopupTieLifetimes(QObject* controller, QWidget* view, LayoutPropertiesTabViewController& inspector)
{
    // The deletion is queued, so the controller outlives its view until the event loop runs again.
    QObject::connect(view, &QObject::destroyed, controller, &QObject::deleteLater);
    QObject::connect(&inspector, &QObject::destroyed, view, &QObject::deleteLater);
}

} // namespace

namespace LabelPopups {

QWidget* makeLabelSelector(LayoutPropertiesTabViewController& inspector, QWidget*)
{
    auto* chooser = new LabelSelectViewController;
    chooser->setDatabaseDocument(inspector.databaseDocument());
    chooser->setTheLayout(inspector.theLayout());
    QWidget* view = chooser->view();
    // The delegate is owned by the view, not by the chooser, which is why the view has to exist
    // first.
    chooser->setDelegate(new LabelPopupDelegate(inspector, view));
    new LabelChooserAppearance(chooser, inspector, view);
    labelPopupTieLifetimes(chooser, view, inspector);
    return view;
}

QWidget* makeLabelEditor(LayoutPropertiesTabViewController& inspector, QWidget*)
{
    auto* editor = new LabelEditViewController;
    editor->setDatabaseDocument(inspector.databaseDocument());
    editor->setTheLayout(inspector.theLayout());
    QWidget* view = editor->view();
    editor->setDelegate(new LabelPopupDelegate(inspector, view));
    labelPopupTieLifetimes(editor, view, inspector);
    return view;
}

} // namespace LabelPopups
