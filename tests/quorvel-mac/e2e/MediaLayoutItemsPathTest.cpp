/*
 * Builds layouts in code, fills the first contact with matching values, and checks how the layout
 * items paint, react to clicks and print. Both tests follow the same order: fields, layout and
 * items are made in memory, the record gets its attachments and values, one call saves everything,
 * and only then is the layout's tab shown. The first test clicks on the live canvas and also
 * paints it to an image. The second prints through the print panel to a PDF and reads the text
 * back with an outside tool.
 */
#include "ShippedAppFixture.h"

#include "DarkPalette.h"
#include "Screenshots.h"
#include "layout/LayoutDisplayView.h"
#include "layout/LayoutItemViewList.h"
#include "layout/LayoutViewController.h"
#include "mainwindow/MainWindowCommands.h"
#include "printing/PrintAccessoryViewController.h"
#include "printing/QVPrintPanel.h"
#include "layoutitems/DrawFieldLayoutItem.h"
#include "layoutitems/FileLayoutItem.h"
#include "layoutitems/NoteFieldLayoutItem.h"
#include "layoutitems/PhotoFieldLayoutItem.h"
#include "model/QVField.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "widgets/QVTabBar.h"
#include "widgets/QVTextView.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QPushButton>

// A layout of a note, a file, a photo and a signature as a user meets it in the shipped
// program: painted with the record's values, the file's choose button under the pointer, the
// note typed into with its spelling marked.
TEST_F(ShippedAppFixture, ALayoutShowsNotesFilesPhotosAndSignatures)
{
    ASSERT_TRUE(openSample());
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    auto factory = document->modelFactory();
    // The field is only made and attached to the form here; the save comes later, together with
    // all the other models. The sort order is the field count before the addition, which places
    // the new field last.
    auto addField = [&](const char* type, const char* name) {
        auto field = factory->newModel<QVField>();
        field->setFieldType(QString::fromLatin1(type));
        field->setName(QString::fromLatin1(name));
        field->setForm(contacts);
        field->setSortOrder(double(contacts->fields().size()));
        contacts->addField(field);
        return field;
    };
    auto note = addField("note", "Notes");
    auto file = addField("file", "Contract");
    // One file only: this field is expected to appear as a FileLayoutItem with its own choose
    // button. The other test in this file turns the flag on to get a list.
    file->setValueForKey(QStringLiteral("multiEnabled"), false);
    auto photo = addField("photo", "Portrait");
    auto signature = addField("signature", "Signature");
    // No value is ever set for this field, so its item is painted empty while also being required.
    auto required = addField("photo", "Badge");
    required->setValueForKey(QStringLiteral("isRequired"), true);
    auto layout = newLayout(contacts, QStringLiteral("Card"));
    // Rectangles are x, y, width and height in page coordinates. The furthest right edge is 340 +
    // 160 = 500 and the lowest is 210 + 100 = 310, so everything fits the 520 by 320 paper painted
    // at the end.
    const QList<std::pair<std::shared_ptr<QVField>, QRectF>> places{
        {note, {20, 20, 300, 120}},  {file, {20, 160, 300, 30}},    {photo, {340, 20, 160, 160}},
        {signature, {340, 200, 160, 80}}, {required, {20, 210, 150, 100}}};
    for (const auto& [field, bounds] : places) {
        auto item = factory->newModel<QVLayoutItem>();
        item->setObjectType(QStringLiteral("FieldLayoutItem"));
        item->setField(field);
        item->setBounds(bounds);
        item->setLayout(layout);
        item->setIsDrawingStroke(true);
        // Both the sort order and the insert position use the count before the insertion, so the
        // five items get 0 to 4 in the order of the list.
        item->setSortOrder(double(layout->layoutItems().size()));
        layout->insertObject(item, layout->layoutItems().size());
    }
    // Appending changes only this local list; the form learns of the layout through setLayouts.
    auto layouts = contacts->layouts();
    layouts.append(layout);
    contacts->setLayouts(layouts);

    auto ann = fromStore<QVFormEntry>(sample.contactIDs.first());
    QTextDocument styled;
    // The misspelling "emial" is deliberate: it gives the spelling check something to mark in the
    // screenshots.
    styled.setPlainText(QStringLiteral("Met Ann in Oslo. She prefers emial to phone calls."));
    ann->setAttributedText(&styled, note);
    QImage portrait(300, 400, QImage::Format_RGB32);
    portrait.fill(QColor(70, 120, 180));
    // The painter is a temporary that ends with this statement, so the picture is finished before
    // it is encoded below.
    QPainter(&portrait).fillRect(100, 80, 100, 120, QColor(240, 200, 160));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    portrait.save(&buffer, "JPG");
    ann->setAttachment(QStringLiteral("ann.jpg"), QStringLiteral("image/jpeg"), jpeg);
    ann->setValue(QVariantList{QVariantMap{{QStringLiteral("filename"), QStringLiteral("ann.jpg")}}}, photo);
    QImage ink(300, 100, QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so it is cleared before the strokes are drawn.
    ink.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is saved.
        QPainter pen(&ink);
        pen.setRenderHint(QPainter::Antialiasing);
        pen.setPen(QPen(QColor(20, 20, 90), 4));
        pen.drawLine(20, 70, 90, 20);
        pen.drawLine(90, 20, 150, 80);
        pen.drawLine(150, 80, 260, 30);
    }
    QByteArray png;
    QBuffer inkBuffer(&png);
    inkBuffer.open(QIODevice::WriteOnly);
    ink.save(&inkBuffer, "PNG");
    ann->setAttachment(QStringLiteral("sig.png"), QStringLiteral("image/png"), png);
    // A signature's value is just the attachment's name, while the photo above takes a list of
    // maps that each hold a filename.
    ann->setValue(QStringLiteral("sig.png"), signature);
    // This has to come before the tab is shown: the fields, the layout with its items and Ann's
    // values have not been saved until now.
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));

    ASSERT_TRUE(showContactsLayoutTab(layout));
    auto* pane = layoutPane();
    ASSERT_TRUE(pane);
    LayoutDisplayView* canvas = pane->canvas();
    ASSERT_FALSE(canvas->isDesignMode());
    ASSERT_EQ(canvas->layoutItemViews()->count(), 5);
    NoteFieldLayoutItem* noteItem = nullptr;
    FileLayoutItem* fileItem = nullptr;
    for (int i = 0; i < canvas->layoutItemViews()->count(); ++i) {
        LayoutItemView* item = canvas->layoutItemViews()->at(i);
        // Keeps the first match of each kind; later items leave an already found pointer alone.
        noteItem = noteItem ? noteItem : qobject_cast<NoteFieldLayoutItem*>(item);
        fileItem = fileItem ? fileItem : qobject_cast<FileLayoutItem*>(item);
    }
    ASSERT_TRUE(noteItem);
    ASSERT_TRUE(fileItem);
    // No record was picked by hand, so the canvas is expected to show the first contact, the one
    // filled in above.
    const auto record = canvas->record();
    ASSERT_TRUE(record);
    ASSERT_EQ(record->documentID(), sample.contactIDs.first());

    // The choose button painted at the file's right takes the first click.
    auto at = [canvas](QPointF page) { return canvas->canvasTransform().pageToWidget(page).toPoint(); };
    QFile contract(QDir(temp.path()).filePath(QStringLiteral("contract.pdf")));
    ASSERT_TRUE(contract.open(QIODevice::WriteOnly));
    contract.write("%PDF-1.4\n");
    contract.close();
    // The answer must be queued before the click, because the click is what asks for a file.
    chooser->enqueue({QUrl::fromLocalFile(contract.fileName())});
    QTest::mouseClick(canvas, Qt::LeftButton, {}, at(fileItem->chooseRect().center()));
    drain();
    ASSERT_EQ(chooser->requests().size(), 1);
    EXPECT_EQ(chooser->requests().first().prompt, u"Choose");
    EXPECT_EQ(chooser->requests().first().parent, qvWindow());
    EXPECT_EQ(fileItem->shownFileName(), u"contract.pdf");

    // The note takes the keyboard; its misspelt word is marked.
    QTest::mouseClick(canvas, Qt::LeftButton, {}, at({100, 60}));
    drain();
    ASSERT_TRUE(noteItem->textView());
    EXPECT_TRUE(noteItem->spellChecker());
    saveLightAndDarkScreenshots(window()->window(), QStringLiteral("layout-media-items"));

    // The same layout on paper, drawn by fresh items.
    QImage paper(520, 320, QImage::Format_ARGB32);
    paper.fill(Qt::white);
    {
        // The painter must be gone before the image is handed on, hence the scope.
        QPainter painter(&paper);
        canvas->paintLayout(painter, QRectF(0, 0, 520, 320), true);
    }
    qvtest::saveScreenshot(paper, QStringLiteral("layout-media-items-print"));
}

