/*
 * Looks up a value in a record by a dotted path: the first part selects a property and
 * QVRecordKeys follows the remainder inside it.
 */
#include "model/QVFormEntry.h"
#include "model/QVRecordKeys.h"

#include "docstore/model/JSONDate.h"

QVariant QVFormEntry::valueForKeyPath(const QString& path)
{
    // "values.a.b" splits into "values" and "a.b"; without a dot the property is returned whole.
    const qsizetype dot = path.indexOf(u'.');
    const QString first = dot < 0 ? path : path.left(dot);
    const QStringView rest = dot < 0 ? QStringView() : QStringView(path).mid(dot + 1);
    QVariant root;
    if (first == u"values") {
        root = mutableValues();
    } else if (first == u"dateCreated" || first == u"dateModified") {
        // The stored text, as the records view reads it from the document.
        const QString text =
            docstore::JSONDate::toText(first == u"dateCreated" ? dateCreated() : dateModified());
        root = text.isEmpty() ? QVariant() : QVariant(text);
    } else {
        root = valueForKey(first);
    }
    return rest.isEmpty() ? root : QVRecordKeys::valueAtKeyPath(root, rest);
}
