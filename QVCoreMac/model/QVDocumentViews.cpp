/*
 * Defines the database views that the document and its models share, and makes queries over them.
 * Each view function fetches its view by name and installs the map step only when there is none
 * yet or the version differs, so repeated calls reuse the definition. The query functions go
 * through the view functions, so a caller need not define a view first, and a view that cannot be
 * had becomes a null query. For searching, a record's values are gathered into one text for the
 * index, split into words for some languages, and the search term is given a matching form.
 */
#include "model/QVDocumentViews.h"

#include "docstore/Database.h"
#include "docstore/Query.h"
#include "docstore/View.h"
#include "utilities/IcuSupport.h"
#include "utilities/LocaleUtilities.h"

#include <QtCore/QRegularExpression>

#include <unicode/brkiter.h>

#include <memory>

std::shared_ptr<docstore::View>
QVDocumentViews::formsView(const std::shared_ptr<docstore::Database>& db, QVError* error)
{
    if (!db)
        return nullptr;
    auto view = db->view(kFormsViewName, error);
    if (!view)
        return nullptr;
    // The version is what tells an outdated definition from the current one. Whoever changes the
    // map below must change this text too, or a view that already has the old map keeps it.
    static const QString kVersion = QStringLiteral("1.2");
    if (!view->hasMapFunction() || view->version() != kVersion) {
        view->setDocumentType(QStringLiteral("QVForm"));
        view->setMap(
            [](const QVariantMap& document, const docstore::EmitFunction& emitRow) {
                const QVariant stored = document.value(QStringLiteral("formCategory"));
                // A value that is not text counts as no category. A form named "Visit" without a
                // category gets the key ["-uncategorized-", "Visit"].
                QString category =
                    stored.typeId() == QMetaType::QString ? stored.toString() : QString();
                if (category.isEmpty())
                    category = kUncategorizedID;
                const QVariant name = document.value(QStringLiteral("name"));
                // The category comes first so that one category's forms lie next to each other,
                // which QVCategory::loadForms() needs for its key range.
                emitRow(QVariantList{category, name.typeId() == QMetaType::QString ? name.toString()
                                                                                   : QString()},
                        QVariant());
            },
            kVersion);
    }
    return view;
}

std::unique_ptr<docstore::Query>
QVDocumentViews::formsQuery(const std::shared_ptr<docstore::Database>& db, QVError* error)
{
    const auto view = formsView(db, error);
    return view ? view->createQuery() : nullptr;
}

namespace {
// Other types are not converted: the number 5 gives "", not "5". The key parts built with this are
// therefore always text.
QString textOrEmpty(const QVariant& value)
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// The view `name` with the given definition, set only when it has none yet in this
// connection (or an older version): a changed version rebuilds the index once.
// `keyPaths`, when given, are all the map reads: nothing else of a document is decoded (a
// view of every type would otherwise decode each record's values, long texts and all).
std::shared_ptr<docstore::View> definedView(const std::shared_ptr<docstore::Database>& db,
                                            const QString& name, const QString& documentType,
                                            const QString& version, docstore::MapFunction map,
                                            QVError* error, const QStringList& keyPaths = {})
{
    if (!db)
        return nullptr;
    auto view = db->view(name, error);
    if (!view)
        return nullptr;
    if (!view->hasMapFunction() || view->version() != version) {
        view->setDocumentType(documentType);
        view->setDecodedKeyPaths(keyPaths);
        // Every view made here also gets a reduce step that counts rows, so a query that wants the
        // rows themselves has to ask for them, as mapOnlyQuery() does.
        view->setMapReduce(std::move(map), docstore::View::countReduce(), version);
    }
    return view;
}

// Passes a null view on as a null query, so the callers can chain it to a view function without a
// test of their own.
std::unique_ptr<docstore::Query> mapOnlyQuery(const std::shared_ptr<docstore::View>& view)
{
    if (!view)
        return nullptr;
    auto query = view->createQuery();
    // Without this the count reduction of definedView() would apply and the query would not
    // deliver the single rows.
    query->setMapOnly(true);
    return query;
}

// Accepts a Boolean or a number other than zero, so true, 1 and 0.5 count. A missing value and the
// text "true" do not.
bool isTrue(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return value.toDouble() != 0;
    default:
        return false;
    }
}

// What recordKey reads.
QStringList recordKeyPaths()
{
    // Must list every property recordKey() reads, since the rest of a document is not decoded; a
    // property left out would end up as "" in the key. Each view adds the property its own test
    // needs.
    return {QStringLiteral("form"), QStringLiteral("dateCreated")};
}

// [form, dateCreated] of a record document.
QVariantList recordKey(const QVariantMap& document)
{
    // A document without a form or a date still gets a key, with "" in that place.
    return {textOrEmpty(document.value(QStringLiteral("form"))),
            textOrEmpty(document.value(QStringLiteral("dateCreated")))};
}
} // namespace

