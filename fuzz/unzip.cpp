// The confined unzip (backups, record archives, migration): whatever the archive holds, nothing
// is written outside the destination, and a refused archive leaves nothing behind.
#include "FuzzSupport.h"

#include "foundation/QVError.h"
#include "utilities/Utilities.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qvfuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString archive = qvfuzz::writeScratchFile(QStringLiteral("in.zip"), qvfuzz::bytes(data, size));
    const QString out = qvfuzz::scratchFolder() + QStringLiteral("/out");
    const QString destination = out + QStringLiteral("/inside");
    QDir(out).removeRecursively();
    QDir().mkpath(destination);
    Utilities::UnzipLimits limits;
    // Small enough that the search spends its time on the directory, not on writing.
    limits.maxTotalBytes = 8 << 20;
    limits.maxEntryBytes = 4 << 20;
    limits.singleRootFolder = size % 2 == 0;
    QVError error;
    const bool ok = Utilities::unzipItemAtURL(QUrl::fromLocalFile(archive),
                                              QUrl::fromLocalFile(destination), limits, {}, {}, &error);
    // Nothing lands beside the destination; a refused archive leaves the destination empty.
    if (QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot) !=
        QStringList{QStringLiteral("inside")})
        std::abort();
    if (!ok && !QDir(destination)
                    .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                    .isEmpty())
        std::abort();
    return 0;
}
