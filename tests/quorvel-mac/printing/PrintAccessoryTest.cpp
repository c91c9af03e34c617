// The print options pane and its presets, and the print command's own steps: printed fields
// and widths, a layout's printer, paper and orientation, margins and the job title.
#include "PrintFixture.h"

#include "printing/PrintAccessoryViewController.h"
#include "printing/PrintCommandSetup.h"
#include "printing/PrinterPapers.h"
#include "printing/QVPrintInfo.h"
#include "printing/QVPrintRecordsView.h"

#include "base/AlertPresenter.h"
#include "model/QVFormLayout.h"
#include "model/QVSearch.h"
#include "utilities/QVUserDefaults.h"

namespace {

class PrintAccessoryTest : public PrintFixture
{
protected:
    void SetUp() override
    {
        PrintFixture::SetUp();
        name = addField(form, QStringLiteral("text"), QStringLiteral("Name"));
        city = addField(form, QStringLiteral("text"), QStringLiteral("City"));
        settings = std::make_shared<QVUserDefaults>(
            QUrl::fromLocalFile(QDir(temp.path()).filePath(QStringLiteral("DocumentProperties.plist"))));
        info = std::make_shared<QVPrintInfo>();
        info->setPaper(QPageSize(QPageSize::Letter));
        view = std::make_unique<QVPrintRecordsView>(info, nullptr);
        view->setForm(form);
    }

    // A pane as the print command makes it for a form printed the first time.
    std::unique_ptr<PrintAccessoryViewController> pane()
    {
        auto controller = std::make_unique<PrintAccessoryViewController>();
        controller->setForm(form);
        controller->setSettings(settings);
        controller->setPrintInfo(info);
        controller->setPrintRecordsView(view.get());
        if (info->dictionary().isEmpty())
            controller->updatePrintInfo(*info);
        controller->awakeFromNib();
        return controller;
    }

    std::shared_ptr<QVField> name;
    std::shared_ptr<QVField> city;
    std::shared_ptr<QVUserDefaults> settings;
    std::shared_ptr<QVPrintInfo> info;
    std::unique_ptr<QVPrintRecordsView> view;
    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
    ScopedAlertPresenter scopedAlerts{alerts};
};

} // namespace

// A first print opens in details with every option on, the header on every page and the
// selected records, and stores those options for the form; a stored multiplier of 0 reads 1.
TEST_F(PrintAccessoryTest, FirstPrintStartsInDetailsWithEveryOptionAndIsStored)
{
    auto controller = pane();
    EXPECT_TRUE(controller->printDetails());
    EXPECT_FALSE(controller->printTable());
    EXPECT_EQ(controller->fieldNamesHeaderOnPageTag(), 2);
    EXPECT_EQ(controller->printRecordsTag(), 1);
    for (bool on : {controller->includeFieldNamesHeader(), controller->includePageNumbers(), controller->includeDate(),
                    controller->includeTime(), controller->includeFormName(), controller->alternatingRows(),
                    controller->colouredRows(), controller->showBorders(), controller->printEmptyFields()})
        EXPECT_TRUE(on);
    EXPECT_FALSE(view->isPrintingList());
    EXPECT_TRUE(view->showHeaderOnEachPage());
    const auto stored = QVPrintInfo::unarchive(settings->dataForKey(QVPrintInfo::settingsKey(form->documentID())));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->dictionary().value(PrintOptionKeys::layout).toString(), QStringLiteral("details"));
    controller->selectField(1);
    const auto changed = QVPrintInfo::unarchive(settings->dataForKey(QVPrintInfo::settingsKey(form->documentID())));
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->dictionary().value(PrintOptionKeys::fields).toStringList(), QStringList{name->documentID()});

    info->dictionary().insert(PrintOptionKeys::rowHeightMultiplier, 0);
    controller->setupPrintAccessoryView();
    EXPECT_EQ(controller->rowHeightMultiplier(), 1);
}

