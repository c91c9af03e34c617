#pragma once

#include "formula/FormulaValue.h"
#include "formula/Function.h"
#include "formula/Node.h"
#include "formula/ParserException.h"
#include "formula/Variable.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QLocale>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <optional>

// The formula language: turns a formula text into a parse tree and evaluates it. The grammar is
// not tokenised: a text is classified whole (text literal, number, name), otherwise split at one
// operator or read as one function call, and the parts are parsed the same way.
//
// Errors are thrown as ParserException (see there for the kinds); every caller catches it.
//
// Threads: a parser has mutable state (expression, tree, locale) and takes no lock; use one
// parser from one thread at a time. Function tables are immutable and shared between parsers,
// so making a parser is cheap; sharedParser() gives each thread its own.
class MathParser
{
public:
    using FunctionTable = QHash<QString, std::shared_ptr<const Function>>;
    // Writes a number result as text for stringEvaluateWithNumberFormatter().
    using NumberFormatter = std::function<QString(double)>;

    // A parser with the mathematical functions and the default variables.
    MathParser();
    ~MathParser();
    MathParser(const MathParser&) = delete;
    MathParser& operator=(const MathParser&) = delete;

    // This thread's parser with the product's functions on top of the mathematical set, made on
    // first use. Its registries are never changed; each caller sets its own locale,
    // locale-specific decimals and expression before evaluating, and must not evaluate another
    // formula with it while one evaluation is in progress.
    static MathParser& sharedParser();

    // ---- Configuration ----------------------------------------------------------------------
    // Locale, decimal-separator and leading-zero changes take effect at the next parse; they do
    // not mark the tree dirty.
    const std::optional<QLocale>& locale() const { return m_Locale; }
    void setLocale(const std::optional<QLocale>& locale);
    bool localeSpecificDecimals() const { return m_LocaleSpecificDecimals; }
    void setLocaleSpecificDecimals(bool on);
    QChar decimalSeparatorChar() const { return m_DecimalSeperatorChar; }
    const QString& decimalSeparator() const { return m_DecimalSeparatorStr; }
    bool precedingZerosAllowed() const { return m_PrecedingZerosAllowed; }
    void setPrecedingZerosAllowed(bool allowed) { m_PrecedingZerosAllowed = allowed; }
    bool optimizationOn() const { return m_OptimizationOn; }
    void setOptimizationOn(bool on);
    const std::shared_ptr<VariableDelegate>& variableDelegate() const { return m_VariableDelegate; }
    void setVariableDelegate(std::shared_ptr<VariableDelegate> delegate);
    const QHash<QString, QString>& translationStrings() const { return m_TranslationStrings; }
    void setTranslationStrings(const QHash<QString, QString>& strings);

    // ---- Expression and evaluation ----------------------------------------------------------
    const QString& expression() const { return m_Expression; }
    // Marks the tree dirty only when `expression` is not the stored text object itself (an
    // equal text in another object is parsed again, with the then current settings).
    void setExpression(const QString& expression);
    bool isDirty() const { return m_Dirty; }

    // Parses when dirty, then returns the root's value.
    FormulaValue evaluate();
    FormulaValue value() { return evaluate(); }
    // A number result written by `formatter` (the current locale's decimal style when none); a
    // text result as it is (text literals lose their escape sequences when parsed); nothing
    // for an empty result.
    std::optional<QString> stringEvaluateWithNumberFormatter(const NumberFormatter& formatter = {});
    // A non-empty result read as seconds since 1970-01-01 00:00 UTC; an invalid date for an
    // empty or non-finite result.
    QDateTime dateEvaluate();

    void parse();
    void FreeParseTree();
    void optimize();

    // ---- Registry ---------------------------------------------------------------------------
    void setVariable(const QString& name, const FormulaValue& value);
    void createConstant(const QString& name, const FormulaValue& value);
    FormulaValue variable(const QString& name) const;
    bool isVariable(const QString& name) const;
    bool isConstant(const QString& name) const;
    void deleteVar(const QString& name);
    void deleteAllVars();
    QStringList getVariables() const;

    void createFunc(const QString& name, std::shared_ptr<const Function> function);
    bool isFunction(const QString& name) const;
    void deleteFunc(const QString& name);
    void deleteAllFuncs();
    QStringList getFunctions() const;

    bool isVariableUsed(const QString& name);
    bool isFunctionUsed(const QString& name);
    // The variables and unregistered names the formula reads, each once, in no particular
    // order; constants are not listed.
    QStringList getVariablesUsed();

    // ---- Messages and names -----------------------------------------------------------------
    QString getMessage(const QString& key) const;
    QString getMessage(const QString& key, const QString& param) const;
    QString getMessage(const QString& key, const QString& first, const QString& second) const;
    static const QHash<QString, QString>& defaultTranslatedMessages();

    static bool isValidName(QStringView name);
    // -1 when the brackets of `text` balance (quoted characters included); the index of the
    // first unmatched ")"; the text's length when a ")" is missing.
    static qsizetype checkBrackets(QStringView text);
    QString upcName(const QString& name) const;

    // The mathematical set every parser starts with, and the product set added for
    // sharedParser(), in registration order. The function library adds its entries here.
    static QList<std::pair<QString, std::shared_ptr<const Function>>> mathematicalFunctions();
    static QList<std::pair<QString, std::shared_ptr<const Function>>> productFunctions();

    // Limits that keep any formula from exhausting the stack while it is parsed, evaluated or
    // freed (under 2 MB at the limits): the depth of the tree, and the nesting of brackets,
    // prefix operators, calls and right-hand sides, whose parsing recurses. A chain such as
    // 1+1+...+1 is parsed in a loop and limited only by the tree depth. Brackets that only
    // enclose another pair, as in ((((2)))), do not count towards the nesting; all others do,
    // also those of a left-nested chain such as ((1+1)+1)+1.
    static constexpr int maximumTreeDepth = 10000;
    static constexpr int maximumNestingDepth = 1000;

private:
    class Builder;
    friend class Builder;
    struct ProductTag
    {
    };
    struct BootstrapTag
    {
    };
    explicit MathParser(ProductTag);
    // Messages only: no functions, no variables. Builds the shared function tables.
    explicit MathParser(BootstrapTag);

    void createDefaultVars();
    void setVariableMaybeConstant(const QString& name, const FormulaValue& value, bool constant);
    void resetDecimalSeparator();
    void parseIfDirty();
    static std::shared_ptr<const FunctionTable>
    tableOf(const QList<std::pair<QString, std::shared_ptr<const Function>>>& functions);

    QString m_Expression;
    bool m_Dirty = true;
    bool m_OptimizationOn = false;
    NodePtr m_Node;
    QHash<QString, std::shared_ptr<Variable>> m_Variables;
    std::shared_ptr<const FunctionTable> m_Functions;
    std::optional<QLocale> m_Locale;
    bool m_LocaleSpecificDecimals = false;
    std::shared_ptr<VariableDelegate> m_VariableDelegate;
    QChar m_DecimalSeperatorChar = u'.';
    QString m_DecimalSeparatorStr = QStringLiteral(".");
    bool m_PrecedingZerosAllowed = false;
    QHash<QString, QString> m_TranslationStrings;
};
