// The length formatter on a real line edit: pastes are cut, not refused.
#include "utilities/QVLimitTextLengthFormatter.h"

#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

// Each row sets up a line edit limited to five characters, inserts text at a caret or over a
// selection, and checks what was kept and where the caret ended.
TEST(LengthLimitedField, PastesAreCutToTheRoomLeft)
{
    struct Case
    {
        const char* before;
        int selectionStart, selectionLength;
        const char* pasted;
        const char* after;
        int caret;
    };
    // Replacing "bc" in "abcde" leaves three characters and room for two, so "XYZW" gives "aXYde"
    // with the caret at 3. The emoji needs two UTF-16 units; after "d" one is left, so it is
    // dropped whole.
    const Case cases[] = {
        {"abc", 3, 0, "defgh", "abcde", 5},
        {"abcde", 5, 0, "f", "abcde", 5},
        {"abcde", 1, 2, "XYZW", "aXYde", 3},
        {"abc", 3, 0, "d\U0001F600", "abcd", 4},
    };
    for (const Case& c : cases) {
        QLineEdit field;
        auto* formatter = new QVLimitTextLengthFormatter(&field);
        formatter->setMaxLength(5);
        field.setValidator(formatter);
        field.setText(QString::fromUtf8(c.before));
        field.setSelection(c.selectionStart, c.selectionLength);
        if (c.selectionLength == 0)
            field.setCursorPosition(c.selectionStart);
        field.insert(QString::fromUtf8(c.pasted));
        EXPECT_EQ(field.text(), QString::fromUtf8(c.after)) << c.before << " + " << c.pasted;
        EXPECT_EQ(field.cursorPosition(), c.caret) << c.before << " + " << c.pasted;
        EXPECT_FALSE(field.hasSelectedText());
    }
}
