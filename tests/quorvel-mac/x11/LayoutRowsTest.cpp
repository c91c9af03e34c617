// Layouts as a person uses them on a real display: a canvas shows and edits only its own
// layout's items, what is drawn is what a click reaches, items stack as the layers list says,
// calculated values follow an edit, the designer opens again whole, and a renamed layout's tab
// says its new name.
#include "LayoutRows.h"

// Fields dropped on a layout and edited through it in record mode; then "+" makes a new, empty
// layout. Its canvas shows no control of the old one, and what is typed or clicked where the
// old fields were reaches no record, in record mode and in design mode. Undo there leaves the
// old layout's items alone.
TEST_F(LayoutRows, ANewLayoutShowsNoControlOfTheOldOneAndTakesNoInput)
{
    ASSERT_TRUE(openSampleWindow());
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    auto price = addSavedField(contacts, QStringLiteral("number"), QStringLiteral("Price"));
    auto insured = addSavedField(contacts, QStringLiteral("check_mark"), QStringLiteral("Insured"));
    auto layout = newLayout(contacts, QStringLiteral("Card"));
    ASSERT_TRUE(showNewLayout(layout));
    ASSERT_TRUE(setDesigning(true));
    // The drop as the canvas takes it (Qt's drag loop cannot be driven from the test's thread).
    ASSERT_EQ(
        canvas()->createFieldItems({price->documentID(), insured->documentID()}, {150, 30}).size(),
        4);
    const QRectF priceAt = canvas()->layoutItemViews()->at(0)->bounds();
    const QRectF insuredAt = canvas()->layoutItemViews()->at(2)->bounds();
    ASSERT_TRUE(setDesigning(false));
    const QString recordID = selection()->selectedFormEntry()->documentID();

    input().click(globalOfPage(priceAt.center()));
    input().key(Qt::Key_A, Qt::ControlModifier);
    input().type(QStringLiteral("7"));
    input().key(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return storedValue(recordID, price->documentID()).toDouble() == 7; }))
        << "the price is edited through the layout";
    const QPoint box = globalOfPage(insuredAt.topLeft() + QPointF(14, 14));
    input().click(box);
    ASSERT_TRUE(waitFor([&] { return storedValue(recordID, insured->documentID()).toInt() == 1; }));
    input().click(box);
    ASSERT_TRUE(waitFor([&] { return storedValue(recordID, insured->documentID()).toInt() == 0; }));

    auto* tabs = window()->selectedFormSplitViewController()->tabBar();
    input().click(tabs->addTabButton());
    ASSERT_TRUE(waitFor(
        [&] { return canvas() && canvas()->theLayout() && canvas()->theLayout() != layout; }));
    EXPECT_EQ(canvas()->layoutItemViews()->count(), 0);
    for (const bool designing : {false, true}) {
        SCOPED_TRACE(designing ? "design mode" : "record mode");
        ASSERT_TRUE(setDesigning(designing));
        input().settle(200);
        QStringList names;
        for (QWidget* w : shownControls())
            names.append(QString::fromLatin1(w->metaObject()->className()) + u' ' +
                         w->objectName());
        EXPECT_TRUE(names.isEmpty())
            << "the empty layout shows " << names.join(u", ").toStdString();
        input().click(globalOfPage(priceAt.center()));
        input().type(QStringLiteral("9"));
        input().key(Qt::Key_Return);
        input().click(box);
        input().settle(200);
        EXPECT_EQ(storedValue(recordID, price->documentID()).toDouble(), 7);
        EXPECT_EQ(storedValue(recordID, insured->documentID()).toInt(), 0);
    }

    // Undo on the new layout reaches nothing of the old one.
    input().click(globalOfPage({300, 300}));
    for (int i = 0; i < 3; ++i)
        input().key(Qt::Key_Z, Qt::ControlModifier);
    input().settle(200);
    EXPECT_EQ(canvas()->layoutItemViews()->count(), 0);
    EXPECT_EQ(layout->layoutItems().size(), 4);
    for (const auto& item : layout->layoutItems())
        EXPECT_TRUE(document->currentDatabase()->existingDocument(item->documentID()))
            << "kept " << item->name().toStdString();
}