std::shared_ptr<docstore::View>
QVDocumentViews::categoriesView(const std::shared_ptr<docstore::Database>& db, QVError* error)
{
    return definedView(
        db, kCategoriesViewName, QStringLiteral("QVCategory"), QStringLiteral("1.2"),
        [](const QVariantMap& document, const docstore::EmitFunction& emitRow) {
            const QVariant sortOrder = document.value(QStringLiteral("sortOrder"));
            // A category without a position gets no row. Zero is a position: new categories start
            // with it and are listed.
            if (!sortOrder.isValid() || sortOrder.isNull())
                return;
            // The position is emitted as stored and not as text, so 10 sorts after 9.
            emitRow(QVariantList{sortOrder, textOrEmpty(document.value(QStringLiteral("name")))},
                    QVariant());
        },
        error);
}

std::shared_ptr<docstore::View>
QVDocumentViews::pickListsView(const std::shared_ptr<docstore::Database>& db, QVError* error)
{
    return definedView(
        db, kPickListsViewName, QStringLiteral("QVPickList"), QStringLiteral("1.1"),
        [](const QVariantMap& document, const docstore::EmitFunction& emitRow) {
            // A list without a name keeps its row, under the key "".
            emitRow(textOrEmpty(document.value(QStringLiteral("name"))), QVariant());
        },
        error);
}

std::shared_ptr<docstore::View>
QVDocumentViews::favouritesView(const std::shared_ptr<docstore::Database>& db, QVError* error)
{
    return definedView(
        db, kFavouritesViewName, QString(), QStringLiteral("1.1"),
        [](const QVariantMap& document, const docstore::EmitFunction& emitRow) {
            // The map sees documents of every type, so this test alone decides which of them get a
            // row.
            if (isTrue(document.value(QStringLiteral("isFavourite"))))
                emitRow(recordKey(document), QVariant());
        },
        error, recordKeyPaths() << QStringLiteral("isFavourite"));
}

std::shared_ptr<docstore::View>
QVDocumentViews::alertsView(const std::shared_ptr<docstore::Database>& db, QVError* error)
{
    return definedView(
        db, kAlertsViewName, QString(), QStringLiteral("1.2"),
        [](const QVariantMap& document, const docstore::EmitFunction& emitRow) {
            const QVariant count = document.value(QStringLiteral("alertCount"));
            bool ok = false;
            const double value = count.toDouble(&ok);
            // A text such as "3" also converts to a number with ok set, hence the separate type
            // test. A missing value fails the conversion, and 0 gives no row either.
            if (ok && count.typeId() != QMetaType::QString && value > 0)
                emitRow(recordKey(document), QVariant());
        },
        error, recordKeyPaths() << QStringLiteral("alertCount"));
}

std::unique_ptr<docstore::Query>
QVDocumentViews::categoriesQuery(const std::shared_ptr<docstore::Database>& db, QVError* error)
{
    return mapOnlyQuery(categoriesView(db, error));
}

std::unique_ptr<docstore::Query>
QVDocumentViews::pickListsQuery(const std::shared_ptr<docstore::Database>& db, QVError* error)
{
    auto query = mapOnlyQuery(pickListsView(db, error));
    if (query)
        query->setPrefetch(true);
    return query;
}

std::unique_ptr<docstore::Query>
QVDocumentViews::favouritesQuery(const std::shared_ptr<docstore::Database>& db, QVError* error)
{
    return mapOnlyQuery(favouritesView(db, error));
}

std::unique_ptr<docstore::Query>
QVDocumentViews::alertsQuery(const std::shared_ptr<docstore::Database>& db, QVError* error)
{
    return mapOnlyQuery(alertsView(db, error));
}

bool QVDocumentViews::splitsWordsForLanguage()
{
    // The language asked once: every search asks this, and each question takes a lock. Every
    // Chinese localisation starts with "zh", the traditional one too.
    const QString language = LocaleUtilities::preferredLanguage();
    return language == QLatin1String("ko") || language.startsWith(QLatin1String("zh")) ||
           language == QLatin1String("ja");
}

QStringList QVDocumentViews::wordsFromTextValue(const QString& text)
{
    QStringList words;
    if (text.isEmpty())
        return words;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaker(
        icu::BreakIterator::createWordInstance(IcuSupport::currentLocale(), status));
    // Without a word breaker the text is split at blanks only, so punctuation stays attached to
    // the words.
    if (U_FAILURE(status) || !breaker)
        return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // Has to live as long as the loop: the breaker works on this string, and its boundaries are
    // offsets into it.
    const icu::UnicodeString unicode = IcuSupport::toUnicode(text);
    breaker->setText(unicode);
    int32_t start = breaker->first();
    // Each step looks at the piece from start up to but not including end. "Hello, big world" has
    // boundaries at 0, 5, 6, 7, 10, 11 and 16; the comma and the blanks are dropped, leaving
    // "Hello", "big" and "world". The rule status belongs to the boundary just returned by next(),
    // so it describes the piece that ends there. Moving start in the loop header keeps it right
    // when a piece is skipped.
    for (int32_t end = breaker->next(); end != icu::BreakIterator::DONE;
         start = end, end = breaker->next()) {
        // Blanks and punctuation have the "none" status; letters, numbers and ideographs not.
        if (breaker->getRuleStatus() == UBRK_WORD_NONE)
            continue;
        icu::UnicodeString word;
        unicode.extractBetween(start, end, word);
        words.append(IcuSupport::fromUnicode(word));
    }
    return words;
}

