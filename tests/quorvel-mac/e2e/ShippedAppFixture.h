#pragma once

// The shipped program driven end to end: the real QVApplication, launched by the test main
// with its own wiring (QVApplication::finishLaunching), in a temporary home. Nothing is
// replaced but the answers of alerts and file panels, the keychain (in memory) and the
// opening of web addresses (recorded, never handed to the desktop). A test
// opens the sample document the way a user does (through the application delegate), then
// drives the window: the sidebar, the record list, commands by their identifiers.
//
// Later steps of the user's path add tests here with the same fixture and helpers.

#include "TestSupport.h"

#include "base/AlertPresenter.h"
#include "base/DocumentsFolder.h"
#include "base/FileChooser.h"
#include "application/QVApplication.h"
#include "base/QVDatabaseDocument.h"
#include "base/QVDocumentController.h"
#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "base/QVWindow.h"
#include "application/Quorvel_MacAppDelegate.h"
#include "mainwindow/MainWindowController.h"
#include "mainwindow/sidebar/SourceListViewController.h"
#include "mainwindow/workspace/SelectedFormSplitViewController.h"
#include "base/WorkspacePanes.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "model/QVSearch.h"
#include "grid/SGTableGrid.h" // the list header needs the grid complete
#include "layout/LayoutViewController.h"
#include "recordlist/FormEntryListViewController.h"
#include "recordlist/FormEntryRows.h"
#include "utilities/QVKeychainUtils.h"
#include "utilities/QVPredicate.h"
#include "widgets/QVTabBar.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/Workspace.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEvent>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// The list's controls the tests drive (the list's header only declares them).
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>
// The inspector's controls the tests drive (its header only declares them).
#include "formdesigner/inspector/FieldPropertiesTabViewController.h"
#include "formdesigner/inspector/InspectorTabViewController.h"
#include "formdesigner/inspector/TableFieldSelectorViewController.h"
#include "formdesigner/inspector/panes/FieldPropertiesPane.h"
#include "widgets/CWColorWell.h"
#include "widgets/QVDraggingTableView.h"
#include "widgets/QVPopover.h"
#include "widgets/QVSplitView.h"
#include "widgets/QVStarRating.h"
#include "widgets/QVTokenField.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>

class ShippedAppFixture : public testing::Test
{
protected:
    // The sample document: a form "Contacts" (Name, City, Age) with six people, a form
    // "Projects" (Title) with three, and a saved search "Under 30" of Contacts (Age < 30: Ann,
    // Bea and Cy).
    struct Sample
    {
        QString contactsID, projectsID, searchID;
        QString nameID, cityID, ageID, titleID;
        QStringList contactIDs; // Ann, Bea, Cy, Dan, Eve, Fay
        QStringList projectIDs; // Roof, Garden, Shed
    };

    void SetUp() override
    {
        ASSERT_TRUE(qobject_cast<QVApplication*>(qApp)) << "the test main makes the application";
        QVKeychainUtils::setPassword(QStringLiteral("11111111-2222-3333-4444-555555555555"),
                                     QVKeychainUtils::appService, QVKeychainUtils::appUUIDAccount);
    }

    void TearDown() override
    {
        QVDocumentController::shared().closeAllDocuments();
        drain();
        QDir(sampleURL().toLocalFile()).removeRecursively();
    }

    static QVApplication* app() { return qobject_cast<QVApplication*>(qApp); }

