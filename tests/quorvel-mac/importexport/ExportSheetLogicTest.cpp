// The export sheet's decisions: option lists, presets, proposed file names and the destination.
#include "ExportImportFixture.h"

#include "importexport/ExportRecordsLogic.h"
#include "importexport/ImportExportOptions.h"

#include "foundation/Scheduler.h"

#include <QtCore/QDir>

namespace {

QStringList exportOptionNames(const QList<QVNameValue>& list)
{
    QStringList names;
    for (const auto& entry : list)
        names << entry.name;
    return names;
}

} // namespace

TEST(ImportExportOptions, ListsComeFromTheTablesWithSamplesInTheUsersLocale)
{
    // The sample texts depend on locale and time zone. New York is five hours behind UTC on this
    // date, before summer time starts, so 20:05 UTC has to show as 15:05.
    qvtest::PinnedLocale pinned(QStringLiteral("en_US"), QStringLiteral("America/New_York"));
    // 2026-03-04 15:05 in New York.
    qv::ManualScheduler clock(QDateTime(QDate(2026, 3, 4), QTime(20, 5), Qt::UTC));
    qv::SchedulerOverride scope(clock);
    const QDateTime now = ImportExportOptions::now();

    const QStringList exportEncodings = ImportExportOptions::encodingNames(false);
    ASSERT_EQ(exportEncodings.size(), 15);
    EXPECT_EQ(exportEncodings.first(), QStringLiteral("Unicode (UTF-8)"));
    // Passing true puts one more entry, Automatic, in front of the same count: 15 + 1 = 16.
    EXPECT_EQ(ImportExportOptions::encodingNames(true).size(), 16);
    EXPECT_EQ(ImportExportOptions::encodingNames(true).first(), QStringLiteral("Automatic"));

    const auto delimiters = ImportExportOptions::columnDelimiters();
    ASSERT_EQ(delimiters.size(), 5);
    EXPECT_EQ(delimiters.last().value.toString(), QStringLiteral("\t"));
    EXPECT_EQ(ImportExportOptions::lineEndings().first(),
              (QVNameValue{QStringLiteral("Unix (LF)"), QStringLiteral("LF"), {}}));

    const auto dates = ImportExportOptions::dateFormats(now);
    ASSERT_EQ(dates.size(), 29);
    EXPECT_EQ(dates.first().name, QStringLiteral("MM/dd/yyyy - 03/04/2026"));
    EXPECT_EQ(dates.first().value.toString(), QStringLiteral("MM/dd/yyyy"));
    const QStringList dateNames = exportOptionNames(dates);
    EXPECT_TRUE(dateNames.contains(QStringLiteral("Short - 3/4/26")))
        << dateNames.join(" | ").toStdString();
    // The serial day of 2026-03-04 counted from 1899-12-30.
    EXPECT_TRUE(dateNames.filter(QStringLiteral("Excel - 46085")).size() == 1)
        << dateNames.join(" | ").toStdString();

    const auto times = ImportExportOptions::timeFormats(now);
    ASSERT_EQ(times.size(), 15);
    EXPECT_EQ(times.first().name, QStringLiteral("HH:mm - 15:05"));
    // The import list takes no time argument. Its sample stays at 21:48 while the clock above
    // stands at 15:05, and entry 4 shows that same time on the 12-hour clock as 9:48 PM.
    const auto importTimes = ImportExportOptions::importTimeFormats();
    ASSERT_EQ(importTimes.size(), 15);
    EXPECT_EQ(importTimes.first().name, QStringLiteral("HH:mm - 21:48"));
    EXPECT_EQ(importTimes.at(4).name, QStringLiteral("h:mm a - 9:48 PM"));

    const auto numbers = ImportExportOptions::numberFormats();
    ASSERT_EQ(numbers.size(), 18);
    EXPECT_EQ(numbers.first(),
              (QVNameValue{QStringLiteral("No Style"), QStringLiteral("none"), {}}));
    EXPECT_EQ(
        numbers.last(),
        (QVNameValue{QStringLiteral("Format from Fields"), QStringLiteral("field-format"), {}}));

    // An entry without a type prints (null) in its description, while the tab is printed as the
    // raw character.
    EXPECT_EQ((QVNameValue{QStringLiteral("Tab"), QStringLiteral("\t"), {}}).description(),
              QStringLiteral("name:Tab, value:\t, type:(null)"));
}

class ExportSheetLogic : public ExportImportFixture
{
protected:
    // The object works on the fixture's form and settings store, which is why the checks can read
    // its results straight from those two.
    ExportRecordsLogic logic() { return ExportRecordsLogic(form, defaults); }
};

