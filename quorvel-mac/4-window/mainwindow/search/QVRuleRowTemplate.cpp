/*
 * Keeps a rule row's field, kind and operator in plain members and mirrors them into widgets built
 * on demand, so a template can be configured and cloned before it has any. A choice in a pop-up
 * either changes the operator here and emits ruleChanged, or, when it names another field or an
 * operator of another kind, only emits rowChangeRequested and leaves the row's state alone.
 * predicate() reads the row out as a rule and setPredicate() shows one, both making the value
 * control first.
 */
#include "mainwindow/search/QVRuleRowTemplate.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QWidget>

QVRuleRowTemplate::QVRuleRowTemplate(QVRuleRowKind kind, const QString& fieldName,
                                     const QString& fieldID)
    : m_kind(kind), m_fieldName(fieldName), m_fieldID(fieldID),
      m_operator(QVRuleRowModel::operators(kind).first())
{
    // Until the editor supplies its own lists, the row offers just its own field and its own
    // kind's operators.
    m_fieldNames = {fieldName};
    const QList<int>& codes = QVRuleRowModel::operators(kind);
    // Titles and codes are paired by index, so both lists must have the same order and length.
    const QStringList titles = QVRuleRowModel::operatorTitles(kind);
    for (qsizetype i = 0; i < codes.size(); ++i)
        m_operatorItems.append({titles[i], kind, codes[i]});
}

QVRuleRowTemplate::~QVRuleRowTemplate()
{
    // The controls may sit in an editor row that outlives the template for a moment.
    delete m_valueControl.data();
    delete m_operatorPopup.data();
    delete m_fieldPopup.data();
}

int QVRuleRowTemplate::rightExpressionAttributeType() const
{
    return QVRuleRowModel::rightExpressionAttributeType(m_kind);
}

const QList<int>& QVRuleRowTemplate::operators() const
{
    return QVRuleRowModel::operators(m_kind);
}

QList<QWidget*> QVRuleRowTemplate::templateViews(QWidget* row)
{
    // The row is stored before the controls are requested below, so pop-ups made there become its
    // children at once.
    if (row && row != m_row) {
        m_row = row;
        // Controls made before the row (a stored rule shown) move into it, still unshown.
        for (QWidget* control : {static_cast<QWidget*>(m_fieldPopup.data()),
                                 static_cast<QWidget*>(m_operatorPopup.data()),
                                 m_valueControl.data()})
            if (control && control->parentWidget() != row)
                control->setParent(row);
    }
    const QList<QWidget*> views = {fieldPopup(), operatorPopup(), valueControl()};
    // Needed after a move as well, because setParent hides a widget.
    updateValueVisibility();
    return views;
}

QComboBox* QVRuleRowTemplate::fieldPopup()
{
    if (!m_fieldPopup) {
        m_fieldPopup = new QComboBox(m_row);
        m_fieldPopup->setObjectName(QStringLiteral("ruleFieldPopup"));
        m_fieldPopup->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        setFieldNames(m_fieldNames);
        // activated comes from user choices only, so refilling the pop-up does not land here. The
        // -1 stands in the operator's place, since choosing a field picks no operator.
        connect(m_fieldPopup, &QComboBox::activated, this, [this](int index) {
            const QString name = m_fieldPopup->itemText(index);
            if (name != m_fieldName)
                emit rowChangeRequested(name, m_kind, -1);
        });
    }
    return m_fieldPopup;
}

QComboBox* QVRuleRowTemplate::operatorPopup()
{
    if (!m_operatorPopup) {
        m_operatorPopup = new QComboBox(m_row);
        m_operatorPopup->setObjectName(QStringLiteral("ruleOperatorPopup"));
        m_operatorPopup->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        setOperatorItems(m_operatorItems);
        connect(m_operatorPopup, &QComboBox::activated, this, &QVRuleRowTemplate::operatorChosen);
    }
    return m_operatorPopup;
}

QWidget* QVRuleRowTemplate::valueControl()
{
    if (!m_valueControl) {
        m_valueControl = makeValueControl();
        // The parent must be set before the visibility is settled: updateValueVisibility skips a
        // control without one.
        if (m_row)
            m_valueControl->setParent(m_row);
        updateValueVisibility();
    }
    return m_valueControl;
}

void QVRuleRowTemplate::setFieldNames(const QStringList& names)
{
    m_fieldNames = names;
    // The row's own field is added when missing, so the indexOf below cannot give -1: "Due" with
    // the names "Name" and "Status" becomes "Due", "Name", "Status", index 0.
    if (!m_fieldNames.contains(m_fieldName))
        m_fieldNames.prepend(m_fieldName);
    if (!m_fieldPopup)
        return;
    m_updating = true;
    m_fieldPopup->clear();
    m_fieldPopup->addItems(m_fieldNames);
    m_fieldPopup->setCurrentIndex(int(m_fieldNames.indexOf(m_fieldName)));
    m_updating = false;
}

