#pragma once

#include <QtWidgets/QApplication>
#include <QtWidgets/QMainWindow>

#include <memory>

// The application object: names the program and owns the window shown at launch.
class QVApplication : public QApplication
{
    Q_OBJECT
public:
    QVApplication(int& argc, char** argv);
    ~QVApplication() override;

    // Creates and shows the first window. Split from the constructor so tests can build the
    // application without showing anything.
    void finishLaunching();

    QMainWindow* mainWindow() const { return m_mainWindow.get(); }

private:
    std::unique_ptr<QMainWindow> m_mainWindow;
};
