// Printing a label layout as a user does it: with the layout's tab shown, Ctrl+P opens the
// print panel in Details with the sheet's own paper, and Save as PDF… writes a file whose page
// is that paper with every label on it, read back with poppler's pdfinfo and pdftotext.
#include "ShippedAppFixture.h"

#include "DarkPalette.h"

#include "mainwindow/MainWindowCommands.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "printing/PrintAccessoryViewController.h"
#include "printing/QVPrintPanel.h"
#include "printing/labels/LabelTemplate.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QPushButton>

namespace {

QString labelPrintingRun(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

TEST_F(ShippedAppFixture, ALabelLayoutPrintsOnItsOwnSheet)
{
    ASSERT_TRUE(openSample());
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    auto factory = document->modelFactory();
    auto layout = newLayout(contacts, QStringLiteral("Address labels"), QStringLiteral("labels"));
    layout->setHasMultipleRecordsPerPage(true);
    // The catalogue's 3 × 10 address sheet on US Letter, whatever paper the program starts with.
    QVariantMap sheet;
    for (const QVariantMap& entry : LabelTemplate::bundledCatalogue())
        if (entry.value(QStringLiteral("product_code")).toString().compare(u"QVL-30", Qt::CaseInsensitive) == 0)
            sheet = entry;
    ASSERT_FALSE(sheet.isEmpty());
    LabelTemplate::applyToLayout(sheet, *layout);
    ASSERT_EQ(layout->pageSize(), u"{612, 792}");
    auto item = factory->newModel<QVLayoutItem>();
    item->setObjectType(QStringLiteral("TextFieldLayoutItem"));
    item->setField(contacts->fieldWithId(sample.nameID));
    item->setName(QStringLiteral("Name"));
    item->setBounds({8, 10, 150, 31});
    item->setLayout(layout);
    item->setSortOrder(1);
    auto layouts = contacts->layouts();
    layouts.append(layout);
    contacts->setLayouts(layouts);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
    ASSERT_TRUE(showContactsLayoutTab(layout));

    ASSERT_TRUE(validate(MainWindowCommands::printRecord).enabled)
        << validate(MainWindowCommands::printRecord).reason.toStdString();
    EXPECT_TRUE(perform(MainWindowCommands::printRecord));
    auto* panel = qvWindow()->findChild<QVPrintPanel*>();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->accessory());
    EXPECT_TRUE(panel->accessory()->printDetails()) << "labels print with the details";
    panel->accessory()->selectPrintRecords(true);
    drain();
    saveLightAndDarkScreenshots(panel, QStringLiteral("e2e-print-panel-labels"));
    // The list prints no labels: the start label greys with the reason beside it.
    auto* reason = panel->findChild<QWidget*>(QStringLiteral("labelStartReason"));
    ASSERT_TRUE(reason);
    EXPECT_FALSE(reason->isVisible());
    panel->accessory()->setPrintTable(true);
    drain();
    EXPECT_TRUE(reason->isVisible());
    saveLightAndDarkScreenshots(panel, QStringLiteral("e2e-print-panel-labels-list"));
    panel->accessory()->setPrintDetails(true);
    drain();

    const QString pdf = temp.filePath(QStringLiteral("Address labels.pdf"));
    chooser->enqueue({QUrl::fromLocalFile(pdf)});
    panel->findChild<QPushButton*>(QStringLiteral("saveAsPdfButton"))->click();
    ASSERT_TRUE(QFile::exists(pdf));
    const QString info = labelPrintingRun(QStringLiteral("pdfinfo"), {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral(R"(Page size:\s+612 x 792 pts)")))) << info.toStdString();

    // Every contact's name on a label, and every label on the page.
    const QString boxes = labelPrintingRun(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([\d.-]+)" yMin="([\d.-]+)" xMax="([\d.-]+)" yMax="([\d.-]+)">([^<]+)</word>)re"));
    QStringList names;
    for (auto it = word.globalMatch(boxes); it.hasNext();) {
        const auto m = it.next();
        const QRectF box(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                         QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()));
        EXPECT_TRUE(QRectF(0, 0, 612, 792).contains(box)) << m.captured(5).toStdString();
        names.append(m.captured(5));
    }
    for (const char* name : {"Ann", "Bea", "Cy", "Dan", "Eve", "Fay"})
        EXPECT_EQ(names.count(QString::fromLatin1(name)), 1) << name << ": " << names.join(u' ').toStdString();
}
