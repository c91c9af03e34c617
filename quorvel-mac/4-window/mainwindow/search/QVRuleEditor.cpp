/*
 * Keeps a tree of nodes, groups over rules, and shows it as a column of indented rows.
 * setObjectValue turns a predicate into nodes, rebuild makes the missing row widgets and lays the
 * rows out in tree order, and objectValue reads the tree back through the live controls. Edits
 * change the tree first, call rebuild where rows come or go, and end in userChanged, so
 * valueChanged follows edits and not a value set through setObjectValue. Row buttons and pop-ups
 * hold raw node pointers, which is why a node deletes its own row.
 */
#include "mainwindow/search/QVRuleEditor.h"

#include "foundation/Localization.h"

#include <QtCore/QTimer>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

// One row of the tree: a group with children, or a leaf with either a keptRule or a rowTemplate.
// `parent` owns nothing and is null for the outermost group. Nodes live on the heap, so the
// pointer holds while siblings are inserted or moved.
struct QVRuleEditor::Node
{
    Node* parent = nullptr;
    bool isGroup = false;
    int compoundType = QVPredicate::AndPredicateType;
    std::vector<std::unique_ptr<Node>> children;
    std::unique_ptr<QVRuleRowTemplate> rowTemplate;
    std::optional<QVPredicate> keptRule; // a rule without a template, carried unchanged
    std::optional<QVPredicate> storedRule; // shown by the row's controls once they have a row
    QPointer<QWidget> row;

    ~Node()
    {
        // Children go first, then the template, then the row that holds its controls. `row` is a
        // QPointer, so a widget Qt has already destroyed reads as null and the delete does
        // nothing.
        children.clear();
        rowTemplate.reset();
        delete row.data();
    }

    // A leaf answers from keptRule, else from storedRule while its controls don't show it yet,
    // else from the controls. A group with nothing to report returns nothing and drops out of its
    // parent: an AND of one rule and an empty group comes back as an AND of that one rule.
    std::optional<QVPredicate> value() const
    {
        if (!isGroup) {
            if (keptRule)
                return *keptRule;
            return storedRule ? *storedRule : rowTemplate->predicate();
        }
        QList<QVPredicate> parts;
        for (const auto& child : children)
            if (auto part = child->value())
                parts.append(*part);
        if (parts.isEmpty())
            return std::nullopt;
        return QVPredicate::compound(compoundType, parts);
    }
};

namespace {

const int kIndent = 22;

// The compound menu in order: all, any, none.
const int kCompoundTypes[] = {QVPredicate::AndPredicateType, QVPredicate::OrPredicateType,
                              QVPredicate::NotPredicateType};

// The button has no parent here; adding it to a row's layout hands it to the row.
QToolButton* rowButton(const char* text, const char* toolTip)
{
    auto* button = new QToolButton;
    button->setText(QString::fromUtf8(text));
    button->setToolTip(qv::localized(toolTip));
    button->setAutoRaise(true);
    button->setFixedSize(22, 22);
    return button;
}

} // namespace

QVRuleEditor::QVRuleEditor(QWidget* parent) : QWidget(parent)
{
    m_rowsLayout = new QVBoxLayout(this);
    m_rowsLayout->setContentsMargins(8, 8, 8, 8);
    m_rowsLayout->setSpacing(4);
    // Has to stay the last layout item: it pushes the rows to the top, and rebuild and addRows
    // count on it being there.
    m_rowsLayout->addStretch(1);
}

// Defined here, where Node is complete, as the unique_ptr to it needs.
QVRuleEditor::~QVRuleEditor()
{
    m_root.reset();
}

void QVRuleEditor::setRowTemplates(std::vector<std::unique_ptr<QVRuleRowTemplate>> templates)
{
    m_root.reset();
    m_templates = std::move(templates);
    rebuild();
}

const std::vector<std::unique_ptr<QVRuleRowTemplate>>& QVRuleEditor::rowTemplates() const
{
    return m_templates;
}

std::optional<QVPredicate> QVRuleEditor::objectValue() const
{
    return m_root ? m_root->value() : std::nullopt;
}

