/*
 * These tests drive text and picture layout items through a stored model object that the fixture
 * supplies. A test usually adds a stored item, wraps it in the layout item under test, acts on the
 * wrapper, then compares what the wrapper reports with what the stored item holds. Typing through
 * contents() reaches the stored item at once, while saving and height fitting wait until drain()
 * runs the pending work. The fixture's chooser answers file requests from a queue, and its alerts
 * object records messages instead of waiting for a user.
 */
#include "LayoutFixture.h"

#include "layoutitems/ImageLayoutItem.h"
#include "layoutitems/TextLayoutItem.h"
#include "utilities/TextMeasuring.h"

#include <QtCore/QBuffer>
#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtGui/QPdfWriter>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

TEST_F(LayoutFixture, ANewTextObjectIsNamedAndUnframed)
{
    auto stored = newModel<QVLayoutItem>();
    // The wrapper is built before any check, and the checks then read the stored object as well as
    // the wrapper, because the name and the two drawing flags belong to the model.
    TextLayoutItem fresh(stored);
    EXPECT_EQ(stored->name(), u"Text");
    EXPECT_FALSE(stored->isDrawingFill());
    EXPECT_FALSE(stored->isDrawingStroke());
    EXPECT_EQ(fresh.defaultHeight(), 22);
    EXPECT_EQ(fresh.minimumHeight(), 22);

    // An item that already has a name is measured differently: its minimum is 10 and its default
    // 28, where the new one has 22 for both. Its stroke setting also survives being wrapped.
    TextLayoutItem named(addItem(QStringLiteral("TextLayoutItem"), {0, 0, 100, 40}, QStringLiteral("Title")));
    EXPECT_EQ(named.minimumHeight(), 10);
    EXPECT_EQ(named.defaultHeight(), 28);
    EXPECT_TRUE(named.layoutItem()->isDrawingStroke());
}

TEST_F(LayoutFixture, TypingStoresTheTextNamesTheObjectAndFitsItsHeight)
{
    auto stored = addItem(QStringLiteral("TextLayoutItem"), {10, 10, 200, 30});
    // Saving first gives a clean start, so any unsaved state seen later comes from the typing.
    ASSERT_TRUE(saveAll());
    TextLayoutItem item(stored);
    QTextCursor cursor(item.contents());
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // The first line is exactly 21 characters long, so the shortened name stops just before the
    // line break and the three dots stand for the rest.
    cursor.insertText(QStringLiteral("A fairly long heading\nwith a second line"), bold);

    // Stored at once, named after its first 21 characters, line breaks as spaces.
    EXPECT_EQ(stored->name(), u"A fairly long heading...");
    auto text = stored->attributedTextValue();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->toPlainText(), u"A fairly long heading\nwith a second line");

    // Saved and fitted on the next turn, once.
    drain();
    EXPECT_FALSE(stored->needsSave());
    EXPECT_TRUE(stored->storedProperties().contains(QStringLiteral("attributedTextValueData")));
    // The text is measured at the item's width less 8, here 192, and the fitted height adds 18: a
    // natural height of 30 would give 48. The cast to float matches the precision of the stored
    // bounds; without it a fractional height could fail the comparison.
    const double natural = TextMeasuring::heightForWidth(*item.contents(), 200 - 8);
    EXPECT_GT(natural, 10);
    EXPECT_DOUBLE_EQ(stored->bounds().height(), float(natural + 18));

    // Ending the edit names it after the whole text.
    QWidget host;
    // The editor has to be open before finalizeEditingView can take it. Afterwards textView() is
    // null, so the item no longer refers to an editor that has been closed.
    QWidget* editor = item.newEditingView(&host, {});
    ASSERT_TRUE(editor);
    EXPECT_EQ(item.primaryControl(), editor);
    item.finalizeEditingView(editor);
    EXPECT_EQ(stored->name(), u"A fairly long heading\nwith a second line");
    EXPECT_FALSE(item.textView());
    EXPECT_TRUE(alerts->requests().isEmpty());
}

TEST_F(LayoutFixture, ResizingResetsTheBaselineAndTheNextReadMeasuresIt)
{
    auto stored = addItem(QStringLiteral("TextLayoutItem"), {0, 0, 200, 40});
    QTextDocument words;
    words.setPlainText(QStringLiteral("Baseline"));
    stored->setAttributedTextValue(&words);
    TextLayoutItem item(stored);
    // Nothing has set a baseline yet, so this read measures one from the text at a width of 192.
    const double measured = item.baseline();
    EXPECT_GT(measured, 5);
    EXPECT_EQ(measured, TextMeasuring::firstBaseline(*item.contents(), 200 - 8));
    item.setBaseline(99);
    EXPECT_EQ(item.baseline(), 99);
    // One short word stays on a single line at either width, so its true baseline is the same
    // before and after. The explicit 99 can therefore disappear only because the resize reset it.
    item.resizeByMovingHandle(5, Qt::NoModifier, {300, 20});
    EXPECT_EQ(item.baseline(), measured);
}

