/*
 * Runs full-text searches over a form's records and checks which are found, in what order and
 * under which titles. The tests save records with a text field, which names and sorts them, and a
 * note field that mostly holds the words searched for. They then go through hits, which turns a
 * search result into the names of its records. The last test skips the database and looks at the
 * texts taken from a document for indexing.
 */
#include "QueriesFixture.h"

#include "model/QVDocumentViews.h"

namespace {

class RecordSearchTest : public QueriesFixture
{
protected:
    void SetUp() override
    {
        QueriesFixture::SetUp();
        text = field("text");
        note = field("note");
        setFormField("sortField1", text);
    }

    // Returns the text value of each record found, in result order. A failed search fails the test
    // here and yields an empty list; result is then left untouched.
    QStringList hits(const QString& term, QVariantMap* result = nullptr)
    {
        QVError error;
        const auto found = form->recordsForSearchTerm(term, &error);
        EXPECT_TRUE(found) << error.description().toStdString();
        if (result && found)
            *result = *found;
        QStringList names;
        // Reads the list without sections because "records" mixes titles in with the records, and
        // the cast below needs a record in every entry.
        for (const QVariant& e : found.value_or(QVariantMap())["recordsWithoutSections"].toList())
            names.append(std::dynamic_pointer_cast<QVFormEntry>(e.value<docstore::ModelPtr>())
                             ->values()
                             .value(text->documentID())
                             .toString());
        return names;
    }

    std::shared_ptr<QVField> text;
    std::shared_ptr<QVField> note;
};

} // namespace

// The last word matches as a prefix, a quoted phrase as a phrase; hits come in the form's
// order, each once, under their section titles.
TEST_F(RecordSearchTest, FindsByPrefixAndPhraseInSortOrder)
{
    // Saved first but sorted last, so the results show the form's order and not the order of
    // saving.
    record({{text->documentID(), "Zed"}, {note->documentID(), "two invoices due"}});
    record({{text->documentID(), "Amy"}, {note->documentID(), "invoice paid, invoice filed"}});
    record({{text->documentID(), "Bob"}, {note->documentID(), "nothing here"}});
    QVariantMap result;
    EXPECT_EQ(hits("invoice", &result), QStringList({"Amy", "Zed"}));
    EXPECT_EQ(result["recordSectionTitles"].toStringList(), QStringList({"A", "Z"}));
    // Two titles and two records in one flat list: "A", Amy, "Z", Zed.
    EXPECT_EQ(result["records"].toList().size(), 4);
    EXPECT_EQ(hits("INV"), QStringList({"Amy", "Zed"}));
    EXPECT_EQ(hits("\"invoice paid\""), QStringList({"Amy"}));
    // Amy's note has both words, but "invoice" stands between them, so the phrase does not match.
    EXPECT_EQ(hits("\"paid filed\""), QStringList());
    // Every word has to match: Amy has a word starting with "inv" but no "two".
    EXPECT_EQ(hits("two inv"), QStringList({"Zed"}));
}

// Query syntax typed by the user is plain text: no error, no match of everything.
TEST_F(RecordSearchTest, SyntaxCharactersAreHarmless)
{
    record({{text->documentID(), "Amy"}, {note->documentID(), "a-b OR c"}});
    // A search that returns an error is caught by the check inside hits; what these terms find is
    // not compared here.
    for (const char* term : {"OR", "a-b", "\"", "*", "NEAR(", "c) OR (x", "'; DROP", "^a", ""})
        EXPECT_NO_FATAL_FAILURE(hits(QString::fromLatin1(term))) << term;
    // A term with no word in it finds nothing, rather than everything.
    EXPECT_EQ(hits("-"), QStringList());
    EXPECT_EQ(hits("a-b"), QStringList({"Amy"}));
}

// Other forms' records are not listed; a table row's hit lists its parent once.
TEST_F(RecordSearchTest, OtherFormsExcludedAndSubRecordsListTheirParent)
{
    const auto parent = record({{text->documentID(), "Amy"}, {note->documentID(), "orange"}});
    const auto table = field("table");
    // The parent and both rows contain "orange", three matches that must come out as one Amy.
    for (const char* fruit : {"orange juice", "orange peel"}) {
        auto row = newModel<QVFormEntry>();
        row->setType(table->documentID());
        row->setForm(form);
        row->setTableField(table);
        row->setParentRecord(parent);
        row->setValues({{"sub", QString::fromLatin1(fruit)}});
        ASSERT_TRUE(row->save());
    }
    // Its record also holds "orange". If it were listed, hits would return a second, empty name,
    // as it has no value for the text field.
    auto other = newModel<QVForm>();
    auto stranger = newRecord(other);
    stranger->setValues({{"x", "orange"}});
    ASSERT_TRUE(stranger->save());

    EXPECT_EQ(hits("orange"), QStringList({"Amy"}));
    // Only a row contains "peel", so the parent is found through its row alone.
    EXPECT_EQ(hits("peel"), QStringList({"Amy"}));
}

// The search leaves the loaded list and its count alone.
TEST_F(RecordSearchTest, LoadedListStaysIntact)
{
    record({{text->documentID(), "Amy"}, {note->documentID(), "red"}});
    record({{text->documentID(), "Bob"}, {note->documentID(), "blue"}});
    // Loads the full list first, so there is something the search could overwrite. The search
    // finds one record of two; publishing its result would change the count to 1.
    ASSERT_TRUE(form->recordsGroupedBySection());
    const QVariantList loaded = form->recordsWithoutSections();
    EXPECT_EQ(hits("red"), QStringList({"Amy"}));
    EXPECT_EQ(form->recordsWithoutSections(), loaded);
    EXPECT_EQ(form->recordSectionTitles(), QStringList({"A", "B"}));
    EXPECT_EQ(form->recordCount(), 2);
    EXPECT_FALSE(form->rebuildingRecordsView());
}

// The indexed texts of each kind of value.
TEST_F(RecordSearchTest, IndexedTextsPerValueKind)
{
    const QVariantMap document{
        {"values",
         QVariantMap{{"a", "plain"},
                     {"a-attr", "archive"},
                     {"b", QVariantMap{{"title", "Bern"}, {"name", "Ann Lee"}, {"note", "hi!"}}},
                     {"c", QVariantList{QVariantMap{{"filename", "x.pdf"}}, "y"}},
                     {"d", 42},
                     {"e", true},
                     {"f", ""}}}};
    // The value under "a-attr", the bare "y" in the list and the empty text give nothing. The map
    // gives title, name, note in that order, not in key order, "hi!" loses its punctuation, and
    // true becomes "1".
    EXPECT_EQ(QVDocumentViews::ftsEmitValues(document, false),
              QStringList({"plain", "Bern", "Ann Lee", "hi", "x.pdf", "42", "1"}));
    EXPECT_EQ(QVDocumentViews::wordsFromTextValue("hello, world!"),
              QStringList({"hello", "world"}));
    // Texts without blanks between words are split by the dictionary.
    const QStringList words = QVDocumentViews::wordsFromTextValue("私は日本語を話します");
    // The exact split is left open: there must be more than two words, and joined they must give
    // back the whole text with no character lost.
    EXPECT_GT(words.size(), 2);
    EXPECT_EQ(words.join(QString()), QStringLiteral("私は日本語を話します"));
}
