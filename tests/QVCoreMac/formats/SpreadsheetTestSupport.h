#pragma once

#include "formats/ZipPackage.h"

#include "TestSupport.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QString>

#include <gtest/gtest.h>

#include <pugixml.hpp>

namespace sheettest {

using qvtest::python;

inline bool pythonHasModule(const QString& module)
{
    return qvtest::runProgram(python(), {QStringLiteral("-c"), QStringLiteral("import ") + module}) == 0;
}

inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// One part of a written package, parsed.
inline bool loadPart(pugi::xml_document& document, const QString& packagePath, const QString& part)
{
    const auto data = ZipPackage::readEntry(readFile(packagePath), part);
    return data && document.load_buffer(data->constData(), size_t(data->size()),
                                        pugi::parse_default | pugi::parse_ws_pcdata);
}

inline std::string xpathText(const pugi::xml_node& root, const char* xpath)
{
    return root.select_node(xpath).node().text().get();
}

inline std::string xpathAttribute(const pugi::xml_node& root, const char* xpath)
{
    return root.select_node(xpath).attribute().value();
}

} // namespace sheettest

#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace sheettest {

// The address space this process has mapped now, in bytes (VmSize).
inline qint64 mappedBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return 0;
}

// Runs `work` in a forked child that may map only `headroom` bytes beyond what this process
// maps now, so a read that would exhaust memory fails there (non-zero, or killed) instead of
// swapping the machine. Returns the child's exit code, or 128 + the signal that ended it.
inline int runWithMemoryHeadroom(qint64 headroom, const std::function<int()>& work)
{
    std::fflush(nullptr);
    const qint64 limit = mappedBytes() + headroom;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const rlimit cap{rlim_t(limit), rlim_t(limit)};
        ::setrlimit(RLIMIT_AS, &cap);
        int code = 3;
        try {
            code = work();
        } catch (...) {
            code = 4; // std::bad_alloc and friends
        }
        std::fflush(nullptr);
        ::_exit(code);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace sheettest
