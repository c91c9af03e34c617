#include "layout/TextInspectorViewController.h"

#include <gtest/gtest.h>

// The new bounds of the alignment and same-size commands; the first rectangle is the reference.
TEST(AlignmentCommands, EachCommandMovesOrSizesTheOthersAfterTheReference)
{
    const QRectF ref(10, 10, 100, 30);
    const QRectF a(50, 60, 80, 20), b(70, 120, 140, 40);
    const struct
    {
        const char* action;
        QList<QRectF> in;
        QList<QRectF> out;
    } cases[] = {
        {"alignLeft", {ref, a, b}, {ref, {10, 60, 80, 20}, {10, 120, 140, 40}}},
        {"alignRight", {ref, a, b}, {ref, {30, 60, 80, 20}, {-30, 120, 140, 40}}},
        {"alignTop", {ref, a, b}, {ref, {50, 10, 80, 20}, {70, 10, 140, 40}}},
        {"alignBottom", {ref, a, b}, {ref, {50, 20, 80, 20}, {70, 0, 140, 40}}},
        // Wider than the reference: left of its x by half the difference.
        {"alignHorizontal", {ref, b}, {ref, {-10, 120, 140, 40}}},
        {"alignVertical", {ref, a}, {ref, {50, 15, 80, 20}}},
        // A centre at x 10.5 becomes 10, one point wider.
        {"alignHorizontal", {{10, 10, 21, 30}, {0, 60, 20, 20}}, {{10, 10, 21, 30}, {10, 60, 21, 20}}},
        {"makeSameWidth", {ref, a, b}, {ref, {50, 60, 100, 20}, {70, 120, 100, 40}}},
        {"makeSameHeight", {ref, a}, {ref, {50, 60, 80, 30}}},
        // One item: nothing moves.
        {"alignLeft", {ref}, {ref}},
        {"wobble", {ref, a}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextInspectorViewController::alignedBounds(QString::fromLatin1(c.action), c.in), c.out)
            << c.action;
}
