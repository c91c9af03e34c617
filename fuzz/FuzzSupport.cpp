/*
 * Gives fuzz targets a private environment and turns their inputs into files there. initialize
 * makes the temporary folder, points the environment at it and creates the application object; the
 * other functions build their paths inside that folder, so it must run first. Files are reused by
 * name, so an input replaces what the previous one left.
 */
#include "FuzzSupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLocale>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cstdlib>
#include <zip.h>
#include <memory>

namespace qvfuzz {

namespace {

std::unique_ptr<QTemporaryDir>& home()
{
    static std::unique_ptr<QTemporaryDir> folder;
    return folder;
}

} // namespace

void initialize(int* argc, char*** argv, App app)
{
    home() = std::make_unique<QTemporaryDir>();
    const QString root = home()->path();
    QDir().mkpath(root + QStringLiteral("/tmp"));
    QDir().mkpath(root + QStringLiteral("/scratch"));
    qputenv("HOME", root.toUtf8());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/.local/share")).toUtf8());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/.cache")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", root.toUtf8());
    qputenv("TMPDIR", (root + QStringLiteral("/tmp")).toUtf8());
    // Set before the application object exists, because QGuiApplication chooses its platform
    // plugin from this variable while it is constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QV_KEYCHAIN", "memory");
    qputenv("QV_DISCOVERY", "memory");
    qputenv("LC_ALL", "C.UTF-8");
    qputenv("TZ", "UTC");
    // Qt's messages would drown libFuzzer's own output.
    qputenv("QT_LOGGING_RULES", "*=false");
    // The application object lives for the whole run, as in the program.
    if (app == App::Gui)
        new QGuiApplication(*argc, *argv);
    else
        new QCoreApplication(*argc, *argv);
    QCoreApplication::setOrganizationName(QStringLiteral("QuorvelFuzz"));
    QCoreApplication::setApplicationName(QStringLiteral("QuorvelFuzz"));
    QStandardPaths::setTestModeEnabled(true);
    // Qt and ICU keep separate defaults, so both are pinned; otherwise an input could behave
    // differently on another machine.
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString("UTC")));
    // Exit handlers run in reverse order, and the static in home() was constructed before this
    // registration, so the pointer is still alive here.
    std::atexit([] { home().reset(); });
}

const QString& scratchFolder()
{
    static const QString folder = home()->path() + QStringLiteral("/scratch");
    return folder;
}

QString writeScratchFile(const QString& name, const QByteArray& data)
{
    const QString path = scratchFolder() + u'/' + name;
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(data);
    return path;
}

QString writeScratchZip(const QString& name, const QList<QPair<QString, QByteArray>>& entries)
{
    const QString path = scratchFolder() + u'/' + name;
    // Without this, a failed open would leave the previous input's archive to be read under the
    // same path.
    QFile::remove(path);
    zipFile zip = zipOpen64(QFile::encodeName(path).constData(), APPEND_STATUS_CREATE);
    if (!zip)
        return path;
    for (const auto& [entryName, content] : entries) {
        zip_fileinfo info{};
        if (zipOpenNewFileInZip64(zip, entryName.toUtf8().constData(), &info, nullptr, 0, nullptr,
                                  0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0) != ZIP_OK)
            break;
        // An empty part still gets its entry, with length zero.
        if (!content.isEmpty())
            zipWriteInFileInZip(zip, content.constData(), unsigned(content.size()));
        zipCloseFileInZip(zip);
    }
    zipClose(zip, nullptr);
    return path;
}

QString packageFromInput(const QByteArray& input, const QString& fileName,
                         const QStringList& partNames)
{
    // The emptiness test comes first because at(0) needs a byte; an empty input yields an empty
    // file.
    if (input.isEmpty() || (uchar(input.at(0)) & 1))
        return writeScratchFile(fileName, input.mid(1));
    const QList<QByteArray> pieces = input.mid(1).split('\x1e');
    QList<QPair<QString, QByteArray>> entries;
    // The bytes 02 'a' 1E 'b' start with an even byte and give the pieces a and b: with three
    // names the third gets no entry, and with one name b is dropped.
    for (qsizetype i = 0; i < pieces.size() && i < partNames.size(); ++i)
        entries.append({partNames.at(i), pieces.at(i)});
    return writeScratchZip(fileName, entries);
}

} // namespace qvfuzz
