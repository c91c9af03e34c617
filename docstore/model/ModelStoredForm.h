#pragma once

#include <QtCore/QString>
#include <QtCore/QVariant>

class QVError;

namespace docstore {

class ModelClass;
struct PropertySpec;

// `value` as stored property `key` of `modelClass` keeps it, coerced as Model::setValueForKey
// coerces it: a document written from such values reads back as the model would have stored
// them. An invalid result means "no value" (the key is left out). False with 400 for a key that
// is not a plain stored property or a value that does not fit.
bool storedFormOf(const ModelClass& modelClass, const QString& key, const QVariant& value, QVariant& out,
                  QVError* error = nullptr);

// The declaration storedFormOf takes for `key`, for callers that store many values of the same
// few keys: null when `key` is not a plain stored property of `modelClass` (storedFormOf then
// says why).
const PropertySpec* storedPropertyOf(const ModelClass& modelClass, const QString& key);
// As storedFormOf, for a declaration storedPropertyOf gave.
bool storedFormOf(const PropertySpec& property, const QVariant& value, QVariant& out, QVError* error = nullptr);

} // namespace docstore