// The window opened as it was left, designing a layout: the layout inspector pane is on screen
// beside the canvas, with room for its tools.
TEST_F(LayoutRows, ReopenedInDesignModeShowsTheInspectorPane)
{
    ASSERT_TRUE(openSampleWindow());
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    auto layout = newLayout(contacts, QStringLiteral("Sheet"));
    addItem(layout, QStringLiteral("TextFieldLayoutItem"), contacts->fieldWithId(sample.nameID),
            {20, 20, 150, 31});
    ASSERT_TRUE(showNewLayout(layout));
    ASSERT_TRUE(setDesigning(true));
    const QString layoutID = layout->documentID();
    const QUrl url = document->fileURL();
    layout.reset();
    QVDocumentController::shared().closeAllDocuments();
    document.reset();
    drain();

    app()->delegate()->openDatabaseDoc(url, {}, {});
    drain();
    document = QVDocumentController::shared().documentForURL(url);
    ASSERT_TRUE(document && window());
    waitFor([&] { return qvWindow()->isVisible() && qvWindow()->isActiveWindow(); }, 5000);
    ASSERT_TRUE(
        waitFor([&] { return canvas() && canvas()->theLayout() && canvas()->isVisible(); }));
    EXPECT_EQ(canvas()->theLayout()->documentID(), layoutID);
    ASSERT_TRUE(canvas()->isDesignMode());
    input().settle(300);

    QWidget* pane = window()->inspectorPaneView();
    ASSERT_TRUE(pane);
    const QRect windowRect(qvWindow()->mapToGlobal(QPoint()), qvWindow()->size());
    const QRect paneRect(pane->mapToGlobal(QPoint()), pane->size());
    EXPECT_TRUE(pane->isVisible()) << "the inspector pane is shown";
    EXPECT_GE(pane->width(), 200) << "the inspector pane has room";
    EXPECT_TRUE(windowRect.contains(paneRect)) << "the inspector pane lies in the window";
    const QRect canvasArea(canvas()->mapToGlobal(QPoint()),
                           canvas()->visibleRegion().boundingRect().size());
    EXPECT_FALSE(paneRect.intersects(canvasArea.intersected(windowRect).adjusted(0, 0, -1, -1)) &&
                 canvasArea.right() > paneRect.left())
        << "the canvas is beside the pane";
    EXPECT_TRUE(window()->layoutInspectorButton()->isChecked());
    // The designer is left as it was entered: by the Layout Inspector button.
    input().click(window()->layoutInspectorButton());
    EXPECT_TRUE(waitFor([&] { return !canvas()->isDesignMode(); }))
        << "the button ends design mode";
}

// A pick list shown as a check-box grid: a click on each box where it is drawn, before any
// live grid was made, ticks that box's value.
TEST_F(LayoutRows, AClickOnEachDrawnGridBoxTicksItsValue)
{
    ASSERT_TRUE(openSampleWindow());
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    auto colours = addSavedField(contacts, QStringLiteral("text"), QStringLiteral("Colours"));
    auto list = document->modelFactory()->newModel<QVPickList>();
    list->setName(QStringLiteral("Colours"));
    list->setDisplayAs(QStringLiteral("check"));
    const QStringList values{QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue"),
                             QStringLiteral("10")};
    QVariantList stored;
    for (const QString& value : values)
        stored.append(QVariantMap{{QStringLiteral("value"), value}});
    list->setValues(stored);
    colours->setToOne(QStringLiteral("pickList"), list);
    colours->setValueForKey(QStringLiteral("pickListColumns"), 1);
    auto layout = newLayout(contacts, QStringLiteral("Grid"));
    const QRectF gridAt(40, 30, 200, 100);
    addItem(layout, QStringLiteral("PickListGridLayoutItem"), colours, gridAt);
    ASSERT_TRUE(showNewLayout(layout));
    const QString recordID = selection()->selectedFormEntry()->documentID();
    input().moveTo(globalOfPage({400, 400}));
    input().settle(300);

    // The boxes as drawn: runs of rows with ink in a strip over the boxes' column.
    const QRect area = globalRectOfPage(gridAt);
    const QImage drawn = screenAt(area);
    const int stripFrom = 4 + 5, stripTo = stripFrom + 10;
    QList<std::pair<int, int>> bands;
    int start = -1;
    for (int y = 0; y <= drawn.height(); ++y) {
        bool ink = false;
        for (int x = stripFrom; y < drawn.height() && x < stripTo; ++x)
            ink = ink || qGray(drawn.pixel(x, y)) < 225;
        if (ink && start < 0)
            start = y;
        if (!ink && start >= 0) {
            if (y - start >= 6) {
                if (!bands.isEmpty() && start - bands.last().second <= 2)
                    bands.last().second = y;
                else
                    bands.append({start, y});
            }
            start = -1;
        }
    }
    ASSERT_EQ(bands.size(), values.size()) << "one drawn box a value";

    QStringList ticked;
    for (qsizetype i = 0; i < values.size(); ++i) {
        SCOPED_TRACE(values[i].toStdString());
        const QPoint at(area.left() + (stripFrom + stripTo) / 2,
                        area.top() + (bands[i].first + bands[i].second) / 2);
        input().click(at);
        input().moveTo(globalOfPage({400, 400}));
        input().settle(200);
        ticked.append(values[i]);
        EXPECT_TRUE(waitFor([&] {
            const QStringList now =
                storedValue(recordID, colours->documentID()).toString().split(QStringLiteral(", "));
            return now.size() == ticked.size() &&
                   std::all_of(ticked.begin(), ticked.end(),
                               [&](const QString& v) { return now.contains(v); });
        })) << "stored "
            << storedValue(recordID, colours->documentID()).toString().toStdString();
    }
}

