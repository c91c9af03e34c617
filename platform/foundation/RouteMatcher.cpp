/*
 * Routes a URL by comparing its path segment by segment with each pattern, in the order the routes
 * were added, until one matches.
 */
#include "foundation/RouteMatcher.h"

#include <optional>

namespace qv {

void RouteMatcher::addRoute(const QString& pattern, Handler handler)
{
    m_routes.append({pattern, std::move(handler)});
}

std::optional<QVariantMap> RouteMatcher::match(const QString& pattern, const QString& path)
{
    // Skipping empty parts makes "/a//b/" equal to "a/b".
    const QStringList want = pattern.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList have = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (want.size() != have.size())
        return std::nullopt;
    QVariantMap parameters;
    for (qsizetype i = 0; i < want.size(); ++i) {
        if (want.at(i).startsWith(QLatin1Char(':')))
            parameters.insert(want.at(i).mid(1), have.at(i));
        else if (want.at(i) != have.at(i))
            return std::nullopt;
    }
    // An empty map is still a match, unlike nullopt.
    return parameters;
}

bool RouteMatcher::routeURL(const QUrl& url) const
{
    const QString path = QLatin1Char('/') + url.host() + url.path(QUrl::FullyDecoded);
    for (const Route& route : m_routes) {
        // The first match ends the search even when its handler is missing or answers false.
        if (const auto parameters = match(route.pattern, path))
            return route.handler ? route.handler(*parameters) : false;
    }
    return false;
}

} // namespace qv
