/*
 * Builds a one-line view from two labels and keeps their texts in the controller as well, so both
 * setters work before the view exists and after: loadView reads the stored texts, and later calls
 * also write through to the labels.
 */
#include "sync/DeviceInfoViewController.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QWidget>

DeviceInfoViewController::DeviceInfoViewController(QObject* parent) : QVBaseViewController(parent) {}

void DeviceInfoViewController::setDeviceName(const QString& name)
{
    m_deviceName = name;
    // The field is a QPointer, null before loadView and again once the label is destroyed, so a
    // call at either time changes just the stored text.
    if (m_nameField)
        m_nameField->setText(name);
}

void DeviceInfoViewController::setDeviceNameLabel(const QString& label)
{
    m_deviceNameLabel = label;
    if (m_captionField)
        m_captionField->setText(label);
}

QWidget* DeviceInfoViewController::loadView()
{
    auto* view = new QWidget;
    view->setObjectName(QStringLiteral("DeviceInfoView"));
    auto* layout = new QHBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    m_captionField = new QLabel(m_deviceNameLabel, view);
    m_nameField = new QLabel(m_deviceName, view);
    QFont bold = m_nameField->font();
    bold.setBold(true);
    m_nameField->setFont(bold);
    // The name can be copied to tell someone which device to choose.
    m_nameField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_captionField->setBuddy(m_nameField);
    layout->addWidget(m_captionField);
    layout->addWidget(m_nameField, 1);
    return view;
}
