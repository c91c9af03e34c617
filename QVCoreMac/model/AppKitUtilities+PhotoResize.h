#pragma once

#include <QtCore/QtGlobal>

#include <functional>
#include <memory>

class QVError;
class QVField;
class QVForm;

namespace docstore {
class Database;
} // namespace docstore

namespace qv {
class Progress;
} // namespace qv

// The bulk photo resize of AppKitUtilities. It lives with the model because it reads forms
// and fields, and the utilities stay below the model.
class AppKitUtilitiesPhotoResize
{
public:
    AppKitUtilitiesPhotoResize() = delete;

    // Rewrites every record of `form` so that the photos of `field` are no larger than the
    // field's photoWidth: a photo with either side longer is shrunk to fit it (in its own
    // format), every entry becomes a dictionary with "filename", "dimensions" ("{w, h}" in
    // pixels), "mimetype" (the attachment's own type) and "digest" (of the content stored),
    // and a name listed twice keeps its first entry. Entries whose content is not here (not
    // yet synced) are kept as they are. Each record gets one new revision; all of it runs in
    // one transaction of `database`, the caller's connection, on the caller's thread.
    //
    // `progress` (may be null) gets its total and completed counts through the main queue
    // and is checked for cancellation between records; the records done before a cancel stay
    // done. False, with the first error and the number of records left unchanged, when the
    // records could not be listed or some record could not be rewritten (the others are).
    static bool resizeAllPhotosForForm(const std::shared_ptr<QVForm>& form,
                                       const std::shared_ptr<QVField>& field,
                                       qv::Progress* progress,
                                       const std::shared_ptr<docstore::Database>& database,
                                       QVError* error = nullptr);

    // Called on the working thread after each record is counted, before the cancellation
    // check, with the number of records counted so far (tests); an empty function removes it.
    static void setRecordCountedObserver(std::function<void(qint64 counted)> observer);
};
