/*
 * Exercises what a MathParser stores besides the expression: variables, constants, functions and
 * messages, and how they behave on failure, on deletion and across threads. Arity is a stub that
 * returns its argument count and claims whatever parameter count it is given, so registration and
 * calls can be tested without real arithmetic. Separately built parsers do not see each other's
 * registrations, while sharedParser hands each thread its own instance, which the concurrent test
 * depends on.
 */
#include "FormulaTestSupport.h"

#include <QtCore/QThread>

#include <thread>

using formulatest::evaluate;

namespace {

class Arity : public Function
{
public:
    // With -1 the function takes a varying number of arguments, and the tests call it with two and
    // with three. A count of -2 is refused at registration.
    explicit Arity(int arity) : m_arity(arity) {}
    FormulaValue run(const NodeList& arguments) const override
    {
        return FormulaValue(double(arguments.size()));
    }
    int getNumberOfParameters() const override { return m_arity; }

private:
    int m_arity;
};

TEST(FormulaRegistry, ErrorsNameTheirKindAndMessage)
{
    using Call = std::function<void(MathParser&)>;
    const auto f = std::make_shared<Arity>(1);
    struct Case
    {
        const char* what;
        // A std::function lets lambdas with and without a capture stand in the same table.
        Call call;
        const char* name;
        const char* reason;
    };
    // Reasons are compared to the last character: the message from isFunction has no full stop,
    // while those from createFunc and deleteFunc do. The name "sum" clashes with the built-in SUM
    // because case is ignored, yet the message repeats the spelling that was passed in.
    const Case cases[] = {
        {"null variable name", [](MathParser& p) { p.setVariable(QString(), 1.0); },
         "ArgumentNullException", "Variable name cannot be null."},
        {"null name lookup", [](MathParser& p) { p.variable(QString()); }, "ArgumentNullException",
         "Variable name cannot be null."},
        {"null function name", [f](MathParser& p) { p.createFunc(QString(), f); },
         "ArgumentNullException", "Function name cannot be null."},
        {"null function delete", [](MathParser& p) { p.deleteFunc(QString()); },
         "ArgumentNullException", "Function name cannot be null."},
        {"null function test", [](MathParser& p) { p.isFunction(QString()); },
         "ArgumentNullException", "Function name cannot be null"},
        {"null implementation", [](MathParser& p) { p.createFunc(QStringLiteral("F"), nullptr); },
         "ArgumentNullException", "Function implementation cannot be null."},
        {"unknown variable", [](MathParser& p) { p.variable(QStringLiteral("NOPE")); },
         "VariableDoesNotExistException", "Variable NOPE does not exist."},
        {"constant", [](MathParser& p) { p.setVariable(QStringLiteral("PI"), 3.0); },
         "ConstantCannotChangeException", "Cannot change an existing constant."},
        {"constant again", [](MathParser& p) { p.createConstant(QStringLiteral("TRUE"), 0.0); },
         "ConstantCannotChangeException", "Cannot change an existing constant."},
        {"variable name", [](MathParser& p) { p.setVariable(QStringLiteral("1A"), 1.0); },
         "InvalidVariableNameException", "Invalid variable name: 1A"},
        {"variable name with space",
         [](MathParser& p) { p.setVariable(QStringLiteral("a b"), 1.0); },
         "InvalidVariableNameException", "Invalid variable name: a b"},
        {"function name", [f](MathParser& p) { p.createFunc(QStringLiteral("9x"), f); },
         "InvalidFunctionNameException", "9x is not a valid function name."},
        {"existing function", [f](MathParser& p) { p.createFunc(QStringLiteral("sum"), f); },
         "FunctionAlreadyExistsException", "Function sum already exists."},
        {"arity",
         [](MathParser& p) { p.createFunc(QStringLiteral("BAD"), std::make_shared<Arity>(-2)); },
         "WrongNumberOfParametersException",
         "Function BAD must accept at least 0 parameters not -2."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MathParser parser;
        // Evaluates once so that the parser is no longer dirty. The isDirty() check at the end
        // then shows whether the failed call invalidated the tree.
        evaluate(parser, QStringLiteral("1"));
        const QStringList functions = parser.getFunctions();
        const QStringList variables = parser.getVariables();
        try {
            c.call(parser);
            // Reached only when the call did not throw. The failure is recorded and the state
            // checks below still run.
            ADD_FAILURE() << "no exception";
        } catch (const ParserException& e) {
            EXPECT_EQ(e.name(), c.name);
            EXPECT_EQ(e.reason(), c.reason);
            // Separates these registry errors from syntax errors, for which isParserException() is
            // true.
            EXPECT_FALSE(e.isParserException());
        }
        // A failed registration changes nothing.
        EXPECT_EQ(parser.getFunctions(), functions);
        EXPECT_EQ(parser.getVariables(), variables);
        EXPECT_FALSE(parser.isDirty());
    }
}

TEST(FormulaRegistry, DefaultsAndNames)
{
    MathParser parser;
    // These names exist in a new parser without any registration. The lower-case x starts at 0.
    EXPECT_EQ(parser.variable(QStringLiteral("TRUE")), FormulaValue::integer(1));
    EXPECT_EQ(parser.variable(QStringLiteral("NO")), FormulaValue::integer(0));
    EXPECT_EQ(parser.variable(QStringLiteral("NULL")), FormulaValue());
    EXPECT_EQ(parser.variable(QStringLiteral("x")), FormulaValue(0.0));
    EXPECT_TRUE(parser.isConstant(QStringLiteral("PI")));
    EXPECT_FALSE(parser.isConstant(QStringLiteral("Y")));
    EXPECT_TRUE(parser.isFunction(QStringLiteral("if")));

    // An empty name passes, so refusing a null name is a separate check in the calls that take
    // one. The name is judged as written: "a" fails here, although createFunc accepts "count"
    // below.
    EXPECT_TRUE(MathParser::isValidName(u""));
    EXPECT_TRUE(MathParser::isValidName(u"_A1"));
    EXPECT_FALSE(MathParser::isValidName(u"A-1"));
    EXPECT_FALSE(MathParser::isValidName(u"a"));
    EXPECT_FALSE(MathParser::isValidName(u"1A"));
    EXPECT_FALSE(MathParser::isValidName(u"Ä"));

    // A lower-case function name is stored upper case and called in any case.
    parser.createFunc(QStringLiteral("count"), std::make_shared<Arity>(-1));
    EXPECT_TRUE(parser.getFunctions().contains("COUNT"));
    EXPECT_EQ(evaluate(parser, QStringLiteral("Count(1;2;3)")), FormulaValue(3.0));
    EXPECT_TRUE(parser.isFunction(QStringLiteral("count")));
    parser.deleteFunc(QStringLiteral("count"));
    EXPECT_FALSE(parser.isFunction(QStringLiteral("COUNT")));

    // A constant's value is taken at parse time, a variable's at evaluation.
    parser.createConstant(QStringLiteral("K"), 2.0);
    // deleteVar removes constants too, although setVariable refuses to change them.
    parser.deleteVar(QStringLiteral("K"));
    EXPECT_FALSE(parser.isVariable(QStringLiteral("K")));
    // Clears the built-in names as well, so PI can no longer be resolved afterwards.
    parser.deleteAllVars();
    EXPECT_TRUE(parser.getVariables().isEmpty());
    EXPECT_TRUE(formulatest::failure(parser, QStringLiteral("PI")));
}

TEST(FormulaRegistry, ATreeOutlivesTheRegistryEntriesItUses)
{
    MathParser parser;
    parser.createFunc(QStringLiteral("ARGS"), std::make_shared<Arity>(-1));
    parser.setVariable(QStringLiteral("V"), 4.0);
    parser.setExpression(QStringLiteral("ARGS(V;V)+V"));
    // Builds the tree while ARGS and V still exist, so it refers to both when they are deleted.
    // The value here is 2 + 4 = 6.
    parser.evaluate();
    parser.deleteFunc(QStringLiteral("ARGS"));
    parser.deleteVar(QStringLiteral("V"));
    // The tree is dirty now, so the next evaluation fails cleanly instead of using freed entries.
    EXPECT_TRUE(formulatest::failure(parser, parser.expression()));
}

TEST(FormulaRegistry, MessagesAndTranslations)
{
    MathParser parser;
    // An unknown key comes back as its own message.
    EXPECT_EQ(parser.getMessage(QStringLiteral("NoSuchKey")), "NoSuchKey");
    // Parameters are inserted verbatim, placeholders and all.
    EXPECT_EQ(
        parser.getMessage(QStringLiteral("ExpNtVld"), QStringLiteral("%@ %1"), QStringLiteral("x")),
        "Sub expression <%@ %1> in <x> is not valid.");
    // The table holds the raw templates, and getMessage fills in the %@ slots.
    EXPECT_EQ(MathParser::defaultTranslatedMessages().value(QStringLiteral("SntxErr")),
              "Syntax error in expression %@");

    // Starts from a copy of the defaults and replaces one entry, so the other keys still have a
    // text after the table is set.
    QHash<QString, QString> german = MathParser::defaultTranslatedMessages();
    german.insert(QStringLiteral("ExpNtVld"), QStringLiteral("<%@> in <%@> ist ungültig."));
    parser.setTranslationStrings(german);
    // The incomplete 1+ is both the invalid part and the whole expression, so it fills both slots.
    const auto error = formulatest::failure(parser, QStringLiteral("1+"));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->reason(), "<1+> in <1+> ist ungültig.");
}

TEST(FormulaRegistry, FunctionTablesAreSharedButRegistrationIsPerParser)
{
    MathParser first;
    MathParser second;
    first.createFunc(QStringLiteral("ONLYHERE"), std::make_shared<Arity>(0));
    EXPECT_TRUE(first.isFunction(QStringLiteral("ONLYHERE")));
    EXPECT_FALSE(second.isFunction(QStringLiteral("ONLYHERE")));
    // Both parsers start with the same functions, so the one registration must account for the
    // whole difference.
    EXPECT_EQ(second.getFunctions().size(), first.getFunctions().size() - 1);

    // The shared parser carries the mathematical set and is one per thread.
    MathParser* mainThreadParser = &MathParser::sharedParser();
    EXPECT_EQ(&MathParser::sharedParser(), mainThreadParser);
    // Checks one direction only: the shared parser must know each function of a plain parser, but
    // it may have more.
    for (const QString& name : second.getFunctions())
        EXPECT_TRUE(mainThreadParser->isFunction(name)) << name.toStdString();
    MathParser* otherThreadParser = nullptr;
    // The join makes sure the pointer is written before it is compared. It is not dereferenced
    // afterwards, because the thread it came from has ended.
    std::thread([&] { otherThreadParser = &MathParser::sharedParser(); }).join();
    EXPECT_NE(otherThreadParser, mainThreadParser);
}

TEST(FormulaRegistry, ParsersEvaluateConcurrentlyOnTheirOwnThreads)
{
    std::vector<std::thread> threads;
    // Atomic because several threads may count a mismatch at the same moment.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        // Captures t by value, since the loop changes it while the threads run. The counter can be
        // captured by reference because the threads are joined before it goes out of scope.
        threads.emplace_back([t, &wrong] {
            MathParser& parser = MathParser::sharedParser();
            for (int i = 0; i < 500; ++i) {
                parser.setVariable(QStringLiteral("X"), double(i));
                parser.setExpression(QStringLiteral("IF(X>1;SUM(X;%1);MIN(X;%1))*2").arg(t));
                // With t = 3, i = 5 takes the SUM branch and gives (5 + 3) * 2 = 16, while i = 1
                // takes the MIN branch and gives 1 * 2 = 2. A value leaking in from another
                // thread's parser would show up as a mismatch.
                if (parser.evaluate() != FormulaValue(double(i > 1 ? i + t : std::min(i, t)) * 2))
                    ++wrong;
            }
        });
    }
    // A std::thread destroyed while still joinable ends the program, and the count is final only
    // once all threads are done.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
