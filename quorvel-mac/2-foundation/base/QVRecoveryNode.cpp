/*
 * Builds the two-level outline of deleted items and turns one node into text for a preview. An
 * added item goes into a group chosen by its type, and the group sits among the children of the
 * node that was asked; upward links are weak and skip the group, so ownership runs only downwards.
 * The preview takes one of two paths by the identifier's prefix: records become labelled pairs,
 * with field names looked up in the open database, while other nodes go through the recursive
 * property-list writer. That writer also renders nested values inside a record.
 */
#include "base/QVRecoveryNode.h"

#include "base/QVDatabaseDocument.h"
#include "docstore/Database.h"
#include "docstore/Document.h"
#include "foundation/Localization.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QUuid>
#include <QtGui/QFont>
#include <QtGui/QTextCharFormat>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>

QString QVRecoveryNode::name() const
{
    // Only a stored text counts: a number such as 5 under "name" gives an empty name, not "5".
    const QVariant value = m_data.value(QStringLiteral("name"));
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

// Must be called on a node already owned by a shared_ptr, since shared_from_this() needs one. The
// node's own objectType is left untouched, so the caller sets it. Nothing checks for repeats:
// adding a node twice lists it twice.
void QVRecoveryNode::addChildNode(const std::shared_ptr<QVRecoveryNode>& node, const QString& type)
{
    if (!node)
        return;
    auto group = childOfType(type);
    if (!group) {
        group = std::make_shared<QVRecoveryNode>();
        group->setObjectID(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
        group->setObjectType(type);
        group->setDatabaseDocument(m_databaseDocument);
        m_children.append(group);
    }
    // The parent is this node rather than the group, so taking an item out goes parent(), then
    // childOfType(), then removeChild() on that group.
    node->setParent(shared_from_this());
    group->m_children.append(node);
}

std::shared_ptr<QVRecoveryNode> QVRecoveryNode::childOfType(const QString& type) const
{
    for (const auto& child : m_children)
        if (child->objectType() == type)
            return child;
    return nullptr;
}

// Compares pointers, not identifiers, and looks only at direct children, so a grouped item is
// found through its group alone. Of a repeated node, one entry is removed.
bool QVRecoveryNode::removeChild(const std::shared_ptr<QVRecoveryNode>& node)
{
    return m_children.removeOne(node);
}

namespace {

QString indentText(int indent)
{
    return QString(indent * 4, QLatin1Char(' '));
}

QString quotedIfNeeded(const QString& text)
{
    // The "+" needs at least one character, so an empty text is written as a visible pair of
    // quotes.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.$:/-]+$"));
    if (plain.match(text).hasMatch())
        return text;
    QString escaped = text;
    // Backslashes are doubled first; done later, this would also double the ones added for quotes
    // and line breaks. For example, a"b becomes "a\"b".
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
        .replace(QLatin1Char('"'), QStringLiteral("\\\""));
    escaped.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

// The opening bracket carries no indent because the caller has already placed it after a key or a
// list indent; `indent` serves the inner lines and the closing bracket. A map with the key "a b"
// holding the list (1) puts the key at 4 spaces, the 1 at 8 and the closing parenthesis at 4. Keys
// come out in QVariantMap's sorted order.
QString QVRecoveryNode::propertyListText(const QVariant& value, int indent)
{
    switch (value.typeId()) {
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        QString text = QStringLiteral("{\n");
        for (auto it = map.constBegin(); it != map.constEnd(); ++it)
            text += indentText(indent + 1) + quotedIfNeeded(it.key()) + QStringLiteral(" = ") +
                    propertyListText(it.value(), indent + 1) + QStringLiteral(";\n");
        return text + indentText(indent) + QLatin1Char('}');
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const QVariantList list = value.toList();
        QStringList items;
        for (const QVariant& item : list)
            items << indentText(indent + 1) + propertyListText(item, indent + 1);
        if (items.isEmpty())
            return QStringLiteral("(\n") + indentText(indent) + QLatin1Char(')');
        return QStringLiteral("(\n") + items.join(QStringLiteral(",\n")) + QLatin1Char('\n') +
               indentText(indent) + QLatin1Char(')');
    }
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        return QStringLiteral("<null>");
    case QMetaType::QString:
        return quotedIfNeeded(value.toString());
    // Numbers, dates and other types use Qt's text conversion; a type without one yields an empty
    // text, shown as quotes.
    default:
        return quotedIfNeeded(value.toString());
    }
}

std::unique_ptr<QTextDocument> QVRecoveryNode::nodeDescription() const
{
    auto description = std::make_unique<QTextDocument>();
    QTextCursor cursor(description.get());
    QTextCharFormat labelFormat;
    QFont bold;
    bold.setPointSizeF(13);
    bold.setBold(true);
    labelFormat.setFont(bold);
    const QTextCharFormat valueFormat;

    // Stored names and values go in as plain text: neither markup nor a "%@" in them may be
    // taken for anything but characters.
    const auto appendPair = [&](const QString& label, const QString& value) {
        cursor.insertText(label, labelFormat);
        cursor.insertText(QStringLiteral(":\n"), valueFormat);
        cursor.insertText(value + QLatin1Char('\n'), valueFormat);
    };
    // A top-level text is shown as stored, without quotes or escapes; those appear only inside
    // maps and lists. A missing value leaves its label above an empty line.
    const auto valueText = [](const QVariant& value) {
        if (!value.isValid() || value.isNull())
            return QString();
        return value.typeId() == QMetaType::QString ? value.toString() : propertyListText(value);
    };

    // A group has no data unless some was set, so it previews as an empty pair of braces.
    if (!m_objectID.startsWith(QLatin1String("rec-"))) {
        cursor.insertText(propertyListText(m_data), valueFormat);
        return description;
    }
    appendPair(qv::localized("Form"), valueText(m_data.value(QStringLiteral("form"))));
    appendPair(qv::localized("Date Created"),
               valueText(m_data.value(QStringLiteral("dateCreated"))));
    appendPair(qv::localized("Date Modified"),
               valueText(m_data.value(QStringLiteral("dateModified"))));

    // The node holds its document weakly; once that is closed the preview still works, with raw
    // field identifiers as labels.
    const auto document = databaseDocument();
    const auto database = document ? document->couchDatabase() : nullptr;
    const QVariantMap values = m_data.value(QStringLiteral("values")).toMap();
    // Fields follow the sorted order of their identifiers, not the order of a form.
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const QString& fieldID = it.key();
        if (fieldID.endsWith(QLatin1String("-attr")))
            continue; // the styled companion of a note: its text is listed under the note
        QString label = fieldID;
        if (database) {
            const auto field = database->document(fieldID);
            // A field without a current revision keeps its identifier as label, while one that
            // exists but has no usable name is labelled "Empty".
            if (field && field->currentRevision()) {
                const QVariant name = field->userProperties().value(QStringLiteral("name"));
                label = name.typeId() == QMetaType::QString && !name.toString().isEmpty()
                            ? name.toString()
                            : qv::localized("Empty");
            }
        }
        appendPair(label, valueText(it.value()));
    }
    return description;
}
