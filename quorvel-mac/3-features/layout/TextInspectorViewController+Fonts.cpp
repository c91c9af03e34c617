// The inspector's fonts: the family list, the members of a family with their PostScript names,
// and showing the look of an item or of the text at the caret in the controls.
#include "layout/TextInspectorViewController.h"

#include "base/MGPreferencePanel.h"
#include "model/QVLayoutItem.h"
#include "utilities/AppKitUtilities.h"
#include "widgets/CWColorWell.h"
#include "widgets/QVTextView.h"

#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtGui/QPalette>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

#include <cmath>

namespace {

// The character attributes at `index` (a cursor reports those of the character before it).
QTextCharFormat inspectorFormatAt(QTextDocument& document, int index)
{
    QTextCursor cursor(&document);
    // Index 0 is read at position 1, which gives the first character. The upper limit is the last
    // cursor position; in an empty document that is 0.
    cursor.setPosition(std::min(index + 1, std::max(0, document.characterCount() - 1)));
    return cursor.charFormat();
}

// The font a character format shows, its size in points.
QFont inspectorFontOfFormat(const QTextCharFormat& format)
{
    QFont font = format.font();
    if (font.pointSizeF() <= 0 && font.pixelSize() > 0)
        font.setPointSizeF(font.pixelSize());
    return font;
}

// The numbers are the segments that selectAlignment turns back into an alignment. Flags without a
// horizontal part, such as Qt::AlignTop alone, give -1, and the caller then leaves the control as
// it is.
int inspectorSegmentForAlignment(Qt::Alignment alignment)
{
    if (alignment & Qt::AlignJustify)
        return 3;
    if (alignment & Qt::AlignHCenter)
        return 1;
    if (alignment & Qt::AlignRight)
        return 2;
    if (alignment & Qt::AlignLeft)
        return 0;
    return -1;
}

} // namespace

const QList<double>& TextInspectorViewController::fontSizes()
{
    // Sizes are looked up here by equality, so 12.5 is not found and gives index -1.
    static const QList<double> sizes = {9, 10, 11, 12, 13, 14, 18, 24, 36, 48, 64, 72, 96, 114};
    return sizes;
}

// Changes the name only. The member lists still belong to the previous family until
// updateFontStyles runs, which selectFontFamily sees to.
void TextInspectorViewController::setSelectedFontFamily(const QString& family)
{
    m_selectedFontFamily = family;
    reloadFontControls();
}

void TextInspectorViewController::setSelectedFontIndex(qint64 index)
{
    m_selectedFontIndex = index;
    reloadFontControls();
}

void TextInspectorViewController::setSelectedFontSize(double size)
{
    m_selectedFontSize = size;
    // A size outside the list gives -1 here but is still kept as the selected size.
    m_selectedFontSizeIndex = fontSizes().indexOf(size);
    reloadFontControls();
}

// Rebuilds two parallel lists: the same index gives a style's display name in one and its
// PostScript name in the other, so both must grow together. The selected index is not adjusted, so
// callers set it afterwards.
void TextInspectorViewController::updateFontStyles()
{
    m_fontsForSelectedFamily.clear();
    m_fontNamesForSelectedFamily.clear();
    for (const QString& style : QFontDatabase::styles(m_selectedFontFamily)) {
        // The 12 points have no effect on the result, as only the name of this font is used.
        const QFont font = QFontDatabase::font(m_selectedFontFamily, style, 12);
        QString name = MGPreferencePanel::postScriptNameForFont(font);
        // Without a PostScript name one is put together from family and style with the spaces
        // taken out: "Some Sans" and "Bold Italic" give "SomeSans-BoldItalic".
        if (name.isEmpty())
            name = QStringLiteral("%1-%2").arg(m_selectedFontFamily, style).remove(QLatin1Char(' '));
        m_fontNamesForSelectedFamily.append(name);
        m_fontsForSelectedFamily.append(style);
    }
    reloadFontControls();
}

