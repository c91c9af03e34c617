#pragma once

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtGui/QSyntaxHighlighter>

#include <memory>

class Hunspell;
class QTextDocument;

// A spelling dictionary of the system's word lists (/usr/share/hunspell).
class QVSpellChecker
{
public:
    ~QVSpellChecker();

    // The dictionary of `locale` ("de_DE"), else of its language's first list, else en_US;
    // null when none is installed. Loaded once per locale and shared.
    static std::shared_ptr<QVSpellChecker> forLocale(const QString& locale);
    // The user's locale.
    static std::shared_ptr<QVSpellChecker> systemChecker();
    // The folder searched; tests may point elsewhere. Empty restores the system's.
    static void setDictionaryFolder(const QString& folder);

    QString locale() const { return m_locale; }
    bool isCorrect(const QString& word) const;

private:
    QVSpellChecker() = default;
    std::unique_ptr<Hunspell> m_hunspell;
    QString m_locale;
    bool m_utf8 = true;
    mutable QHash<QString, bool> m_known;
};

// Marks misspelt words of a text document with a red wavy underline while it is edited.
// Numbers, words with digits and single letters are left alone.
class QVSpellCheckHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    // Uses the user's dictionary when `checker` is null; marks nothing without one.
    explicit QVSpellCheckHighlighter(QTextDocument* document,
                                     std::shared_ptr<QVSpellChecker> checker = nullptr);
    ~QVSpellCheckHighlighter() override;
    QVSpellChecker* checker() const { return m_checker.get(); }

protected:
    void highlightBlock(const QString& text) override;

private:
    std::shared_ptr<QVSpellChecker> m_checker;
};
