/*
 * Checks the titles under which records are grouped in a list, and the shorter texts of the side
 * index. A title can be worked out from the key value a view emits or from the record itself, and
 * a long table of values holds both ways to the same answer. Other tests tie titles to the sort
 * order, to the locale and to the number formatter the form shares. The record caches its title,
 * so the order of calls matters: recordTitle() fills the cache that sectionTitle() reads.
 */
#include "QueriesFixture.h"

#include "model/QVRecordKeys.h"
#include "model/QVSortValue.h"
#include "queries/QVFormQueries.h"
#include "utilities/IcuSupport.h"

#include <unicode/numfmt.h>

#include <algorithm>

namespace {

// Date patterns are worked out once per test from the current locale and then passed to each title
// call, so the view's and the record's rules work with the same ones.
class SectionTitleTest : public QueriesFixture
{
protected:
    void SetUp() override
    {
        QueriesFixture::SetUp();
        locale = IcuSupport::currentLocale();
        titlePattern = QVFormQueries::titleDatePattern(locale);
        sidePattern = QVFormQueries::sideIndexDatePattern(locale);
    }

    // Uses the form's sort and group fields as they are at the time of the call, so a test sets
    // those first. The call returns a title already cached on the record unless the value behind
    // it has changed or the form is rebuilding its list.
    QString recordTitle(QVFormEntry& record)
    {
        return QVFormEntryQueries::sectionTitleForSortField(record, form->sortField1(),
                                                            form->groupField(), titlePattern,
                                                            locale);
    }

    icu::Locale locale;
    QString titlePattern;
    QString sidePattern;
};

} // namespace

