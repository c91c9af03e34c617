#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtGui/QImage>

#include <functional>

namespace qv {

// The application's bundled resources (images, templates, function lists) by name. Libraries
// look resources up here; the application says where they live by installing a locator at
// start. Without one, resources are looked for in the Qt resource tree under ":/<extension>/"
// (":/png/field_type_text.png").
//
// Thread-safe: the locator is read under a lock; install it before other threads look up.
class Bundle
{
public:
    // Gives the path of the resource `name` with file type `extension`, or an empty text.
    using Locator = std::function<QString(const QString& name, const QString& extension)>;

    Bundle() = delete;

    // An empty locator restores the default.
    static void setResourceLocator(Locator locator);

    // The path of an existing resource; empty when there is none.
    static QString pathForResource(const QString& name, const QString& extension);
    // The same as a URL ("qrc:" for the Qt resource tree); invalid when there is none.
    static QUrl urlForResource(const QString& name, const QString& extension);
    // The PNG image `name`; a null image when there is none or it cannot be read.
    static QImage imageNamed(const QString& name);
};

} // namespace qv
