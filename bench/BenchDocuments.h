#pragma once

// Documents the application-level benchmarks measure against.

#include "application/CompositionRoot.h"
#include "base/CommandRegistry.h"
#include "base/QVDatabaseDocument.h"
#include "docstore/Database.h"
#include "docstore/Document.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/QVError.h"
#include "model/QVBaseModel.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "utilities/QVKeychainUtils.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

#include <functional>
#include <memory>

namespace bench {

// What a document window needs of the application: documents opening in the main window, its
// commands registered and the key the keychain keeps for it.
inline void prepareDocumentWindows()
{
    installDocumentWindow();
    CommandRegistry::registerStandardCommands();
    QVKeychainUtils::setPassword(QStringLiteral("11111111-2222-3333-4444-555555555555"),
                                 QVKeychainUtils::appService, QVKeychainUtils::appUUIDAccount);
}

// A new document in a temporary folder with one form, "Bench", of `fieldCount` text fields
// ("F0", "F1", …) and `records` records written straight to the store in one transaction;
// `value(record, field)` is each field's text. The records' identifiers are "rec-" and the
// record's number as 32 hexadecimal digits, so they sort in the order they were made.
struct TextFormDocument
{
    TextFormDocument(int fieldCount, int records, const std::function<QString(int, int)>& value)
    {
        const QUrl url = QUrl::fromLocalFile(dir.filePath(QStringLiteral("Bench.quorvel")));
        document = QVDatabaseDocument::initWithFileURL(url);
        QVError error;
        document->saveToURL(url, [&](const QVError& e) { error = e; });
        const auto factory = document->modelFactory();
        form = factory->newModel<QVForm>();
        form->setName(QStringLiteral("Bench"));
        for (int f = 0; f < fieldCount; ++f) {
            auto field = factory->newModel<QVField>();
            field->setFieldType(QStringLiteral("text"));
            field->setName(QStringLiteral("F%1").arg(f));
            field->setForm(form);
            field->setSortOrder(f);
            form->addField(field);
            fields.append(field);
        }
        QVBaseModel::saveAllModelsInDatabase(document->currentDatabase());
        const auto db = document->currentDatabase();
        db->inTransaction([&] {
            for (int i = 0; i < records; ++i) {
                QVariantMap values;
                for (int f = 0; f < fieldCount; ++f)
                    values.insert(fields[f]->documentID(), value(i, f));
                db->document(QStringLiteral("rec-%1").arg(i, 32, 16, QLatin1Char('0')))
                    ->putProperties({{QStringLiteral("type"), form->documentID()},
                                     {QStringLiteral("form"), form->documentID()},
                                     {QStringLiteral("values"), values}});
            }
            return true;
        });
    }
    ~TextFormDocument() { document->close(); }

    QTemporaryDir dir;
    std::shared_ptr<QVDatabaseDocument> document;
    std::shared_ptr<QVForm> form;
    QList<std::shared_ptr<QVField>> fields;
};

} // namespace bench
