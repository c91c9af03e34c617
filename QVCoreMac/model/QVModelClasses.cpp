/*
 * Registers the listed model classes with a factory, each under the name its own description
 * carries, so no name is repeated here.
 */
#include "model/QVModelClasses.h"

#include "model/QVCategory.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormLayout.h"
#include "model/QVLayoutItem.h"
#include "model/QVPickList.h"
#include "model/QVSearch.h"

#include "docstore/model/ModelFactory.h"

void registerModelClasses(docstore::ModelFactory& factory)
{
    // Pointers, because a braced list cannot hold references; no description is copied by the
    // loop.
    for (const docstore::ModelClass* modelClass :
         {&QVForm::staticModelClass(), &QVField::staticModelClass(),
          &QVCategory::staticModelClass(), &QVSearch::staticModelClass(),
          &QVPickList::staticModelClass(), &QVFormLayout::staticModelClass(),
          &QVLayoutItem::staticModelClass()})
        factory.registerClass(modelClass->name(), *modelClass);
}
