/*
 * Checks the life of a model from its creation or loading to its deletion: which object and class
 * the factory gives for a document, how query rows become models in batches, how values are
 * converted, stored and announced, and how relations are resolved. Most tests write documents with
 * put or make models through the factory, act on them, and compare the result with what the
 * database then holds. The factory keeps clean models weakly and changed ones strongly. Many tests
 * therefore drop their pointers on purpose, because an object still alive would be returned
 * instead of being read again from the store.
 */
#include "ModelTestClasses.h"

#include "docstore/Document.h"
#include "docstore/EncodedValue.h"
#include "docstore/Query.h"
#include "docstore/View.h"
#include "docstore/model/JSONDate.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>

#include <tuple>

using docstore::Model;
using docstore::ModelList;
using docstore::ModelPtr;

TEST_F(ModelFixture, SameDocumentGivesSameObjectWhileAliveAndAFreshOneAfter)
{
    put(QStringLiteral("per-1"), {{QStringLiteral("type"), QStringLiteral("TestPerson")},
                                  {QStringLiteral("name"), QStringLiteral("Ann")}});
    auto first = factory->modelForDocumentID(QStringLiteral("per-1"));
    ASSERT_TRUE(first);
    // The same pointer, not an equal copy: two objects for one document could hold different
    // unsaved changes.
    EXPECT_EQ(first, factory->modelForDocumentID(QStringLiteral("per-1")));
    ASSERT_TRUE(std::dynamic_pointer_cast<TestPerson>(first));
    // The document was asked for twice, but the object was made and initialized once.
    EXPECT_EQ(std::dynamic_pointer_cast<TestPerson>(first)->initialized, 1);

    std::weak_ptr<Model> weak = first;
    first.reset();
    EXPECT_TRUE(weak.expired()) << "a clean model is held weakly";
    auto second = factory->modelForDocumentID(QStringLiteral("per-1"));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->valueForKey(QStringLiteral("name")).toString(), QStringLiteral("Ann"));

    // Unsaved changes keep the object alive until they are saved.
    second->setValueForKey(QStringLiteral("name"), QStringLiteral("Bea"));
    // After the reset below nothing in the test owns the object; it is the factory that keeps it,
    // because it has an unsaved change.
    weak = second;
    second.reset();
    ASSERT_FALSE(weak.expired());
    EXPECT_EQ(factory->modelForDocumentID(QStringLiteral("per-1")), weak.lock());
    ASSERT_TRUE(saveAll());
    // The save ends the factory's strong hold, and with no other owner left the model goes at
    // once.
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(db->document(QStringLiteral("per-1"))->userProperties().value(QStringLiteral("name")),
              QStringLiteral("Bea"));
}

