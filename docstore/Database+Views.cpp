/*
 * Makes the view registry on first use and sends view lookups to it, and measures from the revs
 * table how far an index has fallen behind.
 */
#include "docstore/Database.h"
#include "docstore/Statement.h"
#include "docstore/View.h"
#include "docstore/ViewRegistry.h"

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
        // The limit itself is still within bounds: with 100 allowed, 100 revisions go on to the
        // byte check and 101 answer true without looking at a body.
        if (count.int64(0) > revisions)
            return true;
    }
    Statement rows = m_sql.prepare("SELECT sequence FROM revs WHERE sequence>? AND typeof(json)='text'");
    rows.bind(1, sequence);
    // Each body's size comes from its row's header.
    BlobCursor bodies(m_sql, "revs", "json");
    qlonglong total = 0;
    // Stops at the first body that passes the limit: with 100 bytes allowed and bodies of 60, 50
    // and 70, the second makes 110 and the third is not visited.
    while (total <= bytes && rows.step())
        if (bodies.moveTo(rows.int64(0)))
            total += bodies.size();
    return total > bytes;
}

} // namespace docstore
