#include "app/QVApplication.h"

#include "foundation/Localization.h"

#include <QtCore/QTimer>
#include <QtWidgets/QLabel>

QVApplication::QVApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Quorvel"));
    setApplicationDisplayName(QStringLiteral("Quorvel"));
    setOrganizationName(QStringLiteral("Quorvel"));
    setApplicationVersion(QStringLiteral(QUORVEL_VERSION));
}

QVApplication::~QVApplication() = default;

void QVApplication::finishLaunching()
{
    m_mainWindow = std::make_unique<QMainWindow>();
    m_mainWindow->setWindowTitle(QStringLiteral("Quorvel"));
    auto* placeholder = new QLabel(qv::localized("No document is open."));
    placeholder->setAlignment(Qt::AlignCenter);
    m_mainWindow->setCentralWidget(placeholder);
    m_mainWindow->resize(900, 600);
    m_mainWindow->show();

    // Lets scripted runs (the smoke test, screenshots) open the window and leave on their own.
    bool ok = false;
    const int quitAfterMs = qEnvironmentVariableIntValue("QV_QUIT_AFTER_MS", &ok);
    if (ok && quitAfterMs >= 0)
        QTimer::singleShot(quitAfterMs, this, &QApplication::quit);
}
