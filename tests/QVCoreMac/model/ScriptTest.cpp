/*
 * Checks the scripts and the saved export and print configurations that belong to a form. A form
 * keeps its script list in memory: new scripts are appended to it, and it takes its sorted order
 * when it is dropped and read from the store again, which is why the tests save before they
 * reload. Duplicates are made by the script itself and stay out of that list. Configurations take
 * another path, as they are written to the form's document as soon as they are saved or deleted.
 */
#include "ModelFixture.h"

#include "model/QVForm.h"
#include "model/QVScript.h"

namespace {

// Keeps the order of the list, so a comparison of names checks the sorting as well as the
// contents.
QStringList namesOfScript(const QVForm::ScriptList& scripts)
{
    QStringList names;
    for (const auto& script : scripts)
        names.append(script->name());
    return names;
}

} // namespace

class FormScripts : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        form = newModel<QVForm>();
    }

    // Gives each script the code "1", which the duplicate test looks for later. An ASSERT here
    // leaves only this helper, so the calling test goes on after a failure.
    void addScripts(std::initializer_list<const char*> names)
    {
        for (const char* name : names)
            ASSERT_TRUE(form->addNewScriptWithTitle(QString::fromLatin1(name), "1"));
        ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    }

    // The form made again from the store, with nothing cached.
    std::shared_ptr<QVForm> reloaded()
    {
        // Clears the list but keeps the same form object. The next call of formScripts() has to
        // fetch the scripts, so they must be saved before this is used.
        form->setFormScripts(std::nullopt);
        return form;
    }

    std::shared_ptr<QVForm> form;
};

TEST_F(FormScripts, NewScriptsGoLastUntilTheListIsReadAgainByName)
{
    addScripts({"Charlie", "alpha", "Bravo"});
    auto script = form->addNewScriptWithTitle(QStringLiteral("Aardvark"), QStringLiteral("x"));
    ASSERT_TRUE(script);
    // Positions count from zero, so after three scripts the fourth gets 3. The position isn't what
    // orders the list once it is read again by name.
    EXPECT_EQ(script->valueForKey(QStringLiteral("sortOrder")).toInt(), 3);
    EXPECT_EQ(script->type(), QStringLiteral("QVScript"));
    EXPECT_EQ(namesOfScript(form->formScripts()).last(), QStringLiteral("Aardvark"));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // Plain text order: upper case before lower case.
    EXPECT_EQ(namesOfScript(reloaded()->formScripts()),
              (QStringList{"Aardvark", "Bravo", "Charlie", "alpha"}));
    EXPECT_TRUE(form->hasMoreThanOneScript());

    // Another form's scripts and scripts of no form stay out.
    auto other = newModel<QVForm>();
    ASSERT_TRUE(other->addNewScriptWithTitle(QStringLiteral("Other"), {}));
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // The count stays at the four scripts made above, so the script just saved for the other form
    // was not picked up.
    EXPECT_EQ(reloaded()->formScripts().size(), 4);
    EXPECT_FALSE(other->hasMoreThanOneScript());
}

TEST_F(FormScripts, NewScriptDefaults)
{
    auto script = newModel<QVScript>();
    EXPECT_EQ(script->name(), QStringLiteral("New Script"));
    EXPECT_EQ(script->valueForKey(QStringLiteral("sortOrder")), QVariant(qlonglong(0)));
    EXPECT_FALSE(script->askBeforeRunning());
}

