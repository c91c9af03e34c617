/*
 * Checks the table of files attached to a record: its order of rows, the sort kept for the field,
 * its look when printed, and when it asks to be measured again. The fixture stores one record with
 * three copied files, and makeList() builds a list controller over it with a host that counts the
 * requests. Sorting goes through header clicks and is then read from the rows and from the
 * document's settings. The timing test replaces the scheduler with a clock moved by hand, so no
 * test waits for a second to pass.
 */
#include "../recordlist/RecordListFixture.h"

#include "DarkPalette.h"
#include "recordeditor/FileAttachmentsViewController.h"
#include "widgets/QVTableView.h"

#include "docstore/model/JSONDate.h"
#include "foundation/Scheduler.h"

#include <QtCore/QFile>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QPushButton>

#include <gtest/gtest.h>

namespace {

// Stands in for the owner of the list. It accepts drops, ignores the other requests and counts the
// calls that ask for a new measurement.
class FileListTableHost : public FileAttachmentsDelegate
{
public:
    void chooseFile() override {}
    void detachAttachedFile(const QString&) override {}
    bool attachDroppedFile(const QUrl&, QVRefusedFiles*) override { return true; }
    void fileListNeedsRemeasure() override { ++remeasured; }
    int remeasured = 0;
};

QVariantMap fileListCopyEntry(const QString& name, qint64 size, const QString& created)
{
    return {{"filename", name},
            {"mimetype", name.endsWith(u".pdf") ? "application/pdf" : "text/plain"},
            {"filesize", size},
            {"isalias", false},
            {"creationdate", created}};
}

} // namespace

class FileListTable : public RecordListFixture
{
protected:
    void SetUp() override
    {
        // The field must allow several files and be saved before the record lists three of them.
        // The base fixture goes first, as field() and record() come from it.
        RecordListFixture::SetUp();
        papers = field(QStringLiteral("file"), QStringLiteral("Papers"));
        papers->setValueForKey(QStringLiteral("multiEnabled"), true);
        ASSERT_TRUE(papers->save());
        r = record({});
        QVariantList value;
        // Names, sizes and dates each give a different order, so a test can tell which column was
        // used. The day comes from the entries added so far: "scan 10.pdf" gets 03-01, "scan
        // 9.pdf" 03-02 and "Notes.txt" 03-03.
        for (const auto& [name, size] : {std::pair{"scan 10.pdf", 300}, {"scan 9.pdf", 1200}, {"Notes.txt", 10}}) {
            r->setAttachment(QString::fromUtf8(name), QStringLiteral("text/plain"), QByteArray(size, 'x'));
            value << fileListCopyEntry(QString::fromUtf8(name), size, QStringLiteral("2026-03-0%1T10:00:00.000Z").arg(value.size() + 1));
        }
        r->setValue(value, papers);
        ASSERT_TRUE(r->save());
    }

    std::unique_ptr<FileAttachmentsViewController> makeList()
    {
        auto list = std::make_unique<FileAttachmentsViewController>();
        list->setDatabaseDocument(document);
        list->setField(papers);
        list->setDelegate(&host);
        // The record comes last, once the document, field and delegate are in place.
        list->setRecord(r);
        return list;
    }

    QStringList rows(const FileAttachmentsViewController& list)
    {
        QStringList names;
        // An "@" after the name marks an alias, so one list of strings checks both the order and
        // the kind of each row.
        for (int row = 0; row < list.rowCount(); ++row)
            names << list.rowName(row) + (list.rowIsAlias(row) ? QStringLiteral("@") : QString());
        return names;
    }

    std::shared_ptr<QVField> papers;
    std::shared_ptr<QVFormEntry> r;
    FileListTableHost host;
};

