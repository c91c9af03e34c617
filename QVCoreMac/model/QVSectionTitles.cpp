#include "model/QVSectionTitles.h"

#include "model/QVField.h"
#include "model/QVRecordKeys.h"
#include "utilities/IcuSupport.h"
#include "utilities/NumberFormatter.h"
#include "utilities/StringExtensions.h"
#include "utilities/Utilities.h"

#include "docstore/model/JSONDate.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QJsonDocument>
#include <QtCore/QTextBoundaryFinder>

#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/coll.h>
#include <unicode/translit.h>

#include <algorithm>
#include <memory>
#include <string>

namespace {


const QString kHashSectionTitles = QStringLiteral("#");

bool isDateTypeSectionTitles(const QString& type)
{
    return type == u"date" || type == u"date_time" || type == u"date_created" ||
           type == u"date_modified";
}

// The first `count` user-perceived characters (grapheme clusters) of the text, so that a
// surrogate pair, an emoji sequence or a letter with combining marks is never split.
// Whether a title reads as a number (the one fixed parser of Utilities): section titles are
// few and repeat, so each short one is parsed once per thread.
bool titleReadsAsNumber(const QString& title)
{
    if (title.size() > 4)
        return Utilities::stringIsNumber(title);
    thread_local QHash<QString, bool> known;
    if (const auto found = known.constFind(title); found != known.cend())
        return *found;
    if (known.size() > 4096)
        known.clear();
    const bool number = Utilities::stringIsNumber(title);
    known.insert(title, number);
    return number;
}

QString leadingCharacters(const QString& text, int count, int* available = nullptr)
{
    // ASCII characters other than CR are graphemes of their own when an ASCII character
    // follows: most texts need no boundary search.
    if (!available && count > 0) {
        const qsizetype checked = std::min<qsizetype>(text.size(), qsizetype(count) + 1);
        bool plain = true;
        for (qsizetype i = 0; plain && i < checked; ++i)
            plain = text[i].unicode() < 0x80 && text[i] != u'\r';
        if (plain)
            return text.left(count);
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    int taken = 0;
    while (taken < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = next;
        ++taken;
    }
    if (available) {
        int total = taken;
        while (finder.toNextBoundary() >= 0)
            ++total;
        *available = total;
    }
    return text.left(end);
}

bool isPunctuation(char32_t codePoint)
{
    switch (QChar::category(codePoint)) {
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
        return true;
    default:
        return false;
    }
}

QString trimmedOfPunctuation(const QString& text)
{
    const QList<uint> codePoints = text.toUcs4();
    qsizetype first = 0;
    qsizetype last = codePoints.size();
    while (first < last && isPunctuation(codePoints[first]))
        ++first;
    while (last > first && isPunctuation(codePoints[last - 1]))
        --last;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.constData()) + first,
                             last - first);
}

const icu::Transliterator* transliterator(const char* id)
{
    return IcuSupport::threadCached<icu::Transliterator>(
        "section-letter|" + std::string(id), [id]() -> std::unique_ptr<icu::Transliterator> {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::Transliterator> made(icu::Transliterator::createInstance(
                icu::UnicodeString::fromUTF8(id), UTRANS_FORWARD, status));
            return U_FAILURE(status) ? nullptr : std::move(made);
        });
}

QString transliterated(const QString& text, const char* id)
{
    const icu::Transliterator* t = transliterator(id);
    if (!t)
        return text;
    icu::UnicodeString unicode = IcuSupport::toUnicode(text);
    t->transliterate(unicode);
    return IcuSupport::fromUnicode(unicode);
}

bool isPrintableASCIISectionTitles(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    return true;
}

// A date formatter of this thread for one pattern, locale and time zone.
const icu::SimpleDateFormat* dateFormat(const QString& pattern, const icu::Locale& locale)
{
    return IcuSupport::threadCached<icu::SimpleDateFormat>(
        IcuSupport::cacheKey(QStringLiteral("section-date"),
                             pattern + u'|' + QString::fromLatin1(locale.getName())),
        [&]() -> std::unique_ptr<icu::SimpleDateFormat> {
            UErrorCode status = U_ZERO_ERROR;
            auto made = std::make_unique<icu::SimpleDateFormat>(IcuSupport::toUnicode(pattern),
                                                                locale, status);
            if (U_FAILURE(status))
                return nullptr;
            made->adoptTimeZone(IcuSupport::currentTimeZone().release());
            return made;
        });
}