TEST_F(ModelFixture, ClassesResolveByTypeOrWhenAskedDirectly)
{
    // Neither document names a registered type, so the first falls back to the plain Model class
    // and the second gets the class the caller asks for.
    put(QStringLiteral("x-1"), {{QStringLiteral("type"), QStringLiteral("Unregistered")}});
    put(QStringLiteral("x-2"), {{QStringLiteral("type"), QStringLiteral("frm-123")}});
    auto plain = factory->modelForDocumentID(QStringLiteral("x-1"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(&plain->modelClass(), &Model::staticModelClass());
    auto asked = factory->modelForDocumentID<TestCompany>(QStringLiteral("x-2"));
    ASSERT_TRUE(asked);
    // Asked again without a class, the factory returns the live object as it is and does not
    // choose a class a second time.
    EXPECT_EQ(factory->modelForDocumentID(QStringLiteral("x-2")), asked);
    // A document that does not exist and an identifier that is null both give no model rather than
    // a new one.
    EXPECT_FALSE(factory->modelForDocumentID(QStringLiteral("missing")));
    EXPECT_FALSE(factory->modelForDocumentID(QString()));
    // Looking the factory up by its database gives the one already in use, so two callers share
    // the same live models.
    EXPECT_EQ(docstore::ModelFactory::forDatabase(db), factory);
}

TEST_F(ModelFixture, ModelsOfQueryRowsAreTheStoresOwnAndLiveOnesStay)
{
    // Without rev this creates the document; with it, it updates that revision.
    const auto person = [&](const QString& id, const QString& name, const QString& rev = {}) {
        QVariantMap properties{{QStringLiteral("type"), QStringLiteral("TestPerson")},
                               {QStringLiteral("name"), name}};
        if (!rev.isEmpty())
            properties.insert(QStringLiteral("_rev"), rev);
        put(id, properties);
    };
    for (const char* id : {"per-1", "per-2", "per-3", "per-4", "per-5"})
        person(QString::fromLatin1(id), QString::fromLatin1(id));
    put(QStringLiteral("x-1"), {{QStringLiteral("type"), QStringLiteral("TestPerson")}});
    auto view = db->view(QStringLiteral("people"));
    view->setMap([](const QVariantMap& doc,
                    const docstore::EmitFunction& emitRow) { emitRow(doc.value("name"), {}); },
                 QStringLiteral("1"));
    // Held for the whole test with an unsaved name, so that both passes meet a live model whose
    // values differ from the row's.
    const auto live = factory->modelForDocumentID(QStringLiteral("per-1"));
    live->setValueForKey(QStringLiteral("name"), QStringLiteral("unsaved"));

    // Each pass makes its own change and deletion after its query has run. That is why the second
    // pass needs another name for per-3 and another document to delete: per-4 is already gone.
    for (const bool prefetch : {false, true}) {
        SCOPED_TRACE(prefetch ? "prefetched" : "read by sequence");
        auto query = view->createQuery();
        query->setPrefetch(prefetch);
        const auto rows = query->run();
        ASSERT_TRUE(rows);
        // After the query per-3 changes, and per-4 (then per-5) is deleted.
        const QString changed = prefetch ? "per-3 again" : "per-3 changed";
        // The rows in hand still describe the previous revision of per-3, which makes them stale
        // on purpose.
        person("per-3", changed, db->document("per-3")->currentRevisionID());
        const QString deleted = prefetch ? "per-5" : "per-4";
        ASSERT_TRUE(db->document(deleted)->deleteDocument());

        const auto models =
            factory->modelsForQueryRows(*rows, &TestPerson::staticModelClass(), true);
        // The result runs parallel to the rows. A row without a model holds a null pointer, so an
        // index fits both lists.
        ASSERT_EQ(models.size(), rows->size());
        QHash<QString, ModelPtr> byID;
        for (qsizetype i = 0; i < rows->size(); ++i)
            byID.insert((*rows)[i].documentID, models[i]);
        // The row is still in the list although its document is gone, so the null found for it
        // below comes from the deletion and not from a missing row.
        ASSERT_TRUE(byID.contains(deleted));
        EXPECT_EQ(byID.value("per-1"), live) << "a live model is taken as it is";
        const auto per2 = std::dynamic_pointer_cast<TestPerson>(byID.value("per-2"));
        ASSERT_TRUE(per2);
        EXPECT_EQ(per2->valueForKey(QStringLiteral("name")), QVariant(QStringLiteral("per-2")));
        EXPECT_EQ(per2->revisionID(), db->document("per-2")->currentRevisionID());
        EXPECT_EQ(per2->initialized, 1);
        // A model made from a row is known to the factory like any other: asking for its document
        // returns the same object.
        EXPECT_EQ(factory->modelForDocumentID(QStringLiteral("per-2")), per2);
        ASSERT_TRUE(byID.value("per-3"));
        EXPECT_EQ(byID.value("per-3")->valueForKey(QStringLiteral("name")).toString(), changed)
            << "a row older than its document reads the document as it is now";
        EXPECT_FALSE(byID.value(deleted)) << "deleted since the query";
        EXPECT_FALSE(byID.value("x-1")) << "not of the class asked for";
    }
}

// Models of revisions the caller has just written are the models a query of the same rows
// makes from the store; a row whose document is live, or that does not name its revision,
// goes the query rows' way.
TEST_F(ModelFixture, ModelsOfJustWrittenRevisionsAreThoseTheStoreGives)
{
    put(QStringLiteral("per-live"), {{QStringLiteral("type"), QStringLiteral("TestPerson")},
                                     {QStringLiteral("name"), QStringLiteral("old")}});
    // This document is live with an unsaved change when its row is written below, so its row must
    // lead to this very object.
    const auto held = factory->modelForDocumentID(QStringLiteral("per-live"));
    ASSERT_TRUE(held);
    held->setValueForKey(QStringLiteral("name"), QStringLiteral("unsaved"));
    QList<docstore::QueryRow> written;
    ASSERT_TRUE(db->inTransaction([&] {
        // Rows 0 to 3 are new documents: 1 has an attachment and 2 leaves out its revision. Row 4
        // writes over per-live.
        for (int i = 0; i < 5; ++i) {
            const QString id = i == 4 ? QStringLiteral("per-live") : QStringLiteral("per-%1").arg(i);
            QVariantMap body{{QStringLiteral("type"), QStringLiteral("TestPerson")},
                             {QStringLiteral("name"), QStringLiteral("n%1").arg(i)}};
            QList<docstore::AttachmentInfo> attachments;
            if (i == 1) {
                docstore::AttachmentInfo picture;
                picture.name = QStringLiteral("a.png");
                picture.contentType = QStringLiteral("image/png");
                picture.data = QByteArray("png");
                picture.hasData = true;
                attachments.append(picture);
            }
            auto document = db->document(id);
            // A new document has no parent revision. The existing one has to name its current
            // revision as parent, or the write would be a conflict.
            const QString parent = i == 4 ? document->currentRevisionID() : QString();
            const auto revision =
                document->putRevision(parent.isEmpty() ? docstore::RevisionID() : docstore::RevisionID::parse(parent),
                                      false, body, attachments, false, nullptr);
            // Rolls everything back and makes the surrounding ASSERT fail, so the comparison never
            // runs on a partly written list.
            if (!revision)
                return false;
            docstore::QueryRow row;
            row.documentID = id;
            row.sequence = revision->sequence();
            // The third row does not say which revision it wrote.
            if (i != 2)
                row.documentRevisionID = revision->revisionID();
            // The row carries what a query with bodies would give it. Whether there are
            // attachments is stated separately, because the body itself does not say so.
            row.documentProperties = body;
            row.hasDocumentProperties = true;
            row.documentHasAttachments = !attachments.isEmpty();
            written.append(row);
        }
        return true;
    }));
    // The facts compared between the two ways of making a model. They are plain values, so they
    // can outlive the models they were taken from.
    struct Made
    {
        const docstore::ModelClass* modelClass;
        QString revisionID;
        QVariantMap stored;
        bool hasAttachment;
        int initialized;
    };
    // Stops at the first null model and returns a shorter list. An initialized count of -1 stands
    // for a model that is not a TestPerson.
    const auto describe = [](const ModelList& models) {
        QList<Made> made;
        for (const auto& model : models) {
            EXPECT_TRUE(model);
            if (!model)
                return made;
            const auto person = std::dynamic_pointer_cast<TestPerson>(model);
            made.append({&model->modelClass(), model->revisionID(), model->storedProperties(),
                          model->hasAttachment(QStringLiteral("a.png")), person ? person->initialized : -1});
        }
        return made;
    };
    QList<Made> fromRows, fromStore;
    std::weak_ptr<Model> first;
    {
        // A copy of the list is passed as a temporary, because the same rows are needed again for
        // the second way.
        const ModelList models =
            factory->modelsForWrittenRevisions(QList<docstore::QueryRow>(written), &TestPerson::staticModelClass());
        ASSERT_EQ(models.size(), written.size());
        EXPECT_EQ(models[4], held) << "a live model is taken as it is";
        EXPECT_EQ(factory->modelForDocumentID(QStringLiteral("per-0")), models[0]);
        // Leaves out the fifth model, which is the live one with unsaved changes and is checked by
        // identity instead.
        fromRows = describe(models.mid(0, 4));
        first = models[0];
    }
    // The inner block has released the models. If one were still alive, the query rows' way would
    // return that object and the comparison would be of a model with itself.
    ASSERT_TRUE(first.expired()) << "the store is asked afresh below";
    {
        const ModelList models = factory->modelsForQueryRows(written, &TestPerson::staticModelClass());
        fromStore = describe(models.mid(0, 4));
    }
    ASSERT_EQ(fromRows.size(), fromStore.size());
    for (qsizetype i = 0; i < fromRows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fromRows[i].modelClass, fromStore[i].modelClass);
        EXPECT_EQ(fromRows[i].revisionID, fromStore[i].revisionID);
        // Holds for row 2 as well, which did not name its revision: its model has to find it out
        // from the store.
        EXPECT_EQ(fromRows[i].revisionID, db->document(written[i].documentID)->currentRevisionID());
        EXPECT_EQ(fromRows[i].stored, fromStore[i].stored);
        EXPECT_EQ(fromRows[i].hasAttachment, fromStore[i].hasAttachment);
        EXPECT_EQ(fromRows[i].initialized, 1);
        EXPECT_EQ(fromStore[i].initialized, 1);
    }
    // Makes sure that the attachment comparison above is not satisfied by both ways reporting
    // none.
    EXPECT_TRUE(fromRows[1].hasAttachment);
}

// What a live model stored is known at its own revision only: never its unsaved changes, an
// older or newer revision, or a deleted document.
TEST_F(ModelFixture, StoredPropertiesAreKnownAtTheLiveModelsRevisionOnly)
{
    put(QStringLiteral("per-1"), {{QStringLiteral("type"), QStringLiteral("TestPerson")},
                                  {QStringLiteral("name"), QStringLiteral("first")}});
    const QString first = db->document(QStringLiteral("per-1"))->currentRevisionID();
    // The document exists and the revision is right, but no model is loaded. The call answers from
    // live models and does not load one.
    EXPECT_FALSE(factory->storedPropertiesAt(QStringLiteral("per-1"), first)) << "not loaded";

    const auto model = factory->modelForDocumentID(QStringLiteral("per-1"));
    ASSERT_TRUE(model);
    // Turns "no answer" into a dash, so that it cannot be mistaken for a name.
    const auto known = [&](const QString& revision) {
        const auto properties = factory->storedPropertiesAt(QStringLiteral("per-1"), revision);
        return properties ? properties->value(QStringLiteral("name")).toString() : QStringLiteral("-");
    };
    EXPECT_EQ(known(first), QStringLiteral("first"));
    // The answer is the whole set of stored properties, equal to what the document itself reports.
    EXPECT_EQ(factory->storedPropertiesAt(QStringLiteral("per-1"), first),
              db->document(QStringLiteral("per-1"))->userProperties());
    // The model that answered is handed over with the answer, and only with one.
    std::shared_ptr<Model> answered;
    ASSERT_TRUE(factory->storedPropertiesAt(QStringLiteral("per-1"), first, &answered));
    EXPECT_EQ(answered, model);
    // The pointer still holds the model from the call before. A call without an answer has to
    // clear it, or the caller would pair an old model with no properties.
    EXPECT_FALSE(factory->storedPropertiesAt(QStringLiteral("per-1"), QStringLiteral("1-0000"), &answered));
    EXPECT_FALSE(answered);
    model->setValueForKey(QStringLiteral("name"), QStringLiteral("unsaved"));
    EXPECT_EQ(known(first), QStringLiteral("first")) << "the stored body, not the change";
    ASSERT_TRUE(model->save());
    // Saving moves the model on: the first revision is no longer answered for, and the name that
    // was unsaved a moment ago is now the stored one.
    const QString second = model->revisionID();
    EXPECT_EQ(known(first), QStringLiteral("-"));
    EXPECT_EQ(known(second), QStringLiteral("unsaved"));
    // An empty revision is not taken to mean the current one.
    EXPECT_EQ(known(QString()), QStringLiteral("-"));

    // Changed elsewhere: the model follows, and knows only the new revision.
    put(QStringLiteral("per-1"), {{QStringLiteral("type"), QStringLiteral("TestPerson")},
                                  {QStringLiteral("name"), QStringLiteral("elsewhere")},
                                  {QStringLiteral("_rev"), second}});
    const QString third = db->document(QStringLiteral("per-1"))->currentRevisionID();
    QCoreApplication::processEvents();
    EXPECT_EQ(known(second), QStringLiteral("-"));
    // The model has to have followed the foreign write; otherwise the check below would ask about
    // a revision the model is not at.
    ASSERT_EQ(model->revisionID(), third);
    EXPECT_EQ(known(third), QStringLiteral("elsewhere"));

    // After the deletion there is no answer even for the revision the model itself reports.
    ASSERT_TRUE(model->deleteDocument());
    EXPECT_EQ(known(model->revisionID()), QStringLiteral("-"));
}

namespace {

// A list kept in a compact form of its own, as an owner of long lists keeps one.
class ModelTestHeldList : public docstore::EncodedValue
{
public:
    explicit ModelTestHeldList(QStringList items) : m_items(std::move(items)) {}
    // Writes the list as one JSON array: the items a and b give ["a","b"]. The comma goes before
    // each item but the first, so an empty list gives []. Quoting the text is left to
    // appendJSONString.
    bool appendJSON(QByteArray& out, QString*) const override
    {
        out += '[';
        for (qsizetype i = 0; i < m_items.size(); ++i) {
            if (i > 0)
                out += ',';
            docstore::appendJSONString(out, m_items[i]);
        }
        out += ']';
        return true;
    }
    // Converts the compact list to a QVariantList of strings, the form in which list values are
    // stored and read elsewhere in these tests.
    QVariant plainValue() const override { return QVariant(m_items).toList(); }
    // Compares through the plain form, so the value counts as equal to an ordinary list with the
    // same items in the same order.
    bool sameAs(const QVariant& other) const override { return other == plainValue(); }

private:
    QStringList m_items;
};

} // namespace

// A caller naming the keys it reads gets those plain, whatever the model holds encoded; the
// rest of the answer is still the stored properties.
TEST_F(ModelFixture, StoredPropertiesGiveTheKeysReadPlain)
{
    const auto model = factory->newModel<TestPerson>();
    model->setValueForKey(QStringLiteral("name"), QStringLiteral("Ann"));
    // The list goes in as an EncodedValuePtr inside a variant, so the model is given something
    // other than a plain QVariantList.
    model->setValueForKey(QStringLiteral("tags"),
                          QVariant::fromValue(docstore::EncodedValuePtr(std::make_shared<ModelTestHeldList>(
                              QStringList{QStringLiteral("a"), QStringLiteral("b")}))));
    ASSERT_TRUE(saveAll());
    const QVariantList tags{QStringLiteral("a"), QStringLiteral("b")};
    const QStringList nameOnly{QStringLiteral("name")};
    const QStringList withTags{QStringLiteral("name"), QStringLiteral("tags")};
    const QStringList absent{QStringLiteral("missing")};
    // A null readKeys asks for all keys in plain form. The other cases name one key, two keys, and
    // a key the document does not have.
    const struct
    {
        const char* what;
        const QStringList* readKeys;
    } cases[] = {{"every key", nullptr}, {"the name", &nameOnly}, {"the tags", &withTags}, {"an absent key", &absent}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto properties =
            factory->storedPropertiesAt(model->documentID(), model->revisionID(), nullptr, c.readKeys);
        ASSERT_TRUE(properties);
        EXPECT_EQ(properties->value(QStringLiteral("name")), QStringLiteral("Ann"));
        // Naming keys decides the form of their values, not which keys are returned. The absent
        // key must not show up as an extra one either.
        EXPECT_EQ(properties->keys(), db->document(model->documentID())->userProperties().keys());
        // For the name alone and for the absent key nothing is claimed about tags: its value may
        // then still be in encoded form.
        if (!c.readKeys || c.readKeys->contains(QStringLiteral("tags"))) {
            EXPECT_EQ(properties->value(QStringLiteral("tags")), tags);
        }
    }
}

// Many rows, two per document, read in batches: every row gets its document's one model, as
// it is now, whether the bodies come with the rows (taken or copied) or are read afterwards.
TEST_F(ModelFixture, ModelsOfManyRowsComeInBatchesOnePerDocument)
{
    // With two rows per document this gives 300 rows, far more than one batch of 64 that a later
    // test here pins down.
    constexpr int kPeople = 150;
    for (int i = 0; i < kPeople; ++i)
        put(QStringLiteral("per-%1").arg(i, 3, 10, QLatin1Char('0')),
            {{QStringLiteral("type"), QStringLiteral("TestPerson")},
             {QStringLiteral("name"), QStringLiteral("n%1").arg(i)}});
    auto view = db->view(QStringLiteral("twice"));
    // The names all start with n and sort before z, so rows 0 to 149 carry the names and rows 150
    // to 299 the second key. A document's two rows thus lie in different parts of the list.
    view->setMap(
        [](const QVariantMap& doc, const docstore::EmitFunction& emitRow) {
            emitRow(doc.value("name"), {});
            emitRow(QStringLiteral("z"), {});
        },
        QStringLiteral("1"));
    // Says how the query gets its bodies and whether the rows are then moved into the factory or
    // passed as a constant list.
    struct Case
    {
        const char* name;
        bool prefetch;
        bool take;
    };
    for (const Case& c : {Case{"read by sequence", false, false}, Case{"prefetched", true, false},
                          Case{"prefetched and taken", true, true}}) {
        SCOPED_TRACE(c.name);
        auto query = view->createQuery();
        query->setPrefetch(c.prefetch);
        auto rows = query->run();
        ASSERT_TRUE(rows);
        ASSERT_EQ(rows->size(), 2 * kPeople);
        // Late in the last batch one record changes and another goes.
        const QString changedID = QStringLiteral("per-140"), goneID = QStringLiteral("per-141");
        const QString rev = db->document(changedID)->currentRevisionID();
        put(changedID, {{QStringLiteral("type"), QStringLiteral("TestPerson")},
                        {QStringLiteral("name"), QStringLiteral("changed")},
                        {QStringLiteral("_rev"), rev}});
        ASSERT_TRUE(db->document(goneID)->deleteDocument());

        // One case moves the rows away, so the identifiers needed for the checks are kept in a
        // list of their own.
        QList<docstore::QueryRow> kept = *rows;
        const auto models =
            c.take ? factory->modelsForQueryRows(std::move(*rows), &TestPerson::staticModelClass())
                   : factory->modelsForQueryRows(*rows, &TestPerson::staticModelClass());
        ASSERT_EQ(models.size(), kept.size());
        QHash<QString, ModelPtr> byID;
        for (qsizetype i = 0; i < kept.size(); ++i) {
            const QString id = kept[i].documentID;
            // Both rows of the deleted document come here, and neither may have a model.
            if (id == goneID) {
                EXPECT_FALSE(models[i]);
                continue;
            }
            ASSERT_TRUE(models[i]) << id.toStdString();
            EXPECT_EQ(models[i]->documentID(), id);
            // True for the second row of a document, which has to share the model made for the
            // first.
            if (byID.contains(id)) {
                EXPECT_EQ(byID.value(id), models[i]) << "one model per document";
            }
            byID.insert(id, models[i]);
            // The digits after "per-" give the number back: per-007 is cut to 007, read as 7, and
            // expected to be named n7.
            const QString expected =
                id == changedID ? QStringLiteral("changed")
                                : QStringLiteral("n%1").arg(QStringView(id).mid(4).toInt());
            EXPECT_EQ(models[i]->valueForKey(QStringLiteral("name")).toString(), expected);
            EXPECT_EQ(models[i]->revisionID(), db->document(id)->currentRevisionID());
            // The identifier belongs to the document and must not leak into the properties, where
            // a later save would write it as a value.
            EXPECT_FALSE(models[i]->storedProperties().contains(QStringLiteral("_id")));
        }
        // One short of the number of people, because the deleted one has no model.
        EXPECT_EQ(byID.size(), kPeople - 1);
        byID.clear();
        // Back as it was for the next case; the models go with their last holders.
        put(goneID, {{QStringLiteral("type"), QStringLiteral("TestPerson")},
                     {QStringLiteral("name"), QStringLiteral("n141")},
                     {QStringLiteral("_rev"), db->document(goneID)->currentRevisionID()}});
        // The new write names the current revision, as the one before it does for the deleted
        // document, where that is the deletion. Names go back to n140 and n141, which the next
        // case expects.
        put(changedID, {{QStringLiteral("type"), QStringLiteral("TestPerson")},
                        {QStringLiteral("name"), QStringLiteral("n140")},
                        {QStringLiteral("_rev"), db->document(changedID)->currentRevisionID()}});
    }
}

// Models made as faults read nothing until asked; then one question reads a batch of them,
// each as its document is at that moment.
TEST_F(ModelFixture, FaultsReadTheirBodiesOnFirstUseInBatchesAsTheyAreThen)
{
    constexpr int kPeople = 150;
    // Pads the number to three digits, so 7 gives per-007, and mid(4) takes the digits out again
    // further down.
    const auto id = [](int i) { return QStringLiteral("per-%1").arg(i, 3, 10, QLatin1Char('0')); };
    const auto person = [&](int i, const QString& name, const QString& rev = {}) {
        QVariantMap properties{{QStringLiteral("type"), QStringLiteral("TestPerson")},
                               {QStringLiteral("name"), name}};
        if (!rev.isEmpty())
            properties.insert(QStringLiteral("_rev"), rev);
        put(id(i), properties);
    };
    // The names are not padded. The view sorts them as text: n0, n1, n10, n100, n101, up to n99.
    // Positions in the list below follow that order and not the numbers of the people.
    for (int i = 0; i < kPeople; ++i)
        person(i, QStringLiteral("n%1").arg(i));
    auto view = db->view(QStringLiteral("people"));
    view->setMap([](const QVariantMap& doc,
                    const docstore::EmitFunction& emitRow) { emitRow(doc.value("name"), {}); },
                 QStringLiteral("1"));
    const auto rows = view->createQuery()->run();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), kPeople);
    // Between the query and the models: one record changes, one goes.
    person(100, QStringLiteral("changed"), db->document(id(100))->currentRevisionID());
    ASSERT_TRUE(db->document(id(101))->deleteDocument());

    {
    // The block around this part releases its models at the end, so that the saving part starts
    // from new faults instead of getting these objects back.
    const auto models = factory->faultsForQueryRows(*rows, TestPerson::staticModelClass());
    // The deleted person is among them too: nothing has been read yet that could tell that it is
    // gone.
    ASSERT_EQ(models.size(), kPeople);
    QHash<QString, ModelPtr> byID;
    for (qsizetype i = 0; i < models.size(); ++i) {
        ASSERT_TRUE(models[i]);
        // Finding the identifier or the initialized count must not make a fault read its body, or
        // the batch checks below would start from models already read.
        EXPECT_TRUE(models[i]->isFault());
        EXPECT_EQ(std::dynamic_pointer_cast<TestPerson>(models[i])->initialized, 1);
        byID.insert(models[i]->documentID(), models[i]);
    }
    // A change while still a fault is not read into it; the fault reads what is current.
    person(50, QStringLiteral("renamed"), db->document(id(50))->currentRevisionID());
    EXPECT_TRUE(byID.value(id(50))->isFault());
    // Made again from the same rows: the same objects, still unread.
    const auto again = factory->faultsForQueryRows(*rows, TestPerson::staticModelClass());
    // Comparing the lists compares pointers, so the second call has to return the very same
    // objects in the same order.
    EXPECT_EQ(again, models);
    EXPECT_TRUE(byID.value(id(0))->isFault());

    // The first read of a value. Position 0 holds n0, and the batch it starts covers positions 0
    // to 63.
    EXPECT_EQ(models[0]->valueForKey(QStringLiteral("name")).toString(), QStringLiteral("n0"));
    // Read with the first, in one statement: the next 63 in list order, except those that are
    // no longer as their rows were read (each reads its own document when asked).
    const QStringList changedSince{id(50), id(100), id(101)};
    for (int k = 1; k < 64; ++k)
        EXPECT_EQ(models[k]->isFault(), changedSince.contains(models[k]->documentID())) << k;
    EXPECT_TRUE(models[64]->isFault()) << "a batch is one statement's worth";
    // At the end of the list the batch reaches backwards.
    models.last()->valueForKey(QStringLiteral("name"));
    // Nothing follows the last model, so its batch takes the 63 before it: positions 86 to 148.
    // Position 85 must still be a fault.
    for (int k = kPeople - 64; k < kPeople - 1; ++k)
        EXPECT_EQ(models[k]->isFault(), changedSince.contains(models[k]->documentID())) << k;
    EXPECT_TRUE(models[kPeople - 65]->isFault());
    // Goes through all people, and so also makes the ones in the middle and the three changed ones
    // read their documents for the first time.
    for (int i = 0; i < kPeople; ++i) {
        SCOPED_TRACE(i);
        const ModelPtr& model = byID.value(id(i));
        if (i == 101) {
            // The deletion made before the models existed is found when the fault is asked, and
            // not when it was made.
            EXPECT_TRUE(model->isDocumentDeleted());
            continue;
        }
        const QString expected = i == 100  ? QStringLiteral("changed")
                                 : i == 50 ? QStringLiteral("renamed")
                                           : QStringLiteral("n%1").arg(i);
        EXPECT_EQ(model->valueForKey(QStringLiteral("name")).toString(), expected);
        EXPECT_EQ(model->revisionID(), db->document(id(i))->currentRevisionID());
        EXPECT_FALSE(model->isDocumentDeleted());
    }
    }

    // Saving: an untouched fault writes nothing and stays unread; a changed one writes over
    // the current revision.
    const auto second = factory->faultsForQueryRows(
        *view->createQuery()->run(), TestPerson::staticModelClass());
    // The person deleted earlier has no row in this new query.
    ASSERT_EQ(second.size(), kPeople - 1);
    const QString before = db->document(id(140))->currentRevisionID();
    EXPECT_TRUE(second.last()->save());
    EXPECT_EQ(db->document(id(140))->currentRevisionID(), before);
    // Must not have been read yet, so that the write made next is one the model has not seen.
    ASSERT_TRUE(second[120]->isFault());
    const QString changedID = second[120]->documentID();
    // Someone else changes the document first. The fault has to take up that body when it is given
    // a value.
    person(QStringView(changedID).mid(4).toInt(), QStringLiteral("elsewhere"),
           db->document(changedID)->currentRevisionID());
    EXPECT_TRUE(second[120]->setValueForKey(QStringLiteral("age"), 40));
    QVError error;
    ASSERT_TRUE(second[120]->save(&error)) << error.description().toStdString();
    const QVariantMap stored = db->document(changedID)->userProperties();
    // Both values are there: the name from the foreign write and the age set here. A model that
    // had saved over the body of its older row would have lost the first.
    EXPECT_EQ(stored.value(QStringLiteral("name")).toString(), QStringLiteral("elsewhere"));
    EXPECT_EQ(stored.value(QStringLiteral("age")).toInt(), 40);

    // A fault whose document was deleted since refuses a value.
    ASSERT_TRUE(second[10]->isFault());
    ASSERT_TRUE(db->document(second[10]->documentID())->deleteDocument());
    // Setting a value makes the fault look at its document. It finds the deletion, reports 404 and
    // takes no change, so there is nothing left to save.
    EXPECT_FALSE(second[10]->setValueForKey(QStringLiteral("age"), 3, &error));
    EXPECT_EQ(error.code(), 404);
    EXPECT_FALSE(second[10]->needsSave());
}

