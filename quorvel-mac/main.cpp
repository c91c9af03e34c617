/*
 * Hands the launch arguments to a copy that is already running and exits, or else becomes the
 * listening copy, finishes launching and runs the event loop.
 */
#include "application/QVApplication.h"
#include "application/Quorvel_MacAppDelegate.h"
#include "application/SingleInstance.h"

#include "foundation/HeapTuning.h"

int main(int argc, char** argv)
{
    qv::tuneHeapForLargeBuffers();
    QVApplication app(argc, argv);
    // Skips the program name, so a plain launch gives an empty list.
    const QStringList arguments = app.arguments().mid(1);
    // A program already running for this user takes the arguments (links, packages, files).
    SingleInstance instance;
    if (instance.forwardToRunningInstance(arguments))
        return 0;
    instance.listen([&app](const QStringList& forwarded) {
        if (app.delegate())
            app.delegate()->handleArguments(forwarded);
    });
    app.finishLaunching();
    if (!arguments.isEmpty())
        app.delegate()->handleArguments(arguments);
    return app.exec();
}