TEST_F(FormScripts, DuplicatesTakeAFreeNameAndAValidPosition)
{
    addScripts({"Report", "Report 1", "my_script"});
    // Taken once before the loop. This works for all cases because a duplicate doesn't join the
    // list.
    const auto scripts = form->formScripts();
    struct Case
    {
        const char* source;
        QVariant sortOrder; // of the source; invalid: absent
        const char* name;
        QVariant copiedOrder;
    };
    // A copy's name drops a trailing number, turns underscores into spaces and takes the first
    // free number: "Report" finds "Report 1" in use and gets "Report 2", "Report 1" gets the same,
    // and "my_script" becomes "my script 1". A position is copied if it lies within the three
    // scripts; -1 and 7 don't, so the copy goes to the end at 3. A missing position stays missing.
    const Case cases[] = {
        {"Report", qlonglong(1), "Report 2", qlonglong(1)},
        {"my_script", qlonglong(2), "my script 1", qlonglong(2)},
        {"Report 1", qlonglong(-1), "Report 2", qlonglong(3)},
        {"Report 1", qlonglong(7), "Report 2", qlonglong(3)},
        {"Report", QVariant(), "Report 2", QVariant()},
    };
    for (const Case& c : cases) {
        // The iterator is dereferenced at once, so a source in the table has to be one of the
        // three names added above.
        auto source = *std::find_if(scripts.begin(), scripts.end(),
                                    [&](const auto& s) { return s->name() == c.source; });
        source->setValueForKey(QStringLiteral("sortOrder"), c.sortOrder);
        // Set to true so that the copy's false shows the setting was left out and not merely equal
        // by default.
        source->setValueForKey(QStringLiteral("askBeforeRunning"), true);
        auto copy = source->duplicateScript();
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->name(), QString::fromLatin1(c.name)) << c.source;
        EXPECT_EQ(copy->valueForKey(QStringLiteral("sortOrder")), c.copiedOrder) << c.source;
        EXPECT_EQ(copy->form(), form);
        EXPECT_EQ(copy->code(), QStringLiteral("1"));
        EXPECT_FALSE(copy->askBeforeRunning()) << "not copied";
        EXPECT_EQ(form->formScripts().size(), 3) << "not added to the list";
        // The copy has to go before the next case, because most cases expect "Report 2" to be
        // free.
        copy->discardChanges();
        copy->deleteDocument();
    }
}

TEST_F(ModelFixture, SavedConfigurationsAreNamedReplacedAndRemoved)
{
    qvtest::PinnedLocale locale(QStringLiteral("en_US"));
    auto form = newModel<QVForm>();
    ASSERT_TRUE(QVBaseModel::saveAllModelsInDatabase(db));
    // Having no configurations is reported as an empty optional, not as an empty list. The same is
    // expected again after the last one is deleted.
    EXPECT_FALSE(form->exportConfigurationsSortedByName().has_value());

    // The sorted list of names is announced under its own key, besides whatever is announced for
    // the stored map, so views bound to the names can refresh.
    QStringList announced;
    QObject::connect(form.get(), &docstore::Model::propertyChanged,
                     [&](const QString& key) { announced.append(key); });
    for (const char* name : {"gamma", "Alpha", "beta"})
        ASSERT_TRUE(form->saveExportConfiguration({{"fields", QVariantList{}}}, name));
    EXPECT_EQ(form->exportConfigurationsSortedByName(), (QStringList{"Alpha", "beta", "gamma"}));
    EXPECT_TRUE(announced.contains(QStringLiteral("exportConfigurationsSortedByName")));
    // Written at once, without a save of all models.
    EXPECT_EQ(stored(form->documentID()).value("exportConfigurations").toMap().size(), 3);

    // Saving under a name already in use replaces that configuration.
    ASSERT_TRUE(form->saveExportConfiguration({{"export_tags", true}}, QStringLiteral("beta")));
    EXPECT_EQ(stored(form->documentID())
                  .value("exportConfigurations")
                  .toMap()
                  .value("beta")
                  .toMap()
                  .value("export_tags"),
              true);

    // A print configuration is added before the export ones are removed, to show that the two
    // kinds are kept apart.
    ASSERT_TRUE(form->savePrintConfiguration({{"fields", QVariantMap{}}}, QStringLiteral("P")));
    for (const char* name : {"gamma", "Alpha", "beta"})
        ASSERT_TRUE(form->deleteExportConfigurationWithName(QString::fromLatin1(name)));
    EXPECT_FALSE(form->exportConfigurationsSortedByName().has_value());
    // With the last entry gone the key itself leaves the document, so no empty map stays behind.
    EXPECT_FALSE(stored(form->documentID()).contains(QStringLiteral("exportConfigurations")));
    EXPECT_EQ(form->printConfigurationsSortedByName(), QStringList{"P"});
}
