#pragma once

namespace docstore {
class ModelFactory;
}

// Registers the model classes that are resolved by their stored "type" with the factory of a
// database connection, each under its class name: QVForm, QVField, QVCategory, QVSearch,
// QVPickList, QVFormLayout and QVLayoutItem. Records, link records and scripts are asked of
// their class directly. Called for every connection of a document as it opens.
void registerModelClasses(docstore::ModelFactory& factory);
