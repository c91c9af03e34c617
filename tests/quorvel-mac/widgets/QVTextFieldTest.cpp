// The styled text field: completion, its keys, masking, the focus announcement, the baseline
// and the look of the drawing properties.
#include "widgets/QVTextField.h"
#include "widgets/QVTextEditFieldCell.h"
#include "widgets/QVWidgetNotifications.h"

#include "grid/SGAutoCompleteWindow.h"

#include "Screenshots.h"
#include "TestSupport.h"

#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>

namespace {

struct Owner : QVTextFieldDelegate
{
    QStringList commands;
    QStringList consumed;
    QStringList calls;
    bool doCommandBySelector(QVTextField*, const QString& command) override
    {
        commands << command;
        return consumed.contains(command);
    }
    void controlDidBecomeFirstResponder(const qv::Notification&) override
    {
        calls << QStringLiteral("delegate");
    }
};

// A window with a field and a second focusable widget.
struct FieldWindow
{
    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    QWidget window;
    QVTextField* field = new QVTextField;
    QLineEdit* other = new QLineEdit;

    FieldWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(other);
        window.resize(320, 200);
        window.show();
        QApplication::setActiveWindow(&window);
        field->setFocus(Qt::OtherFocusReason);
    }
};

} // namespace

TEST(TextFieldCompletion, MatchesIgnoreCaseAndAccentsInListOrder)
{
    const QStringList values = {QStringLiteral("Paris"), QStringLiteral("Berlin"),
                                QStringLiteral("pâté"), QStringLiteral("PAU"),
                                QStringLiteral("École")};
    struct Case
    {
        QString typed;
        QStringList expected;
    };
    const Case cases[] = {
        {QStringLiteral("pa"),
         {QStringLiteral("Paris"), QStringLiteral("pâté"), QStringLiteral("PAU")}},
        {QStringLiteral("PÂT"), {QStringLiteral("pâté")}},
        {QStringLiteral("ecole"), {QStringLiteral("École")}},
        {QStringLiteral("E\u0301"), {QStringLiteral("École")}}, // typed decomposed
        {QStringLiteral("x"), {}},
        {QStringLiteral("Parisian"), {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QVTextField::matchingCompletions(values, c.typed), c.expected)
            << c.typed.toStdString();
    EXPECT_TRUE(QVTextField::matchingCompletions({}, QStringLiteral("pa")).isEmpty());

    const QRectF bounds(0, 0, 120, 22);
    const std::pair<int, double> heights[] = {{1, 21}, {19, 399}, {20, 400}, {40, 400}};
    for (const auto& [count, height] : heights)
        EXPECT_EQ(QVTextField::completionListRect(bounds, count), QRectF(0, 23, 250, height))
            << count;
}

TEST(TextFieldCompletion, ListKeysAndChoosingAValue)
{
    FieldWindow w;
    QVTextField* field = w.field;
    field->setCompletions(
        {QStringLiteral("Berlin"), QStringLiteral("Paris"), QStringLiteral("Pau")});
    QSignalSpy returns(field, &QLineEdit::returnPressed);

    QTest::keyClicks(field, QStringLiteral("pa"));
    ASSERT_TRUE(field->autoCompleteWindow());
    EXPECT_EQ(field->autoCompleteWindow()->completions(),
              QStringList({QStringLiteral("Paris"), QStringLiteral("Pau")}));
    EXPECT_EQ(field->autoCompleteWindow()->height(), 42);
    // One point below the field, in the window's coordinates.
    EXPECT_EQ(field->autoCompleteWindow()->geometry().top(),
              field->mapTo(&w.window, QPoint(0, field->height() + 1)).y());

    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(field->text(), QStringLiteral("Paris"));
    EXPECT_EQ(field->selectedText(), QStringLiteral("ris"));
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(field->text(), QStringLiteral("Pau"));
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(field->text(), QStringLiteral("Paris"));

    // Return with the list open only closes it; the next one reaches the line edit.
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_FALSE(field->autoCompleteWindow());
    EXPECT_EQ(returns.count(), 0);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(returns.count(), 1);

    // Tab likewise: the first closes the list, the second moves the focus.
    field->clear();
    QTest::keyClicks(field, QStringLiteral("b"));
    ASSERT_TRUE(field->autoCompleteWindow());
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_FALSE(field->autoCompleteWindow());
    EXPECT_TRUE(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_TRUE(w.other->hasFocus());

    // A text nothing begins with closes an open list; so does leaving the field.
    field->setFocus(Qt::OtherFocusReason);
    field->clear();
    QTest::keyClicks(field, QStringLiteral("p"));
    ASSERT_TRUE(field->autoCompleteWindow());
    QTest::keyClicks(field, QStringLiteral("x"));
    EXPECT_FALSE(field->autoCompleteWindow());
    QTest::keyClick(field, Qt::Key_Backspace);
    ASSERT_TRUE(field->autoCompleteWindow());
    w.other->setFocus(Qt::OtherFocusReason);
    EXPECT_FALSE(field->autoCompleteWindow());
}

TEST(TextFieldCompletion, ChoiceNeverSelectsPastTheEnd)
{
    FieldWindow w;
    QVTextField* field = w.field;
    // Typed decomposed (two characters), the value composed (one).
    field->setCompletions({QStringLiteral("\u00C9")});
    QTest::keyClicks(field, QStringLiteral("E"));
    QKeyEvent accent(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("\u0301"));
    QApplication::sendEvent(field, &accent);
    ASSERT_EQ(field->fieldEditorLength(), 2);
    field->didSelectValue(QStringLiteral("\u00C9"));
    EXPECT_EQ(field->text(), QStringLiteral("\u00C9"));
    EXPECT_FALSE(field->hasSelectedText());
    EXPECT_EQ(field->cursorPosition(), 1);
}

TEST(TextFieldCompletion, DelegateHearsEveryCommandFirst)
{
    FieldWindow w;
    Owner owner;
    w.field->setDelegate(&owner);
    w.field->setCompletions({QStringLiteral("Paris"), QStringLiteral("Pau")});
    QTest::keyClicks(w.field, QStringLiteral("pa"));
    owner.consumed = {QStringLiteral("moveDown:")};
    QTest::keyClick(w.field, Qt::Key_Down);
    EXPECT_EQ(w.field->text(), QStringLiteral("pa")); // the owner took it
    QTest::keyClick(w.field, Qt::Key_Up);
    EXPECT_EQ(w.field->text(), QStringLiteral("Paris")); // left to the field
    QTest::keyClick(w.field, Qt::Key_Escape);
    EXPECT_EQ(owner.commands, QStringList({QStringLiteral("moveDown:"), QStringLiteral("moveUp:"),
                                           QStringLiteral("cancelOperation:")}));
    QTest::keyClicks(w.field, QStringLiteral("z"));
    EXPECT_EQ(owner.commands.size(), 3); // typing is no command
    w.field->setDelegate(nullptr);
}

TEST(TextField, MaskingKeepsTextAndSelection)
{
    FieldWindow w;
    QVTextField* field = w.field;
    field->setText(QStringLiteral("secret words"));
    field->setSelection(2, 4);

    // Showing while editing keeps editing and the selection.
    field->setShowsText(true);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->selectionStart(), 2);
    EXPECT_EQ(field->selectedText(), QStringLiteral("cret"));

    // Masking while editing ends editing; the text stays.
    field->setShowsText(false);
    EXPECT_EQ(field->cell(), QVTextField::Cell::Secure);
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(field->text(), QStringLiteral("secret words"));

    // Shown again while not editing: the field takes the focus, unless told not to.
    field->setShouldCenter(true);
    field->toggleTextShown();
    EXPECT_EQ(field->cell(), QVTextField::Cell::VerticallyCentered);
    EXPECT_EQ(field->echoMode(), QLineEdit::Normal);
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->cursorPosition(), field->text().size());

    w.other->setFocus(Qt::OtherFocusReason);
    field->setBecomesFirstResponderWhenToggled(false);
    field->secureText();
    field->showText();
    EXPECT_FALSE(field->hasFocus());
}

TEST(TextField, AValueTooLongToShowWholeIsShownByItsStartAndEditedAPartAtATime)
{
    FieldWindow w;
    QVTextField* field = w.field;
    w.other->setFocus(Qt::OtherFocusReason);

    // Up to the limit the field holds the value itself.
    const QString atLimit(QVTextField::kShownWholeLength, QLatin1Char('a'));
    field->setValueText(atLimit);
    EXPECT_FALSE(field->isShowingStart());
    EXPECT_EQ(field->text(), atLimit);

    // Longer: the start and an ellipsis, never half of a surrogate pair; the value kept whole.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    const QString value = QString(QVTextField::kShownStartLength - 1, QLatin1Char('b')) + emoji +
                          QString(QVTextField::kShownWholeLength, QLatin1Char('c')) + QStringLiteral("end");
    field->setValueText(value);
    EXPECT_TRUE(field->isShowingStart());
    EXPECT_EQ(field->text(), QString(QVTextField::kShownStartLength - 1, QLatin1Char('b')) + QChar(0x2026));
    EXPECT_EQ(field->valueText(), value);
    EXPECT_EQ(field->cursorPosition(), 0) << "the start is what shows";

    // Reaching the field puts in the part at the start, and a key edits the whole value.
    QSignalSpy edited(field, &QLineEdit::textEdited);
    QSignalSpy finished(field, &QLineEdit::editingFinished);
    field->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(field->isEditingPart());
    EXPECT_EQ(field->text(), value.left(QVTextField::kEditedPartLength));
    QTest::keyClick(field, Qt::Key_Z);
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(field->valueText(), QStringLiteral("z") + value);

    // End goes to the end of the value; what is typed there lands at its end, and the part
    // moves back as the caret walks left to the start.
    QTest::keyClick(field, Qt::Key_End);
    EXPECT_TRUE(field->text().endsWith(u"end"));
    EXPECT_GT(field->editedPartStart(), 0);
    QTest::keyClick(field, Qt::Key_Exclam);
    EXPECT_EQ(field->valueText(), QStringLiteral("z") + value + QStringLiteral("!"));
    QTest::keyClick(field, Qt::Key_Home);
    EXPECT_EQ(field->editedPartStart(), 0);
    QTest::keyClick(field, Qt::Key_Delete);
    EXPECT_EQ(field->valueText(), value + QStringLiteral("!"));

    // The edit ends: the owner reads the whole value, and the field shows its start again.
    QString readAtEnd;
    QObject::connect(field, &QLineEdit::editingFinished, field, [&] { readAtEnd = field->valueText(); });
    w.other->setFocus(Qt::OtherFocusReason);
    EXPECT_GE(finished.count(), 1);
    EXPECT_EQ(readAtEnd, value + QStringLiteral("!"));
    EXPECT_TRUE(field->isShowingStart());
    EXPECT_EQ(field->valueText(), value + QStringLiteral("!"));

    // Text set by anyone else replaces the kept value: focus never brings an old one back.
    field->setValueText(value);
    field->setText(QStringLiteral("replaced"));
    EXPECT_FALSE(field->isShowingStart());
    EXPECT_EQ(field->valueText(), QStringLiteral("replaced"));
    field->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(field->text(), QStringLiteral("replaced"));

    // A click reaches the field as focus does.
    w.other->setFocus(Qt::OtherFocusReason);
    field->setValueText(value);
    QTest::mouseClick(field, Qt::LeftButton);
    EXPECT_TRUE(field->isEditingPart());
    EXPECT_EQ(field->text(), value.left(QVTextField::kEditedPartLength));

    // Select All takes the whole value: typing replaces all of it.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Q);
    EXPECT_FALSE(field->isEditingPart());
    EXPECT_EQ(field->valueText(), QStringLiteral("q"));
}

// Whatever the length of the value, and however the text came in (typing, Delete, paste,
// a drop, an input method, Cut, each also after Select All), Undo gives back exactly the value
// before each edit, one edit at a time, and Redo does them again; the line edit never holds
// more than a part of a long value.
TEST(TextField, UndoAndRedoGiveBackTheWholeValueOfEveryEdit)
{
    FieldWindow w;
    QVTextField* field = w.field;
    QClipboard* clipboard = QGuiApplication::clipboard();
    for (const qsizetype length : {qsizetype(40), QVTextField::kShownWholeLength + 1, qsizetype(3'000'000)}) {
        SCOPED_TRACE(length);
        const QString start = QStringLiteral("abcdefghi ").repeated(length / 10 + 1).left(length);
        const QString big = QStringLiteral("pasted ").repeated(length / 7 + 1);
        w.other->setFocus(Qt::OtherFocusReason);
        field->setValueText(start);
        field->setFocus(Qt::OtherFocusReason);
        field->home(false);
        const auto caret = [&] { return field->editedPartStart() + field->cursorPosition(); };
        const auto selectAll = [&] { QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier); };
        struct Edit
        {
            const char* what;
            std::function<void()> act;
            std::function<QString(const QString&)> model; // read after the act
        };
        const Edit edits[] = {
            {"type at the start", [&] { QTest::keyClicks(field, QStringLiteral("Zy")); },
             [](const QString& v) { return QStringLiteral("Zy") + v; }},
            {"Delete", [&] { QTest::keyClick(field, Qt::Key_Delete); },
             [](const QString& v) { return v.left(2) + v.mid(3); }},
            {"type at the end", [&] { QTest::keyClick(field, Qt::Key_End); QTest::keyClick(field, Qt::Key_Exclam); },
             [](const QString& v) { return v + QStringLiteral("!"); }},
            {"paste a long text", [&] { clipboard->setText(big); QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier); },
             [&](const QString& v) { return v + big; }},
            {"drop a long text", [&] {
                 QMimeData data;
                 data.setText(big);
                 QDragEnterEvent enter(QPoint(6, 6), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                 QApplication::sendEvent(field, &enter);
                 QDropEvent drop(QPointF(6, 6), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                 QApplication::sendEvent(field, &drop);
             }, [&](const QString& v) { return QString(v).insert(caret() - big.size(), big); }},
            {"an input method's long text", [&] {
                 QTest::keyClick(field, Qt::Key_End);
                 QInputMethodEvent commit;
                 commit.setCommitString(big);
                 QApplication::sendEvent(field, &commit);
             }, [&](const QString& v) { return QString(v).insert(caret() - big.size(), big); }},
            {"Select All, type", [&] { selectAll(); QTest::keyClick(field, Qt::Key_Q); },
             [](const QString&) { return QStringLiteral("q"); }},
            {"Select All, paste", [&] { selectAll(); QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier); },
             [&](const QString&) { return big; }},
            {"Select All, Cut", [&] { selectAll(); QTest::keyClick(field, Qt::Key_X, Qt::ControlModifier); },
             [](const QString&) { return QString(); }},
            {"paste what was cut", [&] { QTest::keyClick(field, Qt::Key_V, Qt::ControlModifier); },
             [&](const QString&) { return clipboard->text(); }},
            {"Select All, Delete", [&] { selectAll(); QTest::keyClick(field, Qt::Key_Delete); },
             [](const QString&) { return QString(); }},
        };
        std::vector<QString> values{start};
        for (const Edit& edit : edits) {
            SCOPED_TRACE(edit.what);
            edit.act();
            values.push_back(edit.model(values.back()));
            ASSERT_TRUE(field->valueText() == values.back()) << field->valueText().size() << " characters";
            EXPECT_LE(field->text().size(), QVTextField::kShownWholeLength + 2 * QVTextField::kEditedPartLength);
        }
        // Undo takes each edit back, to the value first shown; Redo does them all again.
        for (auto it = values.rbegin() + 1; it != values.rend(); ++it) {
            ASSERT_TRUE(field->canUndo());
            QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
            ASSERT_TRUE(field->valueText() == *it) << "undo to edit " << (values.rend() - it - 1);
        }
        EXPECT_FALSE(field->canUndo());
        for (auto it = values.begin() + 1; it != values.end(); ++it) {
            ASSERT_TRUE(field->canRedo());
            field->redo();
            ASSERT_TRUE(field->valueText() == *it) << "redo of edit " << (it - values.begin());
        }
        EXPECT_FALSE(field->canRedo());
        // A new value (another record's) is no value the edits were made in.
        field->setValueText(start);
        EXPECT_FALSE(field->canUndo());
    }
}