QString formattedDate(const QDateTime& date, const QString& pattern, const icu::Locale& locale)
{
    const icu::SimpleDateFormat* format = dateFormat(pattern, locale);
    return format && date.isValid() ? IcuSupport::formatDate(*format, date) : QString();
}

QDateTime dateOfSectionTitles(const QVariant& value)
{
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    if (value.typeId() == QMetaType::QString)
        return docstore::JSONDate::fromText(value.toString().trimmed());
    return {};
}

QString makeBestPattern(const icu::Locale& locale, const char* skeleton);

QString bestPattern(const icu::Locale& locale, const char* skeleton)
{
    // Making a pattern generator costs far more than a list page: each thread keeps the
    // patterns it made (a locale's patterns never change while the program runs).
    thread_local QHash<QByteArray, QString> made;
    const QByteArray key = QByteArray(locale.getName()) + '|' + skeleton;
    if (const auto found = made.constFind(key); found != made.cend())
        return *found;
    const QString pattern = makeBestPattern(locale, skeleton);
    made.insert(key, pattern);
    return pattern;
}

QString makeBestPattern(const icu::Locale& locale, const char* skeleton)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator)
        return QString::fromLatin1(skeleton);
    const icu::UnicodeString pattern =
        generator->getBestPattern(icu::UnicodeString::fromUTF8(skeleton), status);
    return U_FAILURE(status) ? QString::fromLatin1(skeleton) : IcuSupport::fromUnicode(pattern);
}

// The text of a value that is no text, for a title.
QString describedValueSectionTitles(const QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantList)
        return QString::fromUtf8(QJsonDocument::fromVariant(value).toJson(QJsonDocument::Compact));
    return value.toString();
}

} // namespace

// The one rule behind both the records view's titles and the records' own.
QVSectionTitles::Entry QVSectionTitles::titleAndIndex(const TitleField& field, bool grouping,
                                                      const QVariant& value,
                                                      const QString& datePattern,
                                                      const QString& sideIndexDatePattern,
                                                      const icu::Locale& locale)
{
    const QString& type = field.fieldType;
    Entry entry;
    if (type == u"check_mark") {
        // An unset check mark is unchecked.
        entry.title = entry.index = StringExtensions::boolValue(value) ? QStringLiteral("1")
                                                                       : QStringLiteral("0");
        return entry;
    }
    // Dates first: a calculation's date result is stored as date text, which must not be
    // taken for a text.
    if (isDateTypeSectionTitles(type) ||
        ((type == u"calc" || type == u"script") && field.returnsDate)) {
        const QDateTime date = dateOfSectionTitles(value);
        entry.title = formattedDate(date, datePattern, locale);
        entry.index = formattedDate(date, sideIndexDatePattern, locale);
    } else if ((value.typeId() == QMetaType::QString && !QVRecordKeys::isBlank(value)) ||
               (type == u"contact" && !QVRecordKeys::isBlank(value))) {
        const QString whole =
            value.typeId() == QMetaType::QString ? value.toString() : describedValueSectionTitles(value);
        if (!grouping) {
            entry.title = entry.index = letterOfText(whole, locale);
        } else {
            // Titled as it is ordered: values the sort takes for one ("Bob" and "Bob" behind an
            // invisible mark) make one section, not two that look alike.
            const QString text = sortedText(whole);
            entry.title = text;
            int characters = 0;
            const QString two = leadingCharacters(text, 2, &characters);
            if (characters < 2 || type == u"number" || type == u"rating")
                entry.index = leadingCharacters(text, 1);
            else
                entry.index = trimmedOfPunctuation(two);
        }
    } else if (StringExtensions::isNumber(value)) {
        if (grouping) {
            // A formatter of this call's own configuration (cached per thread and style);
            // the form's shared formatter is left alone.
            NumberFormatter formatter;
            formatter.numberStyle = field.numberStyle;
            formatter.maximumFractionDigits = 50;
            formatter.lenient = true;
            entry.title = formatter.stringFromNumber(value);
            int characters = 0;
            const QString four = leadingCharacters(entry.title, 4, &characters);
            entry.index = characters >= 5 ? four : entry.title;
        } else {
            entry.title = entry.index = kHashSectionTitles;
        }
    }
    if (entry.index.isEmpty() || StringExtensions::isEmptyString(entry.title))
        return {kHashSectionTitles, kHashSectionTitles};
    if (type != u"rating" && !grouping && titleReadsAsNumber(entry.title))
        return {kHashSectionTitles, kHashSectionTitles};
    return entry;
}

