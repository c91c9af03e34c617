/*
 * Gives each test a database of its own in a temporary directory, with one form and one 400 by 300
 * layout, and puts scripted objects in place of alerts and file dialogs. SetUp fills the shared
 * registries and registers the model classes before the first model is made. Tests can then hang
 * fields on the form and items on the layout, write them with saveAll, read them back with stored,
 * or make writes fail with failRevisionWritesAfter.
 */
#pragma once

#include "TestSupport.h"
#include "base/AlertPresenter.h"
#include "base/CommandRegistry.h"
#include "base/FileChooser.h"
#include "layoutitems/LayoutItemFactory.h"
#include "layoutitems/LayoutItemView.h"
#include "layoutitems/QVPrintRecordLayoutView.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "model/QVModelClasses.h"
#include "printing/PrintedRecordLayout.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Manager.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/QVError.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

// A field item as later folders will make them: a line edit as its control.
class TestFieldItem : public LayoutItemView
{
public:
    using LayoutItemView::LayoutItemView;
    QString className() const override { return QStringLiteral("TextFieldLayoutItem"); }
    bool isFieldItem() const override { return true; }
    void paint(QPainter& painter, const LayoutPaintContext& context) override
    {
        Q_UNUSED(context);
        painter.save();
        painter.setPen(QPen(QColor(120, 120, 120), 1));
        painter.setBrush(Qt::white);
        // Inset by 2 so the 1-point outline stays inside the bounds; the text below starts 4
        // points further in.
        painter.drawRect(bounds().adjusted(2, 2, -2, -2));
        painter.setPen(Qt::black);
        painter.drawText(bounds().adjusted(6, 2, -6, -2), Qt::AlignVCenter | Qt::AlignLeft,
                         layoutItem()->name());
        painter.restore();
    }
};

// A database with the model classes, a form with a layout, scripted alerts and panels.
class LayoutFixture : public testing::Test
{
protected:
    static inline const QString kDatabaseName =
        QStringLiteral("db-0123456789abcdef0123456789abcdef");

    void SetUp() override
    {
        CommandRegistry::registerStandardCommands();
        LayoutItemFactory::registerDrawingObjects();
        PrintedRecordLayout::setMaker(&QVPrintRecordLayoutView::make);
        manager = std::make_unique<docstore::Manager>(temp.packagePath());
        QVError error;
        db = manager->databaseNamed(kDatabaseName, {}, &error);
        ASSERT_TRUE(db) << error.description().toStdString();
        factory = docstore::ModelFactory::forDatabase(db);
        registerModelClasses(*factory);
        form = newModel<QVForm>();
        form->setName(QStringLiteral("Contacts"));
        layout = newModel<QVFormLayout>();
        layout->setForm(form);
        layout->setPageSize(QStringLiteral("{400, 300}"));
    }

    void TearDown() override
    {
        // An empty maker takes the place of one a test may have registered under this name, so it
        // doesn't reach the next test.
        LayoutItemFactory::registerMaker(QStringLiteral("TextFieldLayoutItem"), {});
        drain();
    }

    // processEvents leaves deferred deletions alone when no event loop is running, so they are
    // sent by hand. A handled event may post another, hence several rounds; a chain longer than
    // `rounds` stays queued.
    static void drain(int rounds = 3)
    {
        for (int i = 0; i < rounds; ++i) {
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    template <class T>
    std::shared_ptr<T> newModel()
    {
        QVError error;
        auto model = factory->newModel<T>(&error);
        // EXPECT and not ASSERT, as ASSERT can't be used in a function that returns a value; after
        // a failure the caller gets the null model.
        EXPECT_TRUE(model) << error.description().toStdString();
        return model;
    }

    std::shared_ptr<QVField> addField(const QString& type, const QString& name = {})
    {
        auto field = newModel<QVField>();
        field->setFieldType(type);
        field->setName(name.isEmpty() ? type : name);
        field->setForm(form);
        form->addField(field);
        return field;
    }

    // A stored item of `objectType` at `bounds`, appended to the layout.
    std::shared_ptr<QVLayoutItem> addItem(const QString& objectType, const QRectF& bounds,
                                          const QString& name = QStringLiteral("Item"))
    {
        auto item = newModel<QVLayoutItem>();
        item->setObjectType(objectType);
        item->setName(name);
        item->setBounds(bounds);
        item->setLayout(layout);
        // Counted before the insertion, so the first item gets 0 and the next 1, the same as their
        // indexes.
        item->setSortOrder(double(layout->layoutItems().size()));
        layout->insertObject(item, layout->layoutItems().size());
        return item;
    }

    bool saveAll() { return QVBaseModel::saveAllModelsInDatabase(db); }

    // The revisions the file holds.
    qint64 storedRevisions()
    {
        auto count = db->sql().prepare("SELECT count(*) FROM revs");
        // count(*) gives a row even for an empty table, so -1 means the query itself failed.
        return count.step() ? count.int64(0) : -1;
    }

    // Lets `allowed` more revisions be written, then refuses every one after (as a full disk
    // would) until the temporary trigger "injected" is dropped.
    bool failRevisionWritesAfter(int allowed)
    {
        // The limit is the present row count plus `allowed`, tested before each insert: with 7
        // rows and 2 allowed it is 9, so the inserts that find 7 and 8 pass and the one that finds
        // 9 aborts. A temporary trigger belongs to this connection and isn't kept in the database
        // file. A second call while it exists fails, as the name is taken.
        return db->sql().exec(QStringLiteral("CREATE TEMP TRIGGER injected BEFORE INSERT ON main.revs "
                                             "WHEN (SELECT count(*) FROM main.revs) >= %1 "
                                             "BEGIN SELECT RAISE(ABORT, 'injected fault'); END")
                                  .arg(storedRevisions() + allowed)
                                  .toUtf8()
                                  .constData());
    }

    QVariantMap stored(const QString& documentID)
    {
        return db->document(documentID)->userProperties();
    }

    // Declared first so that it is destroyed last, after the manager and database that use the
    // directory.
    qvtest::TempDir temp;
    std::unique_ptr<docstore::Manager> manager;
    std::shared_ptr<docstore::Database> db;
    std::shared_ptr<docstore::ModelFactory> factory;
    std::shared_ptr<QVForm> form;
    std::shared_ptr<QVFormLayout> layout;
    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
    // Built from `alerts`, so it has to be declared after it; the chooser pair below follows the
    // same order.
    ScopedAlertPresenter alertScope{alerts};
    std::shared_ptr<ScriptedFileChooser> chooser = std::make_shared<ScriptedFileChooser>();
    ScopedFileChooser chooserScope{chooser};
};
