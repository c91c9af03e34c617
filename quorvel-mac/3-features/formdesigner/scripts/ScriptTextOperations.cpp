/*
 * Answers questions about plain texts and ranges for a code editor, and works out its edits,
 * without keeping any state: each function takes the text by const reference and returns a result.
 * lineStart is the base of the line functions, so they agree on where a line begins. shiftRight
 * and shiftLeft only compute positions and the new selection; applyShift then makes the edited
 * text, while toggleComments returns its replacement ready made. Completion runs from
 * partialWordRange through the candidates to completionReplacement, which splits the word at the
 * same full stop as completionPrefix.
 */
#include "formdesigner/scripts/ScriptTextOperations.h"

#include "foundation/TextFolding.h"
#include "formdesigner/scripts/SourceTokenizer.h"

#include "utilities/StringExtensions.h"
#include "utilities/Utilities.h"

#include <QtCore/QMap>
#include <QtCore/QRegularExpression>

#include <algorithm>

using Range = ScriptTextOperations::Range;

int ScriptTextOperations::lineStart(const QString& text, int location)
{
    location = std::clamp(location, 0, int(text.size()));
    // Leaves before the search below, because lastIndexOf takes a start of -1 as the last
    // character and would find a line feed after the location.
    if (location == 0)
        return 0;
    // Searches from the character before the location, so a location on a line feed belongs to the
    // line which that feed ends. In "a\nb", location 1 gives 0 and location 2 gives 2.
    const int feed = int(text.lastIndexOf(u'\n', location - 1));
    return feed < 0 ? 0 : feed + 1;
}

QString ScriptTextOperations::indentationForNewline(const QString& text, int location)
{
    if (location <= 0)
        return {};
    location = std::min(location, int(text.size()));
    const int start = lineStart(text, location);
    int end = start;
    // Stopping at the location matters when the caret stands inside the indentation: in "\t\tx" at
    // 1, one tab is copied, not two.
    while (end < location && (text.at(end) == u' ' || text.at(end) == u'\t'))
        ++end;
    return text.mid(start, end - start);
}

ScriptTextOperations::Shift ScriptTextOperations::shiftRight(const QString& text, Range range)
{
    range.location = std::clamp(range.location, 0, int(text.size()));
    range.length = std::clamp(range.length, 0, int(text.size()) - range.location);
    Shift shift;
    const int start = lineStart(text, range.location);
    shift.positions.append(start);
    for (int i = start; i < range.end(); ++i) {
        if (text.at(i) != u'\n')
            continue;
        // A line feed that is the last selected character ends the last selected line; the line
        // after it is not part of the selection and gets no tab.
        if (i == range.end() - 1)
            break;
        shift.positions.append(i + 1);
    }
    const int tabs = int(shift.positions.size());
    // The first tab goes in at or before the selection and moves it by one; the others fall inside
    // and lengthen it. For "a\nb\n" with {0, 4} the positions are 0 and 2 and the new range is {1,
    // 5}, which ends where "\ta\n\tb\n" ends.
    shift.range = {range.location + 1, std::max(0, range.length + tabs - 1)};
    return shift;
}

ScriptTextOperations::Shift ScriptTextOperations::shiftLeft(const QString& text, Range range)
{
    Shift shift;
    shift.range = range;
    if (text.isEmpty())
        return shift;
    range.location = std::clamp(range.location, 0, int(text.size()));
    range.length = std::clamp(range.length, 0, int(text.size()) - range.location);
    shift.range = range;
    QList<int> starts{lineStart(text, range.location)};
    for (int i = starts.first(); i < range.end(); ++i)
        if (text.at(i) == u'\n' && i + 1 < range.end())
            starts.append(i + 1);
    int location = range.location;
    int length = range.length;
    // Starts are compared with the range as it was before the edit, since they are positions in
    // the unedited text. A tab before the selection moves its beginning back, one inside shortens
    // it. For "\ta\n\tb" with {1, 4}, the tab at 0 lowers the location to 0 and the tab at 3
    // lowers the length to 3, which covers "a\nb".
    for (const int start : starts) {
        if (start >= text.size() || text.at(start) != u'\t')
            continue;
        shift.positions.append(start);
        if (start < range.location)
            --location;
        else if (start < range.end())
            --length;
    }
    shift.range = {location, std::max(0, length)};
    return shift;
}

