#include "QVRecordSerializer.h"

#include "foundation/QVError.h"
#include "model/QVBaseModel.h"
#include "model/QVForm.h"
#include "model/QVPasteboard.h"
#include "model/QVPasteboardSingleUse.h"
#include "utilities/LegacyKeyedArchive.h"

#include "docstore/Database.h"
#include "docstore/model/ModelFactory.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLoggingCategory>
#include <QtCore/QSet>
#include <QtCore/QVariantMap>

Q_LOGGING_CATEGORY(lcRecordSerializer, "quorvel.templates")

namespace {

const QString kForm = QStringLiteral("Form");
const QString kPrimaryKey = QStringLiteral("primaryKey");

// The places whose dictionaries the form's reader makes into stored objects of their own: each
// dictionary found there must be found there once. Shared, one of them would stand for as many
// objects as there are paths to it, 2^n for n levels of folders that each list the next twice.
const QSet<QString>& entityKeys()
{
    static const QSet<QString> keys{QStringLiteral("Form"),          QStringLiteral("fields"),
                                    QStringLiteral("tableFields"),   QStringLiteral("searches"),
                                    QStringLiteral("layouts"),       QStringLiteral("layoutItems"),
                                    QStringLiteral("formScripts"),   QStringLiteral("PickList"),
                                    QStringLiteral("LinkToForm"),    QStringLiteral("RecordsFromForm")};
    return keys;
}

// Texts and data of at least this many units count by their length wherever they stand; shorter
// values count as one node each (the readers bound the number of nodes by the file's size).
constexpr quint64 kLongValue = 64;
// What the stored documents may hold of long values: a few times the template, and a fixed
// allowance for a small template whose long formula or script several fields share.
constexpr quint64 kLongValuesPerByte = 4;
constexpr quint64 kLongValuesAllowance = quint64(16) << 20;

// Adds what `value` will make the store hold of long texts and data, each counted once per
// place it stands (a reader hands one text out to every place that refers to it); false as
// soon as the total passes `budget`.
bool addStoredSize(const QVariant& value, quint64 budget, quint64* total)
{
    quint64 size = 1;
    switch (value.typeId()) {
    case QMetaType::QString:
        size = qMax<quint64>(1, quint64(static_cast<const QString*>(value.constData())->size()));
        break;
    case QMetaType::QByteArray:
        size = qMax<quint64>(1, quint64(static_cast<const QByteArray*>(value.constData())->size()));
        break;
    case QMetaType::QVariantList:
        for (const QVariant& item : *static_cast<const QVariantList*>(value.constData()))
            if (!addStoredSize(item, budget, total))
                return false;
        break;
    case QMetaType::QVariantMap: {
        const auto* map = static_cast<const QVariantMap*>(value.constData());
        for (auto it = map->cbegin(); it != map->cend(); ++it)
            if (!addStoredSize(it.key(), budget, total) || !addStoredSize(it.value(), budget, total))
                return false;
        break;
    }
    default:
        if (value.typeId() == qMetaTypeId<qv::LegacyAttributedString>())
            size = quint64(value.value<qv::LegacyAttributedString>().text.size());
        break;
    }
    *total += size < kLongValue ? 1 : size;
    return *total <= budget;
}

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
    // Templates of the previous version are keyed archives of the same {"Form": …} tree. What
    // the reader makes grows with the template's size, whatever the template holds: a part it
    // makes an object of may stand in one place only (else, shared among several places, one
    // saved search without a key of its own becomes a stored search per place).
    const bool keyed = qv::LegacyKeyedArchive::looksLikeKeyedArchive(data);
    QVError readError;
    std::optional<QVariant> root =
        keyed ? qv::LegacyKeyedArchive::decodeRootObject(
                    data, &readError, qv::LegacyKeyedArchive::Expansion::AboutWhatItHolds,
                    entityKeys())
              : QVPasteboardSingleUse::unarchivedRootObject(data, entityKeys(), &readError);
    // One long text referred to from every slot of a large array under a key the reader keeps
    // (a pick list's values) would be stored once per slot: what the documents will hold stays
    // within a few times the template's size.
    quint64 storedSize = 0;
    bool damaged = keyed ? !root : readError.code() == QVPasteboardSingleUse::DamagedList;
    if (root && !addStoredSize(*root, kLongValuesAllowance + kLongValuesPerByte * quint64(data.size()),
                               &storedSize)) {
        root.reset();
        damaged = true;
        QVError::set(&readError, qv::LegacyKeyedArchive::errorDomain, 1,
                     QStringLiteral("Its shared values expand far beyond its size."));
    }
    if (damaged) {
        // A template that cannot be read whole is damaged: the reason is kept.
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
