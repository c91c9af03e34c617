/*
 * Keeps a parser's formula text, variables, function table and settings, and decides when its tree
 * must be rebuilt. A new expression, a changed registry, a new delegate or the optimisation switch
 * sets m_Dirty; evaluate() and the usage queries then parse first, and m_Node serves later
 * evaluations until the next such change. Giving an existing variable another value needs no
 * parse, since the tree refers to the Variable object itself. Names pass through upcName() on
 * their way to the registries, so storing and looking up agree on one spelling. Function tables
 * are shared between parsers and are replaced, not edited.
 */
#include "formula/MathParser.h"

#include "formula/BuiltIns.h"
#include "formula/DecimalFormatter.h"

#include <QtCore/QSet>

#include <cmath>

namespace {
const QString kVariableNameNull = QStringLiteral("Variable name cannot be null.");
const QString kArgumentNull = QStringLiteral("ArgumentNullException");

// Being noreturn lets callers go on without an else: variable() dereferences its iterator right
// after the check that raises for a missing name.
[[noreturn]] void raise(const QString& name, const QString& reason)
{
    throw ParserException::named(name, reason);
}

void requireVariableName(const QString& name)
{
    // Only a null string is refused here; an empty, non-null one goes on to the lookup or the name
    // check.
    if (name.isNull())
        raise(kArgumentNull, kVariableNameNull);
}

// Placeholders are "%@", filled in order; parameters are inserted verbatim.
QString fill(const QString& text, std::initializer_list<QString> params)
{
    QString out;
    qsizetype from = 0;
    for (const QString& param : params) {
        const qsizetype at = text.indexOf(QLatin1String("%@"), from);
        if (at < 0)
            break;
        out += QStringView(text).mid(from, at - from);
        out += param;
        // Searching resumes after the placeholder in `text`, not in `out`, so a parameter that
        // itself contains "%@" is not filled again. "%@ and %@" with A, B gives "A and B". Surplus
        // parameters are dropped, and surplus placeholders stay in the result.
        from = at + 2;
    }
    out += QStringView(text).mid(from);
    return out;
}
} // namespace

MathParser::MathParser(BootstrapTag)
{
    BuiltIns::initializeOnce();
    // An empty table rather than a null pointer: createFunc() and the lookups dereference
    // m_Functions without a check.
    m_Functions = std::make_shared<const FunctionTable>();
    // Needed even for a parser that only builds tables, because the checks in createFunc() take
    // their error texts from here.
    m_TranslationStrings = defaultTranslatedMessages();
}

MathParser::MathParser() : MathParser(BootstrapTag{})
{
    // Built once per process and then shared by pointer, so later parsers pay neither for the
    // registration nor for the checks.
    static const std::shared_ptr<const FunctionTable> mathematical =
        tableOf(mathematicalFunctions());
    m_Functions = mathematical;
    createDefaultVars();
    m_Dirty = true;
}

MathParser::MathParser(ProductTag) : MathParser()
{
    // The table is built from both lists together and replaces the one set by the delegated
    // constructor, whose default variables stay. A product function that reuses a mathematical
    // name raises while the table is built, as it would in createFunc().
    static const std::shared_ptr<const FunctionTable> product = [] {
        QList<std::pair<QString, std::shared_ptr<const Function>>> all = mathematicalFunctions();
        all += productFunctions();
        return tableOf(all);
    }();
    m_Functions = product;
}

MathParser::~MathParser() = default;

MathParser& MathParser::sharedParser()
{
    // Constructed at a thread's first call and destroyed when that thread ends, so the reference
    // must not be handed to another thread or outlive this one.
    thread_local MathParser parser{ProductTag{}};
    return parser;
}

std::shared_ptr<const MathParser::FunctionTable>
MathParser::tableOf(const QList<std::pair<QString, std::shared_ptr<const Function>>>& functions)
{
    // Registering through createFunc applies its checks, so a bad entry fails here, once.
    MathParser builder{BootstrapTag{}};
    // The builder must be a bootstrap parser: the default constructor waits for the very static
    // that this call is initialising. Each createFunc() copies the table so far, a cost paid once
    // per table.
    for (const auto& [name, function] : functions)
        builder.createFunc(name, function);
    return builder.m_Functions;
}

