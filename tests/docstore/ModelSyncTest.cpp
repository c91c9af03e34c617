/*
 * Checks that loaded models stay in step with their documents when the store changes by another
 * path: a direct write, a second connection, a transaction that rolls back, or a deletion. The
 * tests make models through the fixture's factory, edit some of them, change the store, and then
 * compare each model's values, revision and needsSave with what the database holds. ChangeLog
 * records the signals sent meanwhile, so their order and number can be checked as well. An edit
 * that is meant to stay unsaved has to come after the last savedPerson call, because that helper
 * ends in a save of all changed models.
 */
#include "ModelTestClasses.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>

using docstore::DatabaseChange;
using docstore::Model;

namespace {

// Records every propertyChanged of a model, in order.
struct ChangeLog
{
    // The connection has no context object, so it lasts as long as the model does and keeps using
    // this address. A log must therefore stay where it was built and outlive any further signal of
    // its model.
    explicit ChangeLog(Model& model)
    {
        QObject::connect(&model, &Model::propertyChanged,
                         [this](const QString& key) { keys.append(key); });
    }
    // Empties the log as it hands the keys over, so an expectation sees just the signals sent
    // since the previous take().
    QStringList take() { return std::exchange(keys, {}); }
    QStringList keys;
};

const QString kName = QStringLiteral("name");
const QString kAge = QStringLiteral("age");

} // namespace

class ModelSync : public ModelFixture
{
protected:
    // Gives back a person that is clean, has a first revision and an age of 30. The save covers
    // other changed models of the factory too, so a pending edit made earlier would be written
    // here.
    std::shared_ptr<TestPerson> savedPerson(const QString& name)
    {
        auto person = newPerson(name);
        person->setValueForKey(kAge, 30);
        saveAll();
        return person;
    }
};

TEST_F(ModelSync, DirectWritesReachLoadedModelsAndChangesStayOnTop)
{
    auto clean = savedPerson(QStringLiteral("Ann"));
    auto dirty = savedPerson(QStringLiteral("Bob"));
    // Edited before the direct writes, so that the write of name meets a local change while the
    // write of age does not.
    dirty->setValueForKey(kName, QStringLiteral("Bobby"));
    ChangeLog cleanLog(*clean), dirtyLog(*dirty);

    for (const auto& model : {clean, dirty}) {
        auto props = db->document(model->documentID())->properties();
        props.insert(kAge, 41);
        props.insert(kName, QStringLiteral("Written"));
        ASSERT_TRUE(put(model->documentID(), props));
    }
    // With no changes of its own the model takes both written values and the new revision, and
    // does not count as changed because of it.
    EXPECT_EQ(clean->valueForKey(kName), QStringLiteral("Written"));
    EXPECT_EQ(clean->valueForKey(kAge), 41);
    EXPECT_EQ(clean->revisionID(), db->document(clean->documentID())->currentRevisionID());
    EXPECT_FALSE(clean->needsSave());
    // The written keys are announced as age, then name; greeting and banner follow name because
    // they are derived from it.
    EXPECT_EQ(cleanLog.take(),
              (QStringList{kAge, kName, QStringLiteral("greeting"), QStringLiteral("banner")}));
    // The local name hides the written one, so what a reader sees under name never changed and age
    // is the one key announced.
    EXPECT_EQ(dirty->valueForKey(kName), QStringLiteral("Bobby"));
    EXPECT_EQ(dirty->valueForKey(kAge), 41);
    EXPECT_EQ(dirtyLog.take(), QStringList{kAge});

    QVError error;
    // The save goes on top of the revision written in the loop: Bobby replaces "Written", while 41
    // survives although this model never set it.
    ASSERT_TRUE(dirty->save(&error)) << error.description().toStdString();
    const QVariantMap stored = db->document(dirty->documentID())->userProperties();
    EXPECT_EQ(stored.value(kName), QStringLiteral("Bobby"));
    EXPECT_EQ(stored.value(kAge), 41);
}