// The title and header move the top margin by 30 points and never below 0; details take a
// left margin of 0 with a layout, else 36; the list always 36.
TEST_F(PrintAccessoryTest, OptionsMoveTheMargins)
{
    auto controller = pane();
    controller->setPrintTable(true);
    EXPECT_EQ(info->margins(), QMarginsF(36, 75, 36, 54));
    controller->selectPrintOption(PrintAccessoryViewController::FormNameTag, false);
    EXPECT_EQ(info->margins().top(), 45);
    controller->toggleHeader(false);
    EXPECT_EQ(info->margins().top(), 15);
    controller->selectPrintOption(PrintAccessoryViewController::FormNameTag, true);
    controller->selectPrintOption(PrintAccessoryViewController::FormNameTag, false);
    info->setTopMargin(10);
    controller->selectPrintOption(PrintAccessoryViewController::FormNameTag, false);
    EXPECT_EQ(info->margins().top(), 0);
    controller->toggleHeader(false);
    EXPECT_EQ(info->margins().top(), 0);

    controller->setPrintDetails(true);
    EXPECT_EQ(info->margins().left(), 36);
    auto layout = newModel<QVFormLayout>();
    layout->setForm(form);
    view->setSelectedLayout(layout);
    controller->setPrintDetails(true);
    EXPECT_EQ(info->margins().left(), 0);
    controller->setPrintTable(true);
    EXPECT_EQ(info->margins().left(), 36);
}

// Presets keep the field choice and the print info, not the widths; a field the preset does
// not know is deselected; the placeholder cannot be saved; a deleted preset is forgotten.
TEST_F(PrintAccessoryTest, PresetsStoreApplyAndForget)
{
    auto controller = pane();
    EXPECT_EQ(controller->presetMenuItems(), QStringList{PrintAccessoryViewController::kPresetPlaceholder});
    EXPECT_FALSE(controller->isPresetMenuEnabled());
    EXPECT_FALSE(controller->canSavePreset());
    controller->saveConfigurationAction();
    EXPECT_TRUE(alerts->requests().isEmpty()) << "nothing offered to save under the placeholder";

    controller->setPrintTable(true);
    controller->selectField(1); // City off
    alerts->enqueue(kAlertFirstButtonReturn, QStringLiteral("  Names only "));
    controller->addConfiguration();
    ASSERT_EQ(alerts->requests().size(), 1);
    EXPECT_TRUE(alerts->requests().last().hasTextField);
    EXPECT_EQ(controller->selectedPresetTitle(), QStringLiteral("Names only"));
    EXPECT_EQ(controller->rememberedPresetName(), QStringLiteral("Names only"));
    EXPECT_TRUE(controller->canSavePreset());

    // A field added since, changed widths and the details mode: applying restores the list
    // and the choice, leaves the widths and deselects the new field.
    auto phone = addField(form, QStringLiteral("text"), QStringLiteral("Phone"));
    name->setValueForKey(QStringLiteral("printColumnWidth"), 123);
    controller->setPrintDetails(true);
    controller->selectAllFields();
    auto again = pane();
    EXPECT_EQ(again->selectedPresetTitle(), QStringLiteral("Names only"));
    EXPECT_TRUE(name->isSelected());
    EXPECT_FALSE(city->isSelected());
    EXPECT_FALSE(phone->isSelected());
    EXPECT_EQ(name->valueForKey(QStringLiteral("printColumnWidth")).toInt(), 123);
    EXPECT_TRUE(again->printTable());

    alerts->enqueue(kAlertFirstButtonReturn);
    again->deleteConfiguration();
    EXPECT_FALSE(again->isPresetMenuEnabled());
    EXPECT_TRUE(again->rememberedPresetName().isEmpty());
    // A remembered name of no preset is not applied: the fields keep their choice.
    settings->setObject(QStringLiteral("Gone"), QStringLiteral("print-config-") + form->documentID());
    again->selectAllFields();
    auto third = pane();
    EXPECT_TRUE(name->isSelected() && city->isSelected() && phone->isSelected());
    EXPECT_FALSE(third->isPresetMenuEnabled());
}

