#pragma once

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>

#include <functional>
#include <optional>

namespace qv {

// Matches URL paths against patterns of literal segments and named parameters
// ("/record/view/:docID/:formID/:recordID") and calls the handler of the first route that
// matches, with the parameters by name. A URL is matched by its host and path together, so
// "scheme://record/view/a/b/c" matches the pattern above. Segments are compared exactly, a
// parameter takes one non-empty segment, and the segment counts must agree. Main thread.
class RouteMatcher
{
public:
    using Handler = std::function<bool(const QVariantMap& parameters)>;

    void addRoute(const QString& pattern, Handler handler);
    // True when a route matched and its handler reported the URL handled.
    bool routeURL(const QUrl& url) const;
    // The parameters of `pattern` in `path`, or none when it does not match.
    static std::optional<QVariantMap> match(const QString& pattern, const QString& path);

private:
    struct Route
    {
        QString pattern;
        Handler handler;
    };
    QList<Route> m_routes;
};

} // namespace qv