TEST_F(ModelSync, WritesOfAnotherConnectionReachLoadedModels)
{
    // A copied manager opens the same database by name as a connection of its own. Its writes do
    // not pass through db, which has to find out about them when it saves or when it is told to
    // check.
    auto otherManager = manager->copy();
    auto other = otherManager->databaseNamed(db->name());
    ASSERT_TRUE(other);
    // The ASSERT inside returns from this lambda alone; the test itself goes on after a failed
    // write.
    auto writeAge = [&](const QString& id, int age) {
        auto props = other->document(id)->properties();
        props.insert(kAge, age);
        ASSERT_TRUE(other->document(id)->putProperties(props));
    };
    // Saving notices the other connection's revision under the write lock and keeps both
    // edits, whether one model or all are saved.
    for (bool viaSaveAll : {false, true}) {
        SCOPED_TRACE(viaSaveAll);
        auto person = savedPerson(QStringLiteral("Ann"));
        person->setValueForKey(kName, QStringLiteral("Mine"));
        // The foreign write lands between the local edit and the save, with no check for external
        // changes in between, so it is left to the save itself to discover that its parent
        // revision is out of date.
        writeAge(person->documentID(), 99);
        QVError error;
        ASSERT_TRUE(viaSaveAll ? factory->saveAllModels(&error) : person->save(&error))
            << error.description().toStdString();
        const QVariantMap stored = db->document(person->documentID())->userProperties();
        EXPECT_EQ(stored.value(kName), QStringLiteral("Mine"));
        EXPECT_EQ(stored.value(kAge), 99);
        EXPECT_EQ(person->valueForKey(kAge), 99);

        // This time the model has no local edits and nothing is saved. The explicit check is what
        // brings 100 into it, and it stays clean.
        writeAge(person->documentID(), 100);
        db->checkForExternalChanges();
        EXPECT_EQ(person->valueForKey(kAge), 100);
        EXPECT_FALSE(person->needsSave());
    }
}

TEST_F(ModelSync, RolledBackSavesGiveModelsTheirStateBack)
{
    auto person = savedPerson(QStringLiteral("Ann"));
    const QString savedRev = person->revisionID();
    // Edited once, outside the loop. The second pass has something to save only because the first
    // rollback makes this change unsaved again.
    person->setValueForKey(kName, QStringLiteral("Changed"));

    // A single save and a save of all, each inside a transaction that rolls back; a save
    // that follows and writes nothing leaves the first one's state to be put back.
    for (bool viaSaveAll : {false, true}) {
        SCOPED_TRACE(viaSaveAll);
        // Returning false rolls the transaction back and becomes the result of inTransaction. The
        // checks inside use EXPECT because ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_FALSE(db->inTransaction([&] {
            QVError error;
            EXPECT_TRUE(viaSaveAll ? factory->saveAllModels(&error) : person->save(&error))
                << error.description().toStdString();
            // Within the transaction the model already counts as saved, which is why the second
            // save below finds nothing to write.
            EXPECT_FALSE(person->needsSave());
            EXPECT_TRUE(person->save(&error)) << error.description().toStdString();
            return false;
        }));
        // The rollback restores the old revision and turns the written value back into an unsaved
        // change; the value a reader sees stays "Changed" throughout.
        EXPECT_EQ(person->revisionID(), savedRev);
        EXPECT_TRUE(person->needsSave());
        EXPECT_EQ(person->valueForKey(kName), QStringLiteral("Changed"));
        EXPECT_EQ(factory->unsavedModels().size(), 1);
    }

    // A new model saved in an inner savepoint that rolls back is new again; the outer
    // transaction's save stands.
    auto fresh = newPerson(QStringLiteral("New"));
    ASSERT_TRUE(db->inTransaction([&] {
        EXPECT_TRUE(person->save());
        db->inTransaction([&] {
            EXPECT_TRUE(fresh->save());
            return false;
        });
        // Checked while the outer transaction is still open: the state comes back when the inner
        // savepoint ends, not at the outer commit.
        EXPECT_TRUE(fresh->isNew());
        return true;
    }));
    EXPECT_FALSE(person->needsSave());
    EXPECT_NE(person->revisionID(), savedRev);
    EXPECT_EQ(db->document(person->documentID())->userProperties().value(kName),
              QStringLiteral("Changed"));
    EXPECT_TRUE(fresh->isNew());
    EXPECT_TRUE(fresh->needsSave());
    EXPECT_FALSE(db->document(fresh->documentID())->exists());
    // The rolled-back model is still among the unsaved ones, so a plain save of all writes it now.
    ASSERT_TRUE(saveAll());
    EXPECT_TRUE(db->document(fresh->documentID())->exists());
}

