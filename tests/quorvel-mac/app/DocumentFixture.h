#pragma once

#include "AppFixture.h"

#include "base/QVDatabaseDocument.h"

#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/Revision.h"

#include <QtCore/QUuid>

// An open new document whose store the tests fill with raw documents, so every shape a
// replica could hold (a form naming a category that never arrived, a deleted category) can be
// written.
class DocumentFixture : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        url = QUrl::fromLocalFile(docsPath(QStringLiteral("Doc.quorvel")));
        document = QVDatabaseDocument::initWithFileURL(url);
        ASSERT_TRUE(document);
        QVError error;
        document->saveToURL(url, [&](const QVError& e) { error = e; });
        ASSERT_FALSE(error.isSet()) << error.description().toStdString();
        db = document->couchDatabase();
        ASSERT_TRUE(db);
    }

    void TearDown() override
    {
        db.reset();
        if (document)
            document->close();
        document.reset();
        AppFixture::TearDown();
    }

    static QString newID(const QString& prefix)
    {
        return prefix + QUuid::createUuid().toString(QUuid::Id128);
    }

    // Writes `properties` as the next revision of `id` (created when absent).
    void put(const QString& id, QVariantMap properties)
    {
        auto doc = db->document(id);
        ASSERT_TRUE(doc);
        const QString rev = doc->currentRevisionID();
        if (!rev.isEmpty() && !doc->isDeleted())
            properties.insert(QStringLiteral("_rev"), rev);
        QVError error;
        ASSERT_TRUE(doc->putProperties(properties, &error)) << error.description().toStdString();
    }

    QString addCategory(const QString& name, const QVariant& sortOrder = 1)
    {
        const QString id = newID(QStringLiteral("cat-"));
        QVariantMap p{{QStringLiteral("type"), QStringLiteral("QVCategory")},
                      {QStringLiteral("name"), name}};
        if (sortOrder.isValid())
            p.insert(QStringLiteral("sortOrder"), sortOrder);
        put(id, p);
        return id;
    }

    QString addForm(const QString& name, const QString& categoryID, const QString& id = {})
    {
        const QString formID = id.isEmpty() ? newID(QStringLiteral("frm-")) : id;
        QVariantMap p{{QStringLiteral("type"), QStringLiteral("QVForm")},
                      {QStringLiteral("name"), name}};
        if (!categoryID.isNull())
            p.insert(QStringLiteral("formCategory"), categoryID);
        put(formID, p);
        return formID;
    }

    QVariantMap stored(const QString& id) { return db->document(id)->userProperties(); }

    // What opening does once the store is open.
    void reload()
    {
        document->resetFormsAndCategories();
        document->preloadModelObjects();
    }

    QUrl url;
    std::shared_ptr<QVDatabaseDocument> document;
    std::shared_ptr<docstore::Database> db;
};
