// Delimited text (CSV, tab-separated, any delimiter) as imports read it: from a file with the
// encoding and delimiter detected, or from bytes in a named encoding.
#include "FuzzSupport.h"

#include "formats/CSVParser.h"

#include <memory>

namespace {

class CountingDelegate : public CSVParserDelegate
{
public:
    void didParseRow(CSVParser*, qint64, QStringList content, const std::shared_ptr<void>&) override
    {
        cells += content.size();
    }
    qint64 cells = 0;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qvfuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks how the rest is read.
    const uint8_t mode = data[0];
    const QByteArray bytes = qvfuzz::bytes(data + 1, size - 1);
    auto delegate = std::make_shared<CountingDelegate>();
    std::unique_ptr<CSVParser> parser;
    if (mode & 1) {
        const QString path = qvfuzz::writeScratchFile(QStringLiteral("in.csv"), bytes);
        parser = std::make_unique<CSVParser>(path, QStringLiteral("AUTO-DETECT"));
    } else {
        static const char* const encodings[] = {"UTF-8", "UTF-16", "ISO-8859-1", "Shift_JIS"};
        static const char* const delimiters[] = {",", "\t", ";", "|"};
        parser = CSVParser::parserWithData(bytes, QString::fromLatin1(encodings[(mode >> 1) & 3]),
                                           QString::fromLatin1(delimiters[(mode >> 3) & 3]));
    }
    if (!parser)
        return 0;
    parser->setDelegate(delegate);
    switch ((mode >> 5) & 3) {
    case 0:
        parser->parseFileWithObject(nullptr);
        break;
    case 1:
        parser->parseFirstValues([](qint64, QString) {});
        break;
    case 2:
        parser->parseFileAtLine(3);
        break;
    default:
        parser->countLines();
        break;
    }
    return 0;
}
