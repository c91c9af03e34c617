#pragma once

#include "StoreFixture.h"
#include "docstore/DocstoreError.h"
#include "docstore/Query.h"
#include "docstore/View.h"

#include <QtCore/QStringList>

// A store with helpers for views: a view whose map emits one property as the key, and row
// listings that are easy to compare.
class ViewFixture : public StoreFixture
{
protected:
    // Emits `keyProperty` (when present) with the document's "v" as the value.
    std::shared_ptr<docstore::View> keyedView(const QString& name, const QString& keyProperty,
                                              const QString& version = QStringLiteral("1"))
    {
        auto view = db->view(name);
        EXPECT_TRUE(view);
        view->setMapReduce(
            [keyProperty](const QVariantMap& doc, const docstore::EmitFunction& emitRow) {
                if (doc.contains(keyProperty))
                    emitRow(doc.value(keyProperty), doc.value(QStringLiteral("v")));
            },
            docstore::View::countReduce(), version);
        return view;
    }

    QList<docstore::QueryRow> run(docstore::Query& query)
    {
        QVError error;
        auto rows = query.run(&error);
        EXPECT_TRUE(rows) << error.description().toStdString();
        return rows.value_or(QList<docstore::QueryRow>());
    }

    static QStringList ids(const QList<docstore::QueryRow>& rows)
    {
        QStringList out;
        for (const auto& row : rows)
            out.append(row.documentID);
        return out;
    }
};