TEST_F(ModelFixture, NewModelIsWrittenOnlyOnSaveWithItsClassPrefix)
{
    auto person = newPerson(QStringLiteral("Ann"));
    ASSERT_TRUE(person);
    // The identifier is the prefix of the class followed by 32 lowercase hex digits, fixed when
    // the model is made and not at the save.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^per-[0-9a-f]{32}$"))
                    .match(person->documentID())
                    .hasMatch())
        << person->documentID().toStdString();
    EXPECT_TRUE(person->isNew());
    EXPECT_TRUE(person->needsSave());
    EXPECT_EQ(person->initialized, 1);
    EXPECT_FALSE(db->document(person->documentID())->exists());
    // The count of sequence numbers tells whether something was written: up by one after the first
    // save, and the same after the second.
    const qlonglong before = db->lastSequenceNumber();

    QVError error;
    ASSERT_TRUE(person->save(&error)) << error.description().toStdString();
    EXPECT_FALSE(person->isNew());
    EXPECT_FALSE(person->needsSave());
    EXPECT_EQ(person->willSaveCalls, 1);
    EXPECT_EQ(db->lastSequenceNumber(), before + 1);
    EXPECT_EQ(person->revisionID(), db->document(person->documentID())->currentRevisionID());
    // A save with nothing changed writes nothing and skips the hook.
    ASSERT_TRUE(person->save(&error));
    EXPECT_EQ(db->lastSequenceNumber(), before + 1);

    auto company = factory->newModel<TestCompany>();
    EXPECT_TRUE(company->documentID().startsWith(QLatin1String("com-")));
    // For a new model this takes away all there is to write, so the save of all passes it by and
    // no empty document appears.
    company->discardChanges();
    EXPECT_FALSE(company->needsSave());
    ASSERT_TRUE(saveAll());
    EXPECT_FALSE(db->document(company->documentID())->exists());
}

