/*
 * Gives script tests a form named Orders and a script context that belongs to no document. SetUp
 * builds on the model fixture, then ties the form to the context by a plain pointer. Tests add
 * calculated or script fields with the helpers and evaluate code through run, which passes the
 * shared form and the script name "test".
 */
#pragma once

#include "../model/ModelFixture.h"

#include "scripting/QVScriptContext.h"

#include <QtCore/QObject>

#include <memory>

// A form in a temporary database whose script context is a context of its own (no document).
class ScriptFixture : public ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        context = std::make_unique<QVScriptContext>();
        form = newModel<QVForm>();
        form->setName(QStringLiteral("Orders"));
        form->setJavascriptContext(context.get());
    }

    void TearDown() override
    {
        // The fixture owns the context and the form holds only a plain pointer to it, so the form
        // lets go before the context is destroyed.
        form->setJavascriptContext(nullptr);
        context.reset();
    }

    std::shared_ptr<QVField> calc(const QString& name, const QString& formula)
    {
        auto field = addField(form, QStringLiteral("calc"), name);
        field->setValueForKey(QStringLiteral("formula"), formula);
        return field;
    }

    std::shared_ptr<QVField> script(const QString& name, const QString& code,
                                    const QStringList& references, qint64 resultType = 0)
    {
        auto field = addField(form, QStringLiteral("script"), name);
        field->setValueForKey(QStringLiteral("script"), code);
        field->setValueForKey(QStringLiteral("scriptReferencedFields"), references);
        field->setFormulaReturnType(resultType);
        return field;
    }

    QJSValue run(const QString& code, const std::shared_ptr<QVFormEntry>& record = nullptr,
                 QString* error = nullptr)
    {
        return context->evaluate(code, record, form, QStringLiteral("test"), error);
    }

    std::unique_ptr<QVScriptContext> context;
    std::shared_ptr<QVForm> form;
};
