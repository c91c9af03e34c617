#pragma once

#include "base/QVBaseViewController.h"

#include <QtCore/QPointer>
#include <QtCore/QString>

class QLabel;

// One line naming a device: a caption and the device's name. The nearby page shows it for
// this computer, under the name other devices list it by. No behaviour of its own. Main thread.
class DeviceInfoViewController : public QVBaseViewController
{
    Q_OBJECT
public:
    explicit DeviceInfoViewController(QObject* parent = nullptr);

    QString deviceName() const { return m_deviceName; }
    void setDeviceName(const QString& name);
    QString deviceNameLabel() const { return m_deviceNameLabel; }
    void setDeviceNameLabel(const QString& label);

    QLabel* deviceNameField() const { return m_nameField; }
    QLabel* deviceNameCaption() const { return m_captionField; }

protected:
    QWidget* loadView() override;

private:
    QString m_deviceName;
    QString m_deviceNameLabel;
    QPointer<QLabel> m_captionField;
    QPointer<QLabel> m_nameField;
};