TEST_F(FileListTable, SortsByNameAsAFileBrowserThenByTheClickedColumnKeptPerField)
{
    // A file outside the record with five bytes of content. Linking it adds an alias beside the
    // three copies.
    const QString original = temp.filePath(QStringLiteral("Budget.ods"));
    QFile file(original);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("sheet");
    file.close();
    auto list = makeList();
    ASSERT_TRUE(list->linkFile(QUrl::fromLocalFile(original)));

    // No saved sort: names as a file browser orders them, copies and aliases together.
    EXPECT_EQ(rows(*list), (QStringList{"Budget.ods@", "Notes.txt", "scan 9.pdf", "scan 10.pdf"}));
    auto* header = list->tableView()->horizontalHeader();
    EXPECT_EQ(header->sortIndicatorSection(), 1);

    // Size (an alias counts the 5 bytes of the file it stands for), ascending, then descending
    // on a second click; each choice kept for the field.
    struct Click { int column; QStringList order; QVariantMap saved; };
    // Ascending sizes are 5, 10, 300 and 1200. Going back to column 1 starts ascending again, and
    // now "scan 10.pdf" stands before "scan 9.pdf", because a chosen name sort compares characters
    // and "1" precedes "9", unlike the order with no saved sort.
    for (const Click& click :
         {Click{3, {"Budget.ods@", "Notes.txt", "scan 10.pdf", "scan 9.pdf"}, {{"direction", true}, {"sortKey", "filesize"}}},
          Click{3, {"scan 9.pdf", "scan 10.pdf", "Notes.txt", "Budget.ods@"}, {{"direction", false}, {"sortKey", "filesize"}}},
          Click{1, {"Budget.ods@", "Notes.txt", "scan 10.pdf", "scan 9.pdf"}, {{"direction", true}, {"sortKey", "filename"}}}}) {
        emit header->sectionClicked(click.column);
        EXPECT_EQ(rows(*list), click.order);
        EXPECT_EQ(document->documentDefaults()->dictionaryForKey(QStringLiteral("filesort-") + papers->documentID()),
                  click.saved);
    }
    // A click on the icon column changes nothing.
    emit header->sectionClicked(0);
    EXPECT_EQ(list->sortKey(), QStringLiteral("filename"));

    // Shown again (another list, the document's settings as stored): the kept sort, which
    // compares names plainly.
    list->sortBy(QStringLiteral("creationdate"), false);
    auto again = makeList();
    EXPECT_EQ(again->sortKey(), QStringLiteral("creationdate"));
    EXPECT_FALSE(again->sortAscending());
    // The first row is left out of the comparison. The copies follow newest first: 03-03, 03-02,
    // 03-01.
    EXPECT_EQ(rows(*again).mid(1), (QStringList{"Notes.txt", "scan 9.pdf", "scan 10.pdf"}));
    EXPECT_EQ(again->tableView()->horizontalHeader()->sortIndicatorSection(), 4);

    // Every row has an icon in the "FileIcon" column.
    auto* model = static_cast<QStandardItemModel*>(again->tableView()->model());
    EXPECT_EQ(model->horizontalHeaderItem(0)->data(Qt::UserRole).toString(), QStringLiteral("FileIcon"));
    for (int row = 0; row < model->rowCount(); ++row)
        EXPECT_FALSE(model->item(row, 0)->icon().isNull()) << row;
    again->sortBy(QStringLiteral("filename"), true);
    again->setRowSelected(0, true);
    again->view()->resize(620, 200);
    saveLightAndDarkScreenshots(again->view(), QStringLiteral("file-list-table"));
}

TEST_F(FileListTable, PrintingHidesToolsAndTheRowIsMeasuredASecondAfterARefill)
{
    qv::ManualScheduler clock;
    // Installed before the list is made, so that the list's delayed work lands on the manual
    // clock.
    qv::SchedulerOverride use(clock);
    auto list = makeList();
    EXPECT_EQ(host.remeasured, 0);
    list->refreshFiles();
    clock.advance(std::chrono::milliseconds(999));
    EXPECT_EQ(host.remeasured, 0);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(host.remeasured, 1);
    // A list gone by then asks nothing.
    list->refreshFiles();
    // Destroyed while its request is still waiting; the count must stay at 1 when the time runs
    // out.
    list.reset();
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(host.remeasured, 1);

    auto printed = std::make_unique<FileAttachmentsViewController>();
    printed->setIsPrinting(true);
    printed->setDatabaseDocument(document);
    printed->setField(papers);
    printed->setRecord(r);
    printed->view()->resize(500, 160);
    // A child widget counts as visible just when its window is shown, so without this the hidden
    // buttons would prove nothing.
    printed->view()->show();
    drainEvents();
    for (auto* button : printed->view()->findChildren<QPushButton*>())
        EXPECT_FALSE(button->isVisible()) << button->text().toStdString();
    EXPECT_EQ(printed->tableView()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(printed->tableView()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    printed->setIsPrinting(false);
    for (auto* button : printed->view()->findChildren<QPushButton*>())
        EXPECT_TRUE(button->isVisible()) << button->text().toStdString();
}
