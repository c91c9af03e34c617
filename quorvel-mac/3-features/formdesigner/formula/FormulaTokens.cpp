/*
 * Turns the editor's input into formula pieces, field references and list text. insertToken works
 * on a copy of the pieces and finds its place through insertionIndex, which maps a character
 * offset to a piece. Field rows form a flat list in which a heading stands above the fields of its
 * group, so tokenForRow depends on the order of the rows. Function lists go from functionListPath
 * through readFunctionList into rows of columns, which the heading and template helpers then read.
 */
#include "formdesigner/formula/FormulaTokens.h"

#include "formats/CSVParser.h"

#include "foundation/Bundle.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryFile>

namespace FormulaTokens {

int pieceLength(const Piece& piece)
{
    if (const auto* text = std::get_if<QString>(&piece))
        return int(text->size());
    return 1;
}

// Looks at where pieces start, not at which piece contains the location. For "ab", token, "cd" the
// starts are 0, 2 and 3 and the end is 5, so location 4 gives {3, 5}.
InsertionIndex insertionIndex(const Pieces& pieces, int location)
{
    int start = 0;
    for (int i = 0; i < pieces.size(); ++i) {
        if (start >= location)
            return {i, start};
        start += pieceLength(pieces[i]);
    }
    return {int(pieces.size()), start};
}

TokenInsertion insertToken(const Pieces& pieces, const QVFieldProxy& token, int location, int length)
{
    TokenInsertion result;
    result.pieces = pieces;
    location = std::max(0, location);
    length = std::max(0, length);
    if (pieces.isEmpty()) {
        result.pieces.append(token);
        result.inserted = true;
        result.selectLocation = 1;
        return result;
    }
    const InsertionIndex at = insertionIndex(pieces, location);
    if (length == 0) {
        // The insertion point belongs to the piece before the index. At location 0 there is none,
        // so the first piece is taken instead, and the token lands in front of it in either
        // branch.
        const int before = std::max(0, at.index - 1);
        const Piece& previous = pieces[before];
        if (std::holds_alternative<QVFieldProxy>(previous)) {
            result.pieces.insert(at.index, token);
            result.selectLocation = at.start + 1;
        } else {
            const QString text = std::get<QString>(previous);
            // This text ends at at.start, so the cut is counted back from there: for "ab", token,
            // "cd" and location 4 it is 2 + 4 - 5 = 1, giving "c", token, "d". Location 0 needs
            // its own case, as at.start is 0 there and the sum would be the full length of the
            // text.
            const int split = location == 0 ? 0 : std::clamp(int(text.size()) + location - at.start, 0, int(text.size()));
            Pieces replacement;
            if (split > 0)
                replacement.append(text.left(split));
            replacement.append(token);
            if (split < text.size())
                replacement.append(text.mid(split));
            result.pieces.removeAt(before);
            for (int i = 0; i < replacement.size(); ++i)
                result.pieces.insert(before + i, replacement[i]);
            result.selectLocation = location + 1;
        }
        result.inserted = true;
        return result;
    }
    if (at.index < pieces.size()) {
        result.pieces[at.index] = token;
        result.inserted = true;
        result.selectLocation = at.start + 1;
    }
    return result;
}

bool isHeadingRow(const std::shared_ptr<QVField>& field)
{
    const QString type = field ? field->fieldType() : QString();
    return type == u"from_form" || type == u"form" || type == u"table";
}

std::shared_ptr<QVField> parentFieldForField(const FieldList& rows, int row)
{
    // A row past the end starts from the last row, while a negative row skips the loop and yields
    // null.
    for (int i = std::min(row, int(rows.size()) - 1); i >= 0; --i)
        if (isHeadingRow(rows[i]))
            return rows[i];
    return nullptr;
}

QVFieldProxy tokenForRow(const FieldList& rows, int row, bool editedFieldInTable)
{
    if (row < 0 || row >= rows.size())
        return {};
    const auto& field = rows[row];
    QVFieldProxy token(field->documentID());
    if (editedFieldInTable)
        return token;
    const auto heading = parentFieldForField(rows, row);
    // A heading picked itself is a plain reference; without this test it would become its own
    // parent.
    if (!heading || heading == field)
        return token;
    token.setParentFieldID(heading->documentID());
    const QString type = heading->fieldType();
    const QString link = heading->linkToFormType();
    // A from_form heading, or a form link of another kind, still gives the token its parent ID but
    // no aggregate.
    const bool overRecords =
        type == u"table" || (type == u"form" && (link == u"toMany" || link == u"manyToMany" || link == u"join"));
    if (overRecords)
        token.setCalculationType(field->isNumericFieldType() ? QStringLiteral("TOTAL") : QStringLiteral("COUNT"));
    return token;
}

FieldList rowsWithout(const FieldList& rows, const QString& editedFieldID)
{
    FieldList kept;
    for (const auto& row : rows)
        if (row && row->documentID() != editedFieldID)
            kept.append(row);
    return kept;
}

bool isHeadingLine(const QStringList& line)
{
    return line.size() < 2;
}

QString headingText(const QStringList& line)
{
    return line.isEmpty() ? QString() : line.first().mid(2);
}

QString displayedTemplate(const QStringList& line)
{
    return line.isEmpty() ? QString() : QString(line.first()).replace(u',', u';');
}

QString insertedTemplate(const QStringList& line)
{
    return displayedTemplate(line) + u' ';
}

bool canInsertFunction(const QList<QStringList>& lines, int row)
{
    return row > 0 && row < lines.size() && lines[row].size() >= 2;
}

// Only the ends are cut: "(net-pri" gives "net-pri". Text made up solely of these characters gives
// an empty string, which completions matches with every name.
QString completionSubstring(const QString& typed)
{
    static const QString trimmed = QStringLiteral(" /-+*()");
    qsizetype from = 0;
    qsizetype to = typed.size();
    while (from < to && trimmed.contains(typed[from]))
        ++from;
    while (to > from && trimmed.contains(typed[to - 1]))
        --to;
    return typed.mid(from, to - from);
}

namespace {

// Case and accents do not count when a typed prefix is matched ("é" finds "Été").
QString formulaPiecesFolded(const QString& text)
{
    // Decomposition must come first: it splits "É" into "E" and a separate accent, which the loop
    // can drop before case folding leaves "e".
    const QString decomposed = text.normalized(QString::NormalizationForm_D);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing)
            folded.append(c);
    return folded.toCaseFolded();
}

// Collects the rows of a function list file.
class FormulaFunctionListReader : public CSVParserDelegate
{
public:
    void didParseRow(CSVParser*, qint64, QStringList content, const std::shared_ptr<void>&) override
    {
        // A blank line is no heading and no function.
        if (content.size() == 1 && content.first().trimmed().isEmpty())
            return;
        lines.append(std::move(content));
    }
    QList<QStringList> lines;
};

} // namespace

