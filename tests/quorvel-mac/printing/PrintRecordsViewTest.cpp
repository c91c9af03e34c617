// The pages of a list print: rows, headings and shading, details boxes across pages, layout
// chains, the footer and when the pages are built again. Read back from real PDFs.
#include "PrintFixture.h"

#include "printing/QVPrintInfo.h"
#include "printing/QVPrintRecordsView.h"
#include "printing/RecordDetailsPdf.h"

#include "model/QVFormLayout.h"

#include "foundation/PropertyList.h"

#include <csignal>
#include <sys/resource.h>

namespace {

class PrintRecordsViewTest : public PrintFixture
{
protected:
    void SetUp() override
    {
        PrintFixture::SetUp();
        name = addField(form, QStringLiteral("text"), QStringLiteral("Name"));
        note = addField(form, QStringLiteral("text"), QStringLiteral("Note"));
        name->setValueForKey(QStringLiteral("printColumnWidth"), 200);
        note->setValueForKey(QStringLiteral("printColumnWidth"), 300);
        info = std::make_shared<QVPrintInfo>();
        info->setPaper(QPageSize(QPageSize::Letter));
    }

    std::shared_ptr<QVFormEntry> person(const QString& who, const QString& text = {})
    {
        return addRecord(form, {{name, who}, {note, text}});
    }

    static PrintListItem rec(const std::shared_ptr<QVFormEntry>& r) { return {PrintListItem::Record, r, {}}; }
    static PrintListItem heading(const QString& t) { return {PrintListItem::Heading, nullptr, t}; }
    static PrintListItem summary() { return {PrintListItem::Summary, nullptr, {}}; }

    std::unique_ptr<QVPrintRecordsView> makeView(const QList<PrintListItem>& items, bool list)
    {
        auto view = std::make_unique<QVPrintRecordsView>(info, nullptr);
        view->setForm(form);
        view->setFormEntries(items);
        view->setPreviousSelectedRows(items.isEmpty() ? qv::IndexSet() : qv::IndexSet::withRange(0, items.size()));
        view->selectSelectedRecords();
        view->switchPrintLayout(list);
        return view;
    }

    QString pageText(const QString& pdf, int page)
    {
        return run(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                                                 QString::number(page), QStringLiteral("-layout"), pdf,
                                                 QStringLiteral("-")});
    }

    QString pdfOf(QVPrintRecordsView& view, const QString& fileName)
    {
        const QString path = QDir(temp.path()).filePath(fileName);
        QVError error;
        EXPECT_TRUE(view.writePdf(path, QStringLiteral("Test"), &error)) << error.message().toStdString();
        return path;
    }

    std::shared_ptr<QVField> name;
    std::shared_ptr<QVField> note;
    std::shared_ptr<QVPrintInfo> info;
};

} // namespace

