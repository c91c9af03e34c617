#pragma once

#include <QtCore/QSizeF>
#include <QtCore/QString>

// The zoom of the photo browser's main picture as a plain value: the steps of Zoom In and
// Zoom Out, the fit into the visible area and whether a factor can be shown at all.
class MediaZoom
{
public:
    static constexpr double kMinimum = 0.05;
    static constexpr double kMaximum = 6.0;
    static constexpr double kStep = 0.2;
    // The ends are tested half a step early, so a step never overshoots by more than that.
    static constexpr double kThreshold = 0.1;
    // The fit leaves this much room around the picture, in each direction.
    static constexpr double kFitInset = 20;

    static double zoomedIn(double factor);
    static double zoomedOut(double factor);
    // The factor that fits `image` into `clip` less the insets; a side left with no room
    // takes `fallback`'s side instead. The fit may go outside the step range; a factor that
    // comes out 0 or less is 1.
    static double fitFactor(const QSizeF& image, const QSizeF& clip, const QSizeF& fallback);
    // Whether the picture opens at its own size: the clip holds it whole.
    static bool fitsActualSize(const QSizeF& image, const QSizeF& clip);
    // The picture's size at `factor`, or none when the factor or the size is not a number
    // (the browser then shows the placeholder filling its view).
    static bool isShowable(double factor, const QSizeF& image);
    static QSizeF zoomedSize(double factor, const QSizeF& image);
    // The pixel size of the picture file or bytes without decoding them (the reader's header
    // size, quarter turns exchanging the sides); an empty size when unreadable.
    static QSizeF imageSizeOfFile(const QString& path);
    static QSizeF imageSizeOfData(const QByteArray& data);
};