// The data loss once seen: Select All, a key, Undo and leaving the field gave the owner only
// the part the line edit showed.
TEST(TextField, UndoAfterReplacingALongValueGivesTheOwnerAllOfIt)
{
    FieldWindow w;
    QVTextField* field = w.field;
    const QString value = QStringLiteral("0123456789").repeated(7001);
    for (const Qt::Key key : {Qt::Key_X, Qt::Key_Delete}) {
        w.other->setFocus(Qt::OtherFocusReason);
        field->setValueText(value);
        field->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(field, key);
        EXPECT_TRUE(field->canUndo());
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier);
        QString readAtEnd;
        const auto read = QObject::connect(field, &QLineEdit::editingFinished, field,
                                           [&] { readAtEnd = field->valueText(); });
        w.other->setFocus(Qt::OtherFocusReason);
        QObject::disconnect(read);
        EXPECT_EQ(readAtEnd.size(), value.size());
        EXPECT_TRUE(readAtEnd == value);
    }
}

TEST(TextField, DrawsItsFocusBandWhileEditing)
{
    FieldWindow w;
    w.field->setCompletions({QStringLiteral("Paris"), QStringLiteral("Pau")});
    QTest::keyClicks(w.field, QStringLiteral("pa"));
    const QColor focus = w.field->palette().color(QPalette::Highlight);
    const QImage focused = w.field->grab().toImage();
    QCoreApplication::processEvents(); // the list lays its rows out on the next turn
    qvtest::saveScreenshot(w.window.grab().toImage(), QStringLiteral("styled-field-completing"));
    const int mid = focused.height() / 2;
    EXPECT_EQ(focused.pixelColor(0, mid), focus);
    EXPECT_EQ(focused.pixelColor(1, mid), focus);
    EXPECT_NE(focused.pixelColor(2, mid), focus);
    w.other->setFocus(Qt::OtherFocusReason);
    EXPECT_NE(w.field->grab().toImage().pixelColor(0, mid), focus);
}

