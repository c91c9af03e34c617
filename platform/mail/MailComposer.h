#pragma once

#include <QtCore/QString>

#include <memory>

namespace qv {

// The desktop's e-mail composer, opened with one file attached: the way a document is sent
// to someone from this computer.
class MailComposer
{
public:
    virtual ~MailComposer();
    // Opens a new message with `filePath` attached. False, with the reason in `error`, when
    // no composer could be asked.
    virtual bool composeWithAttachment(const QString& filePath, QString* error) = 0;

    // The composer the program uses; a DesktopMailComposer on the session bus unless set.
    static std::shared_ptr<MailComposer> shared();
    static void setShared(std::shared_ptr<MailComposer> composer);
};

// Asks the desktop portal's Email interface (org.freedesktop.portal.Desktop on the session
// bus), handing it the file as an open descriptor; where no portal answers, runs
// `xdg-email --attach <file>` found on PATH.
class DesktopMailComposer : public MailComposer
{
public:
    // Uses the session bus.
    DesktopMailComposer();
    // Uses its own connection to the bus at `busAddress`; empty: no bus, the fallback only.
    explicit DesktopMailComposer(const QString& busAddress);
    ~DesktopMailComposer() override;

    bool composeWithAttachment(const QString& filePath, QString* error) override;

    static inline const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString portalInterface = QStringLiteral("org.freedesktop.portal.Email");

private:
    bool composeThroughPortal(const QString& filePath, QString* error);
    static bool composeThroughXdgEmail(const QString& filePath, QString* error);

    QString m_connectionName;
    bool m_useSessionBus = false;
};

} // namespace qv
