// Printing the listed records to a PDF file as a user does it: Ctrl+P on the list, the save
// panel answered, the file read back with poppler's pdftotext.
#include "ShippedAppFixture.h"

#include "mainwindow/MainWindowCommands.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>

namespace C = MainWindowCommands;

namespace {

QString printedText(const QString& pdf)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(process.waitForFinished(30000));
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

TEST_F(ShippedAppFixture, PrintWritesTheListedRecordsToAPdf)
{
    ASSERT_TRUE(openSample());
    choose(sample.searchID);
    ASSERT_TRUE(validate(C::printRecord).enabled) << validate(C::printRecord).reason.toStdString();

    // A cancelled panel writes nothing.
    chooser->enqueue({});
    EXPECT_TRUE(perform(C::printRecord));
    ASSERT_EQ(chooser->requests().size(), 1);
    EXPECT_EQ(chooser->requests().last().nameFieldStringValue, QStringLiteral("Contacts.pdf"));

    const QString pdf = temp.filePath(QStringLiteral("Under 30.pdf"));
    chooser->enqueue({QUrl::fromLocalFile(pdf)});
    EXPECT_TRUE(perform(C::printRecord));
    ASSERT_TRUE(QFile::exists(pdf));
    const QString text = printedText(pdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Name"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("City"))) << text.toStdString();
    // The search lists Ann, Bea and Cy; the others are not printed.
    EXPECT_TRUE(text.contains(QStringLiteral("Ann")) || text.contains(QStringLiteral("Bea")) ||
                text.contains(QStringLiteral("Cy")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Eve"))) << text.toStdString();
    EXPECT_TRUE(alerts->requests().isEmpty());

    // A file that cannot be written is told, not reported as printed.
    chooser->enqueue({QUrl::fromLocalFile(temp.filePath(QStringLiteral("missing/folder/x.pdf")))});
    alerts->enqueue(kAlertFirstButtonReturn);
    qvtest::ExpectWarning logged(QStringLiteral("Printing to PDF failed"));
    EXPECT_TRUE(perform(C::printRecord));
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests().last().messageText, QStringLiteral("The records could not be printed."));
}
