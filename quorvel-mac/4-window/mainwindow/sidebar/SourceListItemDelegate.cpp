/*
 * Draws the sidebar's rows and places the editor used to rename them. paint takes what it shows
 * from the model's roles and branches on the row's kind: a category gets a bold header with a
 * divider and returns early, other rows get an icon, a name and, for counted forms, a badge. Icon
 * and badge are laid out first, and the name is elided into the space left between them.
 */
#include "mainwindow/sidebar/SourceListItemDelegate.h"

#include "base/MainWindowImages.h"
#include "mainwindow/sidebar/SourceListModel.h"
#include "widgets/QVBadgeButtonCell.h"

#include <QtGui/QPainter>
#include <QtGui/QPixmap>

namespace {
constexpr int kIconSize = 18;
constexpr int kGap = 6;
} // namespace

SourceListItemDelegate::SourceListItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QSize SourceListItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                       const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    const QSize hint = index.data(Qt::SizeHintRole).toSize();
    // A positive height from the model wins; without one the base class's height stands.
    if (hint.height() > 0)
        size.setHeight(hint.height());
    return size;
}

void SourceListItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                  const QModelIndex& index) const
{
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
    // Replaces the base class's placement so the icon stays visible while editing. The editor
    // starts 24 from the row's left edge, just before the name, which paint starts at 25 (2 inset,
    // 18 icon, 6 gap, less 1 because QRect::right() is the last pixel inside).
    QRect r = option.rect.adjusted(kIconSize + kGap, 3, -4, -3);
    editor->setGeometry(r);
}

void SourceListItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const
{
    const bool dark = isDarkTheme && isDarkTheme();
    // QVOutlineView::drawRow clears State_Selected and passes the selection on as State_On, so
    // testing State_Selected here would not follow what the view asked for.
    const bool selected = option.state & QStyle::State_On;
    const auto kind = SourceListItem::Kind(index.data(SourceListModel::KindRole).toInt());
    const QString name = index.data(Qt::DisplayRole).toString();
    QRect r = option.rect.adjusted(2, 0, -6, 0);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    // The same colour is handed to the image lookups below, so it is settled before anything is
    // drawn.
    QColor text = dark ? QColor(Qt::white) : option.palette.color(QPalette::Text);
    if (selected && !dark)
        text = option.palette.color(QPalette::HighlightedText);

    if (kind == SourceListItem::Kind::Category) {
        QFont font = option.font;
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() - 1);
        painter->setFont(font);
        painter->setPen(dark ? QColor::fromRgbF(0.424f, 0.553f, 0.655f)
                             : option.palette.color(QPalette::PlaceholderText));
        painter->drawText(r.adjusted(0, 4, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                          painter->fontMetrics().elidedText(name, Qt::ElideRight, r.width()));
        // The divider line under a header.
        painter->setPen(QColor(dark ? QColor(255, 255, 255, 30) : QColor(0, 0, 0, 25)));
        // With antialiasing on, the half-pixel offset centres the line on the row's last pixel
        // line instead of smearing it over two.
        painter->drawLine(QPointF(r.left(), r.bottom() + 0.5), QPointF(r.right(), r.bottom() + 0.5));
        painter->restore();
        return;
    }

    const QRect iconRect(r.left(), r.top() + (r.height() - kIconSize) / 2, kIconSize, kIconSize);
    if (kind == SourceListItem::Kind::Form) {
        QPixmap icon;
        const QVariant data = index.data(Qt::DecorationRole);
        if (data.canConvert<QPixmap>())
            icon = data.value<QPixmap>();
        // A form without a usable icon of its own falls back to a stock image.
        if (icon.isNull())
            icon = MainWindowImages::pixmap(QStringLiteral("1"), kIconSize, text,
                                            painter->device()->devicePixelRatioF());
        painter->drawPixmap(iconRect, icon);
    } else {
        QString image = kind == SourceListItem::Kind::Folder ? QStringLiteral("smart-folder")
                                                             : QStringLiteral("saved-search");
        if (dark)
            image += QStringLiteral("-white");
        // The inset of 2 on each side matches the requested size of 14, so the image is not scaled
        // to fit.
        painter->drawPixmap(iconRect.adjusted(2, 2, -2, -2),
                            MainWindowImages::pixmap(image, kIconSize - 4, text,
                                                     painter->device()->devicePixelRatioF()));
    }

    // The right limit for the name; a badge moves it left.
    int right = r.right();
    // A form not counted yet has no badge.
    if (kind == SourceListItem::Kind::Form && index.data(SourceListModel::BadgeTextRole).isValid()) {
        QVBadgeButtonCell badge;
        badge.setIsDarkTheme(dark);
        badge.setBackgroundStyle(selected ? 1 : 0);
        const QString title = index.data(SourceListModel::BadgeTextRole).toString();
        // Short titles share a minimum width of 26. With r.right() at 200 such a badge starts at
        // 174, and the name's limit becomes 168, one gap before it.
        const double width = std::max(26.0, badge.widthForTitle(title));
        const QRectF badgeRect(right - width, r.top() + (r.height() - 18) / 2.0, width, 18);
        badge.draw(painter, badgeRect, title, option.palette);
        right = int(badgeRect.left()) - kGap;
    }
    painter->setFont(option.font);
    painter->setPen(text);
    const QRect textRect(iconRect.right() + kGap, r.top(), right - iconRect.right() - kGap, r.height());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                      painter->fontMetrics().elidedText(name, Qt::ElideRight, textRect.width()));
    painter->restore();
}