// Items at the back whose controls are live, each with a filled rectangle in front of it: a
// QR barcode (shown at once) and a text item (made live by a click, a long text typed in). No
// pixel of either shows where its rectangle paints, and a click there does not reach the text.
TEST_F(LayoutRows, ABackItemsControlLiesUnderTheFrontOnes)
{
    ASSERT_TRUE(openSampleWindow());
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    auto code = addSavedField(contacts, QStringLiteral("text"), QStringLiteral("Code"));
    code->setDisplayAsBarcode(true);
    code->setBarcodeSymbology(QStringLiteral("QVQRCodeSymbology"));
    ASSERT_TRUE(code->save());
    for (const QString& id : sample.contactIDs) {
        auto record = fromStore<QVFormEntry>(id);
        QVariantMap values = record->values();
        values.insert(code->documentID(), QStringLiteral("QUORVEL-0123456789-ABCDEFGHIJ"));
        record->setValues(values);
        ASSERT_TRUE(record->save());
    }
    auto layout = newLayout(contacts, QStringLiteral("Stack"));
    const QRectF textAt(20, 20, 300, 31), textFront(120, 10, 80, 50);
    const QRectF codeAt(20, 80, 140, 140), codeFront(50, 110, 70, 70);
    addItem(layout, QStringLiteral("TextFieldLayoutItem"), contacts->fieldWithId(sample.cityID),
            textAt);
    addItem(layout, QStringLiteral("BarcodeFieldLayoutItem"), code, codeAt);
    for (const QRectF& at : {codeFront, textFront}) {
        auto front = addItem(layout, QStringLiteral("RectangleLayoutItem"), nullptr, at, 0);
        front->setIsDrawingFill(true);
        front->setFillColour(QStringLiteral("0xFFC80000"));
        front->setIsDrawingStroke(false);
    }
    ASSERT_TRUE(showNewLayout(layout));
    const QString recordID = selection()->selectedFormEntry()->documentID();
    ASSERT_EQ(canvas()->layoutItemViews()->at(3)->className(), u"BarcodeFieldLayoutItem");

    input().click(globalOfPage({40, 35}));
    input().key(Qt::Key_A, Qt::ControlModifier);
    input().type(QStringLiteral("MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM"));
    input().moveTo(globalOfPage({400, 400}));
    input().settle(300);
    auto* text = qobject_cast<FieldLayoutItem*>(canvas()->layoutItemViews()->at(2));
    ASSERT_TRUE(text && text->primaryControl() && text->primaryControl()->isVisible());
    auto* barcode = canvas()->findChild<QLabel*>(QStringLiteral("barcodeView"));
    ASSERT_TRUE(barcode && barcode->isVisible());

    // A rectangle paints its shape 5 points inside its bounds.
    for (const QRectF& front : {textFront, codeFront}) {
        const QImage shown = screenAt(globalRectOfPage(front.adjusted(6, 6, -6, -6)));
        int notRed = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                notRed += QColor(shown.pixel(x, y)).red() < 150;
        EXPECT_EQ(notRed, 0) << "the rectangle at " << front.x() << "," << front.y()
                             << " is drawn whole over the item behind it";
    }

    // Beside the rectangle the text shows: only what the rectangle paints is cut from it.
    QWidget* control = text->primaryControl();
    ASSERT_FALSE(control->mask().isEmpty());
    for (const double x : {textFront.left() - 3, textFront.right() + 3}) {
        const QPoint beside = control->mapFrom(
            canvas(), canvas()->canvasTransform().pageToWidget(QPointF(x, textAt.center().y())).toPoint());
        EXPECT_TRUE(control->mask().contains(beside)) << "3 points from the rectangle at x " << x;
    }

    // A click on the rectangle does not put the caret into the text behind it.
    input().key(Qt::Key_Return);
    input().click(globalOfPage({40, 35}));
    input().key(Qt::Key_End);
    input().click(globalOfPage(textFront.center()));
    input().type(QStringLiteral("x"));
    input().key(Qt::Key_Return);
    input().settle(200);
    EXPECT_FALSE(storedValue(recordID, sample.cityID).toString().contains(u'x'));
}

