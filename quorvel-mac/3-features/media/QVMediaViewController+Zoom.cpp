/*
 * Sizes the main picture for a zoom factor: the commands choose a factor and setZoomFactor applies
 * it to m_imageSize, not to the widget's current size, so repeated zooming adds up no rounding
 * errors.
 */
#include "media/QVMediaViewController.h"

#include "media/MediaZoom.h"

#include <QtWidgets/QScrollArea>

#include <cmath>

void QVMediaViewController::setZoomFactor(double factor)
{
    view();
    m_zoomFactor = factor;
    if (MediaZoom::isShowable(factor, m_imageSize)) {
        const QSizeF size = MediaZoom::zoomedSize(factor, m_imageSize);
        // A side never falls below one pixel: a computed height of 0.2 rounds to 0 and is raised
        // to 1.
        m_mainImage->resize(std::max(1, int(std::lround(size.width()))),
                            std::max(1, int(std::lround(size.height()))));
        return;
    }
    // A factor that is not a number cannot size the picture: the placeholder fills the view.
    m_mainImage->resize(view()->size());
    m_mainImage->setImage(placeholderImage());
    m_showingPlaceholder = true;
}

void QVMediaViewController::zoomIn()
{
    setZoomFactor(MediaZoom::zoomedIn(m_zoomFactor));
}

void QVMediaViewController::zoomOut()
{
    setZoomFactor(MediaZoom::zoomedOut(m_zoomFactor));
}

void QVMediaViewController::zoomToActual()
{
    setZoomFactor(1.0);
}

void QVMediaViewController::zoomToFit()
{
    view();
    setZoomFactor(MediaZoom::fitFactor(m_imageSize, QSizeF(m_scroll->viewport()->size()),
                                       QSizeF(view()->size())));
}
