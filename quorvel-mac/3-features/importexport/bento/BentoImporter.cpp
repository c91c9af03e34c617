/*
 * Runs a template import as one transaction and supplies the shared helpers that make models, save
 * them and record failures. importBentoFileAtURL sets up the database state and pick lists, then
 * runParse streams Template.xml and hands each tag to startElement or endElement. Errors travel
 * through fail() and member flags, which decide whether the transaction commits. After a rollback
 * the models gathered in m_created are discarded; after a commit the caller gets the document ID
 * of the form.
 */
#include "importexport/bento/BentoImporter.h"

#include "docstore/Database.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/Localization.h"
#include "foundation/Progress.h"
#include "model/QVCategory.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "model/QVPickList.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QXmlStreamReader>

Q_LOGGING_CATEGORY(lcBentoImport, "quorvel.bento.import")

BentoImporter::BentoImporter() = default;
BentoImporter::~BentoImporter() = default;

// The bounds are exclusive: 100 rows still give 1, 101 give 10, 1001 give 50 and 10001 give 100.
// At 5000 rows, a step of 50 makes 100 steps.
int BentoImporter::progressStepForRowCount(qsizetype rows)
{
    if (rows > 10000)
        return 100;
    if (rows > 1000)
        return 50;
    if (rows > 100)
        return 10;
    return 1;
}

// Keeps the reason of the first failure, since later ones are often its consequences. If the first
// comes without a text, later texts are ignored too, and the import falls back on the
// transaction's error or the general message.
void BentoImporter::fail(const QString& reason)
{
    if (!m_failed && !reason.isEmpty())
        m_failureReason = reason;
    m_failed = true;
}

// Makes a model and enters it in m_created, which discardImportedModels needs after a rollback. A
// null result has already gone through fail(), so callers simply return. The body is visible only
// in this source file, so a further model type used elsewhere needs its own instantiation below.
template <class T>
std::shared_ptr<T> BentoImporter::newModel()
{
    QVError error;
    auto model = m_factory->newModel<T>(&error);
    if (!model)
        fail(error.message());
    else
        m_created.append(model);
    return model;
}

// The other parts of the importer make these; a unity build need not put them in this file's
// translation unit.
template std::shared_ptr<QVCategory> BentoImporter::newModel<QVCategory>();
template std::shared_ptr<QVField> BentoImporter::newModel<QVField>();
template std::shared_ptr<QVForm> BentoImporter::newModel<QVForm>();
template std::shared_ptr<QVFormLayout> BentoImporter::newModel<QVFormLayout>();
template std::shared_ptr<QVLayoutItem> BentoImporter::newModel<QVLayoutItem>();
template std::shared_ptr<QVPickList> BentoImporter::newModel<QVPickList>();

// A null model counts as a failed save. A later success sets m_saveSuccess back to true, but
// m_failed stays set, which is why the transaction tests both.
bool BentoImporter::saveModel(const std::shared_ptr<docstore::Model>& model)
{
    QVError error;
    m_saveSuccess = model && model->save(&error);
    if (!m_saveSuccess)
        fail(error.message());
    return m_saveSuccess;
}

// Only the folder of templateXML is used; templateName serves for naming. Returns an empty string
// on failure or cancellation. With several libraries, the ID returned is that of the form m_form
// held last.
QString BentoImporter::importBentoFileAtURL(const QUrl& templateXML, const QString& templateName,
                                            const std::shared_ptr<docstore::Database>& database,
                                            const std::shared_ptr<qv::Progress>& progress,
                                            QVError* error)
{
    const auto failWith = [error](const QString& message) {
        if (error)
            *error = QVError(errorDomain, errorCode, message);
        return QString();
    };
    m_database = database;
    m_factory = database ? docstore::ModelFactory::forDatabase(database) : nullptr;
    m_progress = progress;
    m_templateName = templateName;
    m_labelFont = defaultLabelFont();
    if (!m_factory)
        return failWith(qv::localized("Failed to convert template."));
    const QFileInfo xmlInfo(templateXML.toLocalFile());
    m_resourcesRoot = QDir(xmlInfo.absolutePath()).canonicalPath();

    loadPickLists();

    QVError transactionError;
    const bool committed = database->inTransaction(
        [this] { return runParse() && m_saveSuccess && !m_failed && !cancelImport; },
        &transactionError);

    if (!committed) {
        // The rolled-back writes leave their models unsaved in this connection: nothing of
        // them may reach the store with a later save.
        discardImportedModels();
        // A cancelled import returns without touching the caller's error, which sets it apart from
        // a failure.
        if (cancelImport)
            return {};
        if (m_invalidVersion)
            return failWith(qv::localized(
                "Invalid version number. Version 4.1 Bento template file required."));
        QString message = qv::localized("Failed to convert template.");
        QString reason = m_failureReason;
        // The transaction's own error is used only when the parse left no reason, as when the
        // commit itself fails.
        if (reason.isEmpty() && transactionError.isSet())
            reason = transactionError.message();
        if (!reason.isEmpty())
            message += u' ' + reason;
        qCInfo(lcBentoImport).noquote() << "template not imported:" << message;
        return failWith(message);
    }
    if (!m_form)
        return failWith(qv::localized("Failed to convert template."));
    // The form's records view exists before the window shows the form.
    m_form->recordsQuery();
    return m_form->documentID();
}

bool BentoImporter::runParse()
{
    // A folder that does not exist has an empty canonical path. The empty file name then makes
    // open() fail, where QDir would have looked in the current directory.
    QFile file(m_resourcesRoot.isEmpty() ? QString()
                                         : QDir(m_resourcesRoot).filePath(QStringLiteral("Template.xml")));
    if (!file.open(QIODevice::ReadOnly)) {
        fail(qv::localized("The template file cannot be read."));
        return false;
    }
    // The reader resolves no entity of its own: an entity declared to come from elsewhere is
    // refused, and a reference it cannot expand ends the import.
    QXmlStreamReader reader(&file);
    while (!reader.atEnd() && !stopped()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            // Entities declared with a literal value inside the template pass; a system or public
            // identifier fails the import.
            for (const QXmlStreamEntityDeclaration& entity : reader.entityDeclarations()) {
                if (!entity.systemId().isEmpty() || !entity.publicId().isEmpty())
                    fail(qv::localized("The template refers to an outside entity."));
            }
            break;
        case QXmlStreamReader::EntityReference:
            fail(qv::localized("The template refers to an outside entity."));
            break;
        case QXmlStreamReader::StartElement:
            startElement(reader.name().toString(), reader.attributes());
            break;
        case QXmlStreamReader::EndElement:
            endElement(reader.name().toString());
            break;
        default:
            break;
        }
    }
    // Malformed XML also ends the loop, through atEnd(). The error is left out when the run had
    // already stopped for another reason.
    if (reader.hasError() && !stopped()) {
        fail(qv::localized("Error %1, Description: %2, Line: %3, Column: %4")
                 .arg(int(reader.error()))
                 .arg(reader.errorString())
                 .arg(reader.lineNumber())
                 .arg(reader.columnNumber()));
    }
    return !stopped();
}

// Works from m_created, so a model made without newModel would be missed here.
void BentoImporter::discardImportedModels()
{
    if (!m_factory)
        return;
    for (const auto& model : std::as_const(m_created))
        model->discardChanges();
    m_created.clear();
    m_form.reset();
}
