#pragma once

#include <QtCore/QDir>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtCore/QVariant>

#include <functional>
#include <memory>

namespace qvtest {

// A temporary folder removed when the object dies; `packagePath()` is a `<name>.quorvel`
// folder inside it, created on demand.
class TempDir
{
public:
    TempDir();
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    QString packagePath(const QString& name = QStringLiteral("Test")) const;

private:
    QTemporaryDir m_dir;
};

// Pins the process locale and time zone (Qt, ICU and the C library) for the life of the
// object and restores the previous ones afterwards.
class PinnedLocale
{
public:
    explicit PinnedLocale(const QString& localeName = QStringLiteral("en_US"),
                          const QString& timeZone = QStringLiteral("America/New_York"));
    ~PinnedLocale();
    PinnedLocale(const PinnedLocale&) = delete;
    PinnedLocale& operator=(const PinnedLocale&) = delete;

private:
    struct Saved;
    std::unique_ptr<Saved> m_saved;
};

// Qt warnings fail the running test unless they match an expectation made in the test.
// `ExpectWarning w("substring")` allows any number of warnings containing that text while
// it lives.
class ExpectWarning
{
public:
    explicit ExpectWarning(QString substring);
    ~ExpectWarning();

private:
    QString m_substring;
};

// Runs a program (python3, unzip, ...) and returns its exit code; output goes to *out.
int runProgram(const QString& program, const QStringList& arguments, QString* out = nullptr,
               const QByteArray& input = {}, int timeoutMs = 60000);

// The system's Python, whose modules the set-up script installs; a version-manager shim first
// on PATH would start slower and lack them. Plain "python3" where there is none.
QString python();

// `ms` stretched by how far the machine is overloaded (the last minute's load over its cores,
// at most six times): a wait for the program to do something it surely does (a menu to show,
// a list to fill) gives it the same share of the machine as on one that is quiet.
int scaledForLoad(int ms);

// True when `program` is on PATH; tests that compare with an outside tool skip without it.
bool haveProgram(const QString& program);

// The source tree's root, for fixtures kept under tests/.
QString sourceDir();

// Where `a` and `b` first differ in type or value, walking lists and dictionaries ("" when
// they are the same): QVariant's own comparison takes an Int for an equal LongLong. Two values
// of one type that are neither are compared by `sameLeaf` when given, else by QVariant.
QString firstDifference(const QVariant& a, const QVariant& b, const QString& path = QStringLiteral("root"),
                        const std::function<bool(const QVariant&, const QVariant&)>& sameLeaf = {});

// Installed by the test main.
void installMessageHandler();
QStringList takeUnexpectedWarnings();

} // namespace qvtest
