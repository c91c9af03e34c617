#pragma once

// What every fuzz target shares: a private home and temporary folder (nothing a target writes
// lands among the user's files), a pinned locale and time zone, and the application object the
// code under test expects.

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>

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

// Writes a zip of the given entries (name, content), deflated, to a file of that folder and
// gives its path: lets a target reach the XML inside a package, which mutated zips seldom do
// (every change to the compressed bytes breaks their checksum).
QString writeScratchZip(const QString& name, const QList<QPair<QString, QByteArray>>& entries);

// The parts of a package from one input: the byte after the first picks raw mode (odd: the
// input is the file itself) or parts mode (even: the rest split at each byte 0x1E, one piece per name
// of `partNames`, in order). Gives the path of the file to read.
QString packageFromInput(const QByteArray& input, const QString& fileName,
                         const QStringList& partNames);

inline QByteArray bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

} // namespace qvfuzz