// A single comparison is wrapped in an AND group, because the outermost node has to be a group to
// hold further rules. An empty group counts as no value. Only rowsChanged is emitted.
void QVRuleEditor::setObjectValue(const std::optional<QVPredicate>& value)
{
    m_root.reset();
    if (value) {
        const QVPredicate group =
            value->isCompound() ? *value : QVPredicate::andPredicate({*value});
        m_root = nodeForPredicate(group, nullptr);
        if (m_root->children.empty())
            m_root.reset();
    }
    rebuild();
}

// Visits parents before children, the order in which addRows places the rows. The pointers belong
// to the nodes and last until a row is removed or switched to another template.
QList<QVRuleRowTemplate*> QVRuleEditor::ruleRows() const
{
    QList<QVRuleRowTemplate*> rows;
    std::function<void(const Node*)> walk = [&](const Node* node) {
        if (node->rowTemplate)
            rows.append(node->rowTemplate.get());
        for (const auto& child : node->children)
            walk(child.get());
    };
    if (m_root)
        walk(m_root.get());
    return rows;
}

void QVRuleEditor::addRule()
{
    if (m_templates.empty())
        return;
    // The first rule brings its own outermost group, which starts as AND, shown as "All".
    if (!m_root) {
        m_root = std::make_unique<Node>();
        m_root->isGroup = true;
    }
    m_root->children.push_back(newRuleNode(m_root.get()));
    rebuild();
    userChanged();
}

// Hands out a clone, so the prototypes in m_templates stay as they were set. Null when no template
// has both this field name and this kind.
std::unique_ptr<QVRuleRowTemplate> QVRuleEditor::templateFor(const QString& fieldName,
                                                             QVRuleRowKind kind) const
{
    for (const auto& prototype : m_templates)
        if (prototype->fieldName() == fieldName && prototype->kind() == kind)
            return prototype->clone();
    return nullptr;
}

// Needs at least one template, which the callers check first. The caller also has to put the node
// among the parent's children.
std::unique_ptr<QVRuleEditor::Node> QVRuleEditor::newRuleNode(Node* parent) const
{
    auto node = std::make_unique<Node>();
    node->parent = parent;
    node->rowTemplate = m_templates.front()->clone();
    return node;
}

std::unique_ptr<QVRuleEditor::Node> QVRuleEditor::nodeForPredicate(const QVPredicate& predicate,
                                                                   Node* parent) const
{
    auto node = std::make_unique<Node>();
    node->parent = parent;
    if (predicate.isCompound()) {
        node->isGroup = true;
        node->compoundType = predicate.compoundPredicateType();
        for (const QVPredicate& child : predicate.subpredicates())
            node->children.push_back(nodeForPredicate(child, node.get()));
        return node;
    }
    // The template of the rule's field (by identifier first) whose operators include the rule's.
    const QVRuleRowTemplate* match = nullptr;
    // The first pass compares field identifiers, so a renamed field is still found; the second
    // falls back to the name. The operator must fit too: of two templates for one field, an
    // InPeriod rule takes the one that lists InPeriod, whichever comes first.
    for (int pass = 0; pass < 2 && !match; ++pass) {
        for (const auto& prototype : m_templates) {
            const bool sameField = pass == 0
                                       ? !predicate.fieldID().isEmpty()
                                             && prototype->fieldID() == predicate.fieldID()
                                       : prototype->fieldName() == predicate.fieldName();
            if (sameField && prototype->operators().contains(predicate.predicateOperatorType())) {
                match = prototype.get();
                break;
            }
        }
    }
    // Also reached when the field exists but none of its templates lists the rule's operator.
    if (!match) {
        node->keptRule = predicate;
        return node;
    }
    // The controls are made in the row (rebuild), which then shows the rule.
    node->rowTemplate = match->clone();
    node->storedRule = predicate;
    return node;
}

// Deleting a taken item frees the layout's wrapper, not the widget. Stopping at a count of 1
// spares the stretch at the end.
void QVRuleEditor::rebuild()
{
    // Row widgets are kept by their nodes; only their order in the layout is redone.
    while (m_rowsLayout->count() > 1)
        delete m_rowsLayout->takeAt(0);
    if (m_root)
        addRows(m_root.get(), 0);
    adjustSize();
    emit rowsChanged();
}

