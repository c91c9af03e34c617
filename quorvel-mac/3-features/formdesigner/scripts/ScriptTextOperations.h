#pragma once

#include <QtCore/QList>
#include <QtCore/QRectF>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <optional>

// The text work of the code view and the script editor, on plain texts and ranges so it is
// checked without a display: indentation, shifting lines by a tab, commenting lines, going to
// a line, the lines the editor writes into scripts, snippets, completion candidates and the
// scan for the fields a script reads.
class ScriptTextOperations
{
public:
    struct Range
    {
        int location = 0;
        int length = 0;
        int end() const { return location + length; }
        bool operator==(const Range&) const = default;
    };

    // Where the line holding `location` begins: just after the last line feed before it.
    static int lineStart(const QString& text, int location);

    // What Return inserts after its line feed at `location`: the spaces and tabs that begin
    // the line holding it, up to its first other character or `location`. Nothing at 0.
    static QString indentationForNewline(const QString& text, int location);

    // A shift of lines by one tab. `positions` are where tabs go in (right) or come out
    // (left), in the text before the edit, ascending; `range` is the selection afterwards.
    struct Shift
    {
        QList<int> positions;
        Range range;
    };
    // A tab at the start of the range's first line and after each line feed inside it but
    // its last character: a line that begins exactly at the range's end stays.
    static Shift shiftRight(const QString& text, Range range);
    // One tab off each line the range touches that begins with one (not a line that begins
    // exactly at its end). The range keeps covering the same characters. No positions when
    // nothing is removed.
    static Shift shiftLeft(const QString& text, Range range);
    // `text` with the shift applied.
    static QString applyShift(const QString& text, const Shift& shift, bool right);

    // "// " toggled on every line of the selection: `replaced` is the selection widened to
    // whole lines, `text` what replaces it (always ending in a line feed), `selection` the
    // new selection.
    struct CommentToggle
    {
        Range replaced;
        QString text;
        Range selection;
    };
    static CommentToggle toggleComments(const QString& text, Range selection);

    // The line that "go to line" selects for what was typed (counted from 1; 0 and below mean
    // the first line): the whole line, terminator included; after a trailing line feed the
    // empty last line. None for a blank entry or a number past the last line.
    static std::optional<Range> rangeOfLineNumber(const QString& text, const QString& typed);

    // The lines the editor writes: "var <name> = <owner><suffix>.getFieldValue('<id>');\n"
    // and "var <name>_id = '<id>';\n".
    static QString fieldAccessLine(const QString& variable, const QString& owner,
                                   const QString& suffix, const QString& fieldID);
    static QString fieldIDLine(const QString& variable, const QString& fieldID);

    // A snippet's code with "parent-field-name", "parent-field-id", "child-field-name" and
    // "child-field-id" replaced (each only when given) and every "<#" and "#>" removed.
    static QString snippetCode(const QString& code, const std::optional<QString>& parentName,
                               const std::optional<QString>& parentID,
                               const std::optional<QString>& childName,
                               const std::optional<QString>& childID);

    // The field identifiers a script reads, in order and with repeats: each argument of
    // ".getFieldValue(…)" that is a quoted "fld-…" id (single, double or backtick quotes), or a
    // variable whose id line ("<name> = 'fld-…';") appears in the text.
    static QStringList scriptReferencedFields(const QString& text);

    // --- Completion ---
    // True when the quotes of `lines` (the whole lines holding the caret) are balanced, so
    // the caret is not inside a string.
    static bool quotesAreBalanced(const QString& lines);
    // The part of the partial word that candidates must begin with: after its first ".".
    static QString completionPrefix(const QString& partialWord);
    // The keywords and then the extra words that begin with the prefix, ignoring case and
    // accents, in the user's sort order.
    static QStringList completionCandidates(const QString& partialWord, const QStringList& keywords,
                                            const QStringList& completions);
    // The same over words folded once beforehand (pairs of folded form and word), which a view
    // that completes on every keystroke keeps.
    static QString foldedForCompletion(const QString& word);
    static QStringList completionCandidates(const QString& partialWord,
                                            const QList<QPair<QString, QString>>& foldedWords);
    // What replaces the partial word: "name." kept in front of the chosen word.
    static QString completionReplacement(const QString& partialWord, const QString& candidate);
    // The partial word before `caret`: the run of identifier characters and full stops.
    static Range partialWordRange(const QString& text, int caret);

    // --- Stored editor size ---
    // "{{x, y}, {w, h}}", as documents carry it between devices.
    static QString stringFromRect(const QRectF& rect);
    // None unless the text holds exactly four numbers.
    static std::optional<QRectF> rectFromString(const QString& text);
};