QVSectionTitles::TitleField QVSectionTitles::TitleField::fromField(const QVField& field)
{
    TitleField result;
    result.fieldType = field.fieldType();
    result.numberStyle = field.numberStyle();
    result.returnsDate = (result.fieldType == u"calc" || result.fieldType == u"script") &&
                         field.formulaReturnType() == 2;
    return result;
}

QString QVSectionTitles::titleDatePattern(const icu::Locale& locale)
{
    return bestPattern(locale, "MMMMyyyy").replace(u'-', u' ');
}

QString QVSectionTitles::sideIndexDatePattern(const icu::Locale& locale)
{
    return bestPattern(locale, "MMyy");
}

namespace {

// The section letter of one character (see letterOfText).
QString letterOfCharacter(const QString& first, const icu::Locale& locale)
{
    // Without diacritics and width variants (compatibility forms fold to their plain letter).
    // A compatibility form may unfold into several letters ("ﬁ"); the first one stands.
    QString letter =
        leadingCharacters(transliterated(first, "NFKD; [:Nonspacing Mark:] Remove; NFC"), 1);
    if (letter.isEmpty())
        letter = first;
    if (letter == u"Œ" || letter == u"œ") {
        letter = QStringLiteral("O");
    } else {
        const QString ascii = transliterated(letter, "Latin-ASCII");
        if (isPrintableASCIISectionTitles(ascii) && !ascii.trimmed().isEmpty() && ascii != u"?")
            letter = ascii.left(1);
    }
    icu::UnicodeString upper = IcuSupport::toUnicode(letter);
    upper.toUpper(locale);
    return IcuSupport::fromUnicode(upper);
}

// Whether the list's sort passes over a character when it places a text: the collator gives it
// no weight of a letter of its own (format marks such as a byte order mark, a zero-width space,
// a direction mark or a soft hyphen, control characters, and a combining mark with no letter
// before it to stand on). Such a character only breaks ties between texts the letters after
// it place together.
bool sortIgnores(const QString& character)
{
    if (character.size() == 1 && character[0].unicode() >= 0x20 && character[0].unicode() < 0x7f)
        return false;
    thread_local QHash<QString, bool> known;
    // The sort's collator compared at its first level alone: the letters' own weights.
    thread_local const icu::Collator* primaryOf = nullptr;
    thread_local std::unique_ptr<icu::Collator> primary;
    if (icu::Collator* collator = StringExtensions::nameOrderCollator(false); collator != primaryOf) {
        primary.reset(collator ? collator->clone() : nullptr);
        if (primary)
            primary->setStrength(icu::Collator::PRIMARY);
        primaryOf = collator;
        known.clear();
    }
    if (const auto found = known.constFind(character); found != known.cend())
        return *found;
    if (known.size() > 4096)
        known.clear();
    bool ignored = false;
    if (primary) {
        UErrorCode status = U_ZERO_ERROR;
        ignored = primary->compare(IcuSupport::toUnicode(character), icu::UnicodeString(), status) == UCOL_EQUAL &&
                  U_SUCCESS(status);
    }
    known.insert(character, ignored);
    return ignored;
}

} // namespace

QString QVSectionTitles::sortedText(const QString& text)
{
    // The sort trims leading white space, then its collator passes over what it gives no weight.
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    while (start < text.size()) {
        const QString first = leadingCharacters(text.mid(start, 16), 1);
        if (first.isEmpty() || !sortIgnores(first))
            break;
        start += first.size();
    }
    return start == 0 ? text : text.mid(start);
}

QString QVSectionTitles::letterOfText(const QString& whole, const icu::Locale& locale)
{
    const QString text = sortedText(whole);
    const QString first = leadingCharacters(text, 1);
    if (first.isEmpty())
        return {};
    // The letter depends on the first character and the locale alone, and an index asks for
    // it once per record: the transliterations run once per character and thread.
    thread_local QHash<QString, QString> letters;
    thread_local std::string lettersLocale;
    if (lettersLocale != locale.getName() || letters.size() > 4096) {
        letters.clear();
        lettersLocale = locale.getName();
    }
    if (const auto found = letters.constFind(first); found != letters.cend())
        return *found;
    QString letter = letterOfCharacter(first, locale);
    letters.insert(first, letter);
    return letter;
}