TEST(TextField, AnnouncesFocusOnlyWithHandles)
{
    FieldWindow w;
    Owner owner;
    w.field->setDelegate(&owner);
    QObject observer;
    QVariantMap received;
    qv::NotificationCenter::defaultCenter().addObserver(
        &observer, QVWidgetNotifications::myControlDidBecomeFirstResponder, w.field,
        [&](const qv::Notification& note) {
            owner.calls << QStringLiteral("posted");
            received = note.userInfo;
        });
    w.other->setFocus(Qt::OtherFocusReason);
    w.field->setFocus(Qt::OtherFocusReason);
    EXPECT_TRUE(owner.calls.isEmpty());

    QWidget handles;
    w.field->setHandlesView(&handles);
    w.other->setFocus(Qt::OtherFocusReason);
    w.field->setFocus(Qt::OtherFocusReason);
    EXPECT_EQ(owner.calls, QStringList({QStringLiteral("delegate"), QStringLiteral("posted")}));
    EXPECT_EQ(received.value(QVWidgetNotifications::handlesViewKey).value<QObject*>(), &handles);
    w.field->setDelegate(nullptr);
}

TEST(TextField, BaselineIsComputedOnceUntilReset)
{
    struct Case
    {
        double height, descender, baseline;
    };
    const Case cases[] = {{22, -3.5, 16}, {22, 0, 19}, {40, -4.2, 33}, {20, 2, 17}};
    for (const Case& c : cases)
        EXPECT_EQ(LayoutDrawingProperties::baselineFor(c.height, c.descender), c.baseline)
            << c.height << " " << c.descender;

    QVTextField field;
    QFont small = field.font();
    small.setPixelSize(11);
    field.setFont(small);
    const double first = field.baseline();
    EXPECT_EQ(first, QVTextEditFieldCell::baselineForFont(small));
    QFont big = small;
    big.setPixelSize(30);
    field.setFont(big);
    EXPECT_EQ(field.baseline(), first); // kept until reset
    field.setBaseline(0);
    EXPECT_GT(field.baseline(), first + 10);
    EXPECT_EQ(field.baseline(), QVTextEditFieldCell::baselineForFont(big));
}

