/*
 * Narrows a test run to a list of names and appends a trace of its progress to a file, both driven
 * by environment variables. installSessionProgress() turns the name file into a gtest filter, then
 * registers a ProgressWriter that gtest calls as tests run. It must run before RUN_ALL_TESTS(),
 * because the plan lines rely on should_run(), which gtest works out from the filter at that
 * point.
 */
#include "SessionProgress.h"

#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QStringList>

#include <cstdio>
#include <string>

namespace qvtest {
namespace {

std::string fullName(const testing::TestInfo& test)
{
    return std::string(test.test_suite_name()) + '.' + test.name();
}

class ProgressWriter : public testing::EmptyTestEventListener
{
public:
    explicit ProgressWriter(std::FILE* file) : m_file(file) {}
    ~ProgressWriter() override { std::fclose(m_file); }

private:
    void write(const char* what, const std::string& name)
    {
        std::fprintf(m_file, "%s %s\n", what, name.c_str());
        // Text still in the stdio buffer is lost on _exit() or a fatal signal; flushed text
        // survives the process.
        std::fflush(m_file);
    }
    void OnTestIterationStart(const testing::UnitTest& unit, int) override
    {
        for (int s = 0; s < unit.total_test_suite_count(); ++s) {
            const testing::TestSuite* suite = unit.GetTestSuite(s);
            for (int t = 0; t < suite->total_test_count(); ++t)
                if (const testing::TestInfo* test = suite->GetTestInfo(t); test->should_run())
                    write("plan", fullName(*test));
        }
    }
    void OnTestStart(const testing::TestInfo& test) override { write("start", fullName(test)); }
    void OnTestEnd(const testing::TestInfo& test) override { write("end", fullName(test)); }

    std::FILE* m_file;
};

} // namespace

void installSessionProgress()
{
    const QString only = qEnvironmentVariable("QV_TEST_ONLY_FILE");
    if (!only.isEmpty()) {
        // A file holding "A.x", a blank line and "B.y" gives the filter "A.x:B.y". A file that
        // cannot be opened counts as one without names.
        QFile file(only);
        QStringList names;
        if (file.open(QIODevice::ReadOnly))
            for (const QByteArray& line : file.readAll().split('\n'))
                if (!line.trimmed().isEmpty())
                    names << QString::fromUtf8(line.trimmed());
        // No names: no test, rather than gtest's every test.
        const QString filter = names.isEmpty() ? QStringLiteral("-*") : names.join(QLatin1Char(':'));
        GTEST_FLAG_SET(filter, filter.toStdString());
    }
    const QString progress = qEnvironmentVariable("QV_TEST_PROGRESS_FILE");
    // Not handed on to the programs a test starts (this one again, as a second process).
    qunsetenv("QV_TEST_ONLY_FILE");
    qunsetenv("QV_TEST_PROGRESS_FILE");
    if (progress.isEmpty())
        return;
    // Append mode keeps the lines of earlier runs. gtest owns the listener from here on, and
    // deleting it closes the file.
    if (std::FILE* file = std::fopen(QFile::encodeName(progress).constData(), "a"))
        testing::UnitTest::GetInstance()->listeners().Append(new ProgressWriter(file));
}

} // namespace qvtest
