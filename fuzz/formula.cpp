// Calculation formulas: typed by the user, but also arriving in shared documents and templates.
// Parsing and evaluating any text may raise the parser's exception, never anything worse.
#include "FuzzSupport.h"

#include "formula/MathParser.h"
#include "formula/ParserException.h"

#include <memory>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    qvfuzz::initialize(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return -1; // formulas are short; long ones only slow the search down
    static const std::unique_ptr<MathParser> parser = [] {
        auto made = std::make_unique<MathParser>();
        for (const auto& [name, function] : MathParser::productFunctions())
            made->createFunc(name, function);
        return made;
    }();
    try {
        parser->setExpression(QString::fromUtf8(qvfuzz::bytes(data, size)));
        parser->evaluate();
    } catch (const ParserException&) {
    }
    return 0;
}