// Unsaved models and their factory hold each other. Once the database is gone their changes
// can never be written: neither the models changed before nor those changed after may keep the
// factory alive.
TEST_F(ModelFixture, ModelsChangedOnceTheDatabaseIsGoneKeepNothingAlive)
{
    auto before = newPerson(QStringLiteral("Ann"));
    // One unsaved model, which the factory holds strongly. Without this the test would have no
    // cycle to break.
    ASSERT_EQ(factory->unsavedModels().size(), 1);
    // Both of the fixture's references are dropped, the database and the manager that opened it,
    // so that the database really goes away.
    db.reset();
    manager.reset();
    EXPECT_TRUE(factory->unsavedModels().isEmpty());
    auto after = factory->newModel<TestPerson>();
    // The factory may give no model without a database; the test accepts both and checks what is
    // left alive in the end.
    if (after)
        after->setValueForKey(QStringLiteral("name"), QStringLiteral("Bo"));
    before->setValueForKey(QStringLiteral("name"), QStringLiteral("Cy"));
    EXPECT_TRUE(factory->unsavedModels().isEmpty());
    // Saving cannot succeed any more, and has to say so although there is nothing in the list of
    // unsaved models.
    EXPECT_FALSE(factory->saveAllModels());

    // The factory is watched through a weak pointer while the last owners go one by one. If a
    // changed model were still held by it, the two would keep each other alive.
    const std::weak_ptr<docstore::ModelFactory> held = factory;
    factory.reset();
    before.reset();
    after.reset();
    EXPECT_TRUE(held.expired());
}

