#include "QVRecordSerializer.h"

#include "foundation/QVError.h"
#include "model/QVBaseModel.h"
#include "model/QVForm.h"
#include "model/QVPasteboard.h"
#include "utilities/LegacyKeyedArchive.h"

#include "docstore/Database.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLoggingCategory>
#include <QtCore/QVariantMap>

Q_LOGGING_CATEGORY(lcRecordSerializer, "quorvel.templates")

namespace {

const QString kForm = QStringLiteral("Form");
const QString kPrimaryKey = QStringLiteral("primaryKey");

QVError serializerError(QVRecordSerializer::ErrorCode code, const QString& message)
{
    return QVError(QString::fromLatin1(QVRecordSerializer::errorDomain), code, message);
}

// Forgets what a failed rebuild left in memory: objects it made are dropped, objects it
// changed go back to what the store holds.
void discardUnsavedModels(const std::shared_ptr<docstore::ModelFactory>& factory)
{
    for (const auto& model : factory->unsavedModels()) {
        if (model->isNew())
            model->deleteDocument();
        else
            model->discardChanges();
    }
}

} // namespace

QByteArray QVRecordSerializer::formToData(const std::shared_ptr<QVForm>& form, QVError* error)
{
    if (!form) {
        if (error)
            *error = serializerError(NoForm, QCoreApplication::translate("QVRecordSerializer",
                                                                         "There is no form to write."));
        return {};
    }
    // Marks left by an earlier serialisation would leave the linked forms out.
    QVForm::visitedFormIds().clear();
    const QVariantMap entity = form->serializedEntity();
    QVForm::visitedFormIds().clear();
    QVError archiveError;
    QByteArray data = QVPasteboard::archivedDataWithRootObject(QVariantMap{{kForm, entity}}, &archiveError);
    if (data.isEmpty() && error)
        *error = serializerError(NotArchived,
                                 QCoreApplication::translate("QVRecordSerializer",
                                                             "The form could not be written as a template. %1")
                                     .arg(archiveError.description()));
    return data;
}

std::shared_ptr<QVForm> QVRecordSerializer::createFormFromData(const QByteArray& data,
                                                               const std::shared_ptr<docstore::Database>& database,
                                                               QVError* error)
{
    const auto noForm = [error] {
        if (error)
            *error = serializerError(NoForm, QCoreApplication::translate("QVRecordSerializer",
                                                                         "The data holds no form template."));
        return nullptr;
    };
    if (data.size() > kMaxTemplateSize) {
        if (error)
            *error = serializerError(NoForm, QCoreApplication::translate("QVRecordSerializer",
                                                                         "The data is too large to be a form template."));
        return nullptr;
    }
    // Templates of the previous version are keyed archives of the same {"Form": …} tree. The
    // tree is read no larger than the archive: objects it shares among several places (saved
    // searches without a key of their own) would each become a stored object per place.
    const bool keyed = qv::LegacyKeyedArchive::looksLikeKeyedArchive(data);
    QVError readError;
    const std::optional<QVariant> root =
        keyed ? qv::LegacyKeyedArchive::decodeRootObject(
                    data, &readError, qv::LegacyKeyedArchive::Expansion::AboutWhatItHolds)
              : QVPasteboard::unarchivedRootObject(data);
    if (keyed && !root) {
        // A keyed archive that cannot be read is a damaged template: the reason is kept.
        qCWarning(lcRecordSerializer, "QVRecordSerializer: Couldn't load NSDictionary from NSData. %s",
                  qPrintable(readError.description()));
        if (error)
            *error = serializerError(NoForm, QCoreApplication::translate("QVRecordSerializer",
                                                                         "The form template is damaged. %1")
                                                 .arg(readError.message()));
        return nullptr;
    }
    const QVariant formValue = root ? root->toMap().value(kForm) : QVariant();
    if (formValue.typeId() != QMetaType::QVariantMap) {
        qCWarning(lcRecordSerializer, "QVRecordSerializer: Couldn't load NSDictionary from NSData.");
        return noForm();
    }
    const QVariantMap entity = formValue.toMap();
    const QVariant key = entity.value(kPrimaryKey);
    if (key.typeId() != QMetaType::QString || key.toString().isEmpty())
        return noForm();
    const auto factory = database ? docstore::ModelFactory::forDatabase(database) : nullptr;
    if (!factory || !database->isOpen()) {
        if (error)
            *error = serializerError(NotSaved, QCoreApplication::translate("QVRecordSerializer",
                                                                           "The document is not open."));
        return nullptr;
    }
    // A "frm-" key names the form to make or update; any other shape gets a new identifier and
    // has its calculation formulas converted by the read.
    const auto form = QVForm::formFromEntity(factory, entity);
    if (!form)
        return noForm();
    form->setType(QStringLiteral("QVForm"));
    QVError saveError;
    if (!QVBaseModel::saveAllModelsInDatabase(database, &saveError)) {
        // Half a form must not stay behind for the next save to write.
        discardUnsavedModels(factory);
        if (error)
            *error = serializerError(NotSaved,
                                     QCoreApplication::translate("QVRecordSerializer",
                                                                 "The form could not be saved. %1")
                                         .arg(saveError.description()));
        return nullptr;
    }
    return form;
}
