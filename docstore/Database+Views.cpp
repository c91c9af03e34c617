#include "docstore/Database.h"
#include "docstore/Statement.h"
#include "docstore/View.h"
#include "docstore/ViewRegistry.h"

#include <sqlite3.h>

namespace docstore {

ViewRegistry& Database::viewRegistry()
{
    if (!m_viewRegistry)
        m_viewRegistry = std::make_shared<ViewRegistry>(*this);
    return *m_viewRegistry;
}

std::shared_ptr<View> Database::view(const QString& name, QVError* error)
{
    return viewRegistry().view(name, true, error);
}

std::shared_ptr<View> Database::existingView(const QString& name)
{
    return viewRegistry().view(name, false);
}

QStringList Database::allViewNames()
{
    return viewRegistry().allViewNames();
}

bool Database::changesSinceExceed(qlonglong sequence, qlonglong revisions, qlonglong bytes)
{
    if (!isOpen())
        return false;
    {
        Statement count = m_sql.prepare("SELECT count(*) FROM revs WHERE sequence>?");
        count.bind(1, sequence);
        if (!count.step())
            return false;
        if (count.int64(0) > revisions)
            return true;
    }
    Statement rows = m_sql.prepare("SELECT sequence FROM revs WHERE sequence>? AND typeof(json)='text'");
    rows.bind(1, sequence);
    // One blob handle moved from row to row tells each body's size from its row's header.
    sqlite3_blob* blob = nullptr;
    qlonglong total = 0;
    while (total <= bytes && rows.step()) {
        const qlonglong at = rows.int64(0);
        const bool moved = blob ? sqlite3_blob_reopen(blob, at) == SQLITE_OK
                                : sqlite3_blob_open(m_sql.handle(), "main", "revs", "json", at, 0, &blob) == SQLITE_OK;
        if (!moved) {
            sqlite3_blob_close(blob);
            blob = nullptr;
            continue;
        }
        total += sqlite3_blob_bytes(blob);
    }
    sqlite3_blob_close(blob);
    return total > bytes;
}

} // namespace docstore