TEST_F(ModelFixture, PropertiesAreCoercedToTheirKindAndStoredAsJSON)
{
    const QDateTime born(QDate(2026, 12, 12), QTime(3, 22, 18), Qt::UTC);
    // One row per conversion: what is set, what the document then contains, and what the model
    // gives back. The last two differ where JSON has no such type, as for dates and data.
    struct Case
    {
        const char* key;
        QVariant input;
        QVariant stored; // invalid: the key is absent
        QVariant read;
    };
    // A text of " 37 " is trimmed and becomes the integer 37, while 2.5 stays a double. An invalid
    // value takes the default where there is one, "none" or false, and that default is stored; age
    // has none, so its key is absent. The date 04:22:18.5+01:00 is one hour ahead of UTC and is
    // stored as 03:22:18.500Z. The byte array is given its length of 2, because its first byte is
    // zero and would otherwise end it.
    const QList<Case> cases = {
        {"name", QStringLiteral("Ann"), QStringLiteral("Ann"), QStringLiteral("Ann")},
        {"name", 42, QStringLiteral("42"), QStringLiteral("42")},
        {"nickname", QVariant(), QStringLiteral("none"), QStringLiteral("none")},
        {"age", QStringLiteral(" 37 "), qlonglong(37), qlonglong(37)},
        {"age", 2.5, 2.5, 2.5},
        {"age", QVariant(), QVariant(), QVariant()},
        {"active", QStringLiteral("yes"), true, true},
        {"active", 0, false, false},
        {"active", QVariant(), false, false},
        {"born", born, QStringLiteral("2026-12-12T03:22:18.000Z"), born},
        {"born", QStringLiteral("2026-12-12T04:22:18.5+01:00"),
         QStringLiteral("2026-12-12T03:22:18.500Z"), born.addMSecs(500)},
        {"avatar", QByteArray("\x00\xff", 2), QStringLiteral("AP8="), QByteArray("\x00\xff", 2)},
        {"info", QVariantMap{{QStringLiteral("a"), 1}}, QVariantMap{{QStringLiteral("a"), 1}},
         QVariantMap{{QStringLiteral("a"), 1}}},
        {"tags", QStringList{QStringLiteral("x"), QStringLiteral("y")},
         QVariantList{QStringLiteral("x"), QStringLiteral("y")},
         QVariantList{QStringLiteral("x"), QStringLiteral("y")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // A new person for each row, so that a value or default left by an earlier row cannot make
        // this one pass.
        auto person = newPerson(QStringLiteral("P"));
        const QString key = QString::fromLatin1(c.key);
        QVError error;
        ASSERT_TRUE(person->setValueForKey(key, c.input, &error))
            << error.description().toStdString();
        EXPECT_EQ(person->valueForKey(key), c.read);
        ASSERT_TRUE(person->save(&error)) << error.description().toStdString();
        const QVariantMap stored = db->document(person->documentID())->userProperties();
        EXPECT_EQ(stored.value(key), c.stored);
        // Comparing values alone would not tell an absent key from one stored as null.
        EXPECT_EQ(stored.contains(key), c.stored.isValid());
    }
    // Data of each length past a whole group of three, and every byte value, is stored as the
    // base64 text of its bytes and read back as them.
    QByteArray everyByte(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        everyByte[i] = char(255 - i);
    // Base64 works on groups of three bytes. Lengths 1 and 4 leave one byte over, 2 and 5 leave
    // two, and 3 leaves none; 256 is 85 groups and one byte.
    for (const QByteArray& bytes : {everyByte.left(1), everyByte.left(2), everyByte.left(3), everyByte.left(4),
                                    everyByte.left(5), everyByte, QByteArray("")}) {
        SCOPED_TRACE(bytes.size());
        auto holder = newPerson(QStringLiteral("B"));
        ASSERT_TRUE(holder->setValueForKey(QStringLiteral("avatar"), bytes));
        ASSERT_TRUE(holder->save());
        EXPECT_EQ(db->document(holder->documentID())->userProperties().value(QStringLiteral("avatar")),
                  QString::fromLatin1(bytes.toBase64()));
        EXPECT_EQ(holder->valueForKey(QStringLiteral("avatar")).toByteArray(), bytes);
    }
    // A missing key reads as the default.
    auto person = newPerson(QStringLiteral("Q"));
    // Nothing was set or saved for these keys, so the value comes from the declaration of the
    // property.
    EXPECT_EQ(person->valueForKey(QStringLiteral("nickname")), QStringLiteral("none"));
    EXPECT_EQ(person->valueForKey(QStringLiteral("active")), false);
}

TEST_F(ModelFixture, BadKeysAndValuesAreErrorsNotCrashes)
{
    auto person = newPerson(QStringLiteral("Ann"));
    struct Case
    {
        const char* key;
        QVariant value;
        int code;
    };
    // An unknown key and a value that cannot be converted are 400. A key that exists but cannot be
    // set, such as greeting, is 403 whatever the value is.
    const QList<Case> cases = {
        {"noSuchKey", 1, 400},
        {"age", QStringLiteral("old"), 400},
        {"active", QStringLiteral("maybe"), 400},
        {"born", QStringLiteral("yesterday"), 400},
        {"born", QStringLiteral("2026-12-12T03:22:18"), 400}, // no zone
        {"avatar", QStringLiteral("not base64!"), 400},
        {"info", QStringLiteral("text"), 400},
        {"greeting", QStringLiteral("Hi"), 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        QVError error;
        EXPECT_FALSE(person->setValueForKey(QString::fromLatin1(c.key), c.value, &error));
        EXPECT_EQ(error.code(), c.code);
    }
    QVError error;
    // Reading an unknown key is an error too, so a caller can tell it from a known key without a
    // value.
    EXPECT_FALSE(person->valueForKey(QStringLiteral("noSuchKey"), &error).isValid());
    EXPECT_EQ(error.code(), 400);
    // What newPerson itself set is all that is changed: none of the refused values has left a
    // trace.
    EXPECT_EQ(person->changedKeys(), QStringList{QStringLiteral("name")} << QStringLiteral("type"));
}

TEST_F(ModelFixture, SeveralStoredValuesAreSetTogetherOrNotAtAll)
{
    auto person = newPerson(QStringLiteral("Ann"));
    ASSERT_TRUE(person->setValueForKey(QStringLiteral("age"), 30));
    // Each key heard once, its dependants once, and every listener already sees all new values.
    QStringList heard;
    // Filled with the age as read from inside the signal, to show what a listener finds at that
    // moment.
    QList<qlonglong> agesSeen;
    QObject::connect(person.get(), &docstore::Model::propertyChanged, [&](const QString& key) {
        heard.append(key);
        agesSeen.append(person->valueForKey(QStringLiteral("age")).toLongLong());
    });
    // The grouped notice comes once per change, after every key was announced.
    QList<QStringList> grouped;
    QObject::connect(person.get(), &docstore::Model::propertiesChanged, [&](const QStringList& keys) {
        grouped.append(keys);
        heard.append(QStringLiteral("*"));
    });
    // The pairs are handled in the order given, name before age, and not sorted by key.
    ASSERT_TRUE(person->setStoredValuesForKeys(
        {{QStringLiteral("name"), QStringLiteral("Bea")}, {QStringLiteral("age"), 41}}));
    EXPECT_EQ(heard, (QStringList{"name", "greeting", "banner", "age", "*"}));
    // Four signals, and 41 in all of them. Had the values been set one at a time, the three sent
    // for name would still have seen 30.
    EXPECT_EQ(agesSeen, QList<qlonglong>(4, 41));
    EXPECT_EQ(grouped, QList<QStringList>{(QStringList{"name", "greeting", "banner", "age"})});
    heard.clear();
    grouped.clear();
    ASSERT_TRUE(person->setStoredValuesForKeys(
        {{QStringLiteral("name"), QStringLiteral("Bea")}, {QStringLiteral("age"), 42}}));
    EXPECT_EQ(heard, (QStringList{"age", "*"})); // the unchanged name is not announced
    EXPECT_EQ(grouped, QList<QStringList>{QStringList{"age"}});
    // A single set and a set that changes nothing.
    heard.clear();
    // The first call changes 42 to 43 and is announced with one grouped notice; the second finds
    // 43 already there and sends neither kind of signal.
    ASSERT_TRUE(person->setValueForKey(QStringLiteral("age"), 43));
    ASSERT_TRUE(person->setValueForKey(QStringLiteral("age"), 43));
    EXPECT_EQ(heard, (QStringList{"age", "*"}));

    struct Case
    {
        const char* badKey;
        QVariant badValue;
        int code;
    };
    // The last row, mood, is a transient key. setValueForKey accepts it, but this method takes
    // stored values only and refuses it with 403.
    const Case cases[] = {
        {"noSuchKey", 1, 400},
        {"age", QStringLiteral("old"), 400},
        {"greeting", QStringLiteral("Hi"), 403},
        {"mood", QStringLiteral("glad"), 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.badKey);
        heard.clear();
        QVError error;
        // The good value comes first and must not be kept when a later one is refused.
        EXPECT_FALSE(person->setStoredValuesForKeys(
            {{QStringLiteral("name"), QStringLiteral("Cy")}, {QString::fromLatin1(c.badKey), c.badValue}},
            &error));
        EXPECT_EQ(error.code(), c.code);
        // The name from the refused call must not show, and since nothing changed no listener may
        // have been called.
        EXPECT_EQ(person->valueForKey(QStringLiteral("name")).toString(), QStringLiteral("Bea"));
        EXPECT_TRUE(heard.isEmpty());
    }
}

TEST(ModelClass, PropertiesAreFoundByTheKeysTextWhereverItLives)
{
    const auto& person = TestPerson::staticModelClass();
    const auto& company = TestCompany::staticModelClass();
    // One buffer, rewritten in place between lookups: the answer follows the text.
    QString key = QString::fromLatin1("name"); // unshared, so edited in place below
    // Remembers where the text lives, to prove later that the edits did not move it to another
    // address.
    const QChar* const buffer = key.constData();
    // Both classes are asked at this address first. A lookup that remembered the address instead
    // of the text would then give this answer again for the other words.
    ASSERT_TRUE(person.property(key));
    EXPECT_EQ(person.property(key)->kind, docstore::PropertyKind::Text);
    EXPECT_EQ(company.property(key)->key, QStringLiteral("name"));
    // All the words have four letters, like the first, so they fit the buffer without a change of
    // length. "nope" is declared by neither class; "name" comes last and has to be found again in
    // both.
    for (const auto& [text, personKind, companyHas] :
         {std::tuple{"info", docstore::PropertyKind::Dictionary, false},
          std::tuple{"tags", docstore::PropertyKind::List, false},
          std::tuple{"nope", docstore::PropertyKind::Any, false},
          std::tuple{"name", docstore::PropertyKind::Text, true}}) {
        SCOPED_TRACE(text);
        for (int i = 0; i < 4; ++i)
            key[i] = QLatin1Char(text[i]);
        // If writing had made the string allocate a new buffer, the test would pass without
        // testing anything.
        ASSERT_EQ(key.constData(), buffer);
        const auto* declared = person.property(key);
        if (QLatin1String(text) == u"nope") {
            EXPECT_FALSE(declared);
        } else {
            ASSERT_TRUE(declared);
            EXPECT_EQ(declared->key, key);
            EXPECT_EQ(declared->kind, personKind);
        }
        EXPECT_EQ(company.property(key) != nullptr, companyHas);
    }
}

TEST_F(ModelFixture, RelationsRoundTripForEachKind)
{
    auto acme = factory->newModel<TestCompany>();
    acme->setValueForKey(QStringLiteral("type"), QStringLiteral("TestCompany"));
    auto ann = newPerson(QStringLiteral("Ann"));
    auto bob = newPerson(QStringLiteral("Bob"));
    auto cat = newPerson(QStringLiteral("Cat"));
    ASSERT_TRUE(ann->setToOne(QStringLiteral("employer"), acme));
    ASSERT_TRUE(bob->setToOne(QStringLiteral("employer"), acme));
    // Cat comes before Bob on purpose, so that an order kept by chance, such as creation order,
    // would not pass.
    ASSERT_TRUE(ann->setToMany(QStringLiteral("friends"), {cat, bob}));
    ASSERT_TRUE(saveAll());
    const QString annID = ann->documentID(), acmeID = acme->documentID();
    const QString bobID = bob->documentID(), catID = cat->documentID();
    // A relation is stored as the identifier of its target, and a list of them as identifiers in
    // the order they were set.
    EXPECT_EQ(db->document(annID)->userProperties().value(QStringLiteral("employer")), acmeID);
    EXPECT_EQ(db->document(annID)->userProperties().value(QStringLiteral("friends")),
              (QVariantList{catID, bobID}));
    // Everything is released, so that the relations below are resolved from stored documents and
    // not from objects still in memory. The count of live models proves it.
    ann.reset(), bob.reset(), cat.reset(), acme.reset();
    ASSERT_EQ(factory->liveModelCount(), 0);

    auto annAgain = factory->modelForDocumentID(annID);
    auto employer = annAgain->toOne(QStringLiteral("employer"));
    // The class comes from the type the company was saved with.
    ASSERT_TRUE(std::dynamic_pointer_cast<TestCompany>(employer));
    EXPECT_EQ(employer->documentID(), acmeID);
    const ModelList friends = annAgain->toMany(QStringLiteral("friends"));
    ASSERT_EQ(friends.size(), 2);
    EXPECT_EQ(friends[0]->documentID(), catID);
    EXPECT_EQ(friends[1]->documentID(), bobID);
    // Reading the key as an ordinary value gives the same object as toOne, not the identifier that
    // is stored.
    EXPECT_EQ(annAgain->valueForKey(QStringLiteral("employer")).value<ModelPtr>(), employer);

    // Asks for the inverse relation anew at each call, so that changes made in between are taken
    // into account.
    auto employeeIDs = [&] {
        QStringList ids;
        for (const ModelPtr& m : employer->toMany(QStringLiteral("employees")))
            ids.append(m->documentID());
        return ids;
    };
    QStringList expected{annID, bobID};
    // The identifiers are not known in advance, so the expected list is sorted to match the order
    // in which the inverse relation returns them.
    expected.sort();
    EXPECT_EQ(employeeIDs(), expected);
    // Unsaved changes of live models count for the inverse.
    auto catAgain = factory->modelForDocumentID(catID);
    // Cat joins the company and Bob leaves it by being given no employer. Neither is saved, yet
    // the inverse has to show Ann and Cat.
    catAgain->setToOne(QStringLiteral("employer"), employer);
    friends[1]->setToOne(QStringLiteral("employer"), nullptr);
    expected = QStringList{annID, catID};
    expected.sort();
    EXPECT_EQ(employeeIDs(), expected);
    QVError error;
    // The list is derived from the employees' own documents, so it cannot be set from this side.
    EXPECT_FALSE(employer->setValueForKey(QStringLiteral("employees"), QVariantList{}, &error));
    EXPECT_EQ(error.code(), 403);

    // A to-one whose target type is unregistered falls back to the declared class.
    put(QStringLiteral("com-x"), {{QStringLiteral("name"), QStringLiteral("X")}});
    // The target is given by its identifier, and that document has no type to choose a class from.
    annAgain->setValueForKey(QStringLiteral("employer"), QStringLiteral("com-x"));
    EXPECT_TRUE(
        std::dynamic_pointer_cast<TestCompany>(annAgain->toOne(QStringLiteral("employer"))));
    // No document has this identifier. Following the relation gives no model and does not create
    // one.
    annAgain->setValueForKey(QStringLiteral("employer"), QStringLiteral("gone"));
    EXPECT_FALSE(annAgain->toOne(QStringLiteral("employer")));
}

TEST_F(ModelFixture, InverseRelationsFollowSavedChangesThroughAnIndexThatPersists)
{
    const QString type = QStringLiteral("type"), employer = QStringLiteral("employer");
    const QString person = QStringLiteral("TestPerson");
    put(QStringLiteral("com-a"), {{type, QStringLiteral("TestCompany")}});
    put(QStringLiteral("com-b"), {{type, QStringLiteral("TestCompany")}});
    put(QStringLiteral("per-1"), {{type, person}, {employer, QStringLiteral("com-a")}});
    put(QStringLiteral("per-2"), {{type, person}, {employer, QStringLiteral("com-a")}});
    put(QStringLiteral("per-3"), {{type, person}}); // no employer
    // The employer here is a list that contains the right identifier. It must be neither indexed
    // nor taken apart.
    put(QStringLiteral("per-4"), {{type, person}, {employer, QVariantList{"com-a"}}}); // not text

    // Loads the company and follows its inverse relation, and also checks that an empty result is
    // not an error in disguise.
    auto employees = [&](const char* companyID) {
        QStringList ids;
        QVError error;
        const auto company = factory->modelForDocumentID(QString::fromLatin1(companyID));
        for (const ModelPtr& m : company->toMany(QStringLiteral("employees"), &error))
            ids.append(m->documentID());
        EXPECT_FALSE(error.isSet()) << error.description().toStdString();
        return ids;
    };
    EXPECT_EQ(employees("com-a"), QStringList({"per-1", "per-2"}));
    EXPECT_EQ(employees("com-b"), QStringList());
    auto view = factory->inverseView(employer);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->totalRows(), 2) << "only documents whose employer is text are mapped";
    // Later counts are measured against this one, since the first build of the index has already
    // called the map function.
    const qlonglong calls = view->mapCallCount();

    // Saved changes move a document between results; only the changed document is mapped again.
    auto first = factory->modelForDocumentID(QStringLiteral("per-1"));
    auto second = factory->modelForDocumentID(QStringLiteral("per-2"));
    first->setValueForKey(employer, QStringLiteral("com-b"));
    // An invalid value clears the employer, so this person should drop out of the index entirely.
    second->setValueForKey(employer, QVariant());
    ASSERT_TRUE(saveAll());
    EXPECT_EQ(employees("com-a"), QStringList());
    EXPECT_EQ(employees("com-b"), QStringList({"per-1"}));
    // Two documents were saved, so two more map calls are allowed; mapping all documents again
    // would show here.
    EXPECT_EQ(view->mapCallCount(), calls + 2);
    // Just the row of per-1 under com-b is left: per-2 no longer has an employer.
    EXPECT_EQ(view->totalRows(), 1);
    ASSERT_TRUE(first->deleteDocument());
    // A deleted document must leave the index without any other document being written.
    EXPECT_EQ(employees("com-b"), QStringList());
    EXPECT_EQ(view->totalRows(), 0);

    // Reopened, the stored index answers: nothing is mapped again but the new document.
    first.reset(), second.reset(), view.reset();
    // The models and the view were released just before, as they belong to the database that is
    // closed here.
    manager->close();
    db = manager->databaseNamed(QStringLiteral("db-test"));
    ASSERT_TRUE(db);
    // The reopened database has a new factory, and classes are registered per factory. Without
    // TestCompany it would not know that com-b has a relation named employees.
    factory = docstore::ModelFactory::forDatabase(db);
    factory->registerClass(QStringLiteral("TestCompany"), TestCompany::staticModelClass());
    put(QStringLiteral("per-6"), {{type, person}, {employer, QStringLiteral("com-b")}});
    EXPECT_EQ(employees("com-b"), QStringList({"per-6"}));
    // The new view object has made one call, for per-6. Had the stored index been thrown away, the
    // other documents would have been mapped as well.
    EXPECT_EQ(factory->inverseView(employer)->mapCallCount(), 1);
}

TEST_F(ModelFixture, DeleteRemovesTheDocumentAndTheModel)
{
    auto person = newPerson(QStringLiteral("Ann"));
    ASSERT_TRUE(saveAll());
    // Kept apart from the model, so that the document can still be looked up after the deletion.
    const QString id = person->documentID();
    QVError error;
    ASSERT_TRUE(person->deleteDocument(&error)) << error.description().toStdString();
    EXPECT_TRUE(person->isDocumentDeleted());
    EXPECT_TRUE(db->document(id)->isDeleted());
    // The object still exists in person, but the factory treats its document as gone.
    EXPECT_FALSE(factory->modelForDocumentID(id));
    // A deleted model refuses changes with 404, so an edit cannot bring its document back by
    // accident.
    EXPECT_FALSE(person->setValueForKey(QStringLiteral("name"), QStringLiteral("B"), &error));
    EXPECT_EQ(error.code(), 404);
}

TEST(JSONDate, TextsAreFixedWidthUTCAndRejectWhatTheyCannotKeep)
{
    using docstore::JSONDate::fromText;
    using docstore::JSONDate::toText;
    // Seven milliseconds, which have to be written with leading zeros as .007.
    const QDateTime date(QDate(2026, 12, 12), QTime(3, 22, 18, 7), Qt::UTC);
    EXPECT_EQ(toText(date), QStringLiteral("2026-12-12T03:22:18.007Z"));
    EXPECT_EQ(fromText(toText(date)), date);
    // Because all fields have a fixed width, comparing the texts gives the same order as comparing
    // the times.
    EXPECT_LT(toText(date), toText(date.addMSecs(1)));
    // Padded fields, another zone turned into UTC across a day and a year.
    const std::pair<QDateTime, const char*> texts[] = {
        {QDateTime(QDate(987, 1, 2), QTime(0, 0), Qt::UTC), "0987-01-02T00:00:00.000Z"},
        {QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC),
         "9999-12-31T23:59:59.999Z"},
        {QDateTime(QDate(2027, 1, 1), QTime(0, 30, 5, 40), QTimeZone(3600)),
         "2026-12-31T23:30:05.040Z"},
    };
    for (const auto& [value, text] : texts)
        EXPECT_EQ(toText(value), QLatin1String(text));
    EXPECT_TRUE(toText(QDateTime()).isEmpty());
    // The year 10000 needs a fifth digit, which would break the fixed width and with it the order
    // of the texts, so the result is empty, as for an invalid date.
    EXPECT_TRUE(toText(QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC)).isEmpty());
    // A date without a time is refused rather than read as midnight; the text after it is refused
    // for its month 13.
    EXPECT_FALSE(fromText(QStringLiteral("2026-12-12")).isValid());
    EXPECT_FALSE(fromText(QStringLiteral("2026-13-12T03:22:18.000Z")).isValid());
}

namespace {

// A person whose new identifiers come from a list the test writes, so that taken ones can
// be drawn on purpose.
class ScriptedIDPerson : public TestPerson
{
public:
    // Built on TestPerson's class, whose properties it shares, with a prefix and a creator of its
    // own and no further properties.
    static const docstore::ModelClass& staticModelClass()
    {
        static const docstore::ModelClass c(QStringLiteral("ScriptedIDPerson"), QStringLiteral("sid-"),
                                            &TestPerson::staticModelClass(),
                                            docstore::ModelClass::creator<ScriptedIDPerson>(), {});
        return c;
    }
    const docstore::ModelClass& modelClass() const override { return staticModelClass(); }

    // Static, and so shared by all objects of the class and by whatever runs later. A test has to
    // leave both members empty.
    static inline QStringList script;
    // Given again and again once the script is used up, which makes it possible to imitate a class
    // that always names its documents alike.
    static inline QString whenScriptEnds;

protected:
    // Takes one entry off the script per call, so the order of the calls decides which model gets
    // which identifier.
    QString identifierForNewDocument() const override
    {
        return script.isEmpty() ? whenScriptEnds : script.takeFirst();
    }
};

} // namespace

TEST_F(ModelFixture, NewModelsCheckTheirIdentifiersTogetherAndDrawTakenOnesAgain)
{
    factory->registerClass(QStringLiteral("ScriptedIDPerson"), ScriptedIDPerson::staticModelClass());
    ASSERT_TRUE(db->document(QStringLiteral("sid-stored"))->putProperties({{QStringLiteral("name"), 1}}));
    ASSERT_TRUE(db->document(QStringLiteral("sid-gone"))->putProperties({{QStringLiteral("name"), 1}}));
    // The document is deleted, but its history remains, so its identifier still counts as taken.
    ASSERT_TRUE(db->document(QStringLiteral("sid-gone"))->deleteDocument());
    ScriptedIDPerson::script = {QStringLiteral("sid-live")};
    // Has to stay alive during the batch: its identifier is taken by an unsaved model that no
    // document in the store knows of.
    const auto live = factory->newModel<ScriptedIDPerson>();
    ASSERT_TRUE(live);

    // Taken by a stored document, a deleted one, a live model and an earlier one of the batch.
    ScriptedIDPerson::script = {QStringLiteral("sid-stored"), QStringLiteral("sid-a"), QStringLiteral("sid-a"),
                                QStringLiteral("sid-live"),   QStringLiteral("sid-gone"), QStringLiteral("sid-b"),
                                QStringLiteral("sid-c"),      QStringLiteral("sid-d"), QStringLiteral("sid-e")};
    QVError error;
    // The five first draws are stored, a, a, live and gone. Only the second is free, so the other
    // four draw again in order: the first gets b, the third c, the fourth d and the fifth e.
    const auto made = factory->newModels<ScriptedIDPerson>(5, &error);
    ASSERT_EQ(made.size(), 5) << error.description().toStdString();
    QStringList ids;
    for (const auto& model : made) {
        ASSERT_TRUE(model);
        EXPECT_TRUE(model->isNew());
        EXPECT_EQ(model->initialized, 1);
        // The new models are already known to the factory, although nothing of them is stored yet.
        EXPECT_EQ(factory->existingModel(model->documentID()), model);
        ids.append(model->documentID());
    }
    EXPECT_EQ(ids, (QStringList{QStringLiteral("sid-b"), QStringLiteral("sid-a"), QStringLiteral("sid-c"),
                                QStringLiteral("sid-d"), QStringLiteral("sid-e")}));
    for (const auto& model : made)
        model->setValueForKey(QStringLiteral("name"), QStringLiteral("new"));
    ASSERT_TRUE(saveAll());
    // The document whose identifier was drawn first must not have been overwritten by the batch.
    EXPECT_EQ(db->document(QStringLiteral("sid-stored"))->userProperties().value(QStringLiteral("name")), 1);

    // A class that names every document alike gets no second one.
    ScriptedIDPerson::script.clear();
    // From here on each draw gives sid-a, which is already taken, so drawing again cannot help.
    ScriptedIDPerson::whenScriptEnds = QStringLiteral("sid-a");
    // The call gives up with 409 and returns an empty list, not the models it might have managed
    // to make.
    EXPECT_TRUE(factory->newModels<ScriptedIDPerson>(2, &error).isEmpty());
    EXPECT_EQ(error.code(), 409);
    ScriptedIDPerson::whenScriptEnds.clear();

    // Asking for none is answered with an empty list, the same as a failure, so the error is what
    // tells the two apart.
    EXPECT_TRUE(factory->newModels<TestPerson>(0).isEmpty());
    db.reset();
    manager.reset();
    // Without a database the request is refused with 403 before it comes to any identifier.
    EXPECT_TRUE(factory->newModels<TestPerson>(3, &error).isEmpty());
    EXPECT_EQ(error.code(), 403);
}

TEST_F(ModelFixture, SeveralValuesSetTogetherEndAsSetOneByOne)
{
    const QDateTime born(QDate(2026, 12, 12), QTime(3, 22, 18), Qt::UTC);
    // The values need conversion or a default: 42 becomes text, " 37 " an integer, "yes" true, and
    // the missing nickname its default. A plain copy of the map would therefore not match.
    const QVariantMap values{{QStringLiteral("name"), 42},
                             {QStringLiteral("age"), QStringLiteral(" 37 ")},
                             {QStringLiteral("active"), QStringLiteral("yes")},
                             {QStringLiteral("nickname"), QVariant()},
                             {QStringLiteral("born"), born}};
    auto single = newPerson(QStringLiteral("Ann"));
    auto together = newPerson(QStringLiteral("Ann"));
    // The reference for the comparison: the same values set one at a time, in the key order of the
    // map.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it)
        ASSERT_TRUE(single->setValueForKey(it.key(), it.value()));
    QStringList signalled;
    // Connected after newPerson has set its own values, so what is recorded comes from the joint
    // call.
    QObject::connect(together.get(), &Model::propertyChanged, [&](const QString& key) { signalled.append(key); });
    QVError error;
    ASSERT_TRUE(together->setValuesForKeys(values, &error)) << error.description().toStdString();
    EXPECT_EQ(together->storedProperties(), single->storedProperties());
    EXPECT_EQ(together->changedKeys(), single->changedKeys());
    // Each changed key once, those it affects after it.
    EXPECT_TRUE(signalled.contains(QStringLiteral("born")));
    // Greeting was not in the map; it is announced because name, on which it depends, has changed
    // from Ann to 42.
    EXPECT_TRUE(signalled.contains(QStringLiteral("greeting")));
    EXPECT_EQ(signalled.count(QStringLiteral("age")), 1);
    EXPECT_EQ(signalled.count(QStringLiteral("greeting")), 1);

    // Nothing changed: no signal; one refused value: nothing set at all.
    signalled.clear();
    // Given as a plain int, 37 equals the stored value that came from text, so it is no change.
    ASSERT_TRUE(together->setValuesForKeys({{QStringLiteral("age"), 37}}));
    EXPECT_TRUE(signalled.isEmpty());
    const QVariantMap before = together->storedProperties();
    // The age would be valid by itself. It must still be 37 afterwards, because active is refused.
    EXPECT_FALSE(together->setValuesForKeys({{QStringLiteral("age"), 1}, {QStringLiteral("active"), QStringLiteral("maybe")}},
                                            &error));
    EXPECT_EQ(error.code(), 400);
    EXPECT_EQ(together->storedProperties(), before);
    EXPECT_TRUE(signalled.isEmpty());

    ASSERT_TRUE(saveAll());
    // The stored age is the one from before the refused call, and it is stored as a number
    // although it was given as text.
    EXPECT_EQ(db->document(together->documentID())->userProperties().value(QStringLiteral("age")), qlonglong(37));
}
