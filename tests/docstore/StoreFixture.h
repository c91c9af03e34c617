/*
 * Builds the common ground for document store tests: SetUp opens the database through a manager on
 * a temporary package, and tests then write through put() or use db directly.
 */
#pragma once

#include "TestSupport.h"
#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Manager.h"
#include "docstore/Revision.h"
#include "docstore/UnsavedRevision.h"
#include "foundation/QVError.h"

#include <gtest/gtest.h>

#include <memory>

// A package folder with one open, unencrypted database.
class StoreFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        manager = std::make_unique<docstore::Manager>(temp.packagePath());
        QVError error;
        db = manager->databaseNamed(QStringLiteral("db-test"), {}, &error);
        // A fatal failure here makes gtest skip the test body, so tests may use db without a null
        // check.
        ASSERT_TRUE(db) << error.description().toStdString();
    }

    // Failure is recorded but not fatal, so the test runs on and may get null back.
    std::shared_ptr<docstore::Revision> put(const QString& id, const QVariantMap& props)
    {
        QVError error;
        auto rev = db->document(id)->putProperties(props, &error);
        EXPECT_TRUE(rev) << error.description().toStdString();
        return rev;
    }

    // Declared first so it is destroyed last, after db and manager have let go.
    qvtest::TempDir temp;
    std::unique_ptr<docstore::Manager> manager;
    std::shared_ptr<docstore::Database> db;
};
