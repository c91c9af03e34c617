#include "calendarmap/calendar/QVCalendarViewController.h"
#include "layout/LayoutDisplayView.h"
#include "recordeditor/FileAttachmentsViewController.h"
#include "recordeditor/PickListSelectValuesViewController.h"
#include "recordeditor/links/LinkedFormViewController.h"
#include "widgets/FilteredObject.h"

#include "TestSupport.h"

#include <QtCore/QPointer>
#include <QtWidgets/QAbstractItemView>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTableView>
#include <QtWidgets/QVBoxLayout>

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

class FilteredObjectTestRecorder : public QObject
{
public:
    std::function<bool(QObject*)> matches;
    bool tearingDown = false;
    int seen = 0;        // events seen while the table was alive
    int matched = 0;     // of those, recognised as the tracked object
    int seenLate = 0;    // events seen once the table's destruction had begun
    int matchedLate = 0; // of those, wrongly recognised

protected:
    bool eventFilter(QObject* watched, QEvent*) override
    {
        const bool match = matches(watched);
        (tearingDown ? seenLate : seen) += 1;
        (tearingDown ? matchedLate : matched) += match ? 1 : 0;
        return false;
    }
};

} // namespace

// A filter on a table or on its viewport goes on seeing events while the table is being
// destroyed (it hides, loses focus, deletes its viewport): by then it is no longer a table, and
// the tests must say no without reading it as one.
TEST(FilteredObject, AWidgetBeingDestroyedIsNeverRecognised)
{
    struct Case
    {
        const char* name;
        bool onViewport;
    };
    for (const Case& c : {Case{"the table itself", false}, Case{"the table's viewport", true}}) {
        SCOPED_TRACE(c.name);
        qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        QPointer<QTableView> table = new QTableView;
        layout->addWidget(table);
        FilteredObjectTestRecorder recorder;
        recorder.matches = [&](QObject* watched) {
            return c.onViewport ? qv::isFilteredViewport(watched, table) : qv::isFilteredObject(watched, table);
        };
        (c.onViewport ? static_cast<QWidget*>(table->viewport()) : table.data())->installEventFilter(&recorder);
        window.show();
        table->setFocus();
        QApplication::processEvents();
        table->resize(table->width() + 10, table->height() + 10);
        QApplication::processEvents();
        EXPECT_GT(recorder.matched, 0);

        recorder.tearingDown = true;
        delete table.data();
        EXPECT_GT(recorder.seenLate, 0);
        EXPECT_EQ(recorder.matchedLate, 0);
    }
}

// The view's item list and selection model go after the view's own part; what they say as they
// go must not reach the view (a sanitizer build reports any member written there).
TEST(FilteredObject, ALayoutViewDestroyedAloneHearsNothingFromItsChildren)
{
    QPointer<LayoutDisplayView> view = new LayoutDisplayView;
    delete view.data();
    EXPECT_TRUE(view.isNull());
}

// Controllers that filter their tables' events are torn down both ways: deleting the controller
// deletes its view, or the window holding the view goes first. A sanitizer build reports any
// filter that reads the table once its destruction has begun.
TEST(FilteredObject, ControllersTornDownEitherWayLeaveTheirFiltersQuiet)
{
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<QObject>()> make;
        std::function<QWidget*(QObject*)> view;
    };
    const Case cases[] = {
        {"pick list values", [] { return std::make_unique<PickListSelectValuesViewController>(); },
         [](QObject* c) { return static_cast<PickListSelectValuesViewController*>(c)->view(); }},
        {"file attachments", [] { return std::make_unique<FileAttachmentsViewController>(); },
         [](QObject* c) { return static_cast<FileAttachmentsViewController*>(c)->view(); }},
        {"calendar", [] { return std::make_unique<QVCalendarViewController>(); },
         [](QObject* c) { return static_cast<QVCalendarViewController*>(c)->view(); }},
        {"linked records", [] { return std::make_unique<LinkedFormViewController>(); },
         [](QObject* c) {
             // Without a link field it shows the one-record page; the list page, with the
             // filtered column header, comes first in its stack.
             auto* stack = qobject_cast<QStackedWidget*>(static_cast<LinkedFormViewController*>(c)->view());
             stack->setCurrentIndex(0);
             return stack;
         }},
    };
    qvtest::ExpectWarning offscreen{QStringLiteral("This plugin does not support")};
    for (const Case& c : cases) {
        for (const bool viewFirst : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (viewFirst ? ", view first" : ", controller first"));
            auto controller = c.make();
            auto window = std::make_unique<QWidget>();
            auto* layout = new QVBoxLayout(window.get());
            QPointer<QWidget> view = c.view(controller.get());
            layout->addWidget(view);
            window->resize(400, 300);
            window->show();
            if (auto* table = view->findChild<QAbstractItemView*>())
                table->setFocus();
            // The pointer rests on a column header: it hears the pointer leave as it goes.
            for (auto* header : view->findChildren<QHeaderView*>()) {
                if (header->isVisible()) {
                    QTest::mouseMove(header, header->rect().center());
                    break;
                }
            }
            QApplication::processEvents();
            if (viewFirst) {
                window.reset();
                EXPECT_TRUE(view.isNull());
                controller.reset();
            } else {
                controller.reset();
                EXPECT_TRUE(view.isNull());
                window.reset();
            }
        }
    }
}