// A field of several files on a layout prints the files it lists: the list's tools belong to
// the screen and are not on the paper.
TEST_F(ShippedAppFixture, APrintedFileListShowsItsFilesAndNoButtons)
{
    ASSERT_TRUE(openSample());
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    auto factory = document->modelFactory();
    auto papers = factory->newModel<QVField>();
    papers->setFieldType(QStringLiteral("file"));
    papers->setName(QStringLiteral("Papers"));
    papers->setForm(contacts);
    papers->setSortOrder(double(contacts->fields().size()));
    // With several files allowed, the field appears on the layout as a list with tools, which is
    // what must stay off the paper.
    papers->setValueForKey(QStringLiteral("multiEnabled"), true);
    contacts->addField(papers);
    auto layout = newLayout(contacts, QStringLiteral("Papers"));
    auto item = factory->newModel<QVLayoutItem>();
    item->setObjectType(QStringLiteral("FieldLayoutItem"));
    item->setField(papers);
    item->setBounds({20, 20, 460, 140});
    item->setLayout(layout);
    item->setSortOrder(0);
    layout->insertObject(item, 0);
    auto layouts = contacts->layouts();
    layouts.append(layout);
    contacts->setLayouts(layouts);
    auto ann = fromStore<QVFormEntry>(sample.contactIDs.first());
    // The attachment holds the content and the value holds the entry that lists it; the printed
    // name is looked for later.
    ann->setAttachment(QStringLiteral("lease.txt"), QStringLiteral("text/plain"), "the lease");
    ann->setValue(QVariantList{QVariantMap{{QStringLiteral("filename"), QStringLiteral("lease.txt")},
                                           {QStringLiteral("mimetype"), QStringLiteral("text/plain")}}},
                  papers);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(document->currentDatabase()));
    ASSERT_TRUE(showContactsLayoutTab(layout));
    ASSERT_EQ(layoutPane()->canvas()->record()->documentID(), sample.contactIDs.first());

    ASSERT_TRUE(validate(MainWindowCommands::printRecord).enabled)
        << validate(MainWindowCommands::printRecord).reason.toStdString();
    EXPECT_TRUE(perform(MainWindowCommands::printRecord));
    // The command has already returned while its panel is open as a child of the window, so the
    // panel can be found and driven from here.
    auto* panel = qvWindow()->findChild<QVPrintPanel*>();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(panel->accessory());
    panel->accessory()->setPrintDetails(true);
    panel->accessory()->selectPrintRecords(false);
    drain();
    const QString pdf = temp.filePath(QStringLiteral("Papers.pdf"));
    // The save button asks the chooser for a path, so the answer is queued first.
    chooser->enqueue({QUrl::fromLocalFile(pdf)});
    panel->findChild<QPushButton*>(QStringLiteral("saveAsPdfButton"))->click();
    drain();
    ASSERT_TRUE(QFile::exists(pdf));
    QProcess read;
    // The final "-" sends the text to standard output, and -layout keeps the arrangement of the
    // page. If pdftotext is not installed, the process never starts, waitForFinished returns false
    // and the test fails there.
    read.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    ASSERT_TRUE(read.waitForFinished(30000));
    const QString text = QString::fromUtf8(read.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("lease.txt"))) << text.toStdString();
    // The search covers the whole page and respects case, so a file name or record value
    // containing, say, "Link" would fail this check as surely as a printed button would.
    for (const char* tool : {"Add File", "Link", "Open", "Save", "Delete"})
        EXPECT_FALSE(text.contains(QString::fromUtf8(tool))) << tool << " printed:\n" << text.toStdString();
}
