#include "app/QVApplication.h"

int main(int argc, char** argv)
{
    QVApplication app(argc, argv);
    app.finishLaunching();
    return app.exec();
}