// Shading restarts at each heading and counts headings, summaries and records; a coloured
// record is shaded even with alternating rows off; an index past the end is skipped.
TEST_F(PrintRecordsViewTest, ListRowsShadeByGroupAndSkipIndexesPastTheEnd)
{
    auto ann = person(QStringLiteral("Ann")), bea = person(QStringLiteral("Bea")), cy = person(QStringLiteral("Cy"));
    auto dee = person(QStringLiteral("Dee")), eve = person(QStringLiteral("Eve"));
    eve->setRecordColourHex(QStringLiteral("#FF0000"));
    const QList<PrintListItem> items{rec(ann), heading(QStringLiteral("North")), rec(bea), rec(cy), summary(),
                                     heading(QStringLiteral("South")), rec(dee), rec(eve)};
    auto view = makeView(items, true);
    qv::IndexSet rows = qv::IndexSet::withRange(0, items.size());
    rows.addIndex(40);
    view->setSelectedRows(rows);
    ASSERT_TRUE(view->beginDocument());
    ASSERT_EQ(view->pageCount(), 1);
    struct Expected
    {
        PrintedBand::Kind kind;
        bool shaded;
    };
    const QList<Expected> expected{{PrintedBand::RecordRow, false}, {PrintedBand::HeadingRow, false},
                                   {PrintedBand::RecordRow, true},  {PrintedBand::RecordRow, false},
                                   {PrintedBand::SummaryRow, false}, {PrintedBand::HeadingRow, false},
                                   {PrintedBand::RecordRow, true},  {PrintedBand::RecordRow, true}};
    const auto& bands = view->bandsOfPage(0);
    ASSERT_EQ(bands.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(bands[i].kind, expected[i].kind) << i;
        EXPECT_EQ(bands[i].shaded, expected[i].shaded) << i;
    }
    EXPECT_EQ(bands[1].height, 25);
    EXPECT_EQ(view->selectedRecordCount(), 5);

    // Alternating rows off: only the coloured record stays shaded, drawn in its colour.
    view->toggleAlternatingRows(false);
    ASSERT_TRUE(view->beginDocument());
    for (const auto& printedBand : view->bandsOfPage(0))
        EXPECT_EQ(printedBand.shaded, printedBand.text == eve->documentID()) << printedBand.text.toStdString();
    EXPECT_TRUE(view->bandsOfPage(0).last().coloured);

    const QString pdf = pdfOf(*view, QStringLiteral("list.pdf"));
    const QString text = pageText(pdf, 1);
    for (const char* expectedText : {"Orders", "Name", "Note", "North", "South", "Ann", "Eve", "5 records", "- 1/1 -"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(expectedText))) << expectedText << "\n" << text.toStdString();
}

// Pages break between rows; the header row is on every page or only the first; the footer
// counts the pages. Footer-only options build the pages again; nothing else does.
TEST_F(PrintRecordsViewTest, ListPagesHeaderAndRebuilds)
{
    QList<PrintListItem> items;
    for (int i = 0; i < 80; ++i)
        items.append(rec(person(QStringLiteral("P%1").arg(i, 3, 10, QLatin1Char('0')))));
    auto view = makeView(items, true);
    view->toggleHeaderEachPage(true);
    ASSERT_TRUE(view->beginDocument());
    ASSERT_EQ(view->pageCount(), 3);
    const double pageHeight = view->printHeight() / view->fitPaginationScale();
    for (int page = 0; page < view->pageCount(); ++page)
        for (const auto& printedBand : view->bandsOfPage(page))
            EXPECT_LE(printedBand.y + printedBand.height, pageHeight + 0.01);

    QString pdf = pdfOf(*view, QStringLiteral("pages.pdf"));
    for (int page = 1; page <= 3; ++page) {
        const QString text = pageText(pdf, page);
        EXPECT_TRUE(text.contains(QStringLiteral("- %1/3 -").arg(page))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("Name"))) << page;
    }
    EXPECT_FALSE(view->beginDocument()) << "nothing changed";

    view->toggleHeaderEachPage(false);
    view->toggleDate(false);
    EXPECT_TRUE(view->beginDocument());
    pdf = pdfOf(*view, QStringLiteral("first.pdf"));
    EXPECT_TRUE(pageText(pdf, 1).contains(QStringLiteral("Name")));
    EXPECT_FALSE(pageText(pdf, 2).contains(QStringLiteral("Name")));

    info->setOrientation(QPageLayout::Landscape);
    EXPECT_TRUE(view->beginDocument());
    EXPECT_FALSE(view->beginDocument());
    view->togglePageNumbers(false);
    EXPECT_TRUE(view->beginDocument()) << "a footer-only option";
}

