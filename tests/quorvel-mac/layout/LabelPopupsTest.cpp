// The label template chooser, the label sheet editor and the sheet preview over a real
// document: filters kept in the document's settings, the chosen geometry, paper and unit
// changes, the size description and the preview's numbering.
#include "../mainwindow/MainWindowFixture.h"

#include "DarkPalette.h"
#include "Screenshots.h"

#include "model/QVForm.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "printing/labels/LabelEditViewController.h"
#include "printing/labels/LabelSelectViewController.h"
#include "printing/labels/LabelTemplate.h"
#include "printing/labels/QVLabelPreview.h"
#include "utilities/QVUserDefaults.h"

#include "docstore/model/ModelFactory.h"

#include <QtCore/QLocale>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTableView>

namespace {

class LabelPopupsTest : public MainWindowFixture
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        savedLocale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        document = open(QStringLiteral("Labels"));
        ASSERT_TRUE(document);
        layout = document->modelFactory()->newModel<QVFormLayout>();
        layout->setName(QStringLiteral("Address labels"));
        layout->setLayoutTarget(QStringLiteral("labels"));
    }

    void TearDown() override
    {
        layout.reset();
        QLocale::setDefault(savedLocale);
        MainWindowFixture::TearDown();
    }

    std::unique_ptr<LabelSelectViewController> chooser()
    {
        auto controller = std::make_unique<LabelSelectViewController>();
        controller->setDatabaseDocument(document);
        controller->setTheLayout(layout);
        controller->view();
        return controller;
    }

    std::unique_ptr<LabelEditViewController> editor()
    {
        auto controller = std::make_unique<LabelEditViewController>();
        controller->setDatabaseDocument(document);
        controller->setTheLayout(layout);
        controller->view();
        return controller;
    }

    QStringList codes(const LabelSelectViewController& c)
    {
        QStringList result;
        for (const QVariantMap& entry : c.arrangedTemplates())
            result.append(entry.value(QStringLiteral("product_code")).toString());
        return result;
    }

    QLocale savedLocale;
    std::shared_ptr<QVDatabaseDocument> document;
    std::shared_ptr<QVFormLayout> layout;
};

struct LabelDelegateRecorder : LabelSelectionDelegate, LabelEditDelegate
{
    void didSelectLabelLayout(QVFormLayout& chosen) override { selected = &chosen; }
    void didEditLabelLayout(QVFormLayout& edited) override { this->edited = &edited; }
    QVFormLayout* selected = nullptr;
    QVFormLayout* edited = nullptr;
};

} // namespace

