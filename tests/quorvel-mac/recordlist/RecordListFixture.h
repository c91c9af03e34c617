/*
 * Supplies the shared setup for the record list tests: an open document with one form, factories
 * that build forms, fields and records in it, and list controllers wired to a recording pane.
 * Model factories take an optional owner and find the document through the owner's database, so a
 * test can work with two documents at once. A list loads its rows when it is built, so fields and
 * records should exist before then, or the test must reload the list itself. Documents and lists
 * are kept in members, which lets teardown release them in a fixed order.
 */
#pragma once

#include "../app/AppFixture.h"

#include "base/QVDatabaseDocument.h"
#include "base/QVSelection.h"
#include "grid/SGTableGrid.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVPickList.h"
#include "model/QVSearch.h"
#include "recordlist/FormEntryListQueries.h"
#include "recordlist/FormEntryListViewController.h"
#include "recordlist/FormEntrySingleColumnViewController.h"
#include "docstore/Database.h"
#include "docstore/Document.h"
#include "recordlist/FormEntryRecordPane.h"
#include "recordlist/RecordListNotifications.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/model/ModelFactory.h"
#include "foundation/NotificationCenter.h"

// The list's controls the tests drive (the list's header only declares them).
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QToolButton>

#include <QtCore/QDir>

// A record pane that records what the list asked of it.
class RecordingPane : public FormEntryRecordPane
{
public:
    // The entry is read out at the moment of the call, since the selection object is shared and
    // can point to another record later. The stored pointers are strong, so a record shown once
    // lives at least as long as the pane.
    void recordSelected(const std::shared_ptr<QVSelection>& selection) override
    {
        shown.append(selection->selectedFormEntry());
    }
    void showDatePopover(const QVariantMap& request) override { dateRequests.append(request); }
    void showNoteFieldEditor(const std::shared_ptr<QVFormEntry>& record,
                             const std::shared_ptr<QVField>& field) override
    {
        notes.append({record, field});
    }
    QList<std::shared_ptr<QVFormEntry>> shown;
    QList<QVariantMap> dateRequests;
    QList<QPair<std::shared_ptr<QVFormEntry>, std::shared_ptr<QVField>>> notes;
};

// An open document (store only, no window) with a form "Fruit", and a grid list over it.
class RecordListFixture : public AppFixture
{
protected:
    // The base setup runs first because the paths used here come from it. The observer is added
    // last, so notifications posted while the document and form are made stay out of `posted`.
    void SetUp() override
    {
        AppFixture::SetUp();
        FormEntryListViewController::setThumbnailFolderOverride(temp.filePath(QStringLiteral("caches")));
        document = openDocument(QStringLiteral("Orchard"));
        ASSERT_TRUE(document);
        form = newForm(document, QStringLiteral("Fruit"));
        // The observer is registered without a name and the lambda filters by prefix, so one
        // registration covers a whole family of names. A test that needs another notification must
        // add its prefix here.
        center.addObserver(&observer, {}, nullptr, [this](const qv::Notification& n) {
            if (n.name.startsWith(QStringLiteral("QVNoRecord")) ||
                n.name.startsWith(QStringLiteral("QVFormEntrySelection")) ||
                n.name.startsWith(QStringLiteral("QVFormSelectionDidChange")))
                posted.append(n);
        });
    }

    // Order matters: the observer goes first so that nothing posted during teardown is recorded,
    // then the lists are released while their documents are still open, and only then are the
    // documents closed. Pending events are drained before the thumbnail folder and the base
    // fixture are reset.
    void TearDown() override
    {
        center.removeObserver(&observer);
        lists.clear();
        for (const auto& d : documents)
            d->close();
        documents.clear();
        drainEvents();
        FormEntryListViewController::setThumbnailFolderOverride({});
        AppFixture::TearDown();
    }

    // The error is captured by reference and checked straight after the call, so the check relies
    // on the completion running before saveToURL returns. The document joins `documents`, which is
    // how TearDown finds it to close and how documentOf can match it.
    std::shared_ptr<QVDatabaseDocument> openDocument(const QString& name)
    {
        const QUrl url = QUrl::fromLocalFile(docsPath(name + QStringLiteral(".quorvel")));
        auto made = QVDatabaseDocument::initWithFileURL(url);
        QVError error;
        made->saveToURL(url, [&](const QVError& e) { error = e; });
        EXPECT_FALSE(error.isSet()) << error.description().toStdString();
        documents.append(made);
        return made;
    }