// Details: each record on a new page; a box moves on unless it fits strictly within the rest
// of the page; a note taller than a page continues over the next pages and no page is left
// empty.
TEST_F(PrintRecordsViewTest, DetailsBreakBetweenBoxesAndContinueTallNotes)
{
    QString longNote;
    for (int i = 0; i < 160; ++i)
        longNote += QStringLiteral("Line %1 of the long note\n").arg(i);
    auto ann = person(QStringLiteral("Ann"), QStringLiteral("Short"));
    auto bea = person(QStringLiteral("Bea"), longNote);
    auto view = makeView({rec(ann), heading(QStringLiteral("Skipped")), rec(bea)}, false);
    ASSERT_TRUE(view->beginDocument());
    EXPECT_EQ(view->selectedRecordCount(), 2);
    ASSERT_GE(view->pageCount(), 3);
    EXPECT_EQ(view->bandsOfPage(0).size(), 2) << "Ann's two boxes";
    for (int page = 0; page < view->pageCount(); ++page) {
        EXPECT_FALSE(view->bandsOfPage(page).isEmpty()) << page;
        for (const auto& printedBand : view->bandsOfPage(page)) {
            EXPECT_EQ(printedBand.kind, PrintedBand::DetailsBox);
            EXPECT_LE(printedBand.y + printedBand.height, view->printHeight() + 0.01) << page;
        }
    }
    // Bea starts on a new page; her note goes on from one page to the next.
    EXPECT_EQ(view->bandsOfPage(1).first().y, 0);
    EXPECT_EQ(view->bandsOfPage(2).first().text, QStringLiteral("Note"));
    EXPECT_EQ(view->bandsOfPage(2).first().y, 0);

    const QString pdf = pdfOf(*view, QStringLiteral("details.pdf"));
    const QString all = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    EXPECT_TRUE(all.contains(QStringLiteral("Line 0 of"))) << all.toStdString();
    EXPECT_TRUE(all.contains(QStringLiteral("Line 159 of")));
    EXPECT_FALSE(all.contains(QStringLiteral("Skipped")));
}

// A page of details boxes draws each box without saving the painter around it, each box's
// clip replacing the one before; a page drawn by a painter that clips already saves and
// restores around each box instead. Both give the same words, places and pixels, on a page of
// short boxes, the pages a tall note goes on over, and its last page with the footer.
TEST_F(PrintRecordsViewTest, DetailsPagesDrawAsWithEveryBoxSaved)
{
    auto paid = addField(form, QStringLiteral("check_mark"), QStringLiteral("Paid"));
    note->setLabelColour(QStringLiteral("#B03020"));
    QString longNote;
    for (int i = 0; i < 90; ++i)
        longNote += QStringLiteral("Line %1 of the long note\n").arg(i);
    auto ann = person(QStringLiteral("Ann"), QStringLiteral("Short"));
    ann->setValue(true, paid);
    auto bea = person(QStringLiteral("Bea"), longNote);
    auto view = makeView({rec(ann), rec(bea), rec(person(QStringLiteral("Cyd"), QStringLiteral("Last")))}, false);
    // The clock would differ between two drawings.
    view->toggleDate(false);
    view->toggleTime(false);
    view->beginDocument();
    ASSERT_GE(view->pageCount(), 3);
    const QSizeF paper = info->paperSize();
    for (const int page : {0, 1, 2, view->pageCount() - 1}) {
        SCOPED_TRACE(page);
        const QString replaced = renderPdf(QStringLiteral("replaced"), paper, [&](QPainter& p) {
            view->drawPage(p, page);
        });
        const QString saved = renderPdf(QStringLiteral("saved"), paper, [&](QPainter& p) {
            p.setClipRect(QRectF(QPointF(0, 0), paper));
            view->drawPage(p, page);
        });
        QStringList replacedWords;
        QStringList savedWords;
        for (const PdfWord& w : words(replaced))
            replacedWords.append(QStringLiteral("%1@%2,%3,%4,%5").arg(w.text).arg(w.box.x()).arg(w.box.y()).arg(w.box.width()).arg(w.box.height()));
        for (const PdfWord& w : words(saved))
            savedWords.append(QStringLiteral("%1@%2,%3,%4,%5").arg(w.text).arg(w.box.x()).arg(w.box.y()).arg(w.box.width()).arg(w.box.height()));
        EXPECT_GT(replacedWords.size(), 3);
        EXPECT_EQ(replacedWords, savedWords);
        EXPECT_TRUE(pixels(replaced, 144) == pixels(saved, 144));
    }
}

