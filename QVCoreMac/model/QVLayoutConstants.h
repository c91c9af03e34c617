#pragma once

#include <QtCore/QString>

// Key names of layouts and layout items that other parts of the program observe or read by
// name, and the size of the layout designer's selection handles.

// --- Label-sheet geometry of a layout (each also changes "labelPreview") ---
inline const QString QVLayoutLabelWidthKey = QStringLiteral("labelWidth");
inline const QString QVLayoutLabelHeightKey = QStringLiteral("labelHeight");
inline const QString QVLayoutLabelRowsKey = QStringLiteral("labelRows");
inline const QString QVLayoutLabelColumnsKey = QStringLiteral("labelColumns");
inline const QString QVLayoutLabelGutterHorizontalKey = QStringLiteral("labelGutterHorizontal");
inline const QString QVLayoutLabelGutterVerticalKey = QStringLiteral("labelGutterVertical");
inline const QString QVLayoutLabelLeftMarginKey = QStringLiteral("labelLeftMargin");
inline const QString QVLayoutLabelTopMarginKey = QStringLiteral("labelTopMargin");
inline const QString QVLayoutLabelCornerRadiusKey = QStringLiteral("labelCornerRadius");
inline const QString QVLayoutLabelPageSizeWidth = QStringLiteral("pageSizeWidth");
inline const QString QVLayoutLabelPageSizeHeight = QStringLiteral("pageSizeHeight");

// --- Layout items ---
inline const QString QVLayoutItemBoundsKey = QStringLiteral("bounds");
inline const QString QVLayoutItemXPositionKey = QStringLiteral("xPosition");
inline const QString QVLayoutItemYPositionKey = QStringLiteral("yPosition");
inline const QString QVLayoutItemWidthKey = QStringLiteral("width");
inline const QString QVLayoutItemHeightKey = QStringLiteral("height");
inline const QString QVLayoutItemDrawingBoundsKey = QStringLiteral("drawingBounds");
// Has no value: it changes whenever the look of an item's shape changes.
inline const QString QVLayoutItemDrawingContentsKey = QStringLiteral("drawingContents");
inline const QString QVLayoutItemIsDrawingFillKey = QStringLiteral("isDrawingFill");
inline const QString QVLayoutItemFillColorKey = QStringLiteral("fillColour");
inline const QString QVLayoutItemIsDrawingStrokeKey = QStringLiteral("isDrawingStroke");
inline const QString QVLayoutItemStrokeColorKey = QStringLiteral("strokeColour");
inline const QString QVLayoutItemStrokeWidthKey = QStringLiteral("strokeWidth");
inline const QString QVLayoutItemCornerRadiusKey = QStringLiteral("cornerRadius");
inline const QString QVLayoutItemKeysForValuesToObserveForUndoKey =
    QStringLiteral("keysForValuesToObserveForUndo");

// The pasteboard type under which the layout designer copies items.
inline const QString QVLayoutDisplayViewPasteboardType =
    QStringLiteral("com.brimlow.quorvel.pasteboard.data");

// A selection handle's size in points, and half of it.
inline constexpr double QVSKTGraphicHandleWidth = 8.0;
inline constexpr double QVSKTGraphicHandleHalfWidth = 4.0;
