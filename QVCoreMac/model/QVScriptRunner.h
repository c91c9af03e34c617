#pragma once

#include <QtCore/QVariant>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class QVField;
class QVForm;
class QVFormEntry;

// What the model needs of a script engine to run script fields. A form's `javascriptContext`
// implements it (the script engine's document context); the model never sees the engine.
class QVScriptRunner
{
public:
    virtual ~QVScriptRunner() = default;

    // Runs the script of `field` for `record`, with "record", "form" and "scriptName" (the
    // field's name) set for the run only, and turns the result into the value to store by the
    // field's result type: none keeps the stored value (undefined, a thrown error, a result
    // that cannot be had in the field's type); an invalid QVariant removes it. Errors are
    // reported by the engine under "scriptName". Runs on the calling thread.
    virtual std::optional<QVariant> scriptFieldResult(const std::shared_ptr<QVFormEntry>& record,
                                                      const std::shared_ptr<QVField>& field) = 0;

    // The runner a form's script context offers, or null when it offers none.
    static QVScriptRunner* fromContext(QObject* context)
    {
        return dynamic_cast<QVScriptRunner*>(context);
    }

    // For a form that holds no context of its own (one made after its document opened, or
    // whose context a fresh run of the document replaced), the context the application finds
    // for it: its document's on the calling thread, so its script fields run as a value is
    // typed just as an import or a Recalculate runs them. Installed once; any thread.
    using ContextResolver = std::function<QObject*(const QVForm& form)>;
    static void setContextResolver(ContextResolver resolver);
    // The form's own context, else the resolver's; null without either.
    static QObject* contextForForm(const QVForm& form);
};
