#include "model/QVDocumentViews.h"

#include "docstore/Database.h"
#include "docstore/Query.h"
#include "docstore/View.h"
#include "utilities/IcuSupport.h"
#include "utilities/LocaleUtilities.h"

#include <unicode/brkiter.h>

#include <QtCore/QRegularExpression>

#include <memory>

std::shared_ptr<docstore::View>
QVDocumentViews::formsView(const std::shared_ptr<docstore::Database>& db, QVError* error)
{
    if (!db)
        return nullptr;
    auto view = db->view(kFormsViewName, error);
    if (!view)
        return nullptr;
    static const QString kVersion = QStringLiteral("1.2");
    if (!view->hasMapFunction() || view->version() != kVersion) {
        view->setDocumentType(QStringLiteral("QVForm"));
        view->setMap(
            [](const QVariantMap& document, const docstore::EmitFunction& emitRow) {
                const QVariant stored = document.value(QStringLiteral("formCategory"));
                QString category =
                    stored.typeId() == QMetaType::QString ? stored.toString() : QString();
                if (category.isEmpty())
                    category = kUncategorizedID;
                const QVariant name = document.value(QStringLiteral("name"));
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

bool QVDocumentViews::splitsWordsForLanguage()
{
    return LocaleUtilities::isKorean() || LocaleUtilities::isSimplifiedChinese() ||
           LocaleUtilities::isTraditionalChinese() || LocaleUtilities::isJapanese();
}

QStringList QVDocumentViews::wordsFromTextValue(const QString& text)
{
    QStringList words;
    if (text.isEmpty())
        return words;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaker(
        icu::BreakIterator::createWordInstance(IcuSupport::currentLocale(), status));
    if (U_FAILURE(status) || !breaker)
        return text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    const icu::UnicodeString unicode = IcuSupport::toUnicode(text);
    breaker->setText(unicode);
    int32_t start = breaker->first();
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

QStringList QVDocumentViews::ftsEmitValues(const QVariantMap& document, bool splitWords)
{
    QStringList texts;
    const QVariantMap values = document.value(QStringLiteral("values")).toMap();
    auto appendWords = [&](const QVariant& value) {
        if (value.typeId() != QMetaType::QString)
            return;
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
            for (const QVariant& entry : value.toList())
                if (entry.typeId() == QMetaType::QVariantMap)
                    appendText(entry.toMap().value(QStringLiteral("filename")));
            break;
        case QMetaType::Bool:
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
    const bool splitWords = splitsWordsForLanguage();
    const QString version = splitWords ? QStringLiteral("1.5-words") : QStringLiteral("1.5");
    if (!view->hasMapFunction() || view->version() != version) {
        view->setMap(
            [splitWords](const QVariantMap& document, const docstore::EmitFunction& emitRow) {
                if (!document.value(QStringLiteral("_id")).toString().startsWith(u"rec-"))
                    return;
                const QStringList texts = ftsEmitValues(document, splitWords);
                if (texts.isEmpty())
                    return;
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
    query->setFullTextQuery(searchTerm.contains(u'"') ? searchTerm : searchTerm + u'*');
    return query;
}
