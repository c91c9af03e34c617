#pragma once

#include "TestSupport.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVModelClasses.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Manager.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/QVError.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

// Exact comparison of stored values that keeps integers, reals, texts and booleans apart.
inline ::testing::AssertionResult sameValue(const QVariant& actual, const QVariant& expected)
{
    if (actual.metaType() == expected.metaType() && actual == expected)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << actual.typeName() << " " << actual.toString().toStdString() << " instead of "
           << expected.typeName() << " " << expected.toString().toStdString();
}

// A document database named like a document ("db-" and 32 hex digits) in a temporary package,
// with the model classes registered as an opening document registers them.
class ModelFixture : public testing::Test
{
protected:
    static inline const QString kDatabaseName =
        QStringLiteral("db-0123456789abcdef0123456789abcdef");

    void SetUp() override
    {
        manager = std::make_unique<docstore::Manager>(temp.packagePath());
        QVError error;
        db = manager->databaseNamed(kDatabaseName, {}, &error);
        ASSERT_TRUE(db) << error.description().toStdString();
        factory = docstore::ModelFactory::forDatabase(db);
        registerModelClasses(*factory);
    }

    template <class T>
    std::shared_ptr<T> newModel()
    {
        QVError error;
        auto model = factory->newModel<T>(&error);
        EXPECT_TRUE(model) << error.description().toStdString();
        return model;
    }

    // A new field of `form`, named by its type unless a name is given, added to its list.
    std::shared_ptr<QVField> addField(const std::shared_ptr<QVForm>& form, const QString& type,
                                      const std::optional<QString>& name = std::nullopt)
    {
        auto field = newModel<QVField>();
        field->setFieldType(type);
        field->setName(name.value_or(type));
        field->setForm(form);
        form->addField(field);
        return field;
    }

    // A new, unsaved record of `form`.
    std::shared_ptr<QVFormEntry> newRecord(const std::shared_ptr<QVForm>& form)
    {
        auto record = newModel<QVFormEntry>();
        record->setType(form->documentID());
        record->setForm(form);
        return record;
    }

    QVariantMap stored(const QString& documentID)
    {
        return db->document(documentID)->userProperties();
    }

    qvtest::TempDir temp;
    std::unique_ptr<docstore::Manager> manager;
    std::shared_ptr<docstore::Database> db;
    std::shared_ptr<docstore::ModelFactory> factory;
};

// A form of the given name and a document settings store of its own, where exports and imports
// find the user's choices.
class FormDefaultsFixture : public ModelFixture
{
protected:
    explicit FormDefaultsFixture(QString formName)
        : m_formName(std::move(formName))
    {
    }

    void SetUp() override
    {
        ModelFixture::SetUp();
        if (HasFatalFailure())
            return;
        defaults = std::make_shared<QVUserDefaults>(
            QUrl::fromLocalFile(temp.filePath(QStringLiteral("DocumentProperties.plist"))));
        form = newModel<QVForm>();
        form->setName(m_formName);
    }

    std::shared_ptr<QVUserDefaults> defaults;
    std::shared_ptr<QVForm> form;

private:
    QString m_formName;
};
