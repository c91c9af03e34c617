// The random user's document: the sample's Contacts grown to every kind of field and 300
// records, two layouts (one whose items overlap, one a check-box grid), beside the sample's
// Projects and its saved search "Under 30". Made by the user, it also has a section field and
// a layout of every field dropped by the designer.
#include "RandomUser.h"

#include "Watchdog.h"

#include "model/QVLayoutItem.h"
#include "model/QVPickList.h"

void RandomUserFixture::openFixture(Made made)
{
    m_made = made;
    qvtest::WatchdogAllowance building(60);
    ASSERT_TRUE(openSampleWindow());
    auto contacts = fromStore<QVForm>(sample.contactsID);
    auto projects = fromStore<QVForm>(sample.projectsID);
    ASSERT_TRUE(contacts && projects);
    auto factory = document->modelFactory();
    auto db = document->currentDatabase();

    const auto pickList = [&](const char* displayAs, const QStringList& values) {
        auto list = factory->newModel<QVPickList>();
        list->setType(QStringLiteral("QVPickList"));
        list->setDisplayAs(QString::fromLatin1(displayAs));
        QVariantList entries;
        for (const QString& value : values)
            entries.append(QVariantMap{{QStringLiteral("value"), value}});
        list->setValues(entries);
        EXPECT_TRUE(list->save());
        return list;
    };
    // The fields are stored directly, as the form designer stores them (its own tests drive it):
    // the walks start from the layouts and records made of them.
    const auto field = [&](const char* type, const char* name) {
        auto made = addSavedField(contacts, QString::fromLatin1(type), QString::fromLatin1(name));
        m_fields.insert(made->name(), made->documentID());
        return made;
    };
    m_fields.insert(QStringLiteral("Name"), sample.nameID);
    m_fields.insert(QStringLiteral("City"), sample.cityID);
    m_fields.insert(QStringLiteral("Age"), sample.ageID);
    auto kind = field("text", "Kind");
    kind->setToOne(QStringLiteral("pickList"), pickList("popup", {"Red", "Green", "Blue"}));
    auto tags = field("text", "Tags");
    tags->setToOne(QStringLiteral("pickList"), pickList("check", {"Home", "Work", "Club", "Gym"}));
    auto stars = field("rating", "Stars");
    field("date", "Met");
    auto score = field("number", "Score");
    auto done = field("check_mark", "Done");
    auto twice = field("calc", "Twice");
    twice->setValueForKey(QStringLiteral("formula"), QStringLiteral("[%1]*2").arg(sample.ageID));
    twice->setFormulaReturnType(0);
    m_calcFields.insert(twice->documentID());
    auto notes = field("note", "Notes");
    field("photo", "Portrait");
    auto tasks = field("table", "Tasks");
    const auto subField = [&](const char* type, const char* name) {
        auto sub = factory->newModel<QVField>();
        sub->setFieldType(QString::fromLatin1(type));
        sub->setName(QString::fromLatin1(name));
        sub->setForm(contacts);
        sub->setToOne(QStringLiteral("tableField"), tasks);
        sub->setSortOrder(double(tasks->tableFields().size()));
        tasks->insertObjectInTableFieldsAtIndex(sub, tasks->tableFields().size());
        EXPECT_TRUE(sub->save());
        return sub;
    };
    auto task = subField("text", "Task");
    auto hours = subField("number", "Hours");
    auto link = field("form", "Works on");
    link->setToOne(QStringLiteral("linkToForm"), projects);
    link->setLinkToFormType(QStringLiteral("toMany"));
    if (made == Made::ByUser)
        field("section", "More");
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));

    // The sample's contacts hold their calculation as every record made by the program does.
    for (const QString& id : sample.contactIDs) {
        auto contact = fromStore<QVFormEntry>(id);
        ASSERT_TRUE(contact);
        contact->setValue(2 * contact->valueForField(contacts->fieldWithId(sample.ageID)).toInt(),
                          twice);
        ASSERT_TRUE(contact->save());
    }
    // The first contact: a long note and two rows of its table.
    auto ann = fromStore<QVFormEntry>(sample.contactIDs.value(0));
    ASSERT_TRUE(ann);
    QString longNote;
    for (int line = 0; line < 800; ++line)
        longNote +=
            QStringLiteral("Line %1 of a long note about Ann and her projects.\n").arg(line);
    ann->setValue(longNote, notes);
    ann->setValue(QStringLiteral("Red"), kind);
    ann->setValue(3, stars);
    ASSERT_TRUE(ann->save());
    for (const auto& [what, h] :
         {std::pair{"Sand the door", 1.5}, std::pair{"Fix the fence", 4.0}}) {
        auto row = factory->newModel<QVFormEntry>();
        row->setType(tasks->documentID());
        row->setTableField(tasks);
        row->setParentRecord(ann);
        row->setValue(QString::fromUtf8(what), task);
        row->setValue(h, hours);
        ASSERT_TRUE(row->save());
    }

    // 294 more contacts, written straight into the store: typed by hand they would take minutes
    // of every walk; the records the walks type are made by New Record and typing.
    static const char* const cities[] = {"Oslo", "Rome", "Lima", "Kyiv", "Bern"};
    static const char* const kinds[] = {"Red", "Green", "Blue", ""};
    ASSERT_TRUE(db->inTransaction([&] {
        for (int i = 0; i < 294; ++i) {
            auto stored = db->document(QVFormEntry::staticModelClass().idPrefix() +
                                       QStringLiteral("%1").arg(i, 32, 16, QLatin1Char('0')));
            QVariantMap values{
                {sample.nameID, QStringLiteral("Person %1").arg(i, 3, 10, QLatin1Char('0'))},
                {sample.cityID, QString::fromLatin1(cities[i % 5])},
                {sample.ageID, 18 + i % 60},
                {score->documentID(), (i * 37) % 1000},
                {stars->documentID(), i % 6},
                {done->documentID(), i % 2},
                {twice->documentID(), 2 * (18 + i % 60)}};
            if (*kinds[i % 4])
                values.insert(kind->documentID(), QString::fromLatin1(kinds[i % 4]));
            const QVariantMap properties{{QStringLiteral("type"), sample.contactsID},
                                         {QStringLiteral("form"), sample.contactsID},
                                         {QStringLiteral("values"), values}};
            if (!stored->putProperties(properties))
                return false;
        }
        return true;
    }));

    // "Overlap": City drawn over the lower half of Name; "Boxes": the tags as a check-box grid.
    // Written directly: overlapping items are no drop's result, and the walks of the written
    // document keep the tab order they were fixed with; the user-made layout has none set.
    const auto layoutOf = [&](const char* name,
                              const QList<std::pair<std::shared_ptr<QVField>, QRectF>>& items) {
        auto layout = newLayout(contacts, QString::fromLatin1(name));
        qint64 order = 1;
        for (const auto& [f, bounds] : items) {
            auto item = factory->newModel<QVLayoutItem>();
            item->setObjectType(QStringLiteral("TextFieldLayoutItem"));
            item->setField(f);
            item->setName(f->name());
            item->setBounds(bounds);
            item->setTabOrder(order);
            item->setLayout(layout);
            item->setSortOrder(double(order++));
        }
        return layout;
    };
    const auto byName = [&](const char* name) {
        return contacts->fieldWithId(m_fields.value(QString::fromLatin1(name)));
    };
    auto overlap = layoutOf("Overlap", {{byName("Name"), {20, 20, 240, 31}},
                                        {byName("City"), {140, 36, 240, 31}},
                                        {byName("Age"), {20, 90, 120, 31}},
                                        {score, {170, 90, 120, 31}},
                                        {kind, {20, 140, 200, 31}},
                                        {stars, {20, 190, 200, 31}},
                                        {done, {20, 240, 200, 31}},
                                        {twice, {250, 140, 120, 31}}});
    auto boxes =
        layoutOf("Boxes", {{tags, {20, 20, 300, 130}}, {byName("Name"), {20, 170, 240, 31}}});
    auto layouts = contacts->layouts();
    layouts << overlap << boxes;
    contacts->setLayouts(layouts);
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    m_overlapLayoutID = overlap->documentID();
    m_boxesLayoutID = boxes->documentID();

    choose(sample.projectsID);
    choose(sample.contactsID);
    ASSERT_TRUE(waitFor([&] { return selection() && selection()->selectedFormEntry(); }));
    input().settle(300);
    if (made == Made::ByUser) {
        const auto dropped = layoutOfEveryDroppedField();
        ASSERT_TRUE(dropped) << "the designer's drop of every field did not come up";
        m_droppedLayoutID = dropped->documentID();
        // The walk starts from the record editor, as on the written document.
        ASSERT_TRUE(showRecordEditor());
        quiet();
    }
    ASSERT_GE(snapshot().size(), 300);
}

void RandomUserFixture::closeFixture()
{
    QVDocumentController::shared().closeAllDocuments();
    drain();
    QDir(sampleURL().toLocalFile()).removeRecursively();
    document.reset();
    sample = Sample();
    m_fields.clear();
    m_calcFields.clear();
    m_droppedLayoutID.clear();
    m_lastEdit = {};
    m_oneByOne = {};
}
