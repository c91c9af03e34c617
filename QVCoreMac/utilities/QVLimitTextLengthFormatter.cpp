#include "utilities/QVLimitTextLengthFormatter.h"

#include "utilities/IcuSupport.h"

#include <unicode/brkiter.h>

#include <algorithm>
#include <memory>

namespace {

// The longest start of `text` of at most `room` UTF-16 units that ends between two
// user-perceived characters.
int graphemePrefixLength(const QString& text, qint64 room)
{
    if (room <= 0)
        return 0;
    if (room >= text.size())
        return int(text.size());
    icu::BreakIterator* characters = IcuSupport::threadCached<icu::BreakIterator>(
        IcuSupport::cacheKey(QStringLiteral("character-breaks")),
        []() -> std::unique_ptr<icu::BreakIterator> {
            UErrorCode status = U_ZERO_ERROR;
            std::unique_ptr<icu::BreakIterator> it(
                icu::BreakIterator::createCharacterInstance(IcuSupport::currentLocale(), status));
            return U_SUCCESS(status) ? std::move(it) : nullptr;
        });
    const icu::UnicodeString unicode = IcuSupport::toUnicode(text);
    if (!characters) {
        // Without break rules, at least never split a surrogate pair.
        int end = int(room);
        if (end > 0 && text.at(end - 1).isHighSurrogate())
            --end;
        return end;
    }
    characters->setText(unicode);
    // `preceding` would first move an offset inside a surrogate pair to the pair's start, so
    // walk the boundaries instead.
    int32_t end = 0;
    for (int32_t next = characters->first(); next != icu::BreakIterator::DONE && next <= room;
         next = characters->next())
        end = next;
    return int(end);
}

} // namespace

QVLimitTextLengthFormatter::QVLimitTextLengthFormatter(QObject* parent) : QValidator(parent)
{}

QString QVLimitTextLengthFormatter::stringForObjectValue(const QVariant& value) const
{
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool QVLimitTextLengthFormatter::isPartialStringValid(const QString& original, int location,
                                                      int length, const QString& inserted,
                                                      Edit* replacement) const
{
    location = std::clamp(location, 0, int(original.size()));
    length = std::clamp(length, 0, int(original.size()) - location);
    const qint64 kept = original.size() - length;
    if (kept + inserted.size() <= m_maxLength)
        return true;
    const int taken = graphemePrefixLength(inserted, m_maxLength - kept);
    if (replacement) {
        replacement->text =
            original.left(location) + inserted.left(taken) + original.mid(location + length);
        replacement->caret = location + taken;
    }
    return false;
}

QValidator::State QVLimitTextLengthFormatter::validate(QString& input, int& pos) const
{
    if (input.size() <= m_maxLength) {
        m_lastText = input;
        return Acceptable;
    }
    // Recover the edit from the text before it: the caret stands after what was inserted,
    // everything after the caret was already there, and the start the two texts share was
    // not touched.
    pos = std::clamp(pos, 0, int(input.size()));
    const int tail = int(input.size()) - pos;
    // A text this validator has not seen (set before it was attached) counts as all typed.
    const QString before =
        m_lastText.endsWith(QStringView(input).mid(pos)) && tail <= m_lastText.size() ? m_lastText
                                                                                      : QString();
    const int limit = std::max(0, std::min(pos, int(before.size()) - tail));
    int location = 0;
    while (location < limit && input.at(location) == before.at(location))
        ++location;
    const int length = std::max(0, int(before.size()) - tail - location);
    const QString inserted = input.mid(location, pos - location);
    Edit replacement;
    if (isPartialStringValid(before, location, length, inserted, &replacement)) {
        m_lastText = input;
        return Acceptable;
    }
    input = replacement.text;
    pos = replacement.caret;
    m_lastText = input;
    return Acceptable;
}