TEST_F(LayoutFixture, PrintingMergesTheRecordsValuesIntoPlaceholders)
{
    auto name = addField(QStringLiteral("text"), QStringLiteral("Name"));
    auto city = addField(QStringLiteral("text"), QStringLiteral("City"));
    addField(QStringLiteral("text"), QStringLiteral("Empty"));
    auto record = newModel<QVFormEntry>();
    record->setType(form->documentID());
    record->setForm(form);
    record->setValue(QStringLiteral("Ada"), name);
    record->setValue(QStringLiteral("London"), city);

    // Each pair holds the stored text and the printed text. A field that exists but has no value
    // merges to nothing, so "[Empty]!" prints as "!", while a name that matches no field keeps its
    // brackets, as "[Nobody]" does.
    const std::pair<const char*, const char*> cases[] = {
        {"Dear [Name],", "Dear Ada,"},
        {"[Name] and [name]", "Ada and Ada"},   // the exact spelling lets other cases through
        {"only [city] here", "only [city] here"}, // never spelled exactly: kept
        {"[Empty]!", "!"},
        {"[Nobody] at [City]", "[Nobody] at London"},
        {"no placeholders", "no placeholders"},
    };
    for (const auto& [source, printed] : cases) {
        SCOPED_TRACE(source);
        auto stored = addItem(QStringLiteral("TextLayoutItem"), {0, 0, 200, 40});
        QTextDocument words;
        words.setPlainText(QString::fromUtf8(source));
        stored->setAttributedTextValue(&words);
        TextLayoutItem item(stored);
        // Printing is switched on before the merge is asked for. The merge must work on a copy,
        // which is why both the item's document and the stored text are compared with the source
        // afterwards.
        item.setIsPrinting(true);
        EXPECT_EQ(item.mergedContents(record)->toPlainText(), QString::fromUtf8(printed));
        // The stored text keeps its placeholders.
        EXPECT_EQ(item.contents()->toPlainText(), QString::fromUtf8(source));
        EXPECT_EQ(stored->attributedTextValue()->toPlainText(), QString::fromUtf8(source));
    }
}

TEST_F(LayoutFixture, PrintedPlaceholdersShowTheValuesAsTheRecordDoes)
{
    // The expected strings for money and dates depend on the locale, so it is held fixed while
    // this object lives.
    qvtest::PinnedLocale pinned;
    auto price = addField(QStringLiteral("number"), QStringLiteral("Price"));
    price->setNumberFormatter(QStringLiteral("currency"));
    price->setCurrencyCode(QStringLiteral("USD"));
    price->setDecimalPlaces(2);
    auto count = addField(QStringLiteral("number"), QStringLiteral("Count"));
    auto paid = addField(QStringLiteral("check_mark"), QStringLiteral("Paid"));
    auto due = addField(QStringLiteral("date"), QStringLiteral("Due"));
    auto note = addField(QStringLiteral("note"), QStringLiteral("Note"));
    auto record = newModel<QVFormEntry>();
    record->setType(form->documentID());
    record->setForm(form);
    record->setValue(1234.5, price);
    record->setValue(3, count);
    record->setValue(true, paid);
    // Noon UTC falls on 4 March in every zone from UTC-12 up to just short of UTC+12, so the
    // expected day does not hang on the machine's zone there.
    record->setValue(QStringLiteral("2026-03-04T12:00:00.000Z"), due);
    record->setValue(QStringLiteral("Ring first"), note);

    // Each call builds its own item, so no merge can see the text of an earlier one. The record is
    // captured by reference and shared by them all.
    auto print = [&](const char* placeholder) {
        auto stored = addItem(QStringLiteral("TextLayoutItem"), {0, 0, 200, 40});
        QTextDocument words;
        words.setPlainText(QString::fromLatin1(placeholder));
        stored->setAttributedTextValue(&words);
        TextLayoutItem item(stored);
        item.setIsPrinting(true);
        return item.mergedContents(record)->toPlainText();
    };
    // The field's display text, never the stored number, flag or date.
    EXPECT_EQ(print("[Price]"), QStringLiteral("US$1,234.50"));
    EXPECT_EQ(print("[Count] x [Note]"), QStringLiteral("3 x Ring first"));
    EXPECT_EQ(print("[Paid]"), QStringLiteral("Yes"));
    // The first check ties the printed date to the form's own display text, the second to a fixed
    // string, so a fault common to both paths would still show.
    EXPECT_EQ(print("[Due]"), form->textForField(due, record, false));
    EXPECT_EQ(print("[Due]"), QStringLiteral("Mar 4, 2026"));
}

namespace {

// The save is checked with EXPECT because a fatal ASSERT cannot be used in a function that returns
// a value. The path comes back even if the save failed.
QString writePng(const QString& path, QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(200, 30, 30));
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

QString writePdf(const QString& path)
{
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QSizeF(200, 100), QPageSize::Point));
    QPainter painter(&writer);
    // The rectangle is given in the writer's device units, not in the points used for the page
    // size. Ending the painter completes the document before its path is handed back.
    painter.fillRect(QRectF(0, 0, 2000, 1000), QColor(30, 30, 200));
    painter.end();
    return path;
}

} // namespace

