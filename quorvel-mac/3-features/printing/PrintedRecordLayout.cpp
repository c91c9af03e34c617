/*
 * Connects print code to whatever builds printed records through one process-wide function slot,
 * so neither has to include the other. The slot starts empty, a later setMaker() replaces the
 * earlier maker, and make() moves its shared pointers on into it.
 */
#include "printing/PrintedRecordLayout.h"

namespace {

PrintedRecordLayout::Maker& printedRecordLayoutMaker()
{
    static PrintedRecordLayout::Maker maker;
    return maker;
}

} // namespace

void PrintedRecordLayout::setMaker(Maker maker)
{
    printedRecordLayoutMaker() = std::move(maker);
}

std::shared_ptr<PrintedRecordLayout>
PrintedRecordLayout::make(std::shared_ptr<QVForm> form, std::shared_ptr<QVFormEntry> record,
                          std::shared_ptr<QVFormLayout> layout, const QRectF& frame,
                          bool showBorders, QVDatabaseDocument* document)
{
    const Maker& maker = printedRecordLayoutMaker();
    if (!maker)
        return nullptr;
    return maker(std::move(form), std::move(record), std::move(layout), frame, showBorders,
                 document);
}