void TextInspectorViewController::reloadFontControls()
{
    // Until the popup exists there is nothing to fill, and the members simply keep the values. The
    // other controls are used below without a check of their own, so they must exist whenever this
    // popup does.
    if (!m_fontsPopup)
        return;
    // Stays set while code, not the user, changes the controls. A return added before the end
    // would leave it set.
    m_updatingControls = true;
    if (m_fontsPopup->count() != m_fontFamilies.size()) {
        m_fontsPopup->clear();
        m_fontsPopup->addItems(m_fontFamilies);
    }
    // A family not installed here is still named, greyed, rather than left blank.
    m_fontsPopup->setPlaceholderText(m_selectedFontFamily);
    // indexOf gives -1 for a family that is not in the list, which leaves the popup without a
    // current item and lets the placeholder show.
    m_fontsPopup->setCurrentIndex(int(m_fontFamilies.indexOf(m_selectedFontFamily)));
    m_stylesPopup->clear();
    m_stylesPopup->addItems(m_fontsForSelectedFamily);
    m_stylesPopup->setCurrentIndex(m_selectedFontIndex >= 0 && m_selectedFontIndex < m_fontsForSelectedFamily.size()
                                       ? int(m_selectedFontIndex)
                                       : -1);
    const int sizeIndex = int(fontSizes().indexOf(m_selectedFontSize));
    m_sizesComboBox->setCurrentIndex(sizeIndex);
    // Must follow setCurrentIndex, which replaces the text of an editable box. Four significant
    // digits hide the single-precision remainder: 10.1000004 shows as 10.1.
    m_sizesComboBox->setEditText(QLocale().toString(m_selectedFontSize, 'g', 4));
    m_updatingControls = false;
}

// Prefers a real face of the family whose bold and italic both match, taking the first one found;
// with bold on and italic off, a bold italic face does not qualify. Gives nothing for a family
// that is not installed.
std::optional<QFont> TextInspectorViewController::fontWithSelectedTraits(const QFont& font, bool bold, bool italic)
{
    const QString family = font.family();
    if (family.isEmpty() || !QFontDatabase::families().contains(family))
        return std::nullopt;
    const double size = font.pointSizeF() > 0 ? font.pointSizeF() : 12;
    for (const QString& style : QFontDatabase::styles(family)) {
        if (QFontDatabase::bold(family, style) == bold && QFontDatabase::italic(family, style) == italic) {
            // QFontDatabase::font takes whole points, so 12.5 is passed as 13 and the next line
            // restores the exact size.
            QFont member = QFontDatabase::font(family, style, qRound(size));
            member.setPointSizeF(size);
            return member;
        }
    }
    // A family without that face: the font is drawn with the traits made up.
    QFont made = font;
    made.setBold(bold);
    made.setItalic(italic);
    return made;
}

void TextInspectorViewController::showFontFamilyAndStyle(const QFont& font)
{
    m_selectedFontFamily = font.family();
    // Needs the new family in place and must precede the search for the name. It already refreshes
    // the controls, but with the old index and size, hence the second refresh at the end.
    updateFontStyles();
    const QString name = MGPreferencePanel::postScriptNameForFont(font);
    const qint64 index = m_fontNamesForSelectedFamily.indexOf(name);
    m_selectedFontIndex = index >= 0 ? index : kNotFound;
    const double points = font.pointSizeF() > 0 ? font.pointSizeF() : font.pixelSize();
    // The preset sizes are whole numbers and survive the narrowing unchanged, so the lookup by
    // equality still finds them.
    m_selectedFontSize = double(float(points));
    m_selectedFontSizeIndex = fontSizes().indexOf(m_selectedFontSize);
    reloadFontControls();
}