QString ScriptTextOperations::applyShift(const QString& text, const Shift& shift, bool right)
{
    QString result = text;
    // Runs from the last position to the first: the positions refer to the text before the edit,
    // and an insertion or removal moves only what follows it.
    for (qsizetype i = shift.positions.size() - 1; i >= 0; --i) {
        if (right)
            result.insert(shift.positions.at(i), u'\t');
        else
            result.remove(shift.positions.at(i), 1);
    }
    return result;
}

ScriptTextOperations::CommentToggle ScriptTextOperations::toggleComments(const QString& text,
                                                                         Range selection)
{
    selection.location = std::clamp(selection.location, 0, int(text.size()));
    selection.length = std::clamp(selection.length, 0, int(text.size()) - selection.location);
    const int start = lineStart(text, selection.location);
    // The last selected character decides the last line, so a selection that ends just after a
    // line feed does not pull in the next line. With only a caret, its own line is taken.
    const int last = selection.length > 0 ? selection.end() - 1 : selection.location;
    const int feed = last < text.size() ? int(text.indexOf(u'\n', last)) : -1;
    const int end = feed < 0 ? int(text.size()) : feed + 1;
    const QString lines = text.mid(start, end - start);
    QStringList pieces = lines.split(u'\n');
    // Splitting "a\n" gives "a" and an empty piece that is no line of its own. A single empty
    // piece is kept, so a blank line is toggled too and becomes "// ".
    if (pieces.size() >= 2 && pieces.last().isEmpty())
        pieces.removeLast();
    static const QString marker = QStringLiteral("// ");
    int delta = 0;
    // Each line is toggled by itself: a selection mixing commented and plain lines comes out with
    // the two swapped. Only a marker in the first column, with its space, counts; an indented
    // comment gets a second marker in front.
    for (QString& piece : pieces) {
        if (piece.startsWith(marker)) {
            piece.remove(0, marker.size());
            delta -= int(marker.size());
        } else {
            piece.prepend(marker);
            delta += int(marker.size());
        }
    }
    CommentToggle toggle;
    toggle.replaced = {start, end - start};
    toggle.text = pieces.join(u'\n') + u'\n';
    // The length comes from the old lines plus the markers added or removed, so a line feed that
    // the join adds to an unterminated last line stays outside the selection. The text "a" becomes
    // "// a\n" with the selection {0, 4}.
    toggle.selection = {start, std::clamp(end - start + delta, 0, int(toggle.text.size()))};
    return toggle;
}

std::optional<Range> ScriptTextOperations::rangeOfLineNumber(const QString& text,
                                                             const QString& typed)
{
    const QString entry = typed.trimmed();
    if (entry.isEmpty())
        return std::nullopt;
    // As a number field reads it: a leading integer, 0 when there is none.
    static const QRegularExpression leading(QStringLiteral("^[+-]?\\d+"));
    const auto match = leading.match(entry);
    bool ok = false;
    const qint64 number = match.hasMatch() ? match.captured(0).toLongLong(&ok) : 0;
    // Turns the number typed into an index from 0. "12abc" gives 11; "abc", "-5" and a number too
    // large for 64 bits give 0, the first line.
    const qint64 index = std::max<qint64>(0, (ok ? number : 0) - 1);
    QList<int> starts{0};
    for (int i = 0; i < text.size(); ++i)
        if (text.at(i) == u'\n' && i + 1 < text.size())
            starts.append(i + 1);
    // A trailing line feed opens one more, empty line, which the loop above leaves out. "a\nb\n"
    // has the starts 0, 2 and 4, so "3" gives {4, 0} and "4" gives nothing.
    if (text.endsWith(u'\n'))
        starts.append(int(text.size()));
    if (index >= starts.size())
        return std::nullopt;
    const int start = starts.at(index);
    const int feed = int(text.indexOf(u'\n', start));
    const int end = feed < 0 ? int(text.size()) : feed + 1;
    return Range{start, end - start};
}

