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

namespace {
QString textOrEmpty(const QVariant& value)
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// The view `name` with the given definition, set only when it has none yet in this
// connection (or an older version): a changed version rebuilds the index once.
std::shared_ptr<docstore::View> definedView(const std::shared_ptr<docstore::Database>& db,
                                            const QString& name, const QString& documentType,
                                            const QString& version, docstore::MapFunction map,
                                            QVError* error)
{
    if (!db)
        return nullptr;
    auto view = db->view(name, error);
    if (!view)
        return nullptr;
    if (!view->hasMapFunction() || view->version() != version) {
        view->setDocumentType(documentType);
        view->setMapReduce(std::move(map), docstore::View::countReduce(), version);
    }
    return view;
}

std::unique_ptr<docstore::Query> mapOnlyQuery(const std::shared_ptr<docstore::View>& view)
{
    if (!view)
        return nullptr;
    auto query = view->createQuery();
    query->setMapOnly(true);
    return query;
}

bool isTrue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return value.toDouble() != 0;
    default:
        return false;
    }
}

// [form, dateCreated] of a record document.
QVariantList recordKey(const QVariantMap& document)
{
    return {textOrEmpty(document.value(QStringLiteral("form"))),
            textOrEmpty(document.value(QStringLiteral("dateCreated")))};
}
} // namespace

std::shared_ptr<docstore::View>
QVDocumentViews::categoriesView(const std::shared_ptr<docstore::Database>& db, QVError* error)
{
    return definedView(
        db, kCategoriesViewName, QStringLiteral("QVCategory"), QStringLiteral("1.2"),
        [](const QVariantMap& document, const docstore::EmitFunction& emitRow) {
            const QVariant sortOrder = document.value(QStringLiteral("sortOrder"));
            if (!sortOrder.isValid() || sortOrder.isNull())
                return;
            emitRow(QVariantList{sortOrder, textOrEmpty(document.value(QStringLiteral("name")))},
                    QVariant());
        },
        error);
}

std::shared_ptr<docstore::View>
QVDocumentViews::pickListsView(const std::shared_ptr<docstore::Database>& db, QVError* error)
{
    return definedView(
        db, kPickListsViewName, QStringLiteral("QVPickList"), QStringLiteral("1.1"),
        [](const QVariantMap& document, const docstore::EmitFunction& emitRow) {
            emitRow(textOrEmpty(document.value(QStringLiteral("name"))), QVariant());
        },
        error);
}

std::shared_ptr<docstore::View>
QVDocumentViews::favouritesView(const std::shared_ptr<docstore::Database>& db, QVError* error)
{
    return definedView(
        db, kFavouritesViewName, QString(), QStringLiteral("1.1"),
        [](const QVariantMap& document, const docstore::EmitFunction& emitRow) {
            if (isTrue(document.value(QStringLiteral("isFavourite"))))
                emitRow(recordKey(document), QVariant());
        },
        error);
}

std::shared_ptr<docstore::View>
QVDocumentViews::alertsView(const std::shared_ptr<docstore::Database>& db, QVError* error)
{
    return definedView(
        db, kAlertsViewName, QString(), QStringLiteral("1.2"),
        [](const QVariantMap& document, const docstore::EmitFunction& emitRow) {
            const QVariant count = document.value(QStringLiteral("alertCount"));
            bool ok = false;
            const double value = count.toDouble(&ok);
            if (ok && count.typeId() != QMetaType::QString && value > 0)
                emitRow(recordKey(document), QVariant());
        },
        error);
}

std::unique_ptr<docstore::Query>
QVDocumentViews::categoriesQuery(const std::shared_ptr<docstore::Database>& db, QVError* error)
{
    return mapOnlyQuery(categoriesView(db, error));
}

std::unique_ptr<docstore::Query>
QVDocumentViews::pickListsQuery(const std::shared_ptr<docstore::Database>& db, QVError* error)
{
    auto query = mapOnlyQuery(pickListsView(db, error));
    if (query)
        query->setPrefetch(true);
    return query;
}

std::unique_ptr<docstore::Query>
QVDocumentViews::favouritesQuery(const std::shared_ptr<docstore::Database>& db, QVError* error)
{
    return mapOnlyQuery(favouritesView(db, error));
}

std::unique_ptr<docstore::Query>
QVDocumentViews::alertsQuery(const std::shared_ptr<docstore::Database>& db, QVError* error)
{
    return mapOnlyQuery(alertsView(db, error));
}
