// Printing the listed records as a user does it: Ctrl+P on the list opens the print panel on
// that window, the options pane changes what prints, Save as PDF… writes the file, which is
// read back with poppler's pdftotext.
#include "ShippedAppFixture.h"

#include "DarkPalette.h"
#include "Screenshots.h"

#include "mainwindow/MainWindowCommands.h"
#include "printing/PrintAccessoryViewController.h"
#include "printing/QVPrintPanel.h"
#include "printing/QVPrintRecordsView.h"
#include "utilities/QVUserDefaults.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtGui/QScreen>
#include <QtPrintSupport/QPageSetupDialog>
#include <QtPrintSupport/QPrinterInfo>
#include <QtWidgets/QPushButton>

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

TEST_F(ShippedAppFixture, PrintOpensThePanelAndSavesAPdf)
{
    ASSERT_TRUE(openSample());
    choose(sample.searchID);
    ASSERT_TRUE(validate(C::printRecord).enabled) << validate(C::printRecord).reason.toStdString();
    // Page Setup… belongs to the list: with the keyboard there, it opens the set-up dialog on
    // this window.
    list()->view()->setFocus(Qt::OtherFocusReason);
    drain();
    if (QPrinterInfo::availablePrinterNames().isEmpty()) {
        EXPECT_FALSE(validate(C::pageSetup).enabled);
        EXPECT_FALSE(validate(C::pageSetup).reason.isEmpty());
    } else {
        ASSERT_TRUE(validate(C::pageSetup).enabled);
        EXPECT_TRUE(perform(C::pageSetup));
        auto* setup = qvWindow()->findChild<QPageSetupDialog*>();
        ASSERT_TRUE(setup);
        setup->reject();
        drain();
    }

    // Opened and cancelled, the panel leaves the form's print settings unstored.
    const std::optional<QVariantMap> settingsBefore = document->documentDefaults()->defaults();
    EXPECT_TRUE(perform(C::printRecord));
    auto* panel = qvWindow()->findChild<QVPrintPanel*>();
    ASSERT_TRUE(panel);
    // It opens within the screen's height, its buttons in view, however tall it would like to
    // be (and within its width too where the screen is as wide as a laptop's).
    const QRect free = panel->screen()->availableGeometry();
    const QRect frame = panel->frameGeometry();
    EXPECT_GE(frame.top(), free.top());
    EXPECT_LE(frame.bottom(), free.bottom()) << frame.height() << " high on " << free.height();
    if (panel->minimumSizeHint().width() <= free.width()) {
        EXPECT_LE(frame.right(), free.right()) << frame.width() << " wide on " << free.width();
    }
    for (const char* button : {"printButton", "saveAsPdfButton"}) {
        auto* b = panel->findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_TRUE(b);
        EXPECT_LE(b->mapToGlobal(QPoint(0, b->height())).y(), free.bottom() + 1) << button << " below the screen";
    }
    panel->reject();
    drain();
    EXPECT_EQ(document->documentDefaults()->defaults(), settingsBefore);

    EXPECT_TRUE(perform(C::printRecord));
    panel = qvWindow()->findChild<QVPrintPanel*>();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->parentWidget(), qvWindow());
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_EQ(panel->jobTitle(), QStringLiteral("Under 30"));
    // A first print: details, with every option on.
    auto* accessory = panel->accessory();
    ASSERT_TRUE(accessory);
    EXPECT_TRUE(accessory->printDetails());
    EXPECT_TRUE(accessory->includeFormName() && accessory->includePageNumbers());
    drain();
    saveLightAndDarkScreenshots(panel, QStringLiteral("e2e-print-panel-details"));

    // The list of every listed record; the preview follows.
    accessory->setPrintTable(true);
    accessory->selectPrintRecords(true);
    EXPECT_TRUE(panel->printRecordsView()->isPrintingList());
    drain();
    saveLightAndDarkScreenshots(panel, QStringLiteral("e2e-print-panel-list"));

    // A cancelled save panel writes nothing and keeps the print panel.
    chooser->enqueue({});
    panel->findChild<QPushButton*>(QStringLiteral("saveAsPdfButton"))->click();
    ASSERT_EQ(chooser->requests().size(), 1);
    EXPECT_EQ(chooser->requests().last().nameFieldStringValue, QStringLiteral("Under 30.pdf"));
    EXPECT_TRUE(panel->isVisible());

    // A file that cannot be written is told, not reported as printed.
    chooser->enqueue({QUrl::fromLocalFile(temp.filePath(QStringLiteral("missing/folder/x.pdf")))});
    alerts->enqueue(kAlertFirstButtonReturn);
    {
        qvtest::ExpectWarning logged(QStringLiteral("Printing to PDF failed"));
        panel->findChild<QPushButton*>(QStringLiteral("saveAsPdfButton"))->click();
    }
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_EQ(alerts->requests().last().messageText, QStringLiteral("The records could not be printed."));

    const QString pdf = temp.filePath(QStringLiteral("Under 30.pdf"));
    chooser->enqueue({QUrl::fromLocalFile(pdf)});
    panel->findChild<QPushButton*>(QStringLiteral("saveAsPdfButton"))->click();
    ASSERT_TRUE(QFile::exists(pdf));
    const QString text = printedText(pdf);
    for (const char* expected : {"Contacts - Under 30", "Name", "City", "Ann", "Bea", "Cy", "3 records", "- 1/1 -"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(expected))) << expected << "\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("Eve"))) << text.toStdString();
    drain();
    EXPECT_FALSE(qvWindow()->findChild<QVPrintPanel*>()) << "the panel closes once the file is written";

    // The options were kept for the form: the next print opens as the list.
    EXPECT_TRUE(perform(C::printRecord));
    panel = qvWindow()->findChild<QVPrintPanel*>();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->accessory()->printTable());
    EXPECT_EQ(panel->accessory()->printRecordsTag(), 2);
    panel->reject();
    drain();
}