TEST_F(LayoutFixture, AChosenPictureIsStoredUnderItsFileName)
{
    const QString png = writePng(temp.filePath(QStringLiteral("Logo.png")), {40, 20});
    const QString pdf = writePdf(temp.filePath(QStringLiteral("Plan.pdf")));
    // Plain words under a .png name: the refusal has to come from the contents, since the
    // extension looks right.
    QFile notAPicture(temp.filePath(QStringLiteral("notes.png")));
    ASSERT_TRUE(notAPicture.open(QIODevice::WriteOnly));
    notAPicture.write("just words");
    notAPicture.close();

    auto stored = addItem(QStringLiteral("ImageLayoutItem"), {0, 0, 150, 150}, QString());
    ASSERT_TRUE(saveAll());
    ImageLayoutItem item(stored);

    // Set up before any picking, so it is in place when notes.png is refused further down.
    qvtest::ExpectWarning warning(QStringLiteral("is not a picture Quorvel can read"));
    // Cancelled: nothing changes.
    item.selectImage();
    // No answer was queued, which the chooser treats as a cancel, yet the request is still
    // recorded and its wording can be checked.
    ASSERT_EQ(chooser->requests().size(), 1);
    EXPECT_EQ(chooser->requests().first().message, u"Locate Image:");
    EXPECT_EQ(chooser->requests().first().prompt, u"Select Image");
    EXPECT_TRUE(chooser->requests().first().allowedTypes.contains(QStringLiteral("pdf")));
    EXPECT_TRUE(stored->imagePath().isEmpty());

    chooser->enqueue({QUrl::fromLocalFile(png)});
    item.selectImage();
    EXPECT_EQ(stored->imagePath(), u"Logo.png");
    EXPECT_EQ(stored->name(), u"Logo.png");
    // Neither drain() nor saveAll() ran in between, so choosing a picture saves the item by
    // itself.
    EXPECT_FALSE(stored->needsSave());
    EXPECT_EQ(stored->attachmentContentType(QStringLiteral("Logo.png")), u"image/png");
    EXPECT_EQ(item.picture().size(), QSize(40, 20));

    // A file that is no picture is refused with a message; the old picture stays.
    chooser->enqueue({QUrl::fromLocalFile(notAPicture.fileName())});
    item.selectImage();
    EXPECT_EQ(stored->imagePath(), u"Logo.png");
    ASSERT_EQ(alerts->requests().size(), 1);

    // A PDF is a picture too.
    chooser->enqueue({QUrl::fromLocalFile(pdf)});
    item.selectImage();
    EXPECT_EQ(stored->imagePath(), u"Plan.pdf");
    EXPECT_EQ(stored->attachmentContentType(QStringLiteral("Plan.pdf")), u"application/pdf");
    EXPECT_FALSE(item.picture().isNull());
    // Still the single alert from notes.png; taking the PDF added none.
    EXPECT_EQ(alerts->requests().size(), 1);
}

TEST_F(LayoutFixture, AMissingPictureShowsNothingAndKeepsItsName)
{
    auto stored = addItem(QStringLiteral("ImageLayoutItem"), {0, 0, 100, 100}, QStringLiteral("Gone.png"));
    // Only the path is set and no file is attached, so the lookup finds nothing to load.
    stored->setImagePath(QStringLiteral("Gone.png"));
    ImageLayoutItem item(stored);
    EXPECT_TRUE(item.picture().isNull());
    QImage canvas(100, 100, QImage::Format_ARGB32);
    // A new QImage has undefined contents, so it is filled first; a centre pixel that is still
    // white then shows that nothing was painted there.
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    LayoutPaintContext context;
    context.printing = true;
    item.paint(painter, context);
    painter.end();
    EXPECT_EQ(canvas.pixelColor(50, 50), QColor(Qt::white));
    EXPECT_EQ(stored->name(), u"Gone.png");
}

TEST_F(LayoutFixture, ATextEditThatCannotBeSavedIsToldOnce)
{
    auto stored = addItem(QStringLiteral("TextLayoutItem"), {10, 10, 200, 30});
    ASSERT_TRUE(saveAll());
    TextLayoutItem item(stored);
    qvtest::ExpectWarning warning(QStringLiteral("could not be saved"));
    // Closing the database after the first save makes the later save fail. Both insertions happen
    // before drain(), so they share one deferred save and raise one alert.
    db->close();
    QTextCursor cursor(item.contents());
    cursor.insertText(QStringLiteral("one"));
    cursor.insertText(QStringLiteral(" two"));
    drain();
    EXPECT_EQ(alerts->messages(), QStringList{QStringLiteral("The text could not be saved.")});
    // What was typed stays in memory, stored on the item.
    EXPECT_EQ(stored->attributedTextValue()->toPlainText(), u"one two");
}