QString ScriptTextOperations::fieldAccessLine(const QString& variable, const QString& owner,
                                              const QString& suffix, const QString& fieldID)
{
    // All values go into one arg call, which fills the places in a single pass; with chained
    // calls, a "%2" inside a variable name would be taken for a place itself.
    return QStringLiteral("var %1 = %2%3.getFieldValue('%4');\n").arg(variable, owner, suffix, fieldID);
}

QString ScriptTextOperations::fieldIDLine(const QString& variable, const QString& fieldID)
{
    return QStringLiteral("var %1_id = '%2';\n").arg(variable, fieldID);
}

QString ScriptTextOperations::snippetCode(const QString& code, const std::optional<QString>& parentName,
                                          const std::optional<QString>& parentID,
                                          const std::optional<QString>& childName,
                                          const std::optional<QString>& childID)
{
    QString result = code;
    // The ids first: "parent-field-name" is no part of "parent-field-id", but the order keeps
    // a replaced name from ever being read as a token.
    if (parentName)
        result.replace(QStringLiteral("parent-field-name"), *parentName);
    if (parentID)
        result.replace(QStringLiteral("parent-field-id"), *parentID);
    if (childName)
        result.replace(QStringLiteral("child-field-name"), *childName);
    if (childID)
        result.replace(QStringLiteral("child-field-id"), *childID);
    // The marks go last and whether or not names were given: "<#parent-field-name#>" becomes
    // "Orders" when that is the parent's name, and otherwise stays as the bare token.
    result.remove(QStringLiteral("<#"));
    result.remove(QStringLiteral("#>"));
    return result;
}

namespace {

bool isQuote(QChar c)
{
    return c == u'\'' || c == u'"' || c == u'`';
}

// The id of the first id line of `name` ("<name> … = … 'fld-…';"), any quote kind.
std::optional<QString> idOfVariable(const QString& text, const QString& name)
{
    qsizetype from = 0;
    while (true) {
        // An occurrence whose id is not closed by the same quote and a semicolon is passed over
        // for the next one. A missing "=" or quoted id ends the search at once, as later
        // occurrences look through a shorter rest of the same text. The name must not be empty, or
        // the search would not move forward.
        const qsizetype at = text.indexOf(name, from);
        if (at < 0)
            return std::nullopt;
        from = at + name.size();
        const qsizetype equals = text.indexOf(u'=', from);
        if (equals < 0)
            return std::nullopt;
        static const QRegularExpression quotedID(QStringLiteral("(['\"`])fld-"));
        const auto open = quotedID.match(text, equals + 1);
        if (!open.hasMatch())
            return std::nullopt;
        const QString quote = open.captured(1);
        // Steps over the quote only, so the "fld-" stays part of the id: "a_id = 'fld-7';" gives
        // "fld-7" for "a_id".
        const qsizetype idStart = open.capturedStart(0) + 1;
        const qsizetype close = text.indexOf(quote + u';', idStart);
        if (close >= 0)
            return text.mid(idStart, close - idStart);
    }
}

} // namespace

QStringList ScriptTextOperations::scriptReferencedFields(const QString& text)
{
    static const QString call = QStringLiteral(".getFieldValue(");
    QStringList ids;
    qsizetype from = 0;
    while (true) {
        const qsizetype at = text.indexOf(call, from);
        if (at < 0)
            break;
        const qsizetype argumentStart = at + call.size();
        const qsizetype close = text.indexOf(u')', argumentStart);
        // With no closing parenthesis left, no later call can have one either, so the scan ends.
        if (close < 0)
            break;
        from = close + 1;
        const QString argument = text.mid(argumentStart, close - argumentStart).trimmed();
        if (argument.isEmpty())
            continue;
        // A quote and "fld-" make five characters, so the argument must hold at least one more.
        // "'fld-12'" gives "fld-12"; anything else is looked up as a variable name.
        if (argument.size() > 5 && isQuote(argument.at(0)) &&
            argument.mid(1, 4) == QLatin1String("fld-")) {
            QString id = argument;
            id.remove(argument.at(0));
            ids.append(id.trimmed());
            continue;
        }
        if (const auto id = idOfVariable(text, argument))
            ids.append(*id);
    }
    return ids;
}

