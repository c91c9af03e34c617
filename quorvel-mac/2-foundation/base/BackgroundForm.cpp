#include "base/BackgroundForm.h"

#include "base/QVDatabaseDocument.h"
#include "model/QVForm.h"

#include "docstore/Database.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/Localization.h"
#include "foundation/QVError.h"

BackgroundForm BackgroundForm::load(const std::weak_ptr<QVDatabaseDocument>& document,
                                    const QString& formID, QVError* error)
{
    BackgroundForm loaded;
    loaded.document = document.lock();
    loaded.database = loaded.document ? loaded.document->backgroundDatabase() : nullptr;
    // The models of this connection catch up with what the main connection saved since (a
    // formula edited a moment ago): nothing polls for it on the queue's thread.
    if (loaded.database)
        loaded.database->checkForExternalChanges();
    loaded.factory =
        loaded.database ? docstore::ModelFactory::forDatabase(loaded.database) : nullptr;
    loaded.form = loaded.factory ? loaded.factory->modelForDocumentID<QVForm>(formID) : nullptr;
    if (!loaded.form && error)
        *error = QVError(QStringLiteral("com.brimlow.quorvel-mac"), 1,
                         qv::localized("The form is no longer in the document."));
    return loaded;
}
