/*
 * Builds the engine's exception; both public ways to create one end in the private constructor.
 */
#include "formula/ParserException.h"

ParserException::ParserException(const QString& message, const QString& invalidPortion)
    : ParserException(parserExceptionName, message, invalidPortion)
{}

// m_What must stay the last member, since description() reads the name and reason initialised
// before it. Storing the bytes lets what() return a pointer without allocating.
ParserException::ParserException(QString name, QString reason, QString invalidPortion)
    : m_Name(std::move(name)), m_Reason(std::move(reason)),
      m_InvalidPortion(std::move(invalidPortion)), m_What(description().toUtf8())
{}

ParserException ParserException::named(const QString& name, const QString& reason)
{
    return ParserException(name, reason, QString());
}

QString ParserException::description() const
{
    return m_Name + QStringLiteral(": ") + m_Reason;
}