// A text object is shown by its first character, other items by their stored value keys. When
// neither gives a font, the family, style, size and trait controls stay as they were.
void TextInspectorViewController::setInspectorControlsFromSelection(const QVLayoutItem& item)
{
    view();
    const bool textObject = item.objectType() == u"TextLayoutItem";
    const QColor defaultText = QGuiApplication::palette().color(QPalette::Text);
    std::optional<QFont> font;
    QColor colour;
    if (textObject) {
        const auto text = item.attributedTextValue();
        if (text && !text->isEmpty()) {
            const QTextCharFormat format = inspectorFormatAt(*text, 0);
            colour = format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color() : defaultText;
            font = inspectorFontOfFormat(format);
        } else {
            colour = defaultText;
        }
    } else {
        // An item without a stored colour shows as transparent here, whereas a text object falls
        // back to the palette's text colour.
        colour = item.valueColour().isEmpty() ? QColor(Qt::transparent)
                                              : AppKitUtilities::colorFromHex(item.valueColour());
        const QString name = item.valueForKey(QStringLiteral("valueFontStyle")).toString();
        const QVariant size = item.valueForKey(QStringLiteral("valueFontSize"));
        // The system font reports -1 points if it is sized in pixels, and 13 is used then.
        const double standard = QGuiApplication::font().pointSizeF() > 0 ? QGuiApplication::font().pointSizeF() : 13;
        if (!name.isEmpty()) {
            // A stored name without a usable size takes the standard size. A size without a name,
            // handled further down, takes the system font at that size.
            const double points = size.isValid() && size.toDouble() > 0 ? size.toDouble() : standard;
            font = MGPreferencePanel::fontWithPostScriptName(name, points);
            if (!font) {
                QFont system = QGuiApplication::font();
                system.setPointSizeF(points);
                font = system;
            }
        } else if (size.isValid() && size.toDouble() > 0) {
            QFont system = QGuiApplication::font();
            system.setPointSizeF(size.toDouble());
            font = system;
        }
    }
    m_colourWell->setInitialColour(colour);
    if (font)
        showFontFamilyAndStyle(*font);
    // A missing value counts as left; a value that matches none of the four leaves the segment
    // unchanged.
    const QString alignment = item.valueForKey(QStringLiteral("valueAlignment")).toString();
    if (alignment.isEmpty() || alignment == u"left")
        setAlignmentSegment(0);
    else if (alignment == u"center")
        setAlignmentSegment(1);
    else if (alignment == u"right")
        setAlignmentSegment(2);
    else if (alignment == u"justify")
        setAlignmentSegment(3);
    if (font)
        setTraitSegments(font->bold(), font->italic());
}

void TextInspectorViewController::textViewDidChangeSelection(QVTextView* view)
{
    // Comes before the early returns, so the controls are updated even without a document or with
    // the caret at the end.
    enableControls();
    QTextDocument* document = view ? view->document() : nullptr;
    if (!document)
        return;
    // In "Hello" a caret at 5 stops at the check below, while one at 4 shows the look of the "o".
    const int start = view->textCursor().selectionStart();
    // The insertion point at the very end shows the attributes of nothing.
    if (start >= document->characterCount() - 1)
        return;
    const QTextCharFormat format = inspectorFormatAt(*document, start);
    m_colourWell->setInitialColour(format.hasProperty(QTextFormat::ForegroundBrush)
                                       ? format.foreground().color()
                                       : QGuiApplication::palette().color(QPalette::Text));
    const QFont font = inspectorFontOfFormat(format);
    showFontFamilyAndStyle(font);
    const QTextBlock block = document->findBlock(start);
    // A paragraph that stores no alignment of its own leaves the segment as it was.
    if (block.blockFormat().hasProperty(QTextFormat::BlockAlignment)) {
        const int segment = inspectorSegmentForAlignment(block.blockFormat().alignment());
        if (segment >= 0)
            setAlignmentSegment(segment);
    }
    setTraitSegments(font.bold(), font.italic(), format.fontUnderline());
}
