// A person makes a form with New Form while the window is open and links to it at once from
// another form's Fields tab; renamed, the form shows by its new name; deleted, it is offered no
// more and a link to it is refused.
#include "ShippedAppFixture.h"

#include "DarkPalette.h"
#include "Screenshots.h"

#include "formdesigner/inspector/FieldPropertiesTabViewController.h"
#include "formdesigner/inspector/InspectorTabViewController.h"
#include "formdesigner/inspector/panes/FieldTypePanes.h"
#include "mainwindow/MainWindowCommands.h"

#include <QtGui/QPainter>
#include <QtWidgets/QAbstractItemView>
#include <QtWidgets/QComboBox>

using FieldsTabFormListsPathTest = ShippedAppFixture;

namespace {

// The pop-up's first item, then the forms it offers in name order (the list keeps the
// document's order, where a new form comes first).
QStringList fieldsTabPopupItems(QComboBox* popup)
{
    QStringList forms;
    for (int i = 1; i < popup->count(); ++i)
        forms << popup->itemText(i);
    forms.sort();
    return QStringList{popup->itemText(0)} + forms;
}

} // namespace

TEST_F(FieldsTabFormListsPathTest, TheFieldsTabOffersFormsMadeRenamedAndDeletedWhileTheWindowIsOpen)
{
    openSample();
    ASSERT_TRUE(window());
    FieldPropertiesTabViewController* tab = showFieldsTab(sample.contactsID);
    ASSERT_TRUE(tab);

    // New Form, with the inspector already open.
    QStringList before;
    for (const auto& form : document->forms())
        before << form->documentID();
    ASSERT_TRUE(perform(MainWindowCommands::newForm));
    std::shared_ptr<QVForm> made;
    for (const auto& form : document->forms())
        if (!before.contains(form->documentID()))
            made = form;
    ASSERT_TRUE(made) << "New Form adds a form";
    made->setName(QStringLiteral("Suppliers"));
    ASSERT_TRUE(made->save());

    // Back in Contacts, a new link field offers the new form beside the others.
    choose(sample.contactsID);
    tab->newField();
    drain();
    tab->fieldTypeChanged(tab->fieldTypePopupButton()->findData(QStringLiteral("form")));
    drain();
    const auto link = tab->selectedField();
    auto* pane = tab->pane<LinkToFormPropertiesPane>();
    ASSERT_EQ(tab->shownTypePane(), pane);
    QComboBox* forms = pane->linkToFormPopupButton();
    EXPECT_EQ(fieldsTabPopupItems(forms), (QStringList{"Choose a Form", "Contacts", "Projects", "Suppliers"}));
    forms->showPopup();
    drain();
    {
        // The window with the open pop-up, as the user sees them together.
        QImage picture = qvWindow()->grab().toImage();
        QWidget* list = forms->view()->window();
        QPainter painter(&picture);
        painter.drawPixmap(list->mapToGlobal(QPoint()) - qvWindow()->mapToGlobal(QPoint()), list->grab());
        painter.end();
        qvtest::saveScreenshot(picture, QStringLiteral("e2e-fields-tab-link-popup"));
    }
    forms->hidePopup();

    // Renamed, it shows by its new name.
    made->setName(QStringLiteral("Growers"));
    ASSERT_TRUE(made->save());
    drain();
    EXPECT_EQ(fieldsTabPopupItems(forms), (QStringList{"Choose a Form", "Contacts", "Growers", "Projects"}));

    // Deleted through the sidebar, it is offered no more, and a link to it is refused.
    choose(made->documentID());
    alerts->enqueue(kAlertFirstButtonReturn);
    ASSERT_TRUE(perform(MainWindowCommands::deleteForm));
    drain();
    ASSERT_TRUE(made->isDocumentDeleted());
    choose(sample.contactsID);
    const int row = int(tab->fields().indexOf(link));
    ASSERT_GE(row, 0);
    tab->selectRows({row});
    drain();
    EXPECT_EQ(forms->findData(made->documentID()), -1);
    EXPECT_EQ(fieldsTabPopupItems(forms), (QStringList{"Choose a Form", "Contacts", "Projects"}));
    alerts->clear();
    tab->selectLinkToFormAction(made);
    EXPECT_EQ(link->linkToForm(), nullptr);
    EXPECT_FALSE(storedBody(link->documentID()).contains(QStringLiteral("linkToForm")));
    EXPECT_EQ(alerts->requests().size(), 1) << "the refusal is told";
}
