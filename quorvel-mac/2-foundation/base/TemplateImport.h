#pragma once

#include "foundation/QVError.h"
#include "formats/QVRecordSerializer.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <atomic>
#include <memory>

class QVForm;
namespace docstore {
class Database;
}
namespace qv {
class Progress;
}

// What the document window needs of the form-template reader: the form a template's data
// holds, made and saved in `database`. Null when the data holds no form (`error` may say why).
// Main thread, with the document's main connection.
class FormTemplateReader
{
public:
    // The largest template file read; a larger one is refused before it is read.
    static constexpr qint64 kMaxTemplateSize = QVRecordSerializer::kMaxTemplateSize;

    virtual ~FormTemplateReader();
    virtual std::shared_ptr<QVForm> createFormFromData(const QByteArray& data,
                                                       const std::shared_ptr<docstore::Database>& database,
                                                       QVError* error) = 0;
};

// The reader of our own ".qvf" form templates (QVRecordSerializer). The composition root gives
// it to the window that imports templates.
class RecordSerializerTemplateReader : public FormTemplateReader
{
public:
    std::shared_ptr<QVForm> createFormFromData(const QByteArray& data,
                                               const std::shared_ptr<docstore::Database>& database,
                                               QVError* error) override;
};

// What the document window needs of the importer of the other desktop database's templates:
// converts the package's "Contents/Resources/Template.xml" into a new form saved in
// `database` and returns its identifier, or an empty text with `error` set. Runs on the
// document's serial transaction queue with its background connection; it looks at
// `cancelImport` between its steps and stops early when it is set.
class BentoTemplateImporter
{
public:
    virtual ~BentoTemplateImporter();
    virtual QString importBentoFileAtURL(const QUrl& templateXML, const QString& templateName,
                                         const std::shared_ptr<docstore::Database>& database,
                                         const std::shared_ptr<qv::Progress>& progress,
                                         QVError* error) = 0;
    std::atomic<bool> cancelImport{false};
};
