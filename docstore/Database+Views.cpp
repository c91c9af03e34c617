#include "docstore/Database.h"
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

} // namespace docstore