TEST_F(ModelSync, AnUndoneWriteIsNoticedInsideTheNextTransaction)
{
    auto person = savedPerson(QStringLiteral("Ann"));
    auto other = savedPerson(QStringLiteral("Bob"));
    const QString savedRev = person->revisionID();
    other->setValueForKey(kName, QStringLiteral("Robert"));
    // Nothing reads the models between the rollback and the next transaction.
    EXPECT_FALSE(db->inTransaction([&] {
        // One model is deleted and the other saved, so two different kinds of state have to be
        // undone by the same rollback.
        EXPECT_TRUE(person->deleteDocument());
        EXPECT_TRUE(other->save());
        return false;
    }));
    ASSERT_TRUE(db->inTransaction([&] {
        // This is the first look at the model since the rollback. It has to show the restored
        // state although a new transaction is already open.
        EXPECT_FALSE(person->isDocumentDeleted());
        EXPECT_EQ(person->revisionID(), savedRev);
        EXPECT_TRUE(other->needsSave());
        // A deleted model would refuse this value, so the edit also shows that the deletion is
        // really undone. The save then writes this name together with the rolled-back "Robert".
        person->setValueForKey(kName, QStringLiteral("Anna"));
        QVError error;
        EXPECT_TRUE(factory->saveAllModels(&error)) << error.description().toStdString();
        return true;
    }));
    EXPECT_EQ(db->document(person->documentID())->userProperties().value(kName),
              QStringLiteral("Anna"));
    EXPECT_EQ(db->document(other->documentID())->userProperties().value(kName),
              QStringLiteral("Robert"));
}

TEST_F(ModelSync, SaveAllWritesEveryChangedModelInOneTransaction)
{
    QList<QList<DatabaseChange>> batches;
    // One entry is appended per signal, so the number of batches tells how often the database
    // announced changes and the size of a batch how many documents it covered.
    QObject::connect(db.get(), &docstore::Database::changed,
                     [&](const QList<DatabaseChange>& changes, bool) { batches.append(changes); });
    auto a = newPerson(QStringLiteral("A"));
    auto b = newPerson(QStringLiteral("B"));
    auto c = factory->newModel<TestCompany>();
    ASSERT_TRUE(saveAll());
    // Three new models in one transaction give one signal with three changes; a transaction per
    // model would give three signals with one each.
    ASSERT_EQ(batches.size(), 1);
    EXPECT_EQ(batches[0].size(), 3);
    EXPECT_EQ(c->valueForKey(QStringLiteral("saves")), 1) << "the before-save hook ran once";
    EXPECT_TRUE(factory->unsavedModels().isEmpty());

    // With nothing changed, a save of all must neither use up a sequence number nor send another
    // signal.
    const qlonglong sequence = db->lastSequenceNumber();
    ASSERT_TRUE(saveAll());
    EXPECT_EQ(db->lastSequenceNumber(), sequence);
    EXPECT_EQ(batches.size(), 1);
    QVError error;
    EXPECT_TRUE(docstore::ModelFactory::saveAllModelsInDatabase(db, &error));
}

