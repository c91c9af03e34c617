#pragma once

// What every fuzz target shares: a private home and temporary folder (nothing a target writes
// lands among the user's files), a pinned locale and time zone, and the application object the
// code under test expects.

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <cstddef>
#include <cstdint>

namespace qvfuzz {

enum class App
{
    Core, // QCoreApplication
    Gui,  // QGuiApplication on the offscreen platform (fonts, images, text documents)
};

// Sets up the process once; call from LLVMFuzzerInitialize.
void initialize(int* argc, char*** argv, App app = App::Core);

// A folder of this process's own, made once, removed at exit.
const QString& scratchFolder();

// Writes `data` to a file of that folder (the same name each time) and gives its path.
QString writeScratchFile(const QString& name, const QByteArray& data);

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace qvfuzz