// Each case acts on a fresh form with the steps given, then checks the presets and settings.
TEST_F(ExportSheetLogic, Presets)
{
    // An empty presets list or remembered name means that none is expected. The check function may
    // be left empty; the loop tests for that before calling it, since calling an empty
    // std::function throws.
    struct Case
    {
        const char* name;
        // Returns void because the ASSERT macros need that. A failed ASSERT leaves just the
        // lambda, so the comparisons in the loop still run afterwards.
        std::function<void(ExportRecordsLogic&)> steps;
        QStringList presets;
        QString remembered;
        std::function<void(ExportRecordsLogic&)> check;
    };
    const QList<Case> cases = {
        {"none", [](ExportRecordsLogic&) {}, {}, {}, {}},
        {"sorted case-insensitively",
         [](ExportRecordsLogic& l) {
             // Saved out of order, so the expected list cannot be mere insertion order. The last
             // one saved, gamma, is the name remembered.
             for (const char* n : {"beta", "Alpha", "gamma"})
                 ASSERT_TRUE(l.saveSelectedConfiguration(QString::fromLatin1(n)));
         },
         {"Alpha", "beta", "gamma"},
         "gamma",
         {}},
        {"the same name replaces",
         [this](ExportRecordsLogic& l) {
             ASSERT_TRUE(l.saveSelectedConfiguration(QStringLiteral("Mine")));
             // Changed between the two saves, so that the check can tell which one the preset
             // holds: the semicolon can come from the second save.
             defaults->setObject(QStringLiteral(";"), QStringLiteral("export_delimiter"));
             ASSERT_TRUE(l.saveSelectedConfiguration(QStringLiteral("Mine")));
         },
         {"Mine"},
         "Mine",
         [this](ExportRecordsLogic&) {
             // The form keeps its presets as a map from preset name to a map of settings, and the
             // check reads that map directly.
             const QVariantMap preset = form->valueForKey(QStringLiteral("exportConfigurations"))
                                            .toMap()
                                            .value(QStringLiteral("Mine"))
                                            .toMap();
             EXPECT_EQ(preset.value(QStringLiteral("export_delimiter")).toString(),
                       QStringLiteral(";"));
         }},
        {"renaming keeps only the new name",
         [](ExportRecordsLogic& l) {
             ASSERT_TRUE(l.saveSelectedConfiguration(QStringLiteral("Old")));
             // The remembered name has to follow the rename too, from Old to New.
             ASSERT_TRUE(l.renameConfiguration(QStringLiteral("Old"), QStringLiteral("New")));
         },
         {"New"},
         "New",
         {}},
        {"deleting the last leaves none and keeps the remembered name",
         [](ExportRecordsLogic& l) {
             ASSERT_TRUE(l.saveSelectedConfiguration(QStringLiteral("Only")));
             ASSERT_TRUE(l.deleteConfiguration(QStringLiteral("Only")));
         },
         {},
         {},
         [this](ExportRecordsLogic& l) {
             // With the last preset gone the property itself is absent, not an empty map.
             EXPECT_FALSE(form->valueForKey(QStringLiteral("exportConfigurations")).isValid());
             // The store still holds Only, yet rememberedPresetName() is expected to be empty for
             // this case. The stored text and the getter's answer therefore differ once the preset
             // is deleted.
             EXPECT_EQ(defaults->objectForKey(l.rememberedPresetKey()).toString(),
                       QStringLiteral("Only"));
         }},
        {"a field added later is turned off, an absent setting removed",
         [this](ExportRecordsLogic& l) {
             // Removed before the save, so the preset has no entry for it. Applying the preset
             // must then take away the currency value set below, not leave it standing.
             defaults->removeObjectForKey(QStringLiteral("export_number_format"));
             defaults->setInteger(2, QStringLiteral("export_as_format"));
             ASSERT_TRUE(l.saveSelectedConfiguration(QStringLiteral("Before")));
             // Added after the save, so the preset knows nothing of this field. The check finds it
             // as the last one on the form.
             addField(form, QStringLiteral("text"), QStringLiteral("Later"));
             defaults->setObject(QStringLiteral("currency"),
                                 QStringLiteral("export_number_format"));
             // The preset was saved with format 2. Moving to 1 first makes the return to 2, the
             // spreadsheet, visible when the preset is applied.
             defaults->setInteger(1, QStringLiteral("export_as_format"));
             ASSERT_TRUE(l.applyConfiguration(QStringLiteral("Before")));
         },
         {"Before"},
         "Before",
         [this](ExportRecordsLogic& l) {
             const auto fields = form->fields();
             EXPECT_FALSE(ExportRecordsLogic::shouldExport(fields.last()));
             EXPECT_TRUE(ExportRecordsLogic::shouldExport(fields.first()));
             EXPECT_FALSE(defaults->objectForKey(QStringLiteral("export_number_format")).isValid());
             EXPECT_EQ(l.exportFormat(), ExportRecordsLogic::Spreadsheet);
             EXPECT_FALSE(l.isCSVExport());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one form and one store. What is cleared here is the presets and, below,
        // the remembered name; fields and other settings carry over, such as the semicolon
        // delimiter, so a case must set whatever it depends on.
        form->setValueForKey(QStringLiteral("exportConfigurations"), QVariant());
        ASSERT_TRUE(form->save());
        defaults->removeObjectForKey(QStringLiteral("export-config-") + form->documentID());
        ExportRecordsLogic l = logic();
        c.steps(l);
        EXPECT_EQ(l.presetNames(), c.presets);
        EXPECT_EQ(l.rememberedPresetName(), c.remembered);
        if (c.check)
            c.check(l);
    }
}

TEST_F(ExportSheetLogic, AFailedSaveIsReportedAndTheStoredStateComesBack)
{
    ExportRecordsLogic l = logic();
    // Stores a known state, with each field exported, while the database is still open. This is
    // the state that the failed call below has to return to, so it must come before the close.
    ASSERT_TRUE(l.setAllFieldsExported(true));
    db->close();
    QVError error;
    EXPECT_FALSE(l.setAllFieldsExported(false, &error));
    EXPECT_TRUE(error.isSet());
    // The fields in memory must read as exported again, although the failed call was asked to turn
    // them off.
    for (const auto& field : form->fields())
        EXPECT_TRUE(ExportRecordsLogic::shouldExport(field)) << field->name().toStdString();
    EXPECT_FALSE(l.saveSelectedConfiguration(QStringLiteral("Lost"), &error));
    // A preset that could not be saved must not linger in the form's list either.
    EXPECT_TRUE(l.presetNames().isEmpty());
}

TEST_F(ExportSheetLogic, ProposedNamesAndTheDestination)
{
    ExportRecordsLogic l = logic();
    EXPECT_EQ(l.proposedFileName(), QStringLiteral("Items.csv"));
    // An option alone changes nothing: it counts once the form has a field of the matching kind.
    // That is why both options are switched on before such a field exists.
    defaults->setBool(true, QStringLiteral("export_linked_records"));
    defaults->setBool(true, QStringLiteral("export_media"));
    EXPECT_EQ(l.proposedFileName(), QStringLiteral("Items.csv")) << "no link or media field";
    addField(form, QStringLiteral("form"), QStringLiteral("Owner"));
    EXPECT_EQ(l.proposedFileName(), QStringLiteral("Items"));
    // The media option is still on here, but without a media field the name goes back to
    // Items.csv.
    defaults->setBool(false, QStringLiteral("export_linked_records"));
    EXPECT_EQ(l.proposedFileName(), QStringLiteral("Items.csv"));
    addField(form, QStringLiteral("photo"), QStringLiteral("Picture"));
    EXPECT_EQ(l.proposedFileName(), QStringLiteral("Items"));
    // The link and photo fields and the media option are still there, yet the spreadsheet and
    // format 3 keep their own extensions. The name without an extension belongs to the CSV format.
    l.setExportFormat(2);
    EXPECT_EQ(l.proposedFileName(), QStringLiteral("Items.xlsx"));
    l.setExportFormat(3);
    EXPECT_EQ(l.proposedFileName(), QStringLiteral("Items.qvarc"));

    // A confirmed file stays until the export's new file takes its place, so an export that
    // fails leaves it as it was; a link goes, so that nothing is written through it; a
    // same-named folder and what it holds are never touched.
    const QString file = writeFile(QStringLiteral("Items.csv"), "old");
    EXPECT_TRUE(ExportRecordsLogic::prepareDestination(file));
    EXPECT_TRUE(QFile::exists(file));
    const QString link = temp.filePath(QStringLiteral("Link.csv"));
    ASSERT_TRUE(QFile::link(file, link));
    EXPECT_TRUE(ExportRecordsLogic::prepareDestination(link));
    // Asks about the link itself. QFile::exists() would follow it and answer for the target, which
    // must survive, as the next line checks.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFile::exists(file));
    const QString folder = temp.filePath(QStringLiteral("Items"));
    // The inner folder makes the destination non-empty, so its survival shows that the contents
    // were left alone as well.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/keep")));
    EXPECT_TRUE(ExportRecordsLogic::prepareDestination(folder));
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/keep")).isDir());
}