TEST_F(ModelSync, ConflictOfSaveAllPassesThroughAndWritesNothing)
{
    auto existing = savedPerson(QStringLiteral("Ann"));
    // This model has no conflict itself. It is here to show that it is not written either when
    // another model of the same save fails.
    existing->setValueForKey(kName, QStringLiteral("Changed"));
    auto fresh = newPerson(QStringLiteral("New"));
    // Another connection takes the new model's identifier first.
    auto otherManager = manager->copy();
    auto other = otherManager->databaseNamed(db->name());
    ASSERT_TRUE(
        other->document(fresh->documentID())->putProperties({{kName, QStringLiteral("Theirs")}}));
    // Taken before the failing save, to prove that the model did not move to a revision that was
    // never committed.
    const QString existingRev = existing->revisionID();

    QVError error;
    EXPECT_FALSE(factory->saveAllModels(&error));
    EXPECT_EQ(error.code(), 409);
    EXPECT_EQ(existing->revisionID(), existingRev);
    EXPECT_TRUE(existing->needsSave());
    EXPECT_EQ(db->document(existing->documentID())->userProperties().value(kName),
              QStringLiteral("Ann"));
    // The announced revision turned the new model into a loaded one: the retry succeeds.
    EXPECT_FALSE(fresh->isNew());
    // The pending name lies on top of the other connection's revision, so "New" replaces "Theirs"
    // instead of meeting the conflict again.
    ASSERT_TRUE(saveAll());
    EXPECT_EQ(db->document(fresh->documentID())->userProperties().value(kName),
              QStringLiteral("New"));
}

TEST_F(ModelSync, ChangeSignalsFireOncePerChangeWithDependentKeys)
{
    auto person = savedPerson(QStringLiteral("Ann"));
    ChangeLog log(*person);
    person->setValueForKey(kName, QStringLiteral("Bea"));
    EXPECT_EQ(log.take(),
              (QStringList{kName, QStringLiteral("greeting"), QStringLiteral("banner")}));
    EXPECT_EQ(person->valueForKey(QStringLiteral("banner")), QStringLiteral("HELLO, BEA"));
    person->setValueForKey(kName, QStringLiteral("Bea"));
    person->setValueForKey(kAge, 30); // unchanged, also as another number type
    EXPECT_EQ(log.take(), QStringList());
    // A transient key is announced like any other, but it does not appear among the changed keys
    // and so gives a save nothing to write.
    person->setValueForKey(QStringLiteral("mood"), QStringLiteral("fine"));
    EXPECT_EQ(log.take(), QStringList{QStringLiteral("mood")});
    EXPECT_EQ(person->changedKeys(), QStringList{kName}) << "transient keys are not stored";
    // Going back to the stored name is a change for readers, so name and its dependants are
    // announced once more.
    person->discardChanges();
    EXPECT_EQ(log.take(),
              (QStringList{kName, QStringLiteral("greeting"), QStringLiteral("banner")}));
    EXPECT_EQ(person->valueForKey(kName), QStringLiteral("Ann"));
    ASSERT_TRUE(saveAll());
    EXPECT_EQ(log.take(), QStringList()) << "saving changes no value";
}