// Gives at most one entry per plain value and up to four per dictionary. With "a" as "Oak, ash"
// and "b" as true, the result is "Oak ash" and "1" when splitting, and "Oak, ash" and "1"
// otherwise.
QStringList QVDocumentViews::ftsEmitValues(const QVariantMap& document, bool splitWords)
{
    QStringList texts;
    // A document without a dictionary here gives no texts, and fullTextView() then emits no row
    // for it.
    const QVariantMap values = document.value(QStringLiteral("values")).toMap();
    auto appendWords = [&](const QVariant& value) {
        if (value.typeId() != QMetaType::QString)
            return;
        // The words are joined again with blanks, so a value stays one entry. A text of nothing
        // but punctuation has no words and is left out.
        const QStringList words = wordsFromTextValue(value.toString());
        if (!words.isEmpty())
            texts.append(words.join(u' '));
    };
    auto appendText = [&](const QVariant& value) {
        if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
            texts.append(value.toString());
    };
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.key().endsWith(QStringLiteral("-attr")))
            continue;
        const QVariant& value = it.value();
        switch (value.typeId()) {
        case QMetaType::QString:
            if (value.toString().isEmpty())
                break;
            // The switch applies to plain texts only. In a dictionary, "name" and "note" are split
            // in every language, while "title" and "filename" are kept whole.
            if (splitWords)
                appendWords(value);
            else
                texts.append(value.toString());
            break;
        case QMetaType::QVariantMap: {
            const QVariantMap map = value.toMap();
            appendText(map.value(QStringLiteral("title")));
            appendWords(map.value(QStringLiteral("name")));
            appendWords(map.value(QStringLiteral("note")));
            appendText(map.value(QStringLiteral("filename")));
            break;
        }
        case QMetaType::QVariantList:
            // Entries that are not dictionaries are passed over, so a list of plain texts adds
            // nothing.
            for (const QVariant& entry : value.toList())
                if (entry.typeId() == QMetaType::QVariantMap)
                    appendText(entry.toMap().value(QStringLiteral("filename")));
            break;
        case QMetaType::Bool:
            // Written out because converting a Boolean to text would give "true" or "false"
            // instead of a digit.
            texts.append(value.toBool() ? QStringLiteral("1") : QStringLiteral("0"));
            break;
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Double:
            texts.append(value.toString());
            break;
        default:
            break;
        }
    }
    return texts;
}

std::shared_ptr<docstore::View>
QVDocumentViews::fullTextView(const std::shared_ptr<docstore::Database>& db, QVError* error)
{
    if (!db)
        return nullptr;
    auto view = db->view(kFullTextViewName, error);
    if (!view)
        return nullptr;
    // Copied into the map below, which can run after this function has returned. The same value
    // picks the version, so the index and the way its texts were split always change together.
    const bool splitWords = splitsWordsForLanguage();
    const QString version = splitWords ? QStringLiteral("1.5-words") : QStringLiteral("1.5");
    if (!view->hasMapFunction() || view->version() != version) {
        view->setMap(
            [splitWords](const QVariantMap& document, const docstore::EmitFunction& emitRow) {
                // The view has no document type, so the identifier alone keeps forms, categories
                // and other documents out of the index.
                if (!document.value(QStringLiteral("_id")).toString().startsWith(u"rec-"))
                    return;
                const QStringList texts = ftsEmitValues(document, splitWords);
                if (texts.isEmpty())
                    return;
                // The blank keeps the last word of one value apart from the first word of the
                // next. The form identifier as the row's value lets a hit be assigned to its form
                // without opening the record.
                emitRow(QVariant::fromValue(docstore::FullTextKey{texts.join(u' ')}),
                        document.value(QStringLiteral("form")));
            },
            version);
    }
    return view;
}

std::unique_ptr<docstore::Query>
QVDocumentViews::fullTextQuery(const std::shared_ptr<docstore::Database>& db,
                               const QString& searchTerm, QVError* error)
{
    const auto view = fullTextView(db, error);
    if (!view)
        return nullptr;
    auto query = view->createQuery();
    // The term is not split into words here, even when the index was built from split texts.
    query->setFullTextQuery(fullTextQueryText(searchTerm));
    return query;
}

QString QVDocumentViews::fullTextQueryText(const QString& searchTerm)
{
    // The term oak tre becomes oak tre* and so also finds "tree". One double quote anywhere leaves
    // the term as typed, and an empty term becomes a lone asterisk.
    return searchTerm.contains(u'"') ? searchTerm : searchTerm + u'*';
}