    // Passing no document means the fixture's own. A failed creation is reported without stopping
    // the test, so the caller then gets a null pointer.
    template <class T>
    std::shared_ptr<T> make(const std::shared_ptr<QVDatabaseDocument>& d = nullptr)
    {
        QVError error;
        auto model = (d ? d : document)->modelFactory()->newModel<T>(&error);
        EXPECT_TRUE(model) << error.description().toStdString();
        return model;
    }

    std::shared_ptr<QVForm> newForm(const std::shared_ptr<QVDatabaseDocument>& d, const QString& name)
    {
        auto made = make<QVForm>(d);
        made->setName(name);
        EXPECT_TRUE(made->save());
        return made;
    }

    // The sort order is the number of fields the form already has, so the first field gets 0 and
    // the next 1. Tests rely on this when they address grid columns by creation order. An empty
    // name falls back to the type.
    std::shared_ptr<QVField> field(const QString& type, const QString& name = {},
                                   const std::shared_ptr<QVForm>& owner = nullptr)
    {
        const auto f = owner ? owner : form;
        auto made = make<QVField>(documentOf(f));
        made->setFieldType(type);
        made->setName(name.isEmpty() ? type : name);
        made->setForm(f);
        made->setSortOrder(double(f->fields().size()));
        f->addField(made);
        EXPECT_TRUE(made->save());
        return made;
    }

    // Matches by database because a form knows its database but not its document. With no match it
    // falls back to the fixture's document.
    std::shared_ptr<QVDatabaseDocument> documentOf(const std::shared_ptr<QVForm>& f)
    {
        for (const auto& d : documents)
            if (d->currentDatabase() == f->database())
                return d;
        return document;
    }

    // The keys of `values` are field document IDs, not field names. The form's ID is also stored
    // as the record's type, and the record is saved before it is returned.
    std::shared_ptr<QVFormEntry> record(const QVariantMap& values,
                                        const std::shared_ptr<QVForm>& owner = nullptr)
    {
        const auto f = owner ? owner : form;
        auto made = make<QVFormEntry>(documentOf(f));
        made->setType(f->documentID());
        made->setForm(f);
        made->setValues(values);
        QVError error;
        EXPECT_TRUE(made->save(&error)) << error.description().toStdString();
        return made;
    }

    std::shared_ptr<QVSelection> selectionFor(const std::shared_ptr<QVForm>& f)
    {
        auto selection = std::make_shared<QVSelection>();
        selection->setSelectedForm(f);
        selection->setOriginalSelectedForm(f);
        return selection;
    }

    // A grid list over `f`, loaded and switched to it.
    std::shared_ptr<FormEntryListViewController>
    gridList(const std::shared_ptr<QVForm>& f = nullptr,
             const std::shared_ptr<QVDatabaseDocument>& d = nullptr)
    {
        // The document, form, selection and pane are set before formSelectionChanged, which loads
        // the rows from them. The list is also held in `lists`, so it outlives the test body and
        // is released in TearDown.
        auto list = FormEntryListViewController::create();
        list->setDatabaseDocument(d ? d : document);
        list->setSelectedForm(f ? f : form);
        auto selection = selectionFor(f ? f : form);
        list->setSelection(selection);
        list->setRecordPane(pane);
        list->view()->resize(640, 360);
        list->formSelectionChanged(selection);
        lists.append(list);
        return list;
    }

    // A single-column list over the fixture's form at `size`, shown when `shown`, loaded.
    std::shared_ptr<FormEntrySingleColumnViewController> singleColumnList(QSize size,
                                                                          bool shown = true)
    {
        auto list = FormEntrySingleColumnViewController::create();
        list->setDatabaseDocument(document);
        list->setSelectedForm(form);
        auto selection = selectionFor(form);
        list->setSelection(selection);
        list->setRecordPane(pane);
        list->view()->resize(size);
        // Showing comes after the resize and before the load, so rows are loaded into a view that
        // already has its final size and visibility.
        if (shown)
            list->view()->show();
        list->formSelectionChanged(selection);
        lists.append(list);
        return list;
    }

    // Names come in posting order and repeats are kept.
    QList<QString> postedNames() const
    {
        QList<QString> names;
        for (const auto& n : posted)
            names.append(n.name);
        return names;
    }

    qvtest::PinnedLocale pinned;
    std::shared_ptr<QVDatabaseDocument> document;
    QList<std::shared_ptr<QVDatabaseDocument>> documents;
    std::shared_ptr<QVForm> form;
    std::shared_ptr<RecordingPane> pane = std::make_shared<RecordingPane>();
    QList<std::shared_ptr<FormEntryListViewController>> lists;
    qv::NotificationCenter& center = qv::NotificationCenter::defaultCenter();
    // Only the address is used, as the key for adding and removing the observer. The value is
    // never read.
    int observer = 0;
    QList<qv::Notification> posted;
};
