#pragma once

#include <QtCore/QList>
#include <QtCore/QMarginsF>
#include <QtCore/QString>
#include <QtGui/QPageSize>

#include <memory>

class QVDatabaseDocument;
class QVError;
class QVForm;
class QVFormEntry;
class QVSearch;

// Records printed as details to a PDF file: one box per field, record after record down the
// pages. A box that does not fit the rest of a page starts the next one; a box taller than a
// whole page (a long note) continues over as many pages as it needs, so nothing is cut.
class RecordDetailsPdf
{
public:
    struct Options
    {
        QPageSize paper = defaultPaper();
        QMarginsF margins{36, 36, 36, 36}; // points
        QString title;
    };

    // The paper of the user's region: Letter where inches are used, A4 elsewhere.
    static QPageSize defaultPaper();

    // Writes the file; the number of pages, or none (with the error) when the file cannot be
    // written. No record gives one empty page.
    static std::optional<int> write(const QString& path, const std::shared_ptr<QVForm>& form,
                                    const std::shared_ptr<QVSearch>& search,
                                    const QList<std::shared_ptr<QVFormEntry>>& records,
                                    QVDatabaseDocument* document, const Options& options,
                                    QVError* error = nullptr);
};