void QVRuleRowTemplate::setOperatorItems(const QList<OperatorItem>& items)
{
    m_operatorItems = items;
    if (!m_operatorPopup)
        return;
    m_updating = true;
    m_operatorPopup->clear();
    for (const OperatorItem& item : m_operatorItems)
        m_operatorPopup->addItem(item.title, item.code);
    m_updating = false;
    selectOperatorItem();
}

void QVRuleRowTemplate::selectOperatorItem()
{
    if (!m_operatorPopup)
        return;
    for (qsizetype i = 0; i < m_operatorItems.size(); ++i) {
        // Kind and code must both match, since the menu can mix the operators of several kinds.
        if (m_operatorItems[i].kind == m_kind && m_operatorItems[i].code == m_operator) {
            m_updating = true;
            m_operatorPopup->setCurrentIndex(int(i));
            m_updating = false;
            return;
        }
    }
}

void QVRuleRowTemplate::setSelectedOperator(int code)
{
    // A code of another kind is ignored. As the constructor starts with the kind's first operator,
    // m_operator stays within operators().
    if (!operators().contains(code))
        return;
    m_operator = code;
    selectOperatorItem();
    updateValueVisibility();
}

void QVRuleRowTemplate::operatorChosen(int index)
{
    if (m_updating || index < 0 || index >= m_operatorItems.size())
        return;
    const OperatorItem& item = m_operatorItems[index];
    // A date row whose user picks a period operator emits rowChangeRequested with DatePeriod and
    // that code, and no ruleChanged.
    if (item.kind != m_kind) {
        emit rowChangeRequested(m_fieldName, item.kind, item.code);
        return;
    }
    setSelectedOperator(item.code);
    emit ruleChanged();
}

void QVRuleRowTemplate::updateValueVisibility()
{
    // Settled once the control has its row; until then it stays unshown (see templateViews).
    if (m_valueControl && m_valueControl->parentWidget())
        m_valueControl->setVisible(!QVRuleRowModel::hidesValueControl(m_kind, m_operator));
}

QVPredicate QVRuleRowTemplate::predicate()
{
    // value() reads the control, so it must exist even if the row was never displayed; an
    // untouched yes/no row then reads index 0, No.
    valueControl();
    updateValueVisibility();
    return QVRuleRowModel::rule(m_fieldName, m_fieldID, m_operator, value());
}

void QVRuleRowTemplate::setPredicate(const QVPredicate& rule)
{
    if (!rule.isComparison())
        return;
    // Made first, because setValue has no effect without a control.
    valueControl();
    setSelectedOperator(rule.predicateOperatorType());
    if (rule.hasConstantValue())
        setValue(rule.constantValue());
}

std::unique_ptr<QVRuleRowTemplate>
QVRuleRowTemplate::withSettings(std::unique_ptr<QVRuleRowTemplate> copy) const
{
    // Operator and value are not copied, so a clone starts with its kind's first operator. Plain
    // assignment is enough: the fresh copy has no pop-ups yet and fills them from these lists when
    // it makes them.
    copy->m_form = m_form;
    copy->m_notificationObject = m_notificationObject;
    copy->m_fieldNames = m_fieldNames;
    copy->m_operatorItems = m_operatorItems;
    return copy;
}

std::unique_ptr<QVRuleRowTemplate> makeRuleRowTemplate(QVRuleRowKind kind, const QString& fieldName,
                                                       const QString& fieldID)
{
    switch (kind) {
    case QVRuleRowKind::Text:
        return std::make_unique<QVTextFieldRowTemplate>(fieldName, fieldID);
    case QVRuleRowKind::Date:
        return std::make_unique<QVDateFieldRowTemplate>(fieldName, fieldID);
    case QVRuleRowKind::DatePeriod:
        return std::make_unique<QVDateFieldPeriodRowTemplate>(fieldName, fieldID);
    case QVRuleRowKind::Boolean:
        return std::make_unique<QVBooleanFieldRowTemplate>(fieldName, fieldID);
    case QVRuleRowKind::Number:
        return std::make_unique<QVNumberFieldRowTemplate>(fieldName, fieldID);
    case QVRuleRowKind::CreateDate:
        return std::make_unique<QVCreateDateRowTemplate>(fieldName, fieldID);
    case QVRuleRowKind::Time:
        return std::make_unique<QVTimeFieldRowTemplate>(fieldName, fieldID);
    }
    // Reached only by a value that is none of the enumerators.
    return nullptr;
}
