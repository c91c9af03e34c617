#include "model/QVDocumentViews.h"

#include "docstore/Database.h"
#include "docstore/Query.h"
#include "docstore/View.h"

std::shared_ptr<docstore::View>
QVDocumentViews::formsView(const std::shared_ptr<docstore::Database>& db, QVError* error)
{
    if (!db)
        return nullptr;
    auto view = db->view(kFormsViewName, error);
    if (!view)
        return nullptr;
    static const QString kVersion = QStringLiteral("1.2");
    if (!view->hasMapFunction() || view->version() != kVersion) {
        view->setDocumentType(QStringLiteral("QVForm"));
        view->setMap(
            [](const QVariantMap& document, const docstore::EmitFunction& emitRow) {
                const QVariant stored = document.value(QStringLiteral("formCategory"));
                QString category =
                    stored.typeId() == QMetaType::QString ? stored.toString() : QString();
                if (category.isEmpty())
                    category = kUncategorizedID;
                const QVariant name = document.value(QStringLiteral("name"));
                emitRow(QVariantList{category, name.typeId() == QMetaType::QString ? name.toString()
                                                                                   : QString()},
                        QVariant());
            },
            kVersion);
    }
    return view;
}

std::unique_ptr<docstore::Query>
QVDocumentViews::formsQuery(const std::shared_ptr<docstore::Database>& db, QVError* error)
{
    const auto view = formsView(db, error);
    return view ? view->createQuery() : nullptr;
}
