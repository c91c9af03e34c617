// The rich text views: pictures fitted to the line, the calls passed to the next delegate,
// the baseline, clicks on views that are not editable, the announcement and the date inserts.
#include "widgets/OSxTextView.h"
#include "widgets/LayoutDrawingProperties.h"
#include "widgets/OSxTextAttachmentCell.h"
#include "widgets/QVTextView.h"
#include "widgets/QVWidgetNotifications.h"

#include "foundation/NotificationCenter.h"
#include "foundation/Scheduler.h"
#include "utilities/DateUtilities.h"

#include "Screenshots.h"
#include "TestSupport.h"

#include <QtCore/QMimeData>
#include <QtGui/QAbstractTextDocumentLayout>
#include <QtGui/QImage>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextLayout>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

namespace {

// Stands in for the next delegate and logs what reaches it in one list, so a test can check the
// order of different kinds of calls as well as their presence.
struct Next : OSxTextViewDelegate
{
    QStringList calls;
    // Commands to report as handled; the view must then not perform them itself.
    QStringList consumed;
    void textViewDidChangeSelection(OSxTextView*) override { calls << QStringLiteral("selection"); }
    bool doCommandBySelector(OSxTextView*, const QString& command) override
    {
        // Logged before the answer is worked out, so commands that are declined show up too.
        calls << command;
        return consumed.contains(command);
    }
    void textDidEndEditing(OSxTextView*) override { calls << QStringLiteral("end"); }
};

// A parent that counts the presses its child lets through. The override does not call the base
// class, which would ignore the event and send it further up.
class RowOSxTextView : public QWidget
{
public:
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

// Makes the protected paste entry point public, so a picture can be pasted without going through
// the clipboard.
struct PastingView : OSxTextView
{
    using OSxTextView::insertFromMimeData;
};

// Pastes a picture of `width` x `width / 2` and returns the width the layout gives it.
double pastedPictureWidth(PastingView& view, int width)
{
    QImage picture(width, width / 2, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QMimeData mime;
    mime.setImageData(picture);
    view.clear();
    view.insertPlainText(QStringLiteral("x"));
    view.textCursor().insertText(QString());
    view.insertFromMimeData(&mime);
    QTextDocument* doc = view.document();
    const QTextBlock block = doc->begin();
    // Asking for the block's rectangle makes the document lay it out; the lines of its QTextLayout
    // are only there to be read after that.
    doc->documentLayout()->blockBoundingRect(block);
    const QTextLine line = block.layout()->lineAt(0);
    // The line holds "x" and the picture.
    return line.naturalTextWidth() - QFontMetricsF(doc->defaultFont()).horizontalAdvance('x');
}

} // namespace

// A picture wider than the line is shrunk to 96 percent of the line with its proportions kept; any
// other keeps its size.
TEST(TextAttachmentCell, WidePicturesTake96PercentOfTheLine)
{
    struct Case
    {
        QSizeF image;
        float line;
        QSizeF shown;
    };
    // For 1000 x 500 on a line of 400 the width becomes 0.96 * 400 = 384 and the height 500 * 384
    // / 1000 = 192. The last two rows sit on either side of the limit: 400 is kept, while 401
    // drops to 384 at once.
    const Case cases[] = {
        {{1000, 500}, 400, {384, 192}},
        {{300, 200}, 400, {300, 200}},
        {{400, 100}, 400, {400, 100}}, // as wide as the line: kept
        {{401, 100}, 400, {384, 384 * 100 / 401.0}},
    };
    for (const Case& c : cases) {
        const QRectF r = OSxTextAttachmentCell::scaleImageSizeToWidth(c.image, c.line);
        EXPECT_EQ(r.topLeft(), QPointF(0, 0));
        EXPECT_NEAR(r.width(), c.shown.width(), 0.01) << c.image.width();
        EXPECT_NEAR(r.height(), c.shown.height(), 0.01) << c.image.width();
    }
}

TEST(TextView, PastedPicturesAreFittedAndKeepTheirOwnSize)
{
    PastingView view;
    view.setLineWrapMode(QTextEdit::FixedPixelWidth);
    // The document margin is taken off the wrap width on both sides, so adding it twice leaves a
    // line of 400.
    view.setLineWrapColumnOrWidth(400 + 2 * int(view.document()->documentMargin()));
    // 96 percent of 400. The tolerance of 1 allows for rounding in the layout and in the measured
    // "x".
    EXPECT_NEAR(pastedPictureWidth(view, 1000), 384, 1);
    // Stored at its own size: only the display is scaled.
    EXPECT_FALSE(view.toHtml().contains(QStringLiteral("width=\"384\"")));
    // Narrower than the line, so it is not stretched to fill it.
    EXPECT_NEAR(pastedPictureWidth(view, 300), 300, 1);
    // A wider line shows the same picture wider; never beyond its own width.
    view.setLineWrapColumnOrWidth(1200 + 2 * int(view.document()->documentMargin()));
    // The line is now 1200 wide, so a picture of 1000 fits and is shown unscaled.
    EXPECT_NEAR(pastedPictureWidth(view, 1000), 1000, 1);
}

// Checks the three calls the view hands on: a command before it is performed, a change of
// selection, and the end of editing. Only the command has an answer that changes what the view
// does.
TEST(TextView, ThreeCallsGoToTheNextDelegate)
{
    // Qt's offscreen platform plugin can log a message with these words when a window asks for
    // something it lacks.
    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new OSxTextView;
    auto* other = new QLineEdit;
    layout->addWidget(view);
    layout->addWidget(other);
    window.show();
    QApplication::setActiveWindow(&window);
    view->setFocus(Qt::OtherFocusReason);

    // No next delegate: the view performs the command.
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_EQ(view->toPlainText(), QStringLiteral("\t"));

    Next next;
    view->setNextDelegate(&next);
    QTest::keyClick(view, Qt::Key_Tab); // not consumed: still performed
    EXPECT_EQ(view->toPlainText(), QStringLiteral("\t\t"));
    next.consumed = {QStringLiteral("insertTab:")};
    QTest::keyClick(view, Qt::Key_Tab);
    EXPECT_EQ(view->toPlainText(), QStringLiteral("\t\t"));
    // The first Tab is offered and declined, so the view inserts it and the caret moves, which
    // gives "selection". The second is consumed: nothing is inserted, the caret stays, and only
    // the command is logged.
    EXPECT_EQ(next.calls, QStringList({QStringLiteral("insertTab:"), QStringLiteral("selection"),
                                       QStringLiteral("insertTab:")}));

    // The caret stands after the two tabs, so Home really moves it and causes one selection
    // change. Moving the focus to the line edit then ends editing.
    next.calls.clear();
    QTest::keyClick(view, Qt::Key_Home);
    other->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(next.calls, QStringList({QStringLiteral("selection"), QStringLiteral("end")}));
    // `next` is destroyed before `window`, which owns the view, so it is detached while it still
    // exists.
    view->setNextDelegate(nullptr);
}

// A read-only view leaves its clicks to the parent and keeps its caret; once editable, it handles
// the click itself and the parent sees nothing.
TEST(TextView, NotEditablePassesClicksOn)
{
    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    RowOSxTextView row;
    auto* layout = new QVBoxLayout(&row);
    auto* view = new QVTextView;
    layout->addWidget(view);
    row.resize(300, 200);
    row.show();
    view->setPlainText(QStringLiteral("Some words on a layout"));
    // The caret starts at the end, away from the point clicked, so a click handled by the view
    // would show as a move.
    view->moveCursor(QTextCursor::End);

    view->setReadOnly(true);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    // A double click would normally select a word, hence the check for a selection below.
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, QPoint(10, 10));
    // At least one press is asked for, because the double click may add further presses to the
    // count.
    EXPECT_GE(row.presses, 1);
    EXPECT_EQ(view->textCursor().position(), view->toPlainText().size());
    EXPECT_FALSE(view->textCursor().hasSelection());