// A chain that loops back prints each layout once per record, in chain order; nothing
// printed still gives one page that says so.
TEST_F(PrintRecordsViewTest, LayoutChainsOnceAndEmptyPrintSaysNoRecords)
{
    auto a = newModel<QVFormLayout>();
    auto b = newModel<QVFormLayout>();
    a->setName(QStringLiteral("A"));
    b->setName(QStringLiteral("B"));
    a->setForm(form);
    b->setForm(form);
    a->setNextPrintLayout(b);
    b->setNextPrintLayout(a);
    auto view = makeView({rec(person(QStringLiteral("Ann"))), rec(person(QStringLiteral("Bea")))}, false);
    view->setSelectedLayout(a);
    view->switchPrintLayout(false);
    EXPECT_EQ(info->margins(), QMarginsF(0, 0, 0, 0));
    ASSERT_TRUE(view->beginDocument());
    QStringList order;
    for (int page = 0; page < view->pageCount(); ++page)
        order.append(view->bandsOfPage(page).first().text);
    EXPECT_EQ(order, (QStringList{"A", "B", "A", "B"}));

    auto empty = makeView({}, false);
    ASSERT_TRUE(empty->beginDocument());
    EXPECT_EQ(empty->pageCount(), 1);
    const QString text = pageText(pdfOf(*empty, QStringLiteral("empty.pdf")), 1);
    EXPECT_TRUE(text.contains(QStringLiteral("no records"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("- 1/1 -")));
    EXPECT_EQ(QVPrintRecordsView::recordCountText(1), QStringLiteral("1 record"));
}

// The archive keeps every setting; anything that is not such an archive reads as none.
TEST_F(PrintRecordsViewTest, PrintInfoArchiveRoundTripsAndRefusesOtherData)
{
    info->setPaperName(QStringLiteral("A5"));
    info->setOrientation(QPageLayout::Landscape);
    info->setMargins(QMarginsF(1, 2, 3, 4));
    info->setPrinterName(QStringLiteral("Office"));
    info->dictionary().insert(PrintOptionKeys::fields, QStringList{"f1", "f2"});
    info->dictionary().insert(PrintOptionKeys::headers, true);
    const auto back = QVPrintInfo::unarchive(info->archive());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->paperName(), QStringLiteral("A5"));
    EXPECT_EQ(back->orientation(), QPageLayout::Landscape);
    EXPECT_EQ(back->margins(), QMarginsF(1, 2, 3, 4));
    EXPECT_EQ(back->printerName(), QStringLiteral("Office"));
    EXPECT_TRUE(back->boolOption(PrintOptionKeys::headers));
    EXPECT_EQ(back->dictionary().value(PrintOptionKeys::fields).toStringList(), (QStringList{"f1", "f2"}));
    for (const QByteArray& other : {QByteArray(), QByteArray("bplist00garbage"),
                                    qv::PropertyList::toData(QVariantMap{{"$archiver", "NSKeyedArchiver"}},
                                                             qv::PropertyList::Format::Binary)})
        EXPECT_FALSE(QVPrintInfo::unarchive(other));
}