// A calculation on the same layout as the number it is made of is drawn with its new value
// after the number is edited there.
TEST_F(LayoutRows, ACalculationShowsItsNewValueAfterAnEdit)
{
    ASSERT_TRUE(openSampleWindow());
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    auto twice = addSavedField(contacts, QStringLiteral("calc"), QStringLiteral("Twice"));
    twice->setValueForKey(QStringLiteral("formula"), QStringLiteral("[%1]|*2").arg(sample.ageID));
    ASSERT_TRUE(twice->save());
    auto layout = newLayout(contacts, QStringLiteral("Sums"));
    const QRectF ageAt(20, 20, 150, 31), twiceAt(20, 70, 150, 31);
    addItem(layout, QStringLiteral("NumberFieldLayoutItem"), contacts->fieldWithId(sample.ageID),
            ageAt);
    addItem(layout, QStringLiteral("NumberFieldLayoutItem"), twice, twiceAt);
    ASSERT_TRUE(showNewLayout(layout));
    const QString recordID = selection()->selectedFormEntry()->documentID();
    const QRect twiceOnScreen = globalRectOfPage(twiceAt);

    const auto editAge = [&](const QString& typed, double total) {
        input().click(globalOfPage(ageAt.center()));
        input().key(Qt::Key_A, Qt::ControlModifier);
        input().type(typed);
        input().key(Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] {
            return storedValue(recordID, twice->documentID()).toDouble() == total;
        })) << "stored "
            << storedValue(recordID, twice->documentID()).toString().toStdString();
        input().moveTo(globalOfPage({400, 400}));
        input().settle(300);
    };

    // What the screen shows is what a fresh drawing of the page shows.
    editAge(QStringLiteral("30"), 60);
    const QImage shown = screenAt(twiceOnScreen);
    canvas()->repaint();
    input().settle(100);
    EXPECT_EQ(shown, screenAt(twiceOnScreen)) << "the calculation is drawn with its new value";
}

// A layout renamed in the inspector's Name box: its tab says the new name at once.
TEST_F(LayoutRows, ARenamedLayoutsTabSaysItsNewName)
{
    ASSERT_TRUE(openSampleWindow());
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    auto layout = newLayout(contacts, QStringLiteral("Old"));
    ASSERT_TRUE(showNewLayout(layout));
    ASSERT_TRUE(setDesigning(true));
    QLineEdit* name = nullptr;
    ASSERT_TRUE(waitFor([&] {
        name = qvWindow()->findChild<QLineEdit*>(QStringLiteral("layoutNameField"));
        return name && name->isVisible();
    }));
    input().click(name);
    input().key(Qt::Key_A, Qt::ControlModifier);
    input().type(QStringLiteral("Invoice"));
    input().key(Qt::Key_Return);
    input().settle(200);
    ASSERT_EQ(storedBody(layout->documentID()).value(QStringLiteral("name")).toString(),
              u"Invoice");
    auto* tabs = window()->selectedFormSplitViewController()->tabBar();
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), u"Invoice");
}