bool ScriptTextOperations::quotesAreBalanced(const QString& lines)
{
    static const QMap<QString, QString> pairs{{QStringLiteral("'"), QStringLiteral("'")},
                                              {QStringLiteral("\""), QStringLiteral("\"")},
                                              {QStringLiteral("`"), QStringLiteral("`")}};
    return Utilities::stringHasBalancedDelimiters(lines, pairs);
}

QString ScriptTextOperations::completionPrefix(const QString& partialWord)
{
    const qsizetype dot = partialWord.indexOf(u'.');
    return dot < 0 ? partialWord : partialWord.mid(dot + 1);
}

QString ScriptTextOperations::foldedForCompletion(const QString& word)
{
    return qv::foldedCaseAndAccents(word);
}

QStringList ScriptTextOperations::completionCandidates(const QString& partialWord,
                                                       const QList<QPair<QString, QString>>& foldedWords)
{
    // The prefix must be folded by the same function as the words, or startsWith would miss
    // matches. An empty prefix, as after "rec.", lets every word through.
    const QString prefix = qv::foldedCaseAndAccents(completionPrefix(partialWord));
    QStringList candidates;
    for (const auto& [foldedWord, word] : foldedWords)
        if (foldedWord.startsWith(prefix))
            candidates.append(word);
    // The stable sort keeps words that compare equal in the order given, so keywords stay ahead of
    // the extra words.
    std::stable_sort(candidates.begin(), candidates.end(), [](const QString& a, const QString& b) {
        return StringExtensions::localizedStandardCompare(a, b) < 0;
    });
    return candidates;
}

QStringList ScriptTextOperations::completionCandidates(const QString& partialWord,
                                                       const QStringList& keywords,
                                                       const QStringList& completions)
{
    QList<QPair<QString, QString>> words;
    for (const QStringList* list : {&keywords, &completions})
        for (const QString& word : *list)
            words.append({qv::foldedCaseAndAccents(word), word});
    return completionCandidates(partialWord, words);
}

QString ScriptTextOperations::completionReplacement(const QString& partialWord,
                                                    const QString& candidate)
{
    // Cuts at the first full stop, as completionPrefix does; the two must agree, or part of the
    // word would be lost or doubled. "rec.ge" with "getFieldValue" gives "rec.getFieldValue".
    const qsizetype dot = partialWord.indexOf(u'.');
    return dot < 0 ? candidate : partialWord.left(dot + 1) + candidate;
}

Range ScriptTextOperations::partialWordRange(const QString& text, int caret)
{
    caret = std::clamp(caret, 0, int(text.size()));
    int start = caret;
    // Looks backwards only, so characters after the caret are left out. In "x = rec.ge" with the
    // caret at 10 the range is {4, 6}.
    while (start > 0 && (SourceTokenizer::isIdentifierCharacter(text.at(start - 1)) ||
                         text.at(start - 1) == u'.' || text.at(start - 1).isLetter()))
        --start;
    return {start, caret - start};
}

QString ScriptTextOperations::stringFromRect(const QRectF& rect)
{
    // Seventeen significant digits are enough for a double to be read back as exactly the same
    // value.
    auto number = [](double v) { return QString::number(v, 'g', 17); };
    return QStringLiteral("{{%1, %2}, {%3, %4}}")
        .arg(number(rect.x()), number(rect.y()), number(rect.width()), number(rect.height()));
}

std::optional<QRectF> ScriptTextOperations::rectFromString(const QString& text)
{
    static const QRegularExpression numberPattern(
        QStringLiteral("[-+]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][-+]?\\d+)?"));
    QList<double> numbers;
    // Takes the numbers wherever they stand, without checking braces or commas, so their order
    // alone gives them meaning: "{{0, 0}, {800, 600}}" has width 800 and height 600. One number
    // too large for a double refuses the whole text.
    for (auto it = numberPattern.globalMatch(text); it.hasNext();) {
        bool ok = false;
        const double v = it.next().captured(0).toDouble(&ok);
        if (!ok || !std::isfinite(v))
            return std::nullopt;
        numbers.append(v);
    }
    if (numbers.size() != 4)
        return std::nullopt;
    return QRectF(numbers[0], numbers[1], numbers[2], numbers[3]);
}
