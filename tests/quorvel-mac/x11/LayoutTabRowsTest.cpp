// The layout tabs of the workspace and the layout pane on the real display: every tab of a form
// reachable beside the sidebar and the inspector, and the record pane's modes as a user switches
// them.
#include "RandomUser.h"

namespace {

class LayoutTabWalks : public RandomUserFixture
{
protected:
    void expectWalkSound(const QString& steps)
    {
        const Outcome outcome = walk(parse(steps));
        EXPECT_FALSE(outcome.failed()) << outcome.message.toStdString();
    }
};

} // namespace

// A box ticked on the check-box layout, the layout's designer opened, then New Record and a
// name typed at once: the designer closes for the new record and its first field takes the
// name, where no item in the designer would have taken the keys.
TEST_F(LayoutTabWalks, ANameTypedAfterNewRecordInTheDesignerIsStored)
{
    openFixture();
    expectWalkSound(QStringLiteral("tick-box:1704237922 design-mode:2615345510 "
                                   "new-record-type:4049312527"));
}
