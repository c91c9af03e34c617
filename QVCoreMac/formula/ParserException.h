#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

#include <exception>

// The one exception of the formula engine. The parser and the function objects are the only
// code in the system that throws; whoever evaluates a formula catches ParserException and treats
// the formula as having no result.
//
// name() tells the kind: "ParserException" for errors in the formula text (invalidPortion() then
// holds the part that failed), and otherwise the registry's and evaluation's own kinds, such as
// "EmptyExpressionException", "ArgumentNullException", "VariableDoesNotExistException",
// "ConstantCannotChangeException", "InvalidVariableNameException",
// "InvalidFunctionNameException", "FunctionAlreadyExistsException",
// "WrongNumberOfParametersException" and "NSInternalInconsistencyException". reason() is the
// message text.
class ParserException : public std::exception
{
public:
    static inline const QString parserExceptionName = QStringLiteral("ParserException");

    // A "ParserException" for the given part of the formula.
    ParserException(const QString& message, const QString& invalidPortion);
    // An exception of another kind, without an invalid portion.
    static ParserException named(const QString& name, const QString& reason);

    const QString& name() const { return m_Name; }
    const QString& reason() const { return m_Reason; }
    const QString& getInvalidPortionOfExpression() const { return m_InvalidPortion; }
    bool isParserException() const { return m_Name == parserExceptionName; }

    // "name: reason", for logs.
    QString description() const;
    const char* what() const noexcept override { return m_What.constData(); }

private:
    ParserException(QString name, QString reason, QString invalidPortion);

    QString m_Name;
    QString m_Reason;
    QString m_InvalidPortion;
    QByteArray m_What;
};