// Text and paper size filter alone or together, stored in the document; clearing both shows
// every template and keeps what was stored; a new chooser starts with the stored filters.
TEST_F(LabelPopupsTest, ChooserFiltersAndRemembersItsFilters)
{
    auto settings = document->documentDefaults();
    auto c = chooser();
    const qsizetype all = c->labelTemplates().size();
    ASSERT_GE(all, 14);
    EXPECT_EQ(c->arrangedTemplates().size(), all);
    EXPECT_EQ(c->paperSizes(), (QStringList{QStringLiteral("A4"), QStringLiteral("US Letter")}));

    struct Case
    {
        const char* text;
        const char* paper;
        QStringList codes;
    };
    const Case cases[] = {
        {"ROUND", "", {QStringLiteral("QVA4-R24"), QStringLiteral("QVL-R12")}},
        {"qvl-3", "", {QStringLiteral("QVL-30")}},
        {"", "A4", {}},
        {"round", "US Letter", {QStringLiteral("QVL-R12")}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        c->setSelectedPaperSize(QString::fromUtf8(k.paper));
        c->setSearchText(QString::fromUtf8(k.text));
        const QStringList shown = codes(*c);
        if (!k.codes.isEmpty()) {
            EXPECT_EQ(shown, k.codes);
        }
        for (const QVariantMap& entry : c->arrangedTemplates())
            EXPECT_TRUE(LabelTemplate::matchesFilter(entry, QString::fromUtf8(k.text), QString::fromUtf8(k.paper)));
    }
    EXPECT_EQ(codes(*c).size(), 1);
    EXPECT_EQ(settings->objectForKey(LabelSelectViewController::kLabelFilterKey).toString(), u"round");
    EXPECT_EQ(settings->objectForKey(LabelSelectViewController::kPageSizeFilterKey).toString(), u"US Letter");
    // The table's first row is the chosen template, copied into the scratch layout.
    EXPECT_EQ(c->selectedLabelLayout()->valueForKey(QStringLiteral("labelCode")).toString(), u"QVL-R12");
    EXPECT_EQ(c->selectedLabelLayout()->valueForKey(QStringLiteral("labelShape")).toString(), u"ellipse");

    // A new chooser starts where the last one left off.
    auto again = chooser();
    EXPECT_EQ(again->searchField()->text(), u"round");
    EXPECT_EQ(again->selectedPaperSize(), u"US Letter");
    EXPECT_EQ(codes(*again), QStringList{QStringLiteral("QVL-R12")});
    saveLightAndDarkScreenshots(again->view(), QStringLiteral("label-chooser-filtered"));

    // Clearing both shows everything and leaves the stored filters alone.
    again->setSelectedPaperSize(QString());
    again->setSearchText(QString());
    EXPECT_EQ(again->arrangedTemplates().size(), all);
    EXPECT_EQ(settings->objectForKey(LabelSelectViewController::kLabelFilterKey).toString(), u"round");

    // A filter matching nothing empties the preview.
    again->setSearchText(QStringLiteral("no such label"));
    EXPECT_TRUE(again->arrangedTemplates().isEmpty());
    EXPECT_FALSE(again->labelPreview()->labelLayout());
}

// Choosing hands over the scratch layout; it is never stored and goes with the chooser.
TEST_F(LabelPopupsTest, ChoosingHandsOverAnUnsavedScratchLayout)
{
    layout->setValueForKey(QStringLiteral("labelPrintDirection"), QStringLiteral("vert"));
    layout->setHasMultipleRecordsPerPage(true);
    LabelDelegateRecorder recorder;
    QString scratchID;
    {
        auto c = chooser();
        c->setDelegate(&recorder);
        c->setSearchText(QStringLiteral("QVA4-21"));
        c->viewDidAppear();
        c->selectLabel();
        ASSERT_EQ(recorder.selected, c->selectedLabelLayout().get());
        EXPECT_EQ(recorder.selected->labelUnits(), u"mm");
        EXPECT_EQ(recorder.selected->labelColumns(), 3);
        EXPECT_EQ(recorder.selected->labelRows(), 7);
        EXPECT_EQ(recorder.selected->labelPrintDirection(), u"vert") << "the preview numbers as printing will";
        EXPECT_TRUE(recorder.selected->isNew());
        scratchID = recorder.selected->documentID();
        drain();
    }
    const auto stored = document->modelFactory()->database()->document(scratchID);
    EXPECT_TRUE(!stored || !stored->exists()) << "the scratch layout was saved";
}

// The paper menu in both units, "Other", converting units once, the unit spellings a layout
// may hold, and the size description.
TEST_F(LabelPopupsTest, EditorSetsPaperConvertsUnitsAndDescribesTheSize)
{
    layout->setLabelUnits(QStringLiteral("mm"));
    layout->setLabelWidth(63.5);
    layout->setLabelHeight(38.1);
    layout->setLabelColumns(3);
    layout->setLabelRows(7);
    layout->setValueForKey(QStringLiteral("labelLeftMargin"), 7.25);
    layout->setValueForKey(QStringLiteral("labelTopMargin"), 15.15);
    layout->setValueForKey(QStringLiteral("labelGutterHorizontal"), 2.5);
    layout->setValueForKey(QStringLiteral("labelCornerRadius"), 3);
    layout->setHasMultipleRecordsPerPage(true);
    auto e = editor();
    EXPECT_EQ(e->unitsMenu()->currentIndex(), 1);
    e->switchPaper(1); // A4
    EXPECT_NEAR(*layout->pageSizeWidth(), 209.9996, 1e-3);
    EXPECT_NEAR(*layout->pageSizeHeight(), 296.9997, 1e-3);
    EXPECT_FALSE(e->paperWidthField()->isEnabled());
    EXPECT_EQ(layout->valueForKey(QStringLiteral("labelPageSizeName")).toString(), u"A4");
    EXPECT_EQ(e->paperMenu()->currentText(), u"A4");
    saveLightAndDarkScreenshots(e->view(), QStringLiteral("label-editor-millimetres"));

    layout->setLabelUnits(QStringLiteral("inches"));
    e->unitsMenu()->setCurrentIndex(0);
    e->switchPaper(1);
    EXPECT_NEAR(*layout->pageSizeWidth(), 8.2677, 1e-3);
    EXPECT_NEAR(*layout->pageSizeHeight(), 11.6929, 1e-3);
    const QString paper = layout->pageSize();
    e->switchPaper(7); // Other
    EXPECT_EQ(layout->pageSize(), paper);
    EXPECT_TRUE(e->paperWidthField()->isEnabled());
    EXPECT_TRUE(e->paperHeightField()->isEnabled());

    // Inches to millimetres: lengths convert once, the paper keeps its size in points.
    layout->setLabelWidth(2.625);
    layout->setLabelHeight(1);
    e->switchUnits(1);
    EXPECT_EQ(layout->labelUnits(), u"mm");
    EXPECT_NEAR(layout->labelWidth(), 66.675, 1e-4);
    EXPECT_NEAR(layout->labelHeight(), 25.4, 1e-4);
    const QSizeF before = QVLayoutItem::sizeFromString(paper);
    const QSizeF after = QVLayoutItem::sizeFromString(layout->pageSize());
    EXPECT_NEAR(after.width(), before.width(), 0.01);
    EXPECT_NEAR(after.height(), before.height(), 0.01);
    EXPECT_NEAR(e->lengthField(QStringLiteral("labelWidth"))->value(), 66.675, 1e-3);
    // The unit already shown changes nothing.
    e->switchUnits(1);
    EXPECT_NEAR(layout->labelWidth(), 66.675, 1e-4);
    e->switchUnits(0);
    EXPECT_NEAR(layout->labelWidth(), 2.625, 1e-4);

    // The confirmed size is the height, then the width.
    LabelDelegateRecorder recorder;
    e->setDelegate(&recorder);
    layout->setLabelWidth(2.625);
    layout->setLabelHeight(1);
    e->saveLabel();
    EXPECT_EQ(layout->labelSizeDescription(), u"1 x 2.625");
    EXPECT_EQ(recorder.edited, layout.get());
}

// A layout's unit is kept in one spelling when the editor opens, so the menu, the paper and
// the lengths agree.
TEST_F(LabelPopupsTest, EditorStoresTheUnitItShows)
{
    struct Case
    {
        QVariant stored;
        QString kept;
        int menu;
    };
    const Case cases[] = {{QVariant(), QStringLiteral("inches"), 0},
                          {QStringLiteral("MM"), QStringLiteral("mm"), 1},
                          {QStringLiteral("inches"), QStringLiteral("inches"), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        layout->setValueForKey(QStringLiteral("labelUnits"), c.stored);
        layout->setPageSize(QStringLiteral("{612, 792}"));
        auto e = editor();
        EXPECT_EQ(layout->labelUnits(), c.kept);
        EXPECT_EQ(e->unitsMenu()->currentIndex(), c.menu);
        // The paper shown is read in the unit the menu says.
        const double expected = c.menu == 0 ? 8.5 : 612 / LabelTemplate::kPointsPerMillimetre;
        EXPECT_NEAR(e->paperWidthField()->value(), expected, 1e-3);
        e->switchPaper(3); // US Letter, in the shown unit
        const QSizeF letter = QVLayoutItem::sizeFromString(layout->pageSize());
        EXPECT_NEAR(letter.width(), 612, 0.01);
        EXPECT_NEAR(letter.height(), 792, 0.01);
    }
}

// The preview: the paper centred by the smaller scale, the numbering across and down, copies
// numbered 1, ovals, and no paper while a label has no size.
TEST_F(LabelPopupsTest, PreviewNumbersAndCentresTheSheet)
{
    layout->setLabelUnits(QStringLiteral("inches"));
    layout->setPageSize(QStringLiteral("{612, 792}"));
    layout->setLabelWidth(2.625);
    layout->setLabelHeight(1);
    layout->setLabelColumns(3);
    layout->setLabelRows(10);
    layout->setValueForKey(QStringLiteral("labelLeftMargin"), 0.1875);
    layout->setValueForKey(QStringLiteral("labelTopMargin"), 0.5);
    layout->setValueForKey(QStringLiteral("labelGutterHorizontal"), 0.125);
    layout->setHasMultipleRecordsPerPage(true);

    QVLabelPreview preview;
    preview.resize(306, 500); // narrower than the paper's proportions: centred vertically
    preview.setLabelLayout(layout);
    const QRectF tall = preview.scaledPaperRect();
    EXPECT_NEAR(tall.x(), 0, 1e-9);
    EXPECT_NEAR(tall.width(), 306, 1e-9);
    EXPECT_NEAR(tall.y(), (500 - 396) / 2.0, 1e-9);
    preview.resize(600, 396);
    const QRectF wide = preview.scaledPaperRect();
    EXPECT_NEAR(wide.y(), 0, 1e-9);
    EXPECT_NEAR(wide.x(), (600 - 306) / 2.0, 1e-9);

    const auto numbers = [&preview] {
        QList<int> first;
        QVLabelView* sheet = preview.ensureLabelView();
        if (!sheet)
            return first;
        const auto cells = sheet->cells();
        for (int i = 0; i < 3 && i < cells.size(); ++i)
            first.append(cells.at(i).number);
        return first;
    };
    preview.setLabelLayout(layout);
    EXPECT_EQ(numbers(), (QList<int>{1, 2, 3}));
    layout->setValueForKey(QStringLiteral("labelPrintDirection"), QStringLiteral("vert"));
    preview.setLabelLayout(layout);
    EXPECT_EQ(numbers(), (QList<int>{1, 11, 21}));
    EXPECT_EQ(preview.labelView()->cells().size(), 30);
    EXPECT_FALSE(preview.labelView()->drawsOvals());
    EXPECT_GT(preview.labelView()->numberPointSize(), 4);
    preview.resize(240, 300);
    preview.setLabelLayout(layout);
    preview.ensureLabelView();
    saveLightAndDarkScreenshots(&preview, QStringLiteral("label-preview-down"));

    layout->setHasMultipleRecordsPerPage(false);
    preview.setLabelLayout(layout);
    EXPECT_EQ(numbers(), (QList<int>{1, 1, 1}));
    layout->setValueForKey(QStringLiteral("labelShape"), QStringLiteral("ellipse"));
    preview.setLabelLayout(layout);
    ASSERT_TRUE(preview.ensureLabelView());
    EXPECT_TRUE(preview.labelView()->drawsOvals());

    // A label without a width: no paper and no sheet.
    layout->setLabelWidth(0);
    preview.setLabelLayout(layout);
    EXPECT_FALSE(preview.drawnPaperRect());
    EXPECT_FALSE(preview.ensureLabelView());
    preview.grab(); // draws only the background
}