TEST_F(ModelSync, AttachmentsAreWrittenAtTheNextSave)
{
    auto person = savedPerson(QStringLiteral("Ann"));
    // Five bytes, the length checked after the save. The model keeps them until then; the document
    // has no attachment yet.
    person->setAttachment(QStringLiteral("a.txt"), QStringLiteral("text/plain"), "hello");
    const QString file = temp.filePath(QStringLiteral("b.bin"));
    {
        // The inner scope closes the file and so flushes it. Without that, setAttachmentFromFile
        // could read it before the bytes have arrived.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("binary");
    }
    ASSERT_TRUE(person->setAttachmentFromFile(QStringLiteral("b.bin"),
                                              QStringLiteral("application/octet-stream"), file));
    QVError error;
    // The path does not exist: the call fails with 404 and must leave no entry behind, which the
    // count of two after the save confirms.
    EXPECT_FALSE(person->setAttachmentFromFile(QStringLiteral("c"), QStringLiteral("x/y"),
                                               temp.filePath(QStringLiteral("none")), &error));
    EXPECT_EQ(error.code(), 404);
    EXPECT_TRUE(person->needsSave());
    EXPECT_TRUE(db->document(person->documentID())->currentRevision()->attachmentNames().isEmpty());
    // The digest can be read before anything is stored, and has to equal the one the database
    // reports for the written attachment.
    const QString digest = person->attachmentDigest(QStringLiteral("a.txt"));
    EXPECT_TRUE(digest.startsWith(QLatin1String("sha1-")));

    ASSERT_TRUE(saveAll());
    auto stored = db->document(person->documentID())->currentRevision();
    EXPECT_EQ(stored->attachmentNames().size(), 2);
    EXPECT_EQ(stored->attachmentNamed(QStringLiteral("a.txt"))->digest(), digest);
    EXPECT_EQ(person->attachmentNames().size(), 2);
    EXPECT_EQ(person->attachmentContent(QStringLiteral("b.bin")), QByteArray("binary"));
    EXPECT_EQ(person->attachmentContentType(QStringLiteral("a.txt")), QStringLiteral("text/plain"));
    EXPECT_EQ(person->attachmentLength(QStringLiteral("a.txt")), 5);
    EXPECT_EQ(person->attachmentDigest(QStringLiteral("a.txt")), digest);

    // The removal shows in the model at once, while the stored revision keeps the attachment until
    // the save. The other one, b.bin, has to be carried over to the new revision.
    person->removeAttachment(QStringLiteral("a.txt"));
    EXPECT_FALSE(person->hasAttachment(QStringLiteral("a.txt")));
    EXPECT_TRUE(person->attachmentContent(QStringLiteral("a.txt"), &error).isEmpty());
    ASSERT_TRUE(saveAll());
    EXPECT_EQ(db->document(person->documentID())->currentRevision()->attachmentNames(),
              QStringList{QStringLiteral("b.bin")});
    EXPECT_TRUE(person->hasAttachment(QStringLiteral("b.bin")));
}

