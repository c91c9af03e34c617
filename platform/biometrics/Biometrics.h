#pragma once

#include <QtCore/QString>

#include <functional>
#include <memory>

namespace qv {

// A check of the person at the computer by a body feature (a fingerprint here), used to
// release a password this program keeps in the keychain.
class Biometrics
{
public:
    enum class Result
    {
        Success,
        Failed,
        Cancelled,
        Unavailable
    };
    virtual ~Biometrics();
    // A reader is present and has a finger enrolled.
    virtual bool canEvaluate() = 0;
    // Asks for a finger; `done` runs once, on the main thread.
    virtual void evaluate(const QString& reason, std::function<void(Result)> done) = 0;

    // The program's check: fprintd on the system bus unless set.
    static std::shared_ptr<Biometrics> shared();
    static void setShared(std::shared_ptr<Biometrics> biometrics);
};

// The fingerprint daemon (net.reactivated.Fprint): the default device is claimed, a
// verification of any enrolled finger started, its VerifyStatus awaited, then the device is
// released. Without a daemon, a device or an enrolled finger it is unavailable.
class FprintdBiometrics : public Biometrics
{
public:
    // Uses the system bus.
    FprintdBiometrics();
    // Uses its own connection to the bus at `busAddress`.
    explicit FprintdBiometrics(const QString& busAddress);
    ~FprintdBiometrics() override;

    bool canEvaluate() override;
    void evaluate(const QString& reason, std::function<void(Result)> done) override;

    static inline const QString service = QStringLiteral("net.reactivated.Fprint");
    static inline const QString managerPath = QStringLiteral("/net/reactivated/Fprint/Manager");
    static inline const QString managerInterface = QStringLiteral("net.reactivated.Fprint.Manager");
    static inline const QString deviceInterface = QStringLiteral("net.reactivated.Fprint.Device");
    // How long a finger is waited for before the check counts as cancelled.
    static inline int verifyTimeoutMs = 30000;

private:
    QString defaultDevice();
    QString m_connectionName;
    bool m_systemBus = false;
};

} // namespace qv
