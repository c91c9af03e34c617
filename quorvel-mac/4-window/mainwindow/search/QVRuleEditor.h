#pragma once

#include "mainwindow/search/QVRuleRowTemplate.h"

#include <QtWidgets/QWidget>

#include <memory>
#include <optional>
#include <vector>

class QVBoxLayout;

// The rule editor: a compound row (all, any or none of the rules below it) over rule rows,
// each made from one of the editor's row templates. Groups nested in stored rules are shown
// indented and stay editable. A rule naming a field the editor has no template for is kept
// as it is and shown as read-only text, so editing other rules never loses it.
//
// The value is a QVPredicate group (AND for "all", OR for "any", NOT for "none"), or none
// when there are no rules. Main thread only.
class QVRuleEditor : public QWidget
{
    Q_OBJECT
public:
    explicit QVRuleEditor(QWidget* parent = nullptr);
    ~QVRuleEditor() override;

    // The templates rows are made from, in the order the field pop-ups list them. Setting
    // them clears the rules.
    void setRowTemplates(std::vector<std::unique_ptr<QVRuleRowTemplate>> templates);
    const std::vector<std::unique_ptr<QVRuleRowTemplate>>& rowTemplates() const;

    std::optional<QVPredicate> objectValue() const;
    void setObjectValue(const std::optional<QVPredicate>& value);

    // The templates of the rule rows shown, top to bottom (groups and kept rules left out).
    QList<QVRuleRowTemplate*> ruleRows() const;
    // Adds a rule on the first field to the outermost group.
    void addRule();

signals:
    // The rules changed by the user: a row added, removed or edited.
    void valueChanged();
    // Rows were added, removed or replaced, by the user or by setting the value.
    void rowsChanged();

private:
    struct Node;
    void rebuild();
    void addRows(Node* node, int depth);
    QWidget* makeGroupRow(Node* node, int depth);
    QWidget* makeRuleRow(Node* node, int depth);
    void attachTemplate(Node* node, std::unique_ptr<QVRuleRowTemplate> rowTemplate);
    std::unique_ptr<QVRuleRowTemplate> templateFor(const QString& fieldName, QVRuleRowKind kind) const;
    std::unique_ptr<Node> nodeForPredicate(const QVPredicate& predicate, Node* parent) const;
    std::unique_ptr<Node> newRuleNode(Node* parent) const;
    void removeNode(Node* node);
    void changeRow(Node* node, const QString& fieldName, QVRuleRowKind kind, int code);
    void userChanged();

    std::vector<std::unique_ptr<QVRuleRowTemplate>> m_templates;
    std::unique_ptr<Node> m_root;
    QVBoxLayout* m_rowsLayout = nullptr;
};