TEST_F(ModelSync, AutosaveWritesFromTheEventLoopOnlyWhenOn)
{
    // The document has no type, so it loads as a model that autosaves, unlike TestPerson at the
    // end of this test.
    put(QStringLiteral("m-1"), {{kName, QStringLiteral("plain")}});
    auto model = factory->modelForDocumentID(QStringLiteral("m-1"));
    ASSERT_TRUE(model->autosaves());
    model->setValueForKey(QStringLiteral("type"), QStringLiteral("Thing"));
    EXPECT_TRUE(model->needsSave());
    // Setting the value merely schedules the save; it runs when the event loop does.
    QCoreApplication::processEvents();
    EXPECT_FALSE(model->needsSave());
    EXPECT_EQ(db->document(QStringLiteral("m-1"))->userProperties().value(QStringLiteral("type")),
              QStringLiteral("Thing"));

    auto person = savedPerson(QStringLiteral("Ann"));
    person->setValueForKey(kName, QStringLiteral("Bea"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(person->needsSave()) << "the class turned autosave off";
}

TEST_F(ModelSync, DeletionElsewhereMarksTheLiveModelDeleted)
{
    auto person = savedPerson(QStringLiteral("Ann"));
    person->setValueForKey(kName, QStringLiteral("Edited"));
    // Deleted through the document and not the model, while the model has an unsaved edit. That
    // edit is dropped: it would have no document to go to.
    ASSERT_TRUE(db->document(person->documentID())->deleteDocument());
    EXPECT_TRUE(person->isDocumentDeleted());
    EXPECT_FALSE(person->needsSave());
    EXPECT_TRUE(factory->unsavedModels().isEmpty());
    // The factory no longer hands out the model, even though person still keeps the object alive.
    EXPECT_FALSE(factory->modelForDocumentID(person->documentID()));
    QVError error;
    EXPECT_FALSE(person->save(&error));
    EXPECT_EQ(error.code(), 404);
}

TEST_F(ModelSync, SavesOfChangedNumbersWriteTheRevisionsOfAWholeEncoding)
{
    // Two people alike in everything but their identifier get the same revisions for the same
    // bodies. The one saved here keeps the body it wrote and edits its numbers in place; the
    // other is read back from the store before each save, so each encodes all of its values.
    const auto make = [&] {
        auto person = newPerson(QStringLiteral("Ann"));
        person->setValueForKey(kAge, 30);
        // The inner "age" has the same name as the key edited below. An edit in place that hit
        // this one instead would give a different body and so a different revision.
        person->setValueForKey(QStringLiteral("info"),
                               QVariantMap{{QStringLiteral("age"), 1.5}, {QStringLiteral("b"), 2}});
        person->setValueForKey(QStringLiteral("tags"), QVariantList{1, 2.5, QStringLiteral("x")});
        return person;
    };
    auto edited = make();
    auto other = make();
    ASSERT_TRUE(saveAll());
    // The starting point for the rest: equal bodies under different identifiers have equal
    // revisions, so a later difference can come only from how a body was written.
    ASSERT_EQ(edited->revisionID(), other->revisionID());
    const QString otherID = other->documentID();
    // Drops the last holder of a clean model, so that readBack has to load it from the store and
    // cannot return this object.
    other.reset();
    const auto readBack = [&] {
        auto person = factory->modelForDocumentID<TestPerson>(otherID);
        EXPECT_TRUE(person);
        return person;
    };

    // Covers a fraction, a negative number, small and large exponents, a double with a whole value
    // and zero. Neighbours differ, so each pass really has a change to save.
    const QVariant ages[] = {31.5, qlonglong(-4), 1e-7, 2.0e300, 12.0, qlonglong(0), -0.25};
    for (const QVariant& age : ages) {
        SCOPED_TRACE(age.toString().toStdString());
        // Lives for one pass only; the next pass reads the document back again and so starts
        // without a body of its own making.
        auto encoded = readBack();
        ASSERT_TRUE(encoded);
        for (const auto& person : {edited, encoded}) {
            person->setValueForKey(kAge, age);
            QVError error;
            ASSERT_TRUE(person->save(&error)) << error.description().toStdString();
        }
        EXPECT_EQ(edited->revisionID(), encoded->revisionID());
        EXPECT_EQ(edited->valueForKey(kAge), age);
        // Comparing values would not tell 12 as an integer from 12.0 as a double, so the types are
        // compared too.
        EXPECT_EQ(edited->valueForKey(kAge).typeId(), encoded->valueForKey(kAge).typeId());
    }

    // A rolled-back save of a number gives the model its former revision and values back, and
    // the next save writes what the whole encoding would.
    const QString before = edited->revisionID();
    EXPECT_FALSE(db->inTransaction([&] {
        edited->setValueForKey(kAge, 77);
        EXPECT_TRUE(edited->save());
        return false;
    }));
    EXPECT_EQ(edited->revisionID(), before);
    EXPECT_TRUE(edited->needsSave());
    EXPECT_EQ(edited->valueForKey(kAge), 77);
    auto encoded = readBack();
    ASSERT_TRUE(encoded);
    // The nested map was not touched by the rolled-back edit and must still match the one just
    // read from the store.
    EXPECT_EQ(edited->storedProperties().value(QStringLiteral("info")),
              encoded->storedProperties().value(QStringLiteral("info")));
    encoded->setValueForKey(kAge, 77);
    ASSERT_TRUE(edited->save());
    ASSERT_TRUE(encoded->save());
    EXPECT_EQ(edited->revisionID(), encoded->revisionID());
    EXPECT_EQ(db->document(edited->documentID())->userProperties().value(kAge), 77);
}