// The print command's widths: a stored list widens 0–9 to 50; without one a column of no
// width gets its share of the paper, and with no printed field the whole paper.
TEST_F(PrintAccessoryTest, CommandWidthsPrinterOrientationAndTitle)
{
    using PrintCommandSetup::applyFieldWidths;
    const double paper = info->paperSize().width();
    struct Case
    {
        const char* what;
        QStringList stored;
        bool nameSelected, citySelected;
        int nameWidth, cityWidth;
        double expectedName, expectedCity, expectedTotal;
    };
    const QList<Case> cases{
        {"stored list widens", {name->documentID()}, true, true, 9, 0, 50, 50, 50},
        {"paper shared", {}, true, true, 0, 100, paper / 2, 100, int(paper / 2) + 100.0},
        {"no printed field", {}, false, false, 1, 0, paper, paper, 0},
    };
    for (const Case& c : cases) {
        info->dictionary().insert(PrintOptionKeys::fields, c.stored);
        name->setIsSelected(c.nameSelected);
        city->setIsSelected(c.citySelected);
        name->setValueForKey(QStringLiteral("printColumnWidth"), c.nameWidth);
        city->setValueForKey(QStringLiteral("printColumnWidth"), c.cityWidth);
        const double total = applyFieldWidths({name, city}, *info);
        EXPECT_EQ(total, c.expectedTotal) << c.what;
        EXPECT_DOUBLE_EQ(name->valueForKey(QStringLiteral("printColumnWidth")).toDouble(), c.expectedName) << c.what;
        EXPECT_DOUBLE_EQ(city->valueForKey(QStringLiteral("printColumnWidth")).toDouble(), c.expectedCity) << c.what;
    }

    auto papers = std::make_shared<FixedPrinterPaperSource>();
    papers->addPrinter(QStringLiteral("Office"), {PrinterPaper{QStringLiteral("A5"), QStringLiteral("A5"), {420, 595}}});
    PrinterPapers::setSource(papers);
    auto layout = newModel<QVFormLayout>();
    layout->setName(QStringLiteral("Card"));
    layout->setPrinterName(QStringLiteral("Nowhere"));
    layout->setPageSizeName(QStringLiteral("A5"));
    layout->setOrientation(QStringLiteral("sideways"));
    info->setPrinterName(QStringLiteral("Current"));
    PrintCommandSetup::applyLayoutPrinter(*info, layout.get());
    EXPECT_EQ(info->printerName(), QStringLiteral("Current"));
    EXPECT_EQ(info->paperName(), QStringLiteral("Letter"));
    EXPECT_EQ(info->orientation(), QPageLayout::Portrait);
    layout->setPrinterName(QStringLiteral("Office"));
    layout->setOrientation(QStringLiteral("landscape"));
    PrintCommandSetup::applyLayoutPrinter(*info, layout.get());
    EXPECT_EQ(info->printerName(), QStringLiteral("Office"));
    EXPECT_EQ(info->paperName(), QStringLiteral("A5"));
    EXPECT_EQ(info->orientation(), QPageLayout::Landscape);
    PrinterPapers::setSource(nullptr);

    auto search = newModel<QVSearch>();
    search->setName(QStringLiteral("Recent"));
    EXPECT_EQ(PrintCommandSetup::jobTitle(layout.get(), search.get(), form.get()), QStringLiteral("Card"));
    EXPECT_EQ(PrintCommandSetup::jobTitle(nullptr, search.get(), form.get()), QStringLiteral("Recent"));
    EXPECT_EQ(PrintCommandSetup::jobTitle(nullptr, nullptr, form.get()), QStringLiteral("Orders"));
}

// Labels print only with the details: a label layout opens the pane there even when the form
// last printed its list, and switching to the list greys the start label with the reason shown
// beside it.
TEST_F(PrintAccessoryTest, ALabelLayoutOpensInDetailsAndSaysWhyTheStartLabelIsGrey)
{
    info->dictionary().insert(PrintOptionKeys::layout, QStringLiteral("table"));
    auto labels = newModel<QVFormLayout>();
    labels->setForm(form);
    labels->setLayoutTarget(QStringLiteral("labels"));
    labels->setLabelRows(10);
    labels->setLabelColumns(3);
    view->setSelectedLayout(labels);
    auto controller = std::make_unique<PrintAccessoryViewController>();
    controller->setForm(form);
    controller->setSettings(settings);
    controller->setPrintInfo(info);
    controller->setPrintRecordsView(view.get());
    controller->setSelectedLayout(labels);
    // Built before it wakes, as the print panel does.
    QWidget* pane = controller->view();
    controller->awakeFromNib();
    EXPECT_TRUE(controller->printDetails());
    EXPECT_FALSE(view->isPrintingList());
    auto* startBox = pane->findChild<QWidget*>(QStringLiteral("labelStartBox"));
    auto* reason = pane->findChild<QWidget*>(QStringLiteral("labelStartReason"));
    ASSERT_TRUE(startBox && reason);
    EXPECT_TRUE(startBox->isEnabled());
    EXPECT_FALSE(reason->isVisibleTo(pane));

    controller->setPrintTable(true);
    EXPECT_FALSE(startBox->isEnabled());
    EXPECT_TRUE(reason->isVisibleTo(pane)) << "greyed with its reason beside it";
    controller->setPrintDetails(true);
    EXPECT_TRUE(startBox->isEnabled());
    EXPECT_FALSE(reason->isVisibleTo(pane));
}