    static void drain(int rounds = 8)
    {
        for (int i = 0; i < rounds; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // Runs the event loop until `done` holds or `ms` passed (the application's own timers,
    // such as the delay before a link's record is shown, run meanwhile), stretched on an
    // overloaded machine.
    static bool waitFor(const std::function<bool()>& done, int ms = 3000)
    {
        ms = qvtest::scaledForLoad(ms);
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > ms)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return true;
    }

    // In the documents folder of the temporary home, where links find documents; one package
    // per test, removed after it.
    QUrl sampleURL() const
    {
        return QUrl::fromLocalFile(QDir(DocumentsFolder::path()).filePath(m_sampleName));
    }

    // Makes the sample package, then opens it through the application delegate as a link or
    // a double-click would; the window is shown and its sidebar has chosen the first form.
    std::shared_ptr<QVDatabaseDocument> openSample()
    {
        makeSample();
        app()->delegate()->openDatabaseDoc(sampleURL(), {}, {});
        drain();
        document = QVDocumentController::shared().documentForURL(sampleURL());
        EXPECT_TRUE(document);
        EXPECT_TRUE(window());
        return document;
    }

    MainWindowController* window() const
    {
        return document ? qobject_cast<MainWindowController*>(document->mainWindowController()) : nullptr;
    }
    QVWindow* qvWindow() const { return window() ? window()->window() : nullptr; }
    SourceListViewController* sidebar() const
    {
        return window() ? window()->sourceListViewController() : nullptr;
    }
    // The record list of the window's workspace.
    FormEntryListViewController* list() const
    {
        auto* workspace = window() ? window()->selectedFormSplitViewController() : nullptr;
        auto* pane = workspace ? workspace->formEntryListViewController() : nullptr;
        return pane ? dynamic_cast<FormEntryListViewController*>(pane->paneController()) : nullptr;
    }
    std::shared_ptr<QVSelection> selection() const
    {
        return document && document->selectionStack() ? document->selectionStack()->lastObject()
                                                       : nullptr;
    }

    // `count` contacts named "Person 00000" on, written straight into the store in one
    // transaction.
    bool addContacts(int count)
    {
        auto db = document->currentDatabase();
        return db && db->inTransaction([&] {
            for (int i = 0; i < count; ++i) {
                auto stored = db->document(QVFormEntry::staticModelClass().idPrefix() +
                                           QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')));
                const QVariantMap properties{
                    {QStringLiteral("type"), sample.contactsID},
                    {QStringLiteral("form"), sample.contactsID},
                    {QStringLiteral("values"),
                     QVariantMap{{sample.nameID,
                                  QStringLiteral("Person %1").arg(i, 5, 10, QLatin1Char('0'))}}}};
                if (!stored->putProperties(properties))
                    return false;
            }
            return true;
        });
    }

    // Chooses a form or a saved search in the sidebar, as a click does.
    void choose(const QString& id)
    {
        ASSERT_TRUE(sidebar());
        sidebar()->selectObjectInOutlineViewWithId(id);
        drain();
    }

    // The identifiers of the records the list shows, in order.
    QStringList listedIDs() const
    {
        QStringList ids;
        if (auto* l = list())
            for (const FormEntryRow& row : l->recordsWithoutSections())
                ids.append(row.text);
        return ids;
    }

    // A new field of `form` (at its end), stored.
    std::shared_ptr<QVField> addSavedField(const std::shared_ptr<QVForm>& form, const QString& type,
                                           const QString& name)
    {
        auto field = document->modelFactory()->newModel<QVField>();
        field->setFieldType(type);
        field->setName(name);
        field->setForm(form);
        field->setSortOrder(double(form->fields().size()));
        form->addField(field);
        EXPECT_TRUE(field->save());
        return field;
    }

    // Shows the contacts afresh (by way of the projects, so the tabs are made again) and clicks
    // the tab of `layout` as a user does; false when no record came up or no tab shows it.
    bool showContactsLayoutTab(const std::shared_ptr<QVFormLayout>& layout)
    {
        return showLayoutTab(sample.projectsID, sample.contactsID, layout);
    }
    // The same for the form `formID`, shown afresh by way of the form `otherID`.
    bool showLayoutTab(const QString& otherID, const QString& formID, const std::shared_ptr<QVFormLayout>& layout)
    {
        choose(otherID);
        choose(formID);
        if (!waitFor([&] { return selection() && selection()->selectedFormEntry(); }))
            return false;
        auto* workspace = window()->selectedFormSplitViewController();
        QVTabBar* tabs = workspace->tabBar();
        int tab = -1;
        for (int i = 0; i < tabs->count(); ++i)
            if (workspace->layoutOfTab(i) && workspace->layoutOfTab(i)->documentID() == layout->documentID())
                tab = i;
        if (tab < 0)
            return false;
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(tab).center());
        drain();
        return true;
    }

    // The layout view the workspace shows; null when it shows another kind of pane.
    LayoutViewController* layoutPane() const
    {
        return dynamic_cast<LayoutViewController*>(window()->selectedFormSplitViewController()->layoutViewController());
    }

    // Validates and performs a command as its menu item or shortcut does.
    CommandState validate(const QString& id, int tag = 0) const
    {
        return ResponderChain::validate(qvWindow()->responderChain(), id, tag);
    }
    bool perform(const QString& id, int tag = 0)
    {
        const bool performed = qvWindow()->performCommand(id, tag);
        drain();
        return performed;
    }

    // The form inspector's Fields tab for `formID`, opened as a person would; null when the
    // window makes no form inspector.
    FieldPropertiesTabViewController* showFieldsTab(const QString& formID)
    {
        choose(formID);
        window()->showFormInspector();
        window()->expandInspector();
        drain();
        auto* host = dynamic_cast<InspectorTabViewController*>(window()->formInspectorController());
        if (!host)
            return nullptr;
        host->showPage(InspectorTabViewController::FieldsPage);
        drain();
        return host->fieldInspector();
    }

    // Gives the stored record the name `name` (the sample's name field) and saves it.
    void renameRecord(const QString& recordID, const QString& name)
    {
        auto record = fromStore<QVFormEntry>(recordID);
        ASSERT_TRUE(record);
        QVariantMap values = record->values();
        values.insert(sample.nameID, name);
        record->setValues(values);
        ASSERT_TRUE(record->save());
        drain();
    }

    // A new, unsaved layout of `form` for `target` ("screen", "labels"), not yet in its list.
    std::shared_ptr<QVFormLayout> newLayout(const std::shared_ptr<QVForm>& form, const QString& name,
                                            const QString& target = QStringLiteral("screen")) const
    {
        auto layout = document->modelFactory()->newModel<QVFormLayout>();
        layout->setType(QStringLiteral("QVFormLayout"));
        layout->setForm(form);
        layout->setName(name);
        layout->setLayoutTarget(target);
        return layout;
    }

    template <class T>
    std::shared_ptr<T> fromStore(const QString& id) const
    {
        return document->modelFactory()->modelForDocumentID<T>(id);
    }
    // The stored body of a document, as the store holds it.
    QVariantMap storedBody(const QString& id) const
    {
        const auto stored = document->currentDatabase()->existingDocument(id);
        return stored ? stored->properties() : QVariantMap();
    }

    Sample sample;
    std::shared_ptr<QVDatabaseDocument> document;
    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    qvtest::PinnedLocale pinned;
    qvtest::TempDir temp;
    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
    ScopedAlertPresenter alertScope{alerts};
    std::shared_ptr<ScriptedFileChooser> chooser = std::make_shared<ScriptedFileChooser>();
    ScopedFileChooser chooserScope{chooser};
    std::shared_ptr<qv::CapturingWorkspace> urls = std::make_shared<qv::CapturingWorkspace>();
    qv::ScopedWorkspace urlScope{urls};

private:
    QString m_sampleName = QStringLiteral("Sample %1.quorvel")
                               .arg(QString::fromLatin1(testing::UnitTest::GetInstance()->current_test_info()->name()));

    void makeSample()
    {
        DocumentsFolder::ensureExists();
        auto made = QVDatabaseDocument::initWithFileURL(sampleURL());
        ASSERT_TRUE(made);
        QVError error;
        made->saveToURL(sampleURL(), [&](const QVError& e) { error = e; });
        ASSERT_FALSE(error.isSet()) << error.description().toStdString();
        auto factory = made->modelFactory();
        const auto newForm = [&](const QString& name) {
            auto form = factory->newModel<QVForm>();
            form->setName(name);
            EXPECT_TRUE(form->save());
            return form;
        };
        const auto newField = [&](const std::shared_ptr<QVForm>& form, const QString& type,
                                  const QString& name) {
            auto field = factory->newModel<QVField>();
            field->setFieldType(type);
            field->setName(name);
            field->setForm(form);
            field->setSortOrder(double(form->fields().size()));
            form->addField(field);
            EXPECT_TRUE(field->save());
            return field;
        };
        const auto newRecord = [&](const std::shared_ptr<QVForm>& form, const QVariantMap& values) {
            auto record = factory->newModel<QVFormEntry>();
            record->setType(form->documentID());
            record->setForm(form);
            record->setValues(values);
            EXPECT_TRUE(record->save());
            return record->documentID();
        };
        auto contacts = newForm(QStringLiteral("Contacts"));
        auto name = newField(contacts, QStringLiteral("text"), QStringLiteral("Name"));
        auto city = newField(contacts, QStringLiteral("text"), QStringLiteral("City"));
        auto age = newField(contacts, QStringLiteral("number"), QStringLiteral("Age"));
        contacts->setToOne(QStringLiteral("sortField1"), name);
        contacts->save();
        const QList<std::tuple<const char*, const char*, int>> people{
            {"Ann", "Oslo", 21}, {"Bea", "Rome", 25}, {"Cy", "Oslo", 29},
            {"Dan", "Oslo", 40}, {"Eve", "Lima", 52}, {"Fay", "Oslo", 35}};
        for (const auto& [n, c, a] : people)
            sample.contactIDs.append(newRecord(
                contacts, {{name->documentID(), QString::fromUtf8(n)},
                           {city->documentID(), QString::fromUtf8(c)}, {age->documentID(), a}}));
        auto projects = newForm(QStringLiteral("Projects"));
        auto title = newField(projects, QStringLiteral("text"), QStringLiteral("Title"));
        for (const char* t : {"Roof", "Garden", "Shed"})
            sample.projectIDs.append(
                newRecord(projects, {{title->documentID(), QString::fromUtf8(t)}}));

        auto search = factory->newModel<QVSearch>();
        search->setName(QStringLiteral("Under 30"));
        contacts->addNewSearch(search);
        search->setSearchPredicate(QVPredicate::andPredicate(
            {QVPredicate::comparison(QStringLiteral("Age"), QVPredicate::LessThan, 30)
                 .withFieldID(age->documentID())}));
        EXPECT_TRUE(QVBaseModel::saveAllModelsInDatabase(made->currentDatabase()));

        sample.contactsID = contacts->documentID();
        sample.projectsID = projects->documentID();
        sample.searchID = search->documentID();
        sample.nameID = name->documentID();
        sample.cityID = city->documentID();
        sample.ageID = age->documentID();
        sample.titleID = title->documentID();
        made->close();
    }
};
