// The map mode of the shipped program: contacts gain a location field, the user switches the
// workspace to the map, arranges by that field, clicks a pin to see its record, and places a
// contact with the location editor from the record editor.

#include "ShippedAppFixture.h"
#include "DarkPalette.h"
#include "Screenshots.h"

#include "calendarmap/map/MapViewController.h"
#include "calendarmap/map/MapWindowController.h"
#include "recordeditor/MapCellController.h"
#include "recordeditor/RecordEditViewController.h"
#include "utilities/QVUserDefaults.h"
#include "widgets/QVButton.h"
#include "widgets/QVTableCellView.h"

#include <QtTest/QTest>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

TEST_F(ShippedAppFixture, TheMapShowsPinsAPinShowsItsRecordAndTheEditorPlacesARecord)
{
    ASSERT_TRUE(openSample());
    auto contacts = fromStore<QVForm>(sample.contactsID);
    ASSERT_TRUE(contacts);
    auto home = document->modelFactory()->newModel<QVField>();
    home->setFieldType(QStringLiteral("location"));
    home->setName(QStringLiteral("Home"));
    home->setForm(contacts);
    home->setSortOrder(double(contacts->fields().size()));
    contacts->addField(home);
    ASSERT_TRUE(home->save());
    // Ann and Bea in Vienna, a street apart; Cy in Graz; the others nowhere yet.
    const QList<QVariantMap> places = {
        {{"lat", "48.208200"}, {"lon", "16.373800"}, {"title", "Stephansplatz"}},
        {{"lat", "48.210000"}, {"lon", "16.376000"}},
        {{"lat", "47.070700"}, {"lon", "15.439500"}, {"title", "Graz"}},
    };
    for (int i = 0; i < places.size(); ++i) {
        auto record = fromStore<QVFormEntry>(sample.contactIDs[i]);
        record->setValue(places[i], home);
        ASSERT_TRUE(record->save());
    }
    auto& settings = *document->documentDefaults();
    settings.setDouble(47.8, QStringLiteral("region-lat-center-") + sample.contactsID);
    settings.setDouble(15.9, QStringLiteral("region-lon-center-") + sample.contactsID);
    settings.setDouble(2.2, QStringLiteral("region-lat-delta-") + sample.contactsID);
    settings.setDouble(2.2, QStringLiteral("region-lon-delta-") + sample.contactsID);
    choose(sample.contactsID);

    ASSERT_TRUE(validate(QStringLiteral("selectMapView:")).enabled);
    ASSERT_TRUE(perform(QStringLiteral("selectMapView:")));
    auto* workspace = window()->selectedFormSplitViewController();
    auto* mapPane = dynamic_cast<MapViewController*>(workspace->formEntryListViewController());
    ASSERT_TRUE(mapPane) << "the map mode shows the map";
    ASSERT_TRUE(waitFor([&] { return mapPane->mapViewLoaded(); }));
    QVMapView* map = mapPane->mapView();
    EXPECT_TRUE(map->hasCoastlines()) << "the build made the coastlines";

    // Arrange by Home: three pins, the two in Vienna as one cluster at this zoom.
    QMenu* fields = mapPane->arrangeByPopupButton()->menu();
    ASSERT_EQ(fields->actions().size(), 1);
    fields->actions().first()->trigger();
    drain();
    ASSERT_EQ(map->annotations().size(), 3);
    map->setRegion({{47.8, 15.9}, {4, 4}});
    QTest::qWait(int(QVMapView::kRegionSettleDelay.count()) + 50);
    const auto items = map->itemsInVisibleMapRect();
    ASSERT_EQ(items.size(), 2);
    QVMapAnnotationPtr graz;
    for (const auto& item : items)
        if (item.annotation)
            graz = item.annotation;
    ASSERT_TRUE(graz);

    // A click on Graz's pin shows Cy's record and its callout.
    const QPoint pin = map->viewport().pointForCoordinate(graz->coordinate()).toPoint();
    QTest::mouseClick(map, Qt::LeftButton, {}, pin);
    ASSERT_TRUE(waitFor([&] { return selection()->selectedFormEntry() &&
                                     selection()->selectedFormEntry()->documentID() == sample.contactIDs[2]; }));
    EXPECT_EQ(map->selectedAnnotations().value(0), graz);
    saveLightAndDarkScreenshots(qvWindow(), QStringLiteral("map-window"));

    // Only what is in sight: Vienna out of view leaves Cy alone in the list.
    map->setRegion({{47.07, 15.44}, {0.5, 0.5}});
    mapPane->filterRecordsByArea(true);
    EXPECT_EQ(listedIDs(), QStringList{sample.contactIDs[2]});
    mapPane->filterRecordsByArea(false);

    // The record editor's location row opens the editor; a typed latitude moves Dan's pin in.
    choose(sample.contactsID);
    auto dan = fromStore<QVFormEntry>(sample.contactIDs[3]);
    selection()->setSelectedFormEntry(dan);
    auto* editor = RecordEditViewController::editorForWindow(window());
    ASSERT_TRUE(editor);
    editor->recordSelected(selection());
    drain();
    if (!editor->isEditing())
        editor->saveEditRecord();
    ASSERT_TRUE(editor->isEditing());
    int row = -1;
    for (int i = 0; i < editor->rowControllers().size(); ++i)
        if (std::dynamic_pointer_cast<MapCellController>(editor->rowControllers()[i]))
            row = i;
    ASSERT_GE(row, 0);
    auto* cell = qobject_cast<QVTableCellView*>(editor->cellWidget(row, 1));
    ASSERT_TRUE(cell && cell->accessoryButton);
    ASSERT_TRUE(cell->accessoryButton->isEnabled()) << "the location editor is installed";
    cell->accessoryButton->click();
    MapWindowController* sheet = nullptr;
    ASSERT_TRUE(waitFor([&] { return (sheet = qvWindow()->findChild<MapWindowController*>()) && sheet->isVisible(); }));
    EXPECT_TRUE(sheet->isModal());
    sheet->searchField()->setText(QStringLiteral("47.5, 15.6"));
    QTest::keyClick(sheet->searchField(), Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return sheet->mapView()->annotations().size() == 1; }));
    EXPECT_EQ(sheet->latitudeTextField()->text(), QStringLiteral("47.500000"));
    saveLightAndDarkScreenshots(sheet, QStringLiteral("location-editor"));
    sheet->saveButton()->click();
    ASSERT_TRUE(waitFor([&] { return !qvWindow()->findChild<MapWindowController*>(); }));
    EXPECT_EQ(dan->valueForField(home).toMap().value("lat"), QVariant(QStringLiteral("47.500000")));
    ASSERT_TRUE(waitFor([&] { return map->annotations().size() == 4; })) << "the map reloads its pins";
}