// Works only while these constants are absent: a second run on the same parser would raise at PI,
// because a constant refuses a new value.
void MathParser::createDefaultVars()
{
    createConstant(QStringLiteral("PI"), FormulaValue(3.141592653589793));
    createConstant(QStringLiteral("NULL"), FormulaValue());
    createConstant(QStringLiteral("TRUE"), FormulaValue::integer(1));
    createConstant(QStringLiteral("FALSE"), FormulaValue::integer(0));
    createConstant(QStringLiteral("YES"), FormulaValue::integer(1));
    createConstant(QStringLiteral("NO"), FormulaValue::integer(0));
    // X and Y are plain variables, so callers can assign them through setVariable(), unlike the
    // constants above.
    setVariable(QStringLiteral("X"), FormulaValue(0.0));
    setVariable(QStringLiteral("Y"), FormulaValue(0.0));
}

QList<std::pair<QString, std::shared_ptr<const Function>>> MathParser::mathematicalFunctions()
{
    const BuiltIns& b = BuiltIns::shared();
    return {
        {QStringLiteral("SQR"), b.square_},      {QStringLiteral("SIN"), b.sin_},
        {QStringLiteral("COS"), b.cos_},         {QStringLiteral("ATAN"), b.arctan_},
        {QStringLiteral("SINH"), b.sinh_},       {QStringLiteral("COSH"), b.cosh_},
        {QStringLiteral("COTAN"), b.cotan_},     {QStringLiteral("TAN"), b.tan_},
        {QStringLiteral("EXP"), b.exp_},         {QStringLiteral("LN"), b.ln_},
        {QStringLiteral("LOG"), b.log10_},       {QStringLiteral("SQRT"), b.sqrt_},
        {QStringLiteral("POW"), b.power_},       {QStringLiteral("LOGN"), b.logN_},
        {QStringLiteral("ABS"), b.abs_},         {QStringLiteral("SIGN"), b.sign_},
        {QStringLiteral("TRUNC"), b.trunc_},     {QStringLiteral("CEIL"), b.ceil_},
        {QStringLiteral("FLOOR"), b.floor_},     {QStringLiteral("RND"), b.rnd_},
        {QStringLiteral("INTPOW"), b.intpower_}, {QStringLiteral("MIN"), b.min_},
        {QStringLiteral("MAX"), b.max_},         {QStringLiteral("MOD"), b.modulo_},
        {QStringLiteral("IF"), b.if_},           {QStringLiteral("SUM"), b.sum_},
        {QStringLiteral("AVG"), b.avg_},         {QStringLiteral("AVGZ"), b.avgzero_},
    };
}

// ---- Configuration ---------------------------------------------------------------------------

void MathParser::setLocale(const std::optional<QLocale>& locale)
{
    m_Locale = locale;
    // With locale-specific decimals off, the separator is "." whatever the locale, so there is
    // nothing to recompute.
    if (m_LocaleSpecificDecimals)
        resetDecimalSeparator();
}

void MathParser::setLocaleSpecificDecimals(bool on)
{
    if (on == m_LocaleSpecificDecimals)
        return;
    m_LocaleSpecificDecimals = on;
    resetDecimalSeparator();
}

void MathParser::resetDecimalSeparator()
{
    // "." stands unless a locale is set, the switch is on and the locale supplies a separator. A
    // German locale thus gives "," with the switch on and "." with it off. The text is never
    // empty, which the at(0) below relies on.
    QString separator = QStringLiteral(".");
    if (m_Locale && m_LocaleSpecificDecimals) {
        const QString localeSeparator = m_Locale->decimalPoint();
        if (!localeSeparator.isEmpty())
            separator = localeSeparator;
    }
    m_DecimalSeparatorStr = separator;
    m_DecimalSeperatorChar = separator.at(0);
}

void MathParser::setOptimizationOn(bool on)
{
    m_OptimizationOn = on;
    m_Dirty = true;
}

