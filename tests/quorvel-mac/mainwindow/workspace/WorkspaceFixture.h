/*
 * Gives workspace tests an open document, fake panes and helpers that play the parts of sidebar
 * and main window. SetUp registers pane factories; each workspace built by makeWorkspace gets its
 * panes from them, and the fake list panes write their calls to one shared log. A test usually
 * pushes a selection with select, builds a workspace, calls announce and drains events before
 * checking. TearDown releases workspaces before documents and drops the factories last, because
 * they point back into the fixture.
 */
#pragma once

#include "../../app/AppFixture.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "base/QVStack.h"
#include "docstore/model/ModelFactory.h"
#include "mainwindow/workspace/SelectedFormSplitViewController.h"
#include "base/WorkspaceNotifications.h"
#include "base/WorkspacePanes.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QPointer>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

#include <memory>

// Panes that record what the workspace asks of them.
struct PaneLog
{
    // Method names in call order, without arguments. All list panes of a test share this list, so
    // tests clear it just before the step they measure.
    QStringList calls;
    // Returned unchanged by the fake list's recordsWithoutSections, so a test can decide which
    // records the list claims to hold.
    QList<std::shared_ptr<QVFormEntry>> records;
};

// Logs each setter by name and drops its arguments. The view is held through a QPointer because a
// parent widget may delete the label first; the pointer is then null and the destructor's delete
// does nothing.
class FakeListPane : public QObject, public WorkspaceListPane
{
public:
    FakeListPane(QVViewMode mode, PaneLog* log) : m_mode(mode), m_log(log)
    {
        m_view = new QLabel(QStringLiteral("list %1").arg(int(mode)));
        m_view->setObjectName(QStringLiteral("fakeList"));
    }
    ~FakeListPane() override { delete m_view.data(); }
    QWidget* paneView() override { return m_view; }
    QVViewMode mode() const { return m_mode; }
    void setSelectedForm(const std::shared_ptr<QVForm>&) override { m_log->calls << "setSelectedForm"; }
    void setSearchPredicate(const std::optional<QVPredicate>&) override { m_log->calls << "setSearchPredicate"; }
    void setSelection(const std::shared_ptr<QVSelection>&) override { m_log->calls << "setSelection"; }
    void setFormStructureChanged(bool) override { m_log->calls << "setFormStructureChanged"; }
    void formSelectionChanged(const std::shared_ptr<QVSelection>&) override { m_log->calls << "formSelectionChanged"; }
    // True for MultiColumn alone, which is what the workspace's own column view answer is compared
    // with.
    bool showColumnTableView() const override { return m_mode == QVViewMode::MultiColumn; }
    QList<std::shared_ptr<QVFormEntry>> recordsWithoutSections() const override { return m_log->records; }

private:
    QVViewMode m_mode;
    // Not owned; the log has to outlive every pane that writes to it.
    PaneLog* m_log;
    QPointer<QLabel> m_view;
};

// Keeps its view public so that the factory can copy the pointer into recordViews, where it turns
// null once the label is deleted.
class FakeRecordPane : public WorkspaceRecordPane
{
public:
    FakeRecordPane() { m_view = new QLabel(QStringLiteral("record editor")); }
    ~FakeRecordPane() override { delete m_view.data(); }
    QWidget* paneView() override { return m_view; }
    QPointer<QLabel> m_view;
};

// Remembers the last layout and magnification it was given. A magnification of 0 means that none
// has been set yet.
class FakeLayoutPane : public WorkspaceLayoutPane
{
public:
    FakeLayoutPane() { m_view = new QLabel(QStringLiteral("layout view")); }
    ~FakeLayoutPane() override { delete m_view.data(); }
    QWidget* paneView() override { return m_view; }
    void setTheLayout(const std::shared_ptr<QVFormLayout>& layout) override { this->layout = layout; }
    void setMagnification(double factor) override { magnification = factor; }
    QPointer<QLabel> m_view;
    std::shared_ptr<QVFormLayout> layout;
    double magnification = 0;
};

