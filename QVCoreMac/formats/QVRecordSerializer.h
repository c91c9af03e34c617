#pragma once

#include <QtCore/QByteArray>

#include <memory>

class QVError;
class QVForm;

namespace docstore {
class Database;
}

// Form templates: the design of one form (icon, fields, pick lists, saved searches, layouts,
// scripts and the forms its link fields lead to), without records, as bytes that carry it from
// one document to another. The same bytes are a ".qvf" template file and the content of a form
// dragged between sidebars.
//
// The bytes are our versioned property-list archive (QVPasteboard) whose root is
// {"Form": the form's entity dictionary}. Templates the previous version wrote, keyed archives
// of the same tree, are read too (never written).
//
// Main thread, with the document's main connection: the forms already written during one
// template are remembered in QVForm::visitedFormIds, which this class empties.
class QVRecordSerializer
{
public:
    QVRecordSerializer() = delete;

    // The template of `form`; empty (with the error) when there is no form or the dictionary
    // cannot be archived.
    static QByteArray formToData(const std::shared_ptr<QVForm>& form, QVError* error = nullptr);

    // The form the template holds, made (or, for a "frm-" identifier already in `database`,
    // updated in place) and saved with everything it brings. Another shape of identifier always
    // makes a new form. Null, with the error and nothing saved, for data that holds no form
    // (a damaged template says why, one larger than kMaxTemplateSize is not read) or a save
    // that fails; the caller tells the user.
    static std::shared_ptr<QVForm> createFormFromData(const QByteArray& data,
                                                      const std::shared_ptr<docstore::Database>& database,
                                                      QVError* error = nullptr);

    // The largest template read: a form's design with its icon and layout pictures stays far
    // below it; a larger file is refused before it is read into memory.
    static constexpr qint64 kMaxTemplateSize = 64LL * 1024 * 1024;

    static inline const char* const errorDomain = "QVRecordSerializer";
    enum ErrorCode
    {
        NoForm = 1,       // no form given, or the data holds none
        NotArchived = 2,  // the dictionary could not be archived
        NotSaved = 3,     // the rebuilt form could not be saved
    };
};