QStringList completions(const FieldList& rows, const QString& substring)
{
    const QString prefix = formulaPiecesFolded(substring);
    QStringList names;
    for (const auto& row : rows) {
        const QString name = row->name();
        if (formulaPiecesFolded(name).startsWith(prefix) && !names.contains(name))
            names.append(name);
    }
    return names;
}

QString formulaWithAggregate(const QString& formula, const QVFieldProxy& token, const QString& aggregate)
{
    // The token must still carry its old aggregate, since that is part of the text searched for:
    // with TOTAL, parent p and field f, choosing AVG turns "TOTAL::p::f" into "AVG::p::f" wherever
    // it occurs and leaves "COUNT::p::f" alone.
    const QString from =
        QStringLiteral("%1::%2::%3").arg(token.calculationType(), token.parentFieldID(), token.documentID());
    const QString to = QStringLiteral("%1::%2::%3").arg(aggregate, token.parentFieldID(), token.documentID());
    return QString(formula).replace(from, to);
}

const QStringList& aggregates()
{
    static const QStringList names{QStringLiteral("COUNT"), QStringLiteral("TOTAL"), QStringLiteral("AVG"),
                                   QStringLiteral("MIN"), QStringLiteral("MAX")};
    return names;
}

QList<QStringList> readFunctionList(const QString& path)
{
    if (path.isEmpty() || !QFile::exists(path))
        return {};
    QString readable = path;
    // The reader opens plain files; a bundled list is copied out first.
    QTemporaryFile copy;
    // A leading colon marks a Qt resource. The temporary file is declared outside this block
    // because its destructor deletes the file, which the parser still has to open by name; the
    // flush puts buffered text on disk before that.
    if (path.startsWith(u':')) {
        QFile source(path);
        if (!source.open(QIODevice::ReadOnly) || !copy.open())
            return {};
        copy.write(source.readAll());
        copy.flush();
        readable = copy.fileName();
    }
    auto reader = std::make_shared<FormulaFunctionListReader>();
    CSVParser parser(readable, QStringLiteral("UTF-8"), QStringLiteral("|"));
    parser.setDelegate(reader);
    if (parser.parseFileWithObject(nullptr) < 0)
        return {};
    return reader->lines;
}

QString functionListPath(const QString& languageCode)
{
    // The code is lowered first, so "DE" and "de" both look for math-functions-de.txt.
    const QString own =
        qv::Bundle::pathForResource(QStringLiteral("math-functions-%1").arg(languageCode.toLower()), QStringLiteral("txt"));
    if (!own.isEmpty() && QFile::exists(own))
        return own;
    const QString english = qv::Bundle::pathForResource(QStringLiteral("math-functions-en"), QStringLiteral("txt"));
    return !english.isEmpty() && QFile::exists(english) ? english : QString();
}

} // namespace FormulaTokens