// The records view's rule (on the key value it emits) and the records' own rule give the same
// title for every kind of value.
TEST_F(SectionTitleTest, ViewAndRecordRulesAgree)
{
    // Fixes the creation date of the records made below; the date_created case stores no value and
    // takes "July 2026" from it.
    IcuSupport::ManualClock clock(QDateTime(QDate(2026, 7, 4), QTime(12, 0), Qt::UTC));
    const QString march = QStringLiteral("2026-03-01T12:00:00.000Z");
    const struct
    {
        const char* type;
        // Chooses the role of the field under test: group field if true, sort field if false.
        // Grouping by text keeps the whole value, such as "Hello", where sorting gives only the
        // letter "H".
        bool grouped;
        // An invalid QVariant means the record has no entry for the field at all, which is a
        // different case from a stored empty string.
        QVariant stored;
        QString title;
        // The side index text, cut to fit: "Hello" gives "He" and the number "12,345" gives
        // "12,3". Characters are counted as seen, so two flags count as two although each consists
        // of several code units.
        QString index;
        const char* numberFormat = "";
        // Matters for calc and script fields: the same stored date string is titled "January 2026"
        // with 2 and "#" with 1.
        qint64 returnType = 0;
    } cases[] = {
        {"text", false, "Élan", "E", "E"},
        {"text", false, "e\u0301cole", "E", "E"},
        {"text", false, "œuvre", "O", "O"},
        {"text", false, "ärger", "A", "A"},
        {"text", false, "жук", "Ж", "Ж"},
        {"text", false, "ﬁne", "F", "F"},
        {"text", false, "9 lives", "#", "#"},
        {"text", false, "-x", "#", "#"},
        {"text", false, "(a", "(", "("},
        {"text", false, "", "#", "#"},
        {"text", false, " \n ", "#", "#"},
        // Titled by what the sort reads: leading white space and marks its collator passes over.
        {"text", false, "\ufeffBOM start", "B", "B"},
        {"text", false, "\u200bzero", "Z", "Z"},
        {"text", false, "\u200e\u200fleft", "L", "L"},
        {"text", false, "\u00adsoft", "S", "S"},
        {"text", false, "\u2060\u0001joined", "J", "J"},
        {"text", false, "  bob", "B", "B"},
        {"text", false, "\ufeff", "#", "#"},
        {"text", false, "\ufeff9 lives", "#", "#"},
        {"text", true, "\ufeffBOM start", "BOM start", "BO"},
        {"text", false, QVariant(), "#", "#"},
        {"text", false, "😀 smile", "😀", "😀"},
        {"text", false, "🇫🇷 France", "🇫🇷", "🇫🇷"},
        {"location", false, QVariantMap{{"title", "bern"}}, "B", "B"},
        {"number", false, 5, "#", "#"},
        {"rating", false, 4, "#", "#"},
        {"number", true, 12345, "12,345", "12,3", "decimal"},
        {"number", true, 123, "123", "123", "decimal"},
        {"number", true, 12345, "12345", "1234"},
        {"rating", true, 4, "4", "4"},
        {"text", true, "a", "a", "a"},
        {"text", true, "Hello", "Hello", "He"},
        {"text", true, "'apple", "'apple", "a"},
        {"text", true, "🇫🇷🇩🇪 pair", "🇫🇷🇩🇪 pair", "🇫🇷🇩🇪"},
        {"text", true, "  ", "#", "#"},
        {"check_mark", true, true, "1", "1"},
        {"check_mark", true, false, "0", "0"},
        {"check_mark", false, true, "1", "1"},
        {"check_mark", false, QVariant(), "0", "0"},
        {"calc", false, "2026-01-15T12:00:00.000Z", "January 2026", "01/26", "", 2},
        {"script", true, "2026-01-15T12:00:00.000Z", "January 2026", "01/26", "", 2},
        {"calc", false, "2026-01-15T12:00:00.000Z", "#", "#", "", 1},
        {"date", false, QVariantMap{{"date", march}}, "March 2026", "03/26"},
        {"date", true, QVariantMap{{"date", march}}, "March 2026", "03/26"},
        {"date_time", false, march, "March 2026", "03/26"},
        {"date_created", false, QVariant(), "July 2026", "07/26"},
        {"contact", true, QVariantMap{{"name", "Ann"}}, "Ann", "An"},
        {"contact", false, QVariantMap{{"name", "ann"}}, "A", "A"},
    };
    // Serves as sort field in the grouped cases, so that the title can only come from the group
    // field.
    const auto other = field(QStringLiteral("text"), QStringLiteral("other"));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.grouped ? " grouped " : " sorted ") +
                     c.stored.toString().toStdString());
        // A new field for every case keeps the formatter and return type of one case from leaking
        // into the next.
        const auto f = field(QString::fromLatin1(c.type));
        f->setNumberFormatter(QString::fromLatin1(c.numberFormat));
        f->setFormulaReturnType(c.returnType);
        setFormField("sortField1", c.grouped ? other : f);
        setFormField("groupField", c.grouped ? f : nullptr);
        const auto r = record(c.stored.isValid() ? QVariantMap{{f->documentID(), c.stored}}
                                                 : QVariantMap{});

        // Builds the key from the same stored value and dates the record has, so a difference
        // between the two titles can only come from the title rules.
        const QVariant key = QVRecordKeys::keyValue(
            f->fieldType(), c.stored, r->valueForKeyPath(QStringLiteral("dateCreated")),
            r->valueForKeyPath(QStringLiteral("dateModified")));
        const auto sortField = QVFormQueries::TitleField::fromField(*form->sortField1());
        const std::optional<QVFormQueries::TitleField> groupField =
            c.grouped ? std::optional(QVFormQueries::TitleField::fromField(*f)) : std::nullopt;
        // One call gives both texts: the section title under "st" and the side index text under
        // "iv".
        const QVariantMap view = QVFormQueries::sectionTitleAndIndexForSortFieldType(
            sortField, groupField, key, titlePattern, sidePattern, locale);
        EXPECT_EQ(view.value("st").toString(), c.title);
        EXPECT_EQ(view.value("iv").toString(), c.index);
        // Has to come before the check of sectionTitle(), which does not work a title out but
        // returns what this call has cached.
        EXPECT_EQ(recordTitle(*r), c.title);
        EXPECT_EQ(r->sectionTitle(), c.title);
    }
}

// Sorted as the list sorts them, texts with and without leading marks and blanks give each
// letter one run: no letter's section is split by another.
TEST_F(SectionTitleTest, EachLetterIsOneRunOfTheSortedList)
{
    // Marks and blanks that the sort passes over stand before letters of every group. If the title
    // rule read them differently from the sort, a text would be sorted among the B's and titled
    // otherwise, splitting the section. É is present both as one character and as e with a
    // combining accent, and both belong to E.
    QStringList texts{QStringLiteral("Bob"),         QStringLiteral("\ufeffBOM start"), QStringLiteral("Bz"),
                      QStringLiteral("\u200bBa"),    QStringLiteral(" Bc"),             QStringLiteral("Ax"),
                      QStringLiteral("\u00adCy"),    QStringLiteral("\u200eAb"),        QStringLiteral("Ca"),
                      QStringLiteral("\u2060Bd"), QStringLiteral("\ufeff\u200bcz"),  QStringLiteral("bb"),
                      // A mark the sort reads only after the letter it stands on, and accents.
                      QStringLiteral("\u0301Be"),   QStringLiteral("\u00c9b"),           QStringLiteral("Ec"),
                      QStringLiteral("e\u0301a")};
    // Compares with the Text sort values rather than plain string order, which would place the
    // texts by their leading marks.
    std::stable_sort(texts.begin(), texts.end(), [](const QString& a, const QString& b) {
        return QVSortValue::compare(QVSortValue::make(a, QVSortComparison::Text),
                                    QVSortValue::make(b, QVSortComparison::Text)) < 0;
    });
    QStringList runs;
    for (const QString& text : texts) {
        const QString letter = QVFormQueries::letterOfText(text, locale);
        // Adds a letter only when it differs from the one before, so a split section would show up
        // twice, as in A, B, A. The empty check comes first because last() needs an element.
        if (runs.isEmpty() || runs.last() != letter)
            runs.append(letter);
    }
    EXPECT_EQ(runs, (QStringList{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("E")}))
        << texts.join(u'|').toStdString();
}

