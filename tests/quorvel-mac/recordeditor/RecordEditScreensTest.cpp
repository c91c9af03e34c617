#include "RecordEditorFixture.h"

#include "model/QVPickList.h"

// Pictures of the record pane for a person to look at (QV_SCREENSHOT_DIR); the checks make sure
// the pictures show what they are named after.
class RecordEditScreens : public RecordEditorFixture
{
protected:
    std::shared_ptr<QVFormEntry> sampleRecord()
    {
        name = field(QStringLiteral("text"), QStringLiteral("Name"));
        variety = field(QStringLiteral("text"), QStringLiteral("Variety and where it was first grown"));
        variety->setValueForKey(QStringLiteral("isRequired"), true);
        EXPECT_TRUE(variety->save());
        price = field(QStringLiteral("number"), QStringLiteral("Price"));
        section = field(QStringLiteral("section"), QStringLiteral("Details"));
        section->setDocumentDefaults(settings());
        ripe = field(QStringLiteral("check_mark"), QStringLiteral("Ripe"));
        stars = field(QStringLiteral("rating"), QStringLiteral("Taste"));
        stars->setValueForKey(QStringLiteral("maximumValue"), 5);
        EXPECT_TRUE(stars->save());
        mail = field(QStringLiteral("email"), QStringLiteral("Grower"));
        site = field(QStringLiteral("web_site"), QStringLiteral("Web"));
        where = field(QStringLiteral("location"), QStringLiteral("Orchard"));
        return record({{name->documentID(), QStringLiteral("Cox's Orange Pippin")},
                       {price->documentID(), 3.25},
                       {ripe->documentID(), true},
                       {stars->documentID(), 4.0},
                       {mail->documentID(), QStringLiteral("grower@example.org")},
                       {site->documentID(), QStringLiteral("example.org/apples")},
                       {where->documentID(), QVariantMap{{"title", "Long Ashton"}, {"lat", "51.43"}, {"lon", "-2.65"}}}});
    }

    std::shared_ptr<QVField> name, variety, price, section, ripe, stars, mail, site, where;
};

TEST_F(RecordEditScreens, ViewingEditingCollapsedAndRightToLeft)
{
    settings()->setBool(true, QStringLiteral("show-edit-button"));
    auto r = sampleRecord();
    auto editor = editorFor(r, {560, 460});
    EXPECT_FALSE(editor->isEditing());
    saveLightAndDarkScreenshots(editor->view(), QStringLiteral("recordeditor-viewing"));

    editor->saveEditRecord();
    ASSERT_TRUE(editor->isEditing());
    drainEvents();
    auto* label = editor->cellWidget(1, 0)->findChild<RecordFieldLabel*>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->textColour(), QColor::fromRgbF(0.8f, 0, 0, 1));
    saveLightAndDarkScreenshots(editor->view(), QStringLiteral("recordeditor-editing"));

    const int heading = int(rowNames(*editor).indexOf(QStringLiteral("Details")));
    auto* cell = qobject_cast<QVTableCellView*>(editor->cellWidget(heading, 0));
    ASSERT_TRUE(cell && cell->collapseButton);
    cell->collapseButton->click();
    drainEvents();
    EXPECT_FALSE(rowNames(*editor).contains(QStringLiteral("Ripe")));
    saveLightAndDarkScreenshots(editor->view(), QStringLiteral("recordeditor-collapsed"));
    section->setIsCollapsed(false);

    editor->view()->setLayoutDirection(Qt::RightToLeft);
    editor->refreshCellControllerObjects();
    editor->reloadTable();
    drainEvents();
    saveLightAndDarkScreenshots(editor->view(), QStringLiteral("recordeditor-rtl"));
}
