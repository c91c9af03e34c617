/*
 * Checks how models get their identifiers and classes, what a save stamps and writes, and how a
 * save that meets a conflict is tried again. Models come from the fixture's factory, are changed
 * and saved, singly or all at once, and are then compared with the properties in the database.
 * Some documents are written straight to the database instead, to give the models a state that no
 * save of theirs would leave. SaveConflict adds a second connection and collects failure
 * notifications; its retry waits on the main queue, so the order of saving, looking and running
 * that queue matters.
 */
#include "ModelFixture.h"

#include "model/QVCategory.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "model/QVLinkRecord.h"
#include "model/QVModelNotifications.h"
#include "model/QVPickList.h"
#include "model/QVScript.h"
#include "model/QVSearch.h"

#include "docstore/DocstoreError.h"
#include "foundation/NotificationCenter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QRegularExpression>

namespace {

// Replaces the computer's name for the life of the object.
struct ComputerName
{
    explicit ComputerName(QString name)
    {
        // The lambda keeps its own copy of the name, so the source stays usable after the
        // constructor's argument is gone.
        QVBaseModel::setComputerNameSource([name] { return name; });
    }
    // Sets an empty source and does not bring back an earlier one. When a nested object ends, the
    // name set by the outer one is therefore gone too, and a test that still needs it must set it
    // again, as the stamping test does after its loop.
    ~ComputerName() { QVBaseModel::setComputerNameSource({}); }
};

// Runs what is waiting on the main queue.
void runMainQueue()
{
    // Several passes give work that was posted during an earlier pass its turn as well; the fixed
    // count means this never waits for the queue to fall idle.
    for (int i = 0; i < 3; ++i)
        QCoreApplication::processEvents();
}

template <class T>
std::shared_ptr<T> newOf(docstore::ModelFactory& factory)
{
    return factory.newModel<T>();
}

} // namespace

TEST_F(ModelFixture, NewModelsTakeTheirClassPrefixAndType)
{
    struct Case
    {
        std::shared_ptr<QVBaseModel> model;
        const char* prefix;
        const char* type;
    };
    const Case cases[] = {
        {newOf<QVForm>(*factory), "frm-", "QVForm"},
        {newOf<QVField>(*factory), "fld-", "QVField"},
        {newOf<QVSearch>(*factory), "sea-", "QVSearch"},
        {newOf<QVPickList>(*factory), "pik-", "QVPickList"},
        {newOf<QVCategory>(*factory), "cat-", "QVCategory"},
        {newOf<QVFormLayout>(*factory), "lay-", "QVFormLayout"},
        {newOf<QVLayoutItem>(*factory), "itm-", "QVLayoutItem"},
        {newOf<QVScript>(*factory), "scr-", "QVScript"},
        {newOf<QVLinkRecord>(*factory), "lnk-", "QVLinkRecord"},
        // A record's type is its form's identifier, chosen by whoever creates it.
        {newOf<QVFormEntry>(*factory), "rec-", ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.model) << c.prefix;
        // Exactly 32 lower-case hexadecimal digits must follow the prefix, and the anchors refuse
        // anything longer.
        const QRegularExpression pattern(QStringLiteral("^%1[0-9a-f]{32}$").arg(c.prefix));
        EXPECT_TRUE(pattern.match(c.model->documentID()).hasMatch())
            << c.model->documentID().toStdString();
        EXPECT_EQ(c.model->type(), QString::fromLatin1(c.type)) << c.prefix;
        EXPECT_FALSE(c.model->autosaves()) << c.prefix;
    }
}

TEST_F(ModelFixture, StoredDocumentsResolveToTheRegisteredClassByType)
{
    for (const char* type : {"QVForm", "QVField", "QVCategory", "QVSearch", "QVPickList",
                             "QVFormLayout", "QVLayoutItem"}) {
        const QString id = QStringLiteral("doc-%1").arg(QString::fromLatin1(type));
        // Written past the models, so the factory has only the stored type to choose a class by.
        ASSERT_TRUE(db->document(id)->putProperties({{QStringLiteral("type"), type}}));
        const auto model = factory->modelForDocumentID(id);
        ASSERT_TRUE(model);
        EXPECT_EQ(model->modelClass().name(), QString::fromLatin1(type));
    }
    // Records, scripts and link records are asked of their class.
    ASSERT_TRUE(db->document(QStringLiteral("rec-1"))
                    ->putProperties({{QStringLiteral("type"), QStringLiteral("frm-1")}}));
    // The type here is a form's identifier and names no class, so a lookup without a class does
    // not yield a QVFormEntry. Code that wants a record has to ask through that class.
    EXPECT_FALSE(std::dynamic_pointer_cast<QVFormEntry>(
        factory->modelForDocumentID(QStringLiteral("rec-1"))));
}

