// The widget alerts asked for one at a time: a burst of the same alert shows one box, the
// others are answered at once; another message still shows, and once the box is closed the
// next one shows again.
#include "base/AlertPresenter.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QtWidgets/QMessageBox>
#include <QtWidgets/QWidget>

TEST(AlertPresenter, AnAlertAskedOneAtATimeShowsOnceWhileItIsOnScreen)
{
    // The offscreen platform cannot size a box to its hints; the boxes are only counted here.
    qvtest::ExpectWarning sizeHints{QStringLiteral("propagateSizeHints")};
    QWidget window;
    window.show();
    WidgetAlertPresenter presenter;
    const auto shown = [&](const QString& text) {
        QList<QMessageBox*> boxes;
        for (QMessageBox* box : window.findChildren<QMessageBox*>())
            if (box->isVisible() && box->text() == text)
                boxes.append(box);
        return boxes;
    };
    AlertRequest invalid;
    invalid.messageText = QStringLiteral("Invalid entry");
    invalid.sheetParent = &window;
    invalid.oneAtATime = true;
    int answered = 0;
    for (int i = 0; i < 3; ++i)
        presenter.present(invalid, [&](const AlertResponse&) { ++answered; });
    EXPECT_EQ(shown(QStringLiteral("Invalid entry")).size(), 1);
    EXPECT_EQ(answered, 2) << "the two not shown are answered at once";

    AlertRequest other = invalid;
    other.messageText = QStringLiteral("The change could not be saved.");
    presenter.present(other, {});
    EXPECT_EQ(shown(other.messageText).size(), 1) << "another message shows beside it";

    shown(QStringLiteral("Invalid entry")).first()->accept();
    EXPECT_EQ(answered, 3) << "the box shown is answered when closed";
    presenter.present(invalid, {});
    EXPECT_EQ(shown(QStringLiteral("Invalid entry")).size(), 1) << "the next one shows again";
    for (QMessageBox* box : window.findChildren<QMessageBox*>())
        box->reject();
}
