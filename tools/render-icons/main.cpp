// Renders the application's SVG icons into the PNG pictures the program looks up by name.
//   qv_render_icons <size> <output folder> <svg file>...
// Each picture is <size> pixels square and named after its SVG file.

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtSvg/QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv)
{
    // No display is needed: the build may run anywhere.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() < 4) {
        std::fprintf(stderr, "usage: qv_render_icons <size> <output folder> <svg file>...\n");
        return 2;
    }
    bool sizeOk = false;
    const int size = arguments[1].toInt(&sizeOk);
    const QDir output(arguments[2]);
    if (!sizeOk || size <= 0 || !QDir().mkpath(output.path())) {
        std::fprintf(stderr, "qv_render_icons: bad size or output folder\n");
        return 2;
    }
    for (qsizetype i = 3; i < arguments.size(); ++i) {
        QSvgRenderer renderer(arguments[i]);
        if (!renderer.isValid()) {
            std::fprintf(stderr, "qv_render_icons: %s is not a valid SVG file\n",
                         qPrintable(arguments[i]));
            return 1;
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
        painter.end();
        const QString target =
            output.filePath(QFileInfo(arguments[i]).completeBaseName() + QStringLiteral(".png"));
        if (!image.save(target, "PNG")) {
            std::fprintf(stderr, "qv_render_icons: cannot write %s\n", qPrintable(target));
            return 1;
        }
    }
    return 0;
}
