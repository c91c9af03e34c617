/*
 * Keeps one process-wide table from names to shared transformers, guarded by a single mutex.
 * Start-up code fills it through registerStandardValueTransformers(), which passes fresh instances
 * to the same setter that other callers use. Lookups give out shared pointers, so replacing or
 * removing a name changes later lookups only and leaves instances already handed out usable.
 */
#include "utilities/ValueTransformer.h"

#include "utilities/DateValueTransformers.h"
#include "utilities/DisplayValueTransformers.h"
#include "utilities/DurationValueTransformers.h"
#include "utilities/NSColorToHexTransformer.h"
#include "utilities/NSColorToImageTransformer.h"
#include "utilities/NSColorToTextTransformer.h"
#include "utilities/UppercaseValueTransformer.h"

#include <QtCore/QHash>

#include <mutex>
#include <utility>

namespace {

struct Registry
{
    // Held for every access to the map, reads included, because QHash may not be read while
    // another thread changes it.
    std::mutex mutex;
    QHash<QString, std::shared_ptr<ValueTransformer>> transformers;
};

Registry& registry()
{
    // Built on the first call, which C++ makes thread-safe, so the table exists even when a
    // registration runs during static initialisation.
    static Registry instance;
    return instance;
}

} // namespace

ValueTransformer::~ValueTransformer() = default;

// Ignores its argument. A reversible transformer overrides this together with
// allowsReverseTransformation(), which otherwise stays false.
QVariant ValueTransformer::reverseTransformedValue(const QVariant&) const
{
    return {};
}

void ValueTransformer::setValueTransformerForName(std::shared_ptr<ValueTransformer> transformer,
                                                  const QString& name)
{
    Registry& r = registry();
    // Declared before the lock, so it is destroyed after it. If this was the last reference, the
    // old transformer's destructor runs with the mutex free and may itself use the registry; under
    // the lock that would deadlock.
    std::shared_ptr<ValueTransformer> previous; // released outside the lock
    std::lock_guard lock(r.mutex);
    // For a new name operator[] first inserts a null pointer, so `previous` is then null; removing
    // an unknown name likewise takes out null.
    if (transformer)
        previous = std::exchange(r.transformers[name], std::move(transformer));
    else
        previous = r.transformers.take(name);
}

std::shared_ptr<ValueTransformer> ValueTransformer::valueTransformerForName(const QString& name)
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // The pointer is copied while the lock is held, so the caller has its own reference before
    // another thread can replace the entry.
    return r.transformers.value(name);
}

QStringList ValueTransformer::valueTransformerNames()
{
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    // A QHash yields its keys in no fixed order; sorting makes the result repeatable.
    QStringList names = r.transformers.keys();
    names.sort();
    return names;
}

// The lock is taken anew for each name, so a lookup running meanwhile may find only some of them.
// Calling this again puts new instances in place of the earlier ones.
void ValueTransformer::registerStandardValueTransformers()
{
    setValueTransformerForName(std::make_shared<NSColorToHexTransformer>(),
                               QStringLiteral("NSColorToHexTransformer"));
    setValueTransformerForName(std::make_shared<NSColorToImageTransformer>(),
                               QStringLiteral("NSColorToImageTransformer"));
    setValueTransformerForName(std::make_shared<NSColorToTextTransformer>(),
                               QStringLiteral("NSColorToTextTransformer"));
    setValueTransformerForName(std::make_shared<UppercaseValueTransformer>(),
                               QStringLiteral("UppercaseValueTransformer"));
    setValueTransformerForName(std::make_shared<QVDateValueTransformer>(),
                               QStringLiteral("QVDateValueTransformer"));
    setValueTransformerForName(std::make_shared<QVDateTimeValueTransformer>(),
                               QStringLiteral("QVDateTimeValueTransformer"));
    setValueTransformerForName(std::make_shared<QVTimeValueTransformer>(),
                               QStringLiteral("QVTimeValueTransformer"));
    setValueTransformerForName(std::make_shared<NumberToHHMMTransformer>(),
                               QStringLiteral("NumberToHHMMTransformer"));
    setValueTransformerForName(std::make_shared<NumberToHHMMSSTransformer>(),
                               QStringLiteral("NumberToHHMMSSTransformer"));
    setValueTransformerForName(std::make_shared<NumberToMMSSTransformer>(),
                               QStringLiteral("NumberToMMSSTransformer"));
    setValueTransformerForName(std::make_shared<NumberToHrsMinsTransformer>(),
                               QStringLiteral("NumberToHrsMinsTransformer"));
    setValueTransformerForName(std::make_shared<NumberToHrsMinsSecsTransformer>(),
                               QStringLiteral("NumberToHrsMinsSecsTransformer"));
    setValueTransformerForName(std::make_shared<NumberToYYMMDDTransformer>(),
                               QStringLiteral("NumberToYYMMDDTransformer"));
    setValueTransformerForName(std::make_shared<BytesToStringTransformer>(),
                               QStringLiteral("BytesToStringTransformer"));
    registerDisplayValueTransformers();
}