// A document with an open store, fake panes registered for every mode, and a stand-in for the
// window controller (the object of window notifications).
class WorkspaceFixture : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // Starts from an empty registry, so panes registered elsewhere cannot mix with the fakes.
        WorkspacePanes::reset();
        for (int m = 0; m <= 4; ++m)
            WorkspacePanes::registerListPane(QVViewMode(m), [this](const WorkspacePaneContext& c) {
                auto pane = std::make_shared<FakeListPane>(c.mode, &log);
                // A plain pointer to the newest list pane; each further workspace replaces it, and
                // it is valid only while its workspace keeps the pane.
                lastList = pane.get();
                return pane;
            });
        WorkspacePanes::registerRecordPane([this](const WorkspacePaneContext&) {
            auto pane = std::make_shared<FakeRecordPane>();
            recordViews << pane->m_view;
            return pane;
        });
        WorkspacePanes::registerLayoutPane([this](const WorkspacePaneContext&) {
            auto pane = std::make_shared<FakeLayoutPane>();
            lastLayoutPane = pane.get();
            return pane;
        });
        document = openDocument(QStringLiteral("Work"));
        // A fatal failure here makes gtest skip the test body, which would otherwise use a null
        // document.
        ASSERT_TRUE(document);
    }

    void TearDown() override
    {
        // Workspaces go first because they work on the documents. Events are drained after the
        // documents close, so that queued work runs while the application is still set up, and the
        // registry is reset because its factories capture this fixture.
        workspaces.clear();
        for (auto& doc : documents)
            doc->close();
        documents.clear();
        drainEvents();
        WorkspacePanes::reset();
        AppFixture::TearDown();
    }

    std::shared_ptr<QVDatabaseDocument> openDocument(const QString& name)
    {
        const QUrl url = QUrl::fromLocalFile(docsPath(name + QStringLiteral(".quorvel")));
        auto doc = QVDatabaseDocument::initWithFileURL(url);
        QVError error;
        // The callback writes to a local that is read on the next line, so this relies on
        // saveToURL calling back before it returns.
        doc->saveToURL(url, [&](const QVError& e) { error = e; });
        EXPECT_FALSE(error.isSet()) << error.description().toStdString();
        // Listed here so that TearDown closes it, including extra documents a test opens for a
        // second window.
        documents.push_back(doc);
        return doc;
    }

    std::shared_ptr<QVUserDefaults> defaults() const { return document->documentDefaults(); }

    std::shared_ptr<QVForm> newForm(const QString& name, const std::shared_ptr<QVDatabaseDocument>& doc = {})
    {
        // Without a document argument the form goes into the fixture's main document.
        const auto d = doc ? doc : document;
        auto form = d->modelFactory()->newModel<QVForm>();
        form->setDocumentDefaults(d->documentDefaults());
        form->setName(name);
        EXPECT_TRUE(form->save());
        return form;
    }

    std::shared_ptr<QVFormLayout> newLayout(const std::shared_ptr<QVForm>& form, const QString& name, int order)
    {
        auto layout = document->modelFactory()->newModel<QVFormLayout>();
        layout->setForm(form);
        layout->setName(name);
        layout->setSortOrder(order);
        EXPECT_TRUE(layout->save());
        // Leaves the form's layouts unset instead of keeping a list made before this layout was
        // saved.
        form->setLayouts(std::nullopt);
        return layout;
    }

    std::shared_ptr<QVFormEntry> newRecord(const std::shared_ptr<QVForm>& form)
    {
        auto record = std::dynamic_pointer_cast<QVFormEntry>(
            document->modelFactory()->newModel(QVFormEntry::staticModelClass()));
        // A record belongs to a form by carrying the form's document ID as its type.
        record->setType(form->documentID());
        EXPECT_TRUE(record->save());
        return record;
    }

    // Pushes a selection of `form` as the sidebar does.
    std::shared_ptr<QVSelection> select(const std::shared_ptr<QVForm>& form,
                                        const std::shared_ptr<QVDatabaseDocument>& doc = {})
    {
        // Each call pushes a new selection, so popping the stack returns to the form selected
        // before. Pushing alone does not tell an existing workspace; announce does that.
        auto selection = std::make_shared<QVSelection>();
        selection->setSelectedForm(form);
        selection->setOriginalSelectedForm(form);
        (doc ? doc : document)->selectionStack()->push(selection);
        return selection;
    }

    // Flags and document are set before view() is first called. SingleColumn and MultiColumn set
    // no flag at all, so the interface file is what tells them apart. The fixture owns the result,
    // and the returned pointer is valid until `workspaces` is cleared.
    SelectedFormSplitViewController* makeWorkspace(const QString& file, QVViewMode mode = QVViewMode::SingleColumn,
                                                   QObject* windowObject = nullptr,
                                                   const std::shared_ptr<QVDatabaseDocument>& doc = {})
    {
        auto ws = std::make_unique<SelectedFormSplitViewController>(file);
        ws->setWindowController(windowObject ? windowObject : &window);
        ws->setDatabaseDocument(doc ? doc : document);
        ws->setShowCalendarView(mode == QVViewMode::Calendar);
        ws->setShowMapView(mode == QVViewMode::Map);
        ws->setShowPhotoGridView(mode == QVViewMode::PhotoGrid);
        ws->view()->resize(900, 600);
        ws->view()->show();
        drainEvents();
        workspaces.push_back(std::move(ws));
        return workspaces.back().get();
    }

    // The window announcing the current selection, as the main window does.
    void announce(QObject* windowObject = nullptr, const std::shared_ptr<QVDatabaseDocument>& doc = {})
    {
        // Announces whatever is on top of the stack at this moment, so call it after select or
        // pop.
        const auto top = (doc ? doc : document)->selectionStack()->lastObject();
        qv::NotificationCenter::defaultCenter().post(
            QVWorkspaceNotifications::formSelectionDidChange, windowObject ? windowObject : &window,
            {{QVWorkspaceNotifications::selectionKey, QVariant::fromValue(top)}});
    }

    void recordSelected(const std::shared_ptr<QVDatabaseDocument>& doc = {})
    {
        // Posted with the document as its object, unlike announce, which uses the window.
        qv::NotificationCenter::defaultCenter().post(QVWorkspaceNotifications::formEntrySelectionDidChange,
                                                     static_cast<QObject*>((doc ? doc : document).get()));
    }

    // Serves only as an identity: notifications are matched by this object's address, so no real
    // window is needed.
    QObject window;
    PaneLog log;
    FakeListPane* lastList = nullptr;
    FakeLayoutPane* lastLayoutPane = nullptr;
    QList<QPointer<QLabel>> recordViews;
    std::shared_ptr<QVDatabaseDocument> document;
    std::vector<std::shared_ptr<QVDatabaseDocument>> documents;
    // Declared last and so destroyed first, before the documents, the log and the window object
    // that the workspaces use.
    std::vector<std::unique_ptr<SelectedFormSplitViewController>> workspaces;
};