// A percent field must not switch the formatter the form shares to percent, or other numbers shown
// through it would change too.
TEST_F(SectionTitleTest, GroupedNumbersLeaveTheFormsFormatterAlone)
{
    const auto percent = field(QStringLiteral("number"));
    percent->setNumberFormatter(QStringLiteral("percent"));
    setFormField("groupField", percent);
    const icu::NumberFormat* shared = form->localizedNumberFormatter();
    ASSERT_TRUE(shared);
    icu::UnicodeString before;
    // Records how the shared formatter writes a number before any title is made, as the reference
    // for the check at the end.
    shared->format(1234.5, before);
    const auto r = record({{percent->documentID(), 0.25}});
    EXPECT_EQ(recordTitle(*r), QStringLiteral("25%"));
    icu::UnicodeString after;
    // Asks the form again instead of using the earlier pointer, so a formatter that had been
    // exchanged would be noticed too.
    form->localizedNumberFormatter()->format(1234.5, after);
    EXPECT_EQ(IcuSupport::fromUnicode(after), IcuSupport::fromUnicode(before));
}

// The cached title holds until the value it came from changes, or the form rebuilds its list.
TEST_F(SectionTitleTest, CachedTitleFollowsValueEdits)
{
    const auto name = field(QStringLiteral("text"));
    const auto note = field(QStringLiteral("text"));
    setFormField("sortField1", name);
    const auto r = record({{name->documentID(), "apple"}});
    // Fills the cache that the following edits are meant to keep or clear.
    EXPECT_EQ(recordTitle(*r), QStringLiteral("A"));

    r->setValue(QStringLiteral("note"), note);
    // Editing a field that does not supply the title leaves the cached title in place.
    EXPECT_EQ(r->sectionTitle(), QStringLiteral("A"));
    r->setValue(QStringLiteral("banana"), name);
    // Editing the sort field empties the cache at once; the new title is worked out only when
    // recordTitle() next asks for it.
    EXPECT_TRUE(r->sectionTitle().isEmpty());
    EXPECT_EQ(recordTitle(*r), QStringLiteral("B"));

    // Replacing all values together must clear the title just as a single edit does, and so must
    // setMutableValues() below.
    r->setValues({{name->documentID(), "cherry"}});
    EXPECT_TRUE(r->sectionTitle().isEmpty());
    EXPECT_EQ(recordTitle(*r), QStringLiteral("C"));
    r->setMutableValues(QVariantMap{{name->documentID(), "date"}});
    EXPECT_EQ(recordTitle(*r), QStringLiteral("D"));

    // A title set from elsewhere is returned as cached, unless the list is being rebuilt.
    r->setSectionTitle(QStringLiteral("Z"));
    EXPECT_EQ(recordTitle(*r), QStringLiteral("Z"));
    // With this flag on, the cached "Z" is passed over and the title comes from the stored value
    // "date", hence "D".
    form->setRebuildingRecordsView(true);
    EXPECT_EQ(recordTitle(*r), QStringLiteral("D"));
}

// Patterns and letters both depend on the locale: German writes the side index month as "MM.yy"
// where the fixture's locale uses "MM/yy".
TEST_F(SectionTitleTest, MonthPatternsFollowTheLocale)
{
    EXPECT_EQ(titlePattern, QStringLiteral("MMMM yyyy"));
    EXPECT_EQ(sidePattern, QStringLiteral("MM/yy"));
    const icu::Locale german("de_DE");
    EXPECT_EQ(QVFormQueries::sideIndexDatePattern(german), QStringLiteral("MM.yy"));
    // Letters are remembered per character, but never across locales.
    for (int round = 0; round < 2; ++round) {
        // Both words start with the same "i", which Turkish capitalises as "İ" and English as "I".
        // The second round asks again when both answers may already be remembered, so a memory
        // keyed by character alone would return the wrong one.
        EXPECT_EQ(QVFormQueries::letterOfText(QStringLiteral("iğne"), icu::Locale("tr_TR")),
                  QStringLiteral("İ"));
        EXPECT_EQ(QVFormQueries::letterOfText(QStringLiteral("iron"), icu::Locale("en_US")),
                  QStringLiteral("I"));
    }
}
