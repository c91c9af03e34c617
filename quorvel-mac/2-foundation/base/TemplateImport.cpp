/*
 * Passes template data straight to QVRecordSerializer and hands back its form and error unchanged;
 * the destructors of the two reader and importer interfaces are defined here too.
 */
#include "base/TemplateImport.h"

#include "formats/QVRecordSerializer.h"

FormTemplateReader::~FormTemplateReader() = default;

std::shared_ptr<QVForm>
RecordSerializerTemplateReader::createFormFromData(const QByteArray& data,
                                                   const std::shared_ptr<docstore::Database>& database,
                                                   QVError* error)
{
    return QVRecordSerializer::createFormFromData(data, database, error);
}

BentoTemplateImporter::~BentoTemplateImporter() = default;
