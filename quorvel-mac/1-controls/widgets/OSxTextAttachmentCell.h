#pragma once

#include <QtCore/QObject>
#include <QtCore/QRectF>
#include <QtGui/QTextObjectInterface>

class QTextDocument;

// Shows every picture of a rich text: one wider than the line is scaled down to 96 % of the
// line's width, aspect kept; smaller ones keep their size. Installed as the document layout's
// handler of images, so pictures pasted, dropped, inserted or loaded all go through it and
// the stored text keeps the picture's own size.
class OSxTextAttachmentCell : public QObject, public QTextObjectInterface
{
    Q_OBJECT
    Q_INTERFACES(QTextObjectInterface)
public:
    explicit OSxTextAttachmentCell(QObject* parent = nullptr) : QObject(parent) {}

    // Makes this kind of cell show the pictures of `document`.
    static void install(QTextDocument* document);

    // The picture's rectangle at the origin for a line `width` wide.
    static QRectF scaleImageSizeToWidth(const QSizeF& imageSize, float width);
    // The width pictures are fitted to in `document`: its text width less its margins.
    static double lineWidth(const QTextDocument* document);
    // The picture's natural size in `document`: its explicit size, else its image's.
    static QSizeF imageSize(QTextDocument* document, const QTextFormat& format);

    QSizeF intrinsicSize(QTextDocument* document, int positionInDocument,
                         const QTextFormat& format) override;
    void drawObject(QPainter* painter, const QRectF& rect, QTextDocument* document,
                    int positionInDocument, const QTextFormat& format) override;
};
