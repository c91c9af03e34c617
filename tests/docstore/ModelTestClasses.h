/*
 * Gives the model tests two classes that refer to each other and a fixture that makes them usable.
 * The fixture takes the factory of its database and registers both classes under the names their
 * relations use. A test then creates a person, sets properties, and writes them by an explicit
 * save, since both classes turn autosave off. Counters in the person, and a stored one in the
 * company, let a test see when the hooks ran.
 */
#pragma once

#include "StoreFixture.h"
#include "docstore/model/Model.h"
#include "docstore/model/ModelFactory.h"

// Two small model classes covering every property kind and relation kind.
class TestPerson : public docstore::Model
{
public:
    // The description is built at the first call and shared by every later one. The computed
    // properties form a chain: banner depends on greeting, which depends on name, so a change of
    // name has to reach banner through two steps.
    static const docstore::ModelClass& staticModelClass()
    {
        using docstore::PropertySpec;
        static const docstore::ModelClass c(
            QStringLiteral("TestPerson"), QStringLiteral("per-"), &Model::staticModelClass(),
            docstore::ModelClass::creator<TestPerson>(),
            {PropertySpec::text(QStringLiteral("name")),
             PropertySpec::text(QStringLiteral("nickname"), QStringLiteral("none")),
             PropertySpec::number(QStringLiteral("age")),
             PropertySpec::boolean(QStringLiteral("active"), false),
             PropertySpec::date(QStringLiteral("born")),
             PropertySpec::data(QStringLiteral("avatar")),
             PropertySpec::dictionary(QStringLiteral("info")),
             PropertySpec::list(QStringLiteral("tags")),
             PropertySpec::toOne(QStringLiteral("employer"), QStringLiteral("TestCompany")),
             PropertySpec::toMany(QStringLiteral("friends"), QStringLiteral("TestPerson")),
             PropertySpec::transient(QStringLiteral("mood")),
             PropertySpec::computedFrom(QStringLiteral("greeting"), {QStringLiteral("name")}),
             PropertySpec::computedFrom(QStringLiteral("banner"), {QStringLiteral("greeting")})});
        return c;
    }
    const docstore::ModelClass& modelClass() const override { return staticModelClass(); }

    int initialized = 0;
    int willSaveCalls = 0;

protected:
    // With autosave off, a change stays unsaved until the test saves it, which keeps the counted
    // writes predictable.
    void didInitialize() override
    {
        ++initialized;
        setAutosaves(false);
    }
    void willSave() override { ++willSaveCalls; }
    bool keepsWrittenBody() const override { return true; }
    // A name of Ann gives the greeting "Hello, Ann" and the banner "HELLO, ANN". Banner reads
    // greeting through valueForKey, so it follows the same path as a caller. Other keys give an
    // invalid value.
    QVariant computedValue(const QString& key) const override
    {
        if (key == QLatin1String("greeting"))
            return QStringLiteral("Hello, %1").arg(valueForKey(QStringLiteral("name")).toString());
        if (key == QLatin1String("banner"))
            return valueForKey(QStringLiteral("greeting")).toString().toUpper();
        return {};
    }
};

class TestCompany : public docstore::Model
{
public:
    static const docstore::ModelClass& staticModelClass()
    {
        using docstore::PropertySpec;
        static const docstore::ModelClass c(
            QStringLiteral("TestCompany"), QStringLiteral("com-"), &Model::staticModelClass(),
            docstore::ModelClass::creator<TestCompany>(),
            {PropertySpec::text(QStringLiteral("name")),
             PropertySpec::number(QStringLiteral("saves"), qlonglong(0)),
             PropertySpec::toMany(QStringLiteral("employees"), QStringLiteral("TestPerson"),
                                  QStringLiteral("employer"))});
        return c;
    }
    const docstore::ModelClass& modelClass() const override { return staticModelClass(); }

protected:
    void didInitialize() override { setAutosaves(false); }
    // Stamps a counter before every write, as the application stamps its base keys.
    void willSave() override
    {
        // The default of 0 makes the first write store 1. This changes a property while a save is
        // under way, a case the saving code has to cope with.
        setValueForKey(QStringLiteral("saves"),
                       valueForKey(QStringLiteral("saves")).toLongLong() + 1);
    }
};

class ModelFixture : public StoreFixture
{
protected:
    // The base SetUp comes first because the factory is made from its db.
    void SetUp() override
    {
        StoreFixture::SetUp();
        factory = docstore::ModelFactory::forDatabase(db);
        factory->registerClass(QStringLiteral("TestPerson"), TestPerson::staticModelClass());
        factory->registerClass(QStringLiteral("TestCompany"), TestCompany::staticModelClass());
    }

    // The person is returned unsaved; its type is the name registered in SetUp.
    std::shared_ptr<TestPerson> newPerson(const QString& name)
    {
        auto person = factory->newModel<TestPerson>();
        EXPECT_TRUE(person);
        person->setValueForKey(QStringLiteral("type"), QStringLiteral("TestPerson"));
        person->setValueForKey(QStringLiteral("name"), name);
        return person;
    }

    bool saveAll()
    {
        QVError error;
        const bool ok = factory->saveAllModels(&error);
        EXPECT_TRUE(ok) << error.description().toStdString();
        return ok;
    }

    std::shared_ptr<docstore::ModelFactory> factory;
};