TEST(TextField, PlaceholderColourFollowsTheFill)
{
    LayoutDrawingProperties p;
    EXPECT_FALSE(QVTextEditFieldCell::placeholderColour(p).isValid());
    p.fillColour = Qt::white;
    EXPECT_FALSE(QVTextEditFieldCell::placeholderColour(p).isValid()); // fill not drawn
    p.isDrawingFill = true;
    EXPECT_EQ(QVTextEditFieldCell::placeholderColour(p), QColor(0, 0, 0, 66));
    p.fillColour = QColor(0, 0, 0);
    EXPECT_EQ(QVTextEditFieldCell::placeholderColour(p), QColor::fromRgbF(0.4f, 0.4f, 0.4f));
    p.fillColour = QColor(0, 0, 255); // luma 0.114: dark
    EXPECT_EQ(QVTextEditFieldCell::placeholderColour(p).toRgb(), QColor(102, 102, 255));

    QVTextField field;
    field.setIsDrawingFill(true);
    field.setFillColour(QColor(20, 40, 60));
    field.setPlaceholderString(QStringLiteral("Name"));
    EXPECT_EQ(field.palette().color(QPalette::PlaceholderText),
              QVTextEditFieldCell::placeholderColour(field.drawingProperties()));
}

TEST(TextField, DrawsBorderFillAndGuide)
{
    for (const bool dark : {false, true}) {
        QVTextField field;
        if (dark) {
            QPalette palette = field.palette();
            palette.setColor(QPalette::Window, QColor(40, 42, 46));
            palette.setColor(QPalette::Text, QColor(230, 230, 230));
            field.setPalette(palette);
        }
        field.resize(200, 30);
        field.setText(QStringLiteral("Styled"));
        field.setIsDrawingStroke(true);
        field.setIsDrawingFill(true);
        field.setBorderColour(QColor(200, 0, 0));
        field.setFillColour(dark ? QColor(60, 70, 90) : QColor(255, 250, 200));
        field.setStrokeWidth(1.0);
        field.setBorderCornerRadius(5.0);
        field.setIsDrawingBaseline(true);
        const QImage image = field.grab().toImage();
        qvtest::saveScreenshot(image, dark ? QStringLiteral("styled-field-dark")
                                           : QStringLiteral("styled-field-light"));
        // Fill inside, right of the text; border on the left edge; guide on the baseline.
        EXPECT_EQ(image.pixelColor(180, 8), field.drawingProperties().fillColour);
        const QColor border = image.pixelColor(1, 15);
        EXPECT_GT(border.red(), border.green() + 40);
        const int y = int(field.baseline());
        EXPECT_EQ(image.pixel(153, y), LayoutDrawingProperties::guideColour().rgb());
        EXPECT_NE(image.pixel(151, y), LayoutDrawingProperties::guideColour().rgb()); // a gap

        // Masked: the same border and fill, no guide.
        field.setBecomesFirstResponderWhenToggled(false);
        field.secureText();
        const QImage masked = field.grab().toImage();
        qvtest::saveScreenshot(masked, dark ? QStringLiteral("styled-field-masked-dark")
                                            : QStringLiteral("styled-field-masked-light"));
        EXPECT_EQ(masked.pixelColor(180, 8), field.drawingProperties().fillColour);
        EXPECT_NE(masked.pixel(153, y), LayoutDrawingProperties::guideColour().rgb());

        // Without a border colour and fill colour: grey and white; unbordered draws no stroke.
        QVTextField plain;
        plain.resize(200, 30);
        plain.setIsDrawingStroke(true);
        plain.setIsDrawingFill(true);
        const QImage defaults = plain.grab().toImage();
        EXPECT_EQ(defaults.pixelColor(100, 15), QColor(Qt::white));
        plain.setBordered(false);
        EXPECT_EQ(plain.grab().toImage().pixelColor(1, 15), defaults.pixelColor(0, 0));
    }
}