// Makes a row on its first visit only, then sets its indent and places it just above the stretch.
// With the stretch alone the count is 1, so the first row goes in at 0 and the next at 1. A rule
// two levels down is indented by 2 × 22 = 44.
void QVRuleEditor::addRows(Node* node, int depth)
{
    if (!node->row)
        node->row = node->isGroup ? makeGroupRow(node, depth) : makeRuleRow(node, depth);
    if (auto* layout = node->row->layout())
        layout->setContentsMargins(depth * kIndent, 0, 0, 0);
    m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, node->row);
    // A child added to a parent that is already visible stays hidden until it is shown.
    node->row->show();
    for (const auto& child : node->children)
        addRows(child.get(), depth + 1);
}

QWidget* QVRuleEditor::makeGroupRow(Node* node, int)
{
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("ruleGroupRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setSpacing(6);
    auto* compound = new QComboBox;
    compound->setObjectName(QStringLiteral("compoundPopup"));
    compound->addItems({qv::localized("All"), qv::localized("Any"), qv::localized("None")});
    for (int i = 0; i < 3; ++i)
        if (kCompoundTypes[i] == node->compoundType)
            compound->setCurrentIndex(i);
    // `activated` fires for the user's choice and not for setCurrentIndex, so making the row
    // doesn't report a change.
    connect(compound, &QComboBox::activated, this, [this, node](int index) {
        if (index >= 0 && index < 3)
            node->compoundType = kCompoundTypes[index];
        userChanged();
    });
    layout->addWidget(new QLabel(qv::localized("Match")));
    layout->addWidget(compound);
    layout->addWidget(new QLabel(qv::localized("of the following are true")));
    layout->addStretch(1);
    // The outermost group has no remove button; it goes when its last child is removed.
    if (node->parent) {
        auto* remove = rowButton("\u2212", "Remove this group");
        connect(remove, &QToolButton::clicked, this, [this, node] { removeNode(node); });
        layout->addWidget(remove);
    }
    auto* add = rowButton("+", "Add a rule to this group");
    add->setObjectName(QStringLiteral("addRuleButton"));
    // Appends at the end of this group, whereas "+" on a rule row inserts right after that row.
    connect(add, &QToolButton::clicked, this, [this, node] {
        if (m_templates.empty())
            return;
        node->children.push_back(newRuleNode(node));
        rebuild();
        userChanged();
    });
    layout->addWidget(add);
    return row;
}

QWidget* QVRuleEditor::makeRuleRow(Node* node, int)
{
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("ruleRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setSpacing(6);
    if (node->keptRule) {
        auto* label = new QLabel(node->keptRule->description());
        label->setToolTip(qv::localized("This rule names a field the form no longer has."));
        label->setEnabled(false);
        layout->addWidget(label);
    }
    layout->addStretch(1);
    auto* remove = rowButton("\u2212", "Remove this rule");
    remove->setObjectName(QStringLiteral("removeRuleButton"));
    connect(remove, &QToolButton::clicked, this, [this, node] { removeNode(node); });
    layout->addWidget(remove);
    auto* add = rowButton("+", "Add a rule");
    add->setObjectName(QStringLiteral("addRuleAfterButton"));
    connect(add, &QToolButton::clicked, this, [this, node] {
        Node* parent = node->parent;
        if (!parent || m_templates.empty())
            return;
        auto it = std::find_if(parent->children.begin(), parent->children.end(),
                               [node](const auto& c) { return c.get() == node; });
        parent->children.insert(it == parent->children.end() ? it : it + 1, newRuleNode(parent));
        rebuild();
        userChanged();
    });
    layout->addWidget(add);
    // Set before attachTemplate, which looks for the layout through node->row; addRows stores the
    // same pointer again later.
    node->row = row;
    if (node->rowTemplate) {
        // Moved out because attachTemplate takes ownership and puts the template back into the
        // node.
        auto rowTemplate = std::move(node->rowTemplate);
        attachTemplate(node, std::move(rowTemplate));
    }
    return row;
}

void QVRuleEditor::attachTemplate(Node* node, std::unique_ptr<QVRuleRowTemplate> rowTemplate)
{
    // The pop-ups offer every field, and every operator of the row's field across its templates.
    QStringList names;
    // Each item carries its kind, so picking an operator can move the row to another template of
    // the same field, such as from a date to a period.
    QList<QVRuleRowTemplate::OperatorItem> items;
    for (const auto& prototype : m_templates) {
        if (!names.contains(prototype->fieldName()))
            names.append(prototype->fieldName());
        if (prototype->fieldName() != rowTemplate->fieldName())
            continue;
        const QStringList titles = QVRuleRowModel::operatorTitles(prototype->kind());
        // Titles and codes are paired by index, so a template's operators have to be in the order
        // operatorTitles gives for its kind.
        const QList<int>& codes = prototype->operators();
        for (qsizetype i = 0; i < codes.size(); ++i)
            items.append({titles[i], prototype->kind(), codes[i]});
    }
    rowTemplate->setFieldNames(names);
    if (!items.isEmpty())
        rowTemplate->setOperatorItems(items);
    auto* layout = static_cast<QHBoxLayout*>(node->row ? node->row->layout() : nullptr);
    QVRuleRowTemplate* live = rowTemplate.get();
    node->rowTemplate = std::move(rowTemplate);
    if (!layout)
        return; // placed when the row is made
    // The controls go in from index 0, ahead of the stretch and the buttons.
    const QList<QWidget*> views = live->templateViews(node->row);
    for (int i = 0; i < views.size(); ++i)
        layout->insertWidget(i, views[i]);
    // Shown before the signals are connected, so loading a rule isn't taken for a user's edit.
    // Once storedRule is cleared, value() reads the controls.
    if (node->storedRule) {
        live->setPredicate(*node->storedRule);
        node->storedRule.reset();
    }
    connect(live, &QVRuleRowTemplate::ruleChanged, this, &QVRuleEditor::userChanged);
    connect(live, &QVRuleRowTemplate::rowChangeRequested, this,
            [this, node](const QString& name, QVRuleRowKind kind, int code) {
                // Deferred: the request comes from a pop-up the switch is about to delete.
                QTimer::singleShot(0, this, [this, node, name, kind, code] {
                    changeRow(node, name, kind, code);
                });
            });
}

// A code of 0 or more means an operator was picked, and the template must match field and kind. A
// negative code means another field was picked, and its first template is taken. The value entered
// before isn't carried over.
void QVRuleEditor::changeRow(Node* node, const QString& fieldName, QVRuleRowKind kind, int code)
{
    if (!node->rowTemplate)
        return;
    std::unique_ptr<QVRuleRowTemplate> next;
    if (code >= 0) {
        next = templateFor(fieldName, kind);
    } else {
        for (const auto& prototype : m_templates)
            if (prototype->fieldName() == fieldName) {
                next = prototype->clone();
                break;
            }
    }
    // Decided before the old template is dropped, so a failed lookup leaves the row as it was.
    if (!next)
        return;
    if (code >= 0)
        next->setSelectedOperator(code);
    node->rowTemplate.reset();
    attachTemplate(node, std::move(next));
    userChanged();
}

void QVRuleEditor::removeNode(Node* node)
{
    Node* parent = node->parent;
    if (!parent)
        return;
    auto& siblings = parent->children;
    auto it = std::find_if(siblings.begin(), siblings.end(),
                           [node](const auto& c) { return c.get() == node; });
    if (it == siblings.end())
        return;
    // Deferred: the click that asks for it comes from a button of the row being removed.
    std::shared_ptr<Node> doomed(std::move(*it));
    // Erases the slot emptied by the move; `doomed` now owns the node.
    siblings.erase(it);
    if (doomed->row)
        doomed->row->hide();
    // The empty lambda only holds the node until control is back in the event loop; its release
    // then deletes the row widget, hidden until that point.
    QTimer::singleShot(0, this, [doomed] {});
    // Without rules there is no outermost group, and objectValue returns nothing. A nested group
    // left empty keeps its row, so rules can still be added to it.
    if (m_root && m_root->children.empty())
        m_root.reset();
    rebuild();
    userChanged();
}

void QVRuleEditor::userChanged()
{
    emit valueChanged();
}
