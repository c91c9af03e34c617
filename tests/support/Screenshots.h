#pragma once

#include <QtCore/QDir>
#include <QtCore/QString>
#include <QtGui/QImage>

namespace qvtest {

// Keeps a picture of a screen for a person to look at, only when QV_SCREENSHOT_DIR names a
// folder: test runs write nothing outside their own temporary folders otherwise.
inline void saveScreenshot(const QImage& image, const QString& name)
{
    const QString folder = qEnvironmentVariable("QV_SCREENSHOT_DIR");
    if (folder.isEmpty() || image.isNull())
        return;
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
}

} // namespace qvtest