TEST_F(ModelFixture, EverySaveStampsDatabaseAndDeviceName)
{
    ComputerName name(QStringLiteral("Studio"));
    auto form = newModel<QVForm>();
    form->setName(QStringLiteral("Books"));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    EXPECT_EQ(stored(form->documentID()).value(QStringLiteral("dbID")), kDatabaseName);
    EXPECT_EQ(stored(form->documentID()).value(QStringLiteral("deviceName")),
              QStringLiteral("Studio"));

    // A computer that reports no name (or only blanks) is "Mac".
    for (const char* reported : {"", "  "}) {
        ComputerName unnamed(QString::fromLatin1(reported));
        // A save with nothing changed writes nothing, and the stamp would stay as it was; the
        // longer name makes each pass a real change.
        form->setName(form->name() + QStringLiteral("!"));
        ASSERT_TRUE(form->save());
        EXPECT_EQ(stored(form->documentID()).value(QStringLiteral("deviceName")),
                  QStringLiteral("Mac"));
    }

    // Stamps that are already right are left alone; a document last written on another
    // device, or holding a stamp of another kind, is stamped afresh with its next change.
    ComputerName again(QStringLiteral("Studio"));
    struct Case
    {
        const char* name;
        QVariant deviceName;
        QVariant dbID;
    };
    const Case cases[] = {
        {"already stamped here", QStringLiteral("Studio"), kDatabaseName},
        {"written on another device", QStringLiteral("Laptop"), kDatabaseName},
        {"another database", QStringLiteral("Studio"), QStringLiteral("db-other")},
        {"stamps of another kind", 7, 8},
        {"no stamps", QVariant(), QVariant()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("frm-%1").arg(QString::fromLatin1(c.name).replace(u' ', u'-'));
        QVariantMap properties{{QStringLiteral("type"), QStringLiteral("QVForm")},
                               {QStringLiteral("name"), QStringLiteral("Films")}};
        // An invalid variant stands for a missing stamp: the key is left out altogether, not
        // stored as null.
        if (c.deviceName.isValid())
            properties.insert(QStringLiteral("deviceName"), c.deviceName);
        if (c.dbID.isValid())
            properties.insert(QStringLiteral("dbID"), c.dbID);
        ASSERT_TRUE(db->document(id)->putProperties(properties));
        auto other = std::dynamic_pointer_cast<QVForm>(factory->modelForDocumentID(id));
        ASSERT_TRUE(other);
        // Loading alone restamps nothing. This change is what makes the save write, and the stamps
        // are corrected along with it.
        other->setName(QStringLiteral("Films and series"));
        ASSERT_TRUE(other->save());
        const QVariantMap written = stored(id);
        EXPECT_EQ(written.value(QStringLiteral("deviceName")), QVariant(QStringLiteral("Studio")));
        EXPECT_EQ(written.value(QStringLiteral("dbID")), QVariant(kDatabaseName));
        EXPECT_EQ(written.value(QStringLiteral("name")), QVariant(QStringLiteral("Films and series")));
    }
}

TEST_F(ModelFixture, SavingWithNothingChangedWritesNothing)
{
    auto form = newModel<QVForm>();
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // Each write moves the sequence number on, so an equal number afterwards proves that neither
    // kind of save wrote a revision.
    const qlonglong sequence = db->lastSequenceNumber();
    EXPECT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    EXPECT_TRUE(form->save());
    EXPECT_EQ(db->lastSequenceNumber(), sequence);
}

TEST_F(ModelFixture, PseudoCategoriesAreNeverStored)
{
    for (const char* id : {"-uncategorized-", "-favourites-", "-alerts-", "-fakecategory-"}) {
        const QString documentID = QString::fromLatin1(id);
        auto category = factory->modelForDocumentIDCreatingIfAbsent<QVCategory>(documentID);
        ASSERT_TRUE(category) << id;
        // Gives the model an unsaved change; without one, the saves below would have nothing to
        // write in any case and would prove nothing.
        category->setValueForKey(QStringLiteral("name"), QStringLiteral("Uncategorized"));
        QVError error;
        // The save has to report success although it stores nothing, so a pseudo category among
        // the changed models does not make saving them all fail.
        EXPECT_TRUE(category->save(&error)) << error.description().toStdString();
        EXPECT_TRUE(QVBaseModel::saveAllModelsInDatabase(db, &error));
        EXPECT_FALSE(db->document(documentID)->exists()) << id;
    }
    // Still zero, so no other document was written on the side either. This relies on the fixture
    // starting with an empty database.
    EXPECT_EQ(db->lastSequenceNumber(), 0);
}

class SaveConflict : public ModelFixture
{
protected:
    // A new form whose identifier another connection takes before it is saved.
    std::shared_ptr<QVForm> formTakenElsewhere()
    {
        auto form = newModel<QVForm>();
        form->setName(QStringLiteral("Mine"));
        // The second manager and its database are kept in members, so the other connection lives
        // on after this function and a test can use it again.
        otherManager = manager->copy();
        other = otherManager->databaseNamed(db->name());
        // The form already has its identifier but no stored revision. Creating the document from
        // the other side first means that the form's own save meets a revision it does not know.
        // EXPECT is used since ASSERT cannot leave a function that returns a value.
        EXPECT_TRUE(other->document(form->documentID())
                        ->putProperties({{QStringLiteral("name"), QStringLiteral("Theirs")}}));
        return form;
    }

    int failuresPosted() const { return int(failures.size()); }

    void SetUp() override
    {
        ModelFixture::SetUp();
        token = qv::NotificationCenter::defaultCenter().addObserver(
            nullptr, QVModelSaveFailedNotification, {},
            [this](const qv::Notification& n) { failures.append(n.userInfo); });
    }
    // The observer captures this object, so it must be taken off the shared notification center
    // before the test object is destroyed.
    void TearDown() override { qv::NotificationCenter::defaultCenter().removeObserver(token); }

    std::unique_ptr<docstore::Manager> otherManager;
    std::shared_ptr<docstore::Database> other;
    qv::ObserverToken token;
    QList<QVariantMap> failures;
};

TEST_F(SaveConflict, OneRetryFollowsOnTheMainQueue)
{
    auto form = formTakenElsewhere();
    QVError error;
    EXPECT_FALSE(QVBaseModel::saveAllModelsInDatabase(db, &error));
    EXPECT_EQ(error.code(), docstore::kConflict);
    // Not retried inside the call: the caller sees the store as the conflict left it.
    EXPECT_EQ(stored(form->documentID()).value(QStringLiteral("name")), QStringLiteral("Theirs"));

    runMainQueue();
    // The retry puts the local change on top of the other side's revision, so the last one to save
    // wins.
    EXPECT_EQ(stored(form->documentID()).value(QStringLiteral("name")), QStringLiteral("Mine"));
    EXPECT_EQ(failuresPosted(), 0);
}

TEST_F(SaveConflict, AFailedRetryIsAnnouncedOnceAndNotRepeated)
{
    auto form = formTakenElsewhere();
    EXPECT_FALSE(QVBaseModel::saveAllModelsInDatabase(db));
    // The other side deletes the document before the retry runs, so the retry fails too.
    auto theirs = other->document(form->documentID());
    ASSERT_TRUE(theirs->deleteDocument());

    // Set up before the queue runs, because the warning is logged by the retry and not by the save
    // above.
    qvtest::ExpectWarning warning(QStringLiteral("failed again after a conflict"));
    runMainQueue();
    // Asserted, because the next lines read the first entry of the list.
    ASSERT_EQ(failuresPosted(), 1);
    EXPECT_EQ(failures[0].value(QVModelSaveFailedDatabaseKey), kDatabaseName);
    EXPECT_FALSE(failures[0].value(QVModelSaveFailedErrorMessageKey).toString().isEmpty());
    // A second run would bring out a further retry, had the failed one queued it.
    runMainQueue();
    EXPECT_EQ(failuresPosted(), 1) << "exactly one retry";
}