// A PDF that cannot be written whole is reported and leaves the file already at that path as it
// was, with nothing left beside it; one written whole replaces it. Both writers of PDF files.
TEST_F(PrintRecordsViewTest, AFailedPdfWriteKeepsTheOldFileAndIsReported)
{
    QList<PrintListItem> items;
    for (int i = 0; i < 30; ++i)
        items.append(rec(person(QStringLiteral("P%1").arg(i), QStringLiteral("Some words to print"))));
    auto view = makeView(items, true);
    QList<std::shared_ptr<QVFormEntry>> records;
    for (const auto& item : items)
        records.append(item.record);
    const std::function<bool(const QString&, QVError*)> viewPdf = [&](const QString& path, QVError* error) {
        return view->writePdf(path, QStringLiteral("Test"), error);
    };
    const std::function<bool(const QString&, QVError*)> detailsPdf = [&](const QString& path, QVError* error) {
        return RecordDetailsPdf::write(path, form, nullptr, records, nullptr, {}, error).has_value();
    };
    struct Limit
    {
        // Files this process writes may grow to this many bytes only.
        explicit Limit(rlim_t bytes)
        {
            getrlimit(RLIMIT_FSIZE, &saved);
            previousHandler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit limited = saved;
            limited.rlim_cur = bytes;
            setrlimit(RLIMIT_FSIZE, &limited);
        }
        ~Limit()
        {
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, previousHandler);
        }
        rlimit saved{};
        void (*previousHandler)(int) = nullptr;
    };
    const QByteArray old = QByteArrayLiteral("the PDF printed before");
    for (const auto& [writerName, write] : {std::pair{"list", viewPdf}, std::pair{"details", detailsPdf}}) {
        SCOPED_TRACE(writerName);
        const QString folder = QDir(temp.path()).filePath(QString::fromLatin1(writerName));
        ASSERT_TRUE(QDir().mkpath(folder));
        const QString path = QDir(folder).filePath(QStringLiteral("out.pdf"));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(old);
        file.close();

        QVError error;
        bool written = true;
        {
            const Limit limit(4096);
            written = write(path, &error);
        }
        EXPECT_FALSE(written) << "a file cut short at the size limit";
        EXPECT_FALSE(error.message().isEmpty());
        EXPECT_EQ(bytes(path), old);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("out.pdf")});

        error = QVError();
        EXPECT_FALSE(write(QDir(folder).filePath(QStringLiteral("no/such/folder.pdf")), &error));
        EXPECT_FALSE(error.message().isEmpty());

        ASSERT_TRUE(write(path, &error)) << error.message().toStdString();
        EXPECT_TRUE(bytes(path).startsWith("%PDF"));
        EXPECT_TRUE(run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}).contains(QStringLiteral("P29")));
    }
}

// A plain text taller than a page goes on over the next pages with every line once: none
// printed on two pages, none lost between them, for lines, Windows line ends and one long
// wrapped paragraph.
TEST_F(PrintRecordsViewTest, DetailsTextTallerThanAPagePrintsEachLineOnce)
{
    QStringList words;
    for (int i = 1; i <= 900; ++i)
        words.append(QStringLiteral("entry%1").arg(i));
    struct Case
    {
        const char* name;
        QString separator;
        int count;
    };
    for (const Case& c : {Case{"lines", QStringLiteral("\n"), 150}, Case{"windows", QStringLiteral("\r\n"), 150},
                          Case{"paragraph", QStringLiteral(" "), 900}}) {
        SCOPED_TRACE(c.name);
        auto view = makeView({rec(person(QStringLiteral("Ann"), words.mid(0, c.count).join(c.separator)))}, false);
        ASSERT_TRUE(view->beginDocument());
        ASSERT_GE(view->pageCount(), 2);
        const QStringList printed = texts(PrintFixture::words(pdfOf(*view, QString::fromLatin1(c.name) + ".pdf")));
        QStringList wrong;
        for (int i = 1; i <= c.count; ++i)
            if (const auto n = printed.count(QStringLiteral("entry%1").arg(i)); n != 1)
                wrong.append(QStringLiteral("entry%1 x%2").arg(i).arg(n));
        EXPECT_TRUE(wrong.isEmpty()) << wrong.join(", ").toStdString();
    }
}