void MathParser::setVariableDelegate(std::shared_ptr<VariableDelegate> delegate)
{
    m_VariableDelegate = std::move(delegate);
    m_Dirty = true;
}

void MathParser::setTranslationStrings(const QHash<QString, QString>& strings)
{
    // Replaces the whole table instead of merging. A key absent from `strings` then shows up as
    // the bare key, because getMessage() falls back to it.
    m_TranslationStrings = strings;
}

// ---- Expression and evaluation ---------------------------------------------------------------

void MathParser::setExpression(const QString& expression)
{
    // Identity, not equality: the same text object is not parsed again. Static texts have no
    // shared header, so identity is the same characters at the same address.
    const bool same = expression.isNull() ? m_Expression.isNull()
                                          : (expression.constData() == m_Expression.constData() &&
                                             expression.size() == m_Expression.size());
    if (same)
        return;
    // The copy shares the caller's buffer. While it is held, a caller that edits its string
    // detaches to a new buffer, so changed text shows up as a different address in the test above.
    m_Expression = expression;
    m_Dirty = true;
}

void MathParser::parseIfDirty()
{
    if (m_Dirty)
        parse();
}

FormulaValue MathParser::evaluate()
{
    parseIfDirty();
    // Relies on a clear m_Dirty meaning that a tree exists; whatever drops m_Node must therefore
    // set the flag, as FreeParseTree() does.
    return m_Node->getValue();
}

std::optional<QString>
MathParser::stringEvaluateWithNumberFormatter(const NumberFormatter& formatter)
{
    const FormulaValue result = evaluate();
    if (result.isEmpty())
        return std::nullopt;
    if (result.isNumber())
        return formatter ? formatter(result.toNumber())
                         : DecimalFormatter::format(result.toNumber());
    return result.text();
}

QDateTime MathParser::dateEvaluate()
{
    const FormulaValue result = evaluate();
    if (result.isEmpty())
        return {};
    // Rounds to whole milliseconds, halves away from zero: 1.5 seconds becomes 1500, and 0.0004
    // becomes 0.
    const double milliseconds = std::round(result.toNumber() * 1000.0);
    // Beyond about 290 million years the milliseconds no longer fit 64 bits.
    if (!std::isfinite(milliseconds) || std::fabs(milliseconds) >= 9.2e18)
        return {};
    // The cast is defined only because of the range check before it: 9.2e18 lies just below the
    // 64-bit limit of about 9.22e18, and converting a double beyond that limit is undefined.
    return QDateTime::fromMSecsSinceEpoch(qint64(milliseconds), Qt::UTC);
}

void MathParser::FreeParseTree()
{
    // The expression is kept, so the next evaluate() builds the tree again from the same text.
    m_Node.reset();
    m_Dirty = true;
}

void MathParser::optimize()
{
    // folded() takes ownership of the root and returns the one to use from now on. Without a tree
    // nothing happens; this does not trigger a parse.
    if (m_Node)
        m_Node = Node::folded(std::move(m_Node));
}

// ---- Registry --------------------------------------------------------------------------------

void MathParser::setVariableMaybeConstant(const QString& name, const FormulaValue& value,
                                          bool constant)
{
    requireVariableName(name);
    const QString key = upcName(name);
    if (const auto it = m_Variables.constFind(key); it != m_Variables.constEnd()) {
        // A constant refuses any assignment, even of the value it already has.
        if ((*it)->isConstant()) {
            raise(QStringLiteral("ConstantCannotChangeException"),
                  QStringLiteral("Cannot change an existing constant."));
        }
        // Trees hold the variable itself, so they stay valid.
        (*it)->setValue(value);
        return;
    }
    // The normalised key is tested, not the caller's spelling: "rate1" becomes RATE1 and passes,
    // while "1a" becomes 1A and fails on its leading digit. The message still shows the name as
    // given.
    if (!isValidName(key)) {
        raise(QStringLiteral("InvalidVariableNameException"),
              fill(QStringLiteral("Invalid variable name: %@"), {name}));
    }
    m_Variables.insert(key, std::make_shared<Variable>(key, value, constant));
    // An existing tree may have read this name as unregistered, so it has to be parsed again to
    // pick up the new variable.
    m_Dirty = true;
}

