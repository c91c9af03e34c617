/*
 * Underlines the misspelt words of a text document as it is edited, using Hunspell dictionaries
 * found in one folder. Dictionaries are looked up in a process-wide table of weak references, so
 * highlighters of the same locale share one and it is freed with its last user. On each change the
 * base class calls highlightBlock for the affected text, which cuts it into words and asks
 * isCorrect about them. The table and each dictionary's cache of answers are changed without a
 * lock, so keep them to one thread.
 */
#include "widgets/QVSpellCheckHighlighter.h"

#include <hunspell/hunspell.hxx>

#include <QtCore/QDir>
#include <QtCore/QSignalBlocker>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtGui/QTextCharFormat>
#include <QtGui/QTextDocument>

namespace {

QString& spellDictionaryFolder()
{
    static QString folder;
    return folder;
}

QString spellFolderInUse()
{
    return spellDictionaryFolder().isEmpty() ? QStringLiteral("/usr/share/hunspell") : spellDictionaryFolder();
}

QHash<QString, std::weak_ptr<QVSpellChecker>>& spellLoadedCheckers()
{
    static QHash<QString, std::weak_ptr<QVSpellChecker>> loaded;
    return loaded;
}

} // namespace

// Defined here, where Hunspell is a complete type; the header only declares it, and unique_ptr
// needs the full class to delete it.
QVSpellChecker::~QVSpellChecker() = default;

void QVSpellChecker::setDictionaryFolder(const QString& folder)
{
    spellDictionaryFolder() = folder;
    // Forgetting the loaded dictionaries makes the next forLocale read the new folder. Checkers
    // already handed out keep working with their old words.
    spellLoadedCheckers().clear();
}

std::shared_ptr<QVSpellChecker> QVSpellChecker::systemChecker()
{
    return forLocale(QLocale().name());
}

std::shared_ptr<QVSpellChecker> QVSpellChecker::forLocale(const QString& wanted)
{
    const QDir folder(spellFolderInUse());
    // For "de_AT" in a folder with de_CH and de_DE, the order tried is de_AT, de_CH, de_DE, en_US.
    QStringList candidates{wanted};
    const QString language = wanted.section(u'_', 0, 0);
    for (const QString& aff : folder.entryList({language + QStringLiteral("_*.aff")}, QDir::Files, QDir::Name))
        candidates.append(QFileInfo(aff).completeBaseName());
    candidates.append(QStringLiteral("en_US"));
    for (const QString& locale : std::as_const(candidates)) {
        // An expired entry locks to null, and the dictionary is then loaded again.
        if (auto existing = spellLoadedCheckers().value(locale).lock())
            return existing;
        const QString aff = folder.filePath(locale + QStringLiteral(".aff"));
        const QString dic = folder.filePath(locale + QStringLiteral(".dic"));
        if (!QFileInfo::exists(aff) || !QFileInfo::exists(dic))
            continue;
        // The constructor is private, so make_shared could not call it.
        std::shared_ptr<QVSpellChecker> checker(new QVSpellChecker);
        checker->m_hunspell = std::make_unique<Hunspell>(QFile::encodeName(aff).constData(),
                                                         QFile::encodeName(dic).constData());
        // This is the locale found, which may differ from the one asked for.
        checker->m_locale = locale;
        checker->m_utf8 = QString::fromStdString(checker->m_hunspell->get_dict_encoding())
                              .compare(QStringLiteral("UTF-8"), Qt::CaseInsensitive) == 0;
        spellLoadedCheckers().insert(locale, checker);
        return checker;
    }
    return nullptr;
}

bool QVSpellChecker::isCorrect(const QString& word) const
{
    if (!m_hunspell || word.isEmpty())
        return true;
    const auto known = m_known.constFind(word);
    if (known != m_known.constEnd())
        return *known;
    const QByteArray bytes = m_utf8 ? word.toUtf8() : word.toLatin1();
    const bool correct = m_hunspell->spell(bytes.toStdString());
    m_known.insert(word, correct);
    return correct;
}

// The QObject overload of the base only sets the parent. Passing a QTextDocument would attach it
// before its signals are blocked.
QVSpellCheckHighlighter::QVSpellCheckHighlighter(QTextDocument* document, std::shared_ptr<QVSpellChecker> checker)
    : QSyntaxHighlighter(static_cast<QObject*>(document)),
      m_checker(checker ? std::move(checker) : QVSpellChecker::systemChecker())
{
    if (!document)
        return;
    // The first pass marks the words already there without telling the document's watchers:
    // no text changed, so nothing is written back.
    const QSignalBlocker quiet(document);
    setDocument(document);
    rehighlight();
}

QVSpellCheckHighlighter::~QVSpellCheckHighlighter()
{
    // Taking the marks away changes no text either.
    if (QTextDocument* marked = document()) {
        const QSignalBlocker quiet(marked);
        setDocument(nullptr);
    }
}

void QVSpellCheckHighlighter::highlightBlock(const QString& text)
{
    if (!m_checker)
        return;
    // "don’t" is one word, "well-known" is two, and a closing quote mark stays outside the word.
    static const QRegularExpression words(QStringLiteral("[\\p{L}\\p{N}]+(?:['’][\\p{L}]+)*"));
    QTextCharFormat marked;
    marked.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    marked.setUnderlineColor(QColor(220, 30, 30));
    for (auto it = words.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        QString word = match.captured();
        if (word.size() < 2 || std::any_of(word.cbegin(), word.cend(), [](QChar c) { return c.isDigit(); }))
            continue;
        // One character replaces one, and the underline uses the match's own positions, so it
        // still fits the text.
        word.replace(QChar(0x2019), u'\'');
        if (!m_checker->isCorrect(word))
            setFormat(int(match.capturedStart()), int(match.capturedLength()), marked);
    }
}