    const int before = row.presses;
    view->setReadOnly(false);
    // This point lies left of the first letter, so an editable view puts the caret at position 0.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(2, 10));
    EXPECT_EQ(row.presses, before);
    EXPECT_EQ(view->textCursor().position(), 0);
}

// Covers the arithmetic first, then the value a view keeps between resets and what moves it.
TEST(TextView, BaselineOfTheFirstLine)
{
    struct Case
    {
        double padding, lineHeight, descender, baseline;
    };
    // The result is padding plus line height plus the descender, which is negative, rounded up: 4
    // + 17 - 4 = 17, and 4.2 + 16 - 3.5 = 16.7 gives 17. With no line the padding alone remains.
    const Case cases[] = {{4, 0, 0, 4}, {5, 0, 0, 5}, {4, 17, -4, 17}, {4.2, 16, -3.5, 17}};
    for (const Case& c : cases)
        EXPECT_EQ(QVTextView::baselineFor(c.padding, c.lineHeight, c.descender), c.baseline);

    QVTextView view;
    view.resize(300, 100);
    EXPECT_EQ(view.baseline(), std::ceil(view.document()->documentMargin()));
    view.setPlainText(QStringLiteral("Small"));
    EXPECT_EQ(view.baseline(), std::ceil(view.document()->documentMargin())); // kept until reset
    // Setting zero, or a negative value as further down, drops the kept baseline, and it is
    // computed from the text when next read.
    view.setBaseline(0);
    const double small = view.baseline();
    EXPECT_GT(small, view.document()->documentMargin());

    // A bigger font anywhere on the first line moves the baseline down; later lines do not.
    QTextCursor cursor(view.document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("\nBIG"));
    view.setBaseline(0);
    EXPECT_EQ(view.baseline(), small);
    cursor.movePosition(QTextCursor::Start);
    // Selects the first block only, so "BIG" on the second line keeps its font.
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    QTextCharFormat big;
    big.setFontPointSize(view.font().pointSizeF() * 3);
    cursor.mergeCharFormat(big);
    view.setBaseline(-1);
    // The margin of 5 makes sure that the tripled font moved the baseline, not a rounding step.
    EXPECT_GT(view.baseline(), small + 5);
}

// Taking the focus posts a notification with the database document as its object, but only once a
// handles view is set. Observers of the view itself hear nothing.
TEST(TextView, AnnouncesToTheDocumentOnly)
{
    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* view = new QVTextView;
    auto* other = new QLineEdit;
    layout->addWidget(other);
    layout->addWidget(view);
    window.show();
    QApplication::setActiveWindow(&window);
    // The focus starts elsewhere, so that giving it to the view is a real change.
    other->setFocus(Qt::OtherFocusReason);

    QObject document;
    QWidget handles;
    QWidget item;
    view->setDatabaseDocument(&document);
    view->setLayoutItemView(&item);
    QObject observer;
    QVariantMap received;
    int toView = 0;
    auto& centre = qv::NotificationCenter::defaultCenter();
    centre.addObserver(&observer, QVWidgetNotifications::myControlDidBecomeFirstResponder,
                       &document, [&](const qv::Notification& n) { received = n.userInfo; });
    // Listens for the same notification with the view as its object; the count must stay at zero.
    centre.addObserver(&observer, QVWidgetNotifications::myControlDidBecomeFirstResponder,
                       static_cast<QObject*>(view), [&](const qv::Notification&) { ++toView; });

    view->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(received.isEmpty()); // no handles: no announcement
    // The focus has to leave first: a view that already has it would get no new focus event, and
    // so would have nothing to announce.
    other->setFocus(Qt::OtherFocusReason);
    view->setHandlesView(&handles);
    view->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(received.value(QVWidgetNotifications::handlesViewKey).value<QObject*>(), &handles);
    EXPECT_EQ(received.value(QVWidgetNotifications::textViewKey).value<QObject*>(), view);
    EXPECT_EQ(received.value(QVWidgetNotifications::layoutItemKey).value<QObject*>(), &item);
    EXPECT_EQ(toView, 0);
}

// Inserting replaces the selection, and with no selection the text goes in at the caret.
TEST(TextView, InsertsTheMomentAtTheSelection)
{
    qvtest::PinnedLocale locale;
    // The view's clock is replaced by one standing still, so the expected text can be formatted
    // from the same moment without a race.
    qv::ManualScheduler clock(QDateTime(QDate(2026, 3, 4), QTime(15, 30), Qt::UTC));
    qv::SchedulerOverride use(clock);
    QVTextView view;
    view.setPlainText(QStringLiteral("Due: XX!"));
    QTextCursor cursor = view.textCursor();
    // Positions 5 to 7 hold the "XX" of "Due: XX!", so the date must replace these two and leave
    // the "!" after it.
    cursor.setPosition(5);
    cursor.setPosition(7, QTextCursor::KeepAnchor);
    view.setTextCursor(cursor);
    view.insertDate();
    const QString date = DateUtilities::formatShortDate(clock.now());
    EXPECT_EQ(view.toPlainText(), QStringLiteral("Due: ") + date + QStringLiteral("!"));

    view.moveCursor(QTextCursor::End);
    // The two inserts follow each other without a separator, which shows that the caret ends up
    // behind the inserted text.
    view.insertTime();
    view.insertDateTime();
    EXPECT_TRUE(view.toPlainText().endsWith(QStringLiteral("!") +
                                            DateUtilities::formatShortTime(clock.now()) +
                                            DateUtilities::formatShortDateTime(clock.now())));
}

// Renders the view in a light and a dark palette, saves both pictures, and checks one pixel of the
// guide.
TEST(TextView, DrawsTheGuideAboveTheFirstBaseline)
{
    for (const bool dark : {false, true}) {
        QVTextView view;
        if (dark) {
            QPalette palette;
            palette.setColor(QPalette::Base, QColor(30, 32, 36));
            palette.setColor(QPalette::Text, QColor(230, 230, 230));
            view.setPalette(palette);
        }
        view.resize(260, 120);
        view.setHtml(QStringLiteral("Notes <b>on</b> a layout<br>and a second line"));
        QImage picture(600, 200, QImage::Format_RGB32);
        picture.fill(QColor(200, 120, 40));
        // Registers the picture in the document under the name "p", so inserting it by name below
        // needs no file.
        view.document()->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("p")),
                                     picture);
        view.moveCursor(QTextCursor::End);
        view.textCursor().insertImage(QStringLiteral("p"));
        view.setIsDrawingBaseline(true);
        const QImage image = view.grab().toImage();
        qvtest::saveScreenshot(image, dark ? QStringLiteral("text-view-dark")
                                           : QStringLiteral("text-view-light"));
        // The guide is drawn in the pixel row just above the baseline; the column tested is near
        // the right edge of the 260-pixel view.
        const int y = int(view.baseline()) - 1;
        EXPECT_EQ(image.pixel(243, y), LayoutDrawingProperties::guideColour().rgb());
    }
}