void MathParser::setVariable(const QString& name, const FormulaValue& value)
{
    setVariableMaybeConstant(name, value, false);
}

void MathParser::createConstant(const QString& name, const FormulaValue& value)
{
    setVariableMaybeConstant(name, value, true);
}

FormulaValue MathParser::variable(const QString& name) const
{
    requireVariableName(name);
    const auto it = m_Variables.constFind(upcName(name));
    if (it == m_Variables.constEnd())
        raise(QStringLiteral("VariableDoesNotExistException"),
              getMessage(QStringLiteral("VarNtExst"), name));
    return (*it)->value();
}

bool MathParser::isVariable(const QString& name) const
{
    requireVariableName(name);
    // Constants live in the same table, so this is true for them as well; isConstant() tells them
    // apart.
    return m_Variables.contains(upcName(name));
}

bool MathParser::isConstant(const QString& name) const
{
    requireVariableName(name);
    const auto it = m_Variables.constFind(upcName(name));
    return it != m_Variables.constEnd() && (*it)->isConstant();
}

void MathParser::deleteVar(const QString& name)
{
    requireVariableName(name);
    // Constants can be removed too, and an unknown name is no error. A tree may still share
    // ownership of the removed variable, so the flag below forces a new parse before the next
    // evaluation.
    m_Variables.remove(upcName(name));
    m_Dirty = true;
}

void MathParser::deleteAllVars()
{
    m_Variables.clear();
    m_Dirty = true;
}

QStringList MathParser::getVariables() const
{
    // Includes constants, in the unspecified order of a QHash.
    return m_Variables.keys();
}

void MathParser::createFunc(const QString& name, std::shared_ptr<const Function> function)
{
    if (name.isNull())
        raise(kArgumentNull, QStringLiteral("Function name cannot be null."));
    if (!function)
        raise(kArgumentNull, QStringLiteral("Function implementation cannot be null."));
    const QString key = isValidName(name) ? name : upcName(name);
    if (!isValidName(key))
        raise(QStringLiteral("InvalidFunctionNameException"),
              getMessage(QStringLiteral("NtFncNm"), name));
    // Nothing is overwritten: to replace a function, call deleteFunc() first.
    if (m_Functions->contains(key)) {
        raise(QStringLiteral("FunctionAlreadyExistsException"),
              getMessage(QStringLiteral("FncExst"), name));
    }
    const int arity = function->getNumberOfParameters();
    // -1 is the lowest count accepted; -2 raises.
    if (arity < -1) {
        raise(QStringLiteral("WrongNumberOfParametersException"),
              getMessage(QStringLiteral("WrngNPrms"), name, QString::number(arity)));
    }
    // Tables are shared between parsers; change a copy.
    auto table = std::make_shared<FunctionTable>(*m_Functions);
    table->insert(key, std::move(function));
    // Only this parser's pointer changes, so others holding the old table keep their functions,
    // and the old table is freed with its last holder.
    m_Functions = std::move(table);
    m_Dirty = true;
}

bool MathParser::isFunction(const QString& name) const
{
    if (name.isNull())
        raise(kArgumentNull, QStringLiteral("Function name cannot be null"));
    return m_Functions->contains(upcName(name));
}

void MathParser::deleteFunc(const QString& name)
{
    if (name.isNull())
        raise(kArgumentNull, QStringLiteral("Function name cannot be null."));
    const QString key = upcName(name);
    // The table is copied only when there is something to remove.
    if (m_Functions->contains(key)) {
        auto table = std::make_shared<FunctionTable>(*m_Functions);
        table->remove(key);
        m_Functions = std::move(table);
    }
    m_Dirty = true;
}

void MathParser::deleteAllFuncs()
{
    // Other parsers keep the shared table; this one gets an empty table, since the pointer must
    // never be null.
    m_Functions = std::make_shared<const FunctionTable>();
    m_Dirty = true;
}

QStringList MathParser::getFunctions() const
{
    return m_Functions->keys();
}

bool MathParser::isVariableUsed(const QString& name)
{
    // The answer comes from the tree, so a dirty parser parses here and an invalid formula can
    // raise from this query.
    parseIfDirty();
    return m_Node && m_Node->isVariableUsed(upcName(name));
}

bool MathParser::isFunctionUsed(const QString& name)
{
    parseIfDirty();
    return m_Node && m_Node->isFunctionUsed(upcName(name));
}

QStringList MathParser::getVariablesUsed()
{
    // Unlike the two queries above, an empty expression is not parsed, so with no tree the list is
    // simply empty.
    if (m_Dirty && !m_Expression.isEmpty())
        parse();
    QSet<QString> names;
    if (m_Node)
        m_Node->addVariablesUsed(names);
    return names.values();
}

// ---- Messages and names ----------------------------------------------------------------------

const QHash<QString, QString>& MathParser::defaultTranslatedMessages()
{
    // Placeholders are filled by position, so a replacement text must keep their order: for
    // WrngNPrms the function name comes first, then the count, as createFunc() passes them.
    static const QHash<QString, QString> messages = {
        {QStringLiteral("ExpEmpty"), QStringLiteral("Expression is empty.")},
        {QStringLiteral("VarNtExst"), QStringLiteral("Variable %@ does not exist.")},
        {QStringLiteral("NtVarNm"), QStringLiteral("%@ is not a valid variable name.")},
        {QStringLiteral("SntxErr"), QStringLiteral("Syntax error in expression %@")},
        {QStringLiteral("NtFncNm"), QStringLiteral("%@ is not a valid function name.")},
        {QStringLiteral("FncExst"), QStringLiteral("Function %@ already exists.")},
        {QStringLiteral("WrngNPrms"),
         QStringLiteral("Function %@ must accept at least 0 parameters not %@.")},
        {QStringLiteral("ExpNtVld"), QStringLiteral("Sub expression <%@> in <%@> is not valid.")},
        {QStringLiteral("BrcktMis"),
         QStringLiteral("Bracket mismatch in expression <%@> at index %@.")},
        {QStringLiteral("MisBrckt"), QStringLiteral("Missing bracket \")\" in expression <%@>.")},
        {QStringLiteral("TooDeep"), QStringLiteral("Expression <%@> is nested too deeply.")},
    };
    return messages;
}

QString MathParser::getMessage(const QString& key) const
{
    // An unknown key is returned as its own text, so an error always has some message.
    return m_TranslationStrings.value(key, key);
}

QString MathParser::getMessage(const QString& key, const QString& param) const
{
    return fill(getMessage(key), {param});
}

QString MathParser::getMessage(const QString& key, const QString& first,
                               const QString& second) const
{
    return fill(getMessage(key), {first, second});
}

bool MathParser::isValidName(QStringView name)
{
    // Accepts only ASCII capitals, underscores and, after the first position, digits: A1 and _X
    // pass, while 1A and a1 fail. An empty text passes because the loop never runs.
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        const bool ok = c == u'_' || (c >= u'A' && c <= u'Z') || (i > 0 && c >= u'0' && c <= u'9');
        if (!ok)
            return false;
    }
    return true;
}

qsizetype MathParser::checkBrackets(QStringView text)
{
    qsizetype depth = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == u'(') {
            ++depth;
        } else if (text[i] == u')') {
            // Stopping as soon as the depth drops below zero catches a wrong order that plain
            // counting would miss: ")(" returns 0, and "(1))" returns 3.
            if (--depth < 0)
                return i;
        }
    }
    // The length cannot be mistaken for a bracket's index: "((1)" ends at depth 1 and returns 4,
    // one past its last character.
    return depth > 0 ? text.size() : -1;
}

QString MathParser::upcName(const QString& name) const
{
    // A valid name is already upper case and skips the locale, so built-in names such as SIN are
    // found under any locale. Other spellings are converted with the locale set at the time of the
    // call, so a later locale change can give the same spelling another key.
    if (isValidName(name))
        return name;
    return m_Locale ? m_Locale->toUpper(name) : name.toUpper();
}
