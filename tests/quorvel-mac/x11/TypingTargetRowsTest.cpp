// Text typed into a grid cell or a record editor row is stored in the record it was typed
// into, even when the list moves that record (a write from elsewhere re-sorts it) or another
// record is chosen before the text is ended. And showing a record's photos stores nothing.
#include "RealDisplayFixture.h"

#include "grid/SGTableGrid.h"
#include "grid/SGTableGridContentView.h"
#include "media/QVMediaPreviewView.h"
#include "recordeditor/QVPhotosCellView.h"
#include "recordeditor/RecordEditViewController.h"
#include "recordlist/FormEntryListPresentation.h"
#include "recordlist/RecordListNotifications.h"

#include "foundation/NotificationCenter.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

class TypingTarget : public RealDisplayFixture
{
protected:
    RecordEditViewController* editor() const
    {
        return RecordEditViewController::editorForWindow(window());
    }
    QVariantMap storedValues(const QString& recordID) const
    {
        return storedBody(recordID).value(QStringLiteral("values")).toMap();
    }
    // Every record's stored values but `except`'s, as JSON text.
    std::string othersStored(const QStringList& ids, const QString& except) const
    {
        QVariantMap values;
        for (const QString& id : ids)
            if (id != except)
                values.insert(id, storedValues(id));
        return QJsonDocument::fromVariant(values).toJson(QJsonDocument::Compact).toStdString();
    }
    // Ann renamed elsewhere, then the list read again as it is when a background
    // recalculation of the form's formulas finishes.
    void renameAnnInTheBackground(const QString& name)
    {
        renameRecord(sample.contactIDs[0], name);
        qv::NotificationCenter::defaultCenter().post(RecordListNotifications::formulaValuesUpdated,
                                                     fromStore<QVForm>(sample.contactsID).get());
    }
    // The contacts in the list with the record editor beside it, `recordID` chosen in it.
    bool showContactInEditor(const QString& recordID)
    {
        choose(sample.projectsID);
        choose(sample.contactsID);
        input().key(Qt::Key_1, Qt::ControlModifier);
        if (!waitFor([&] {
                return selection() && selection()->selectedFormEntry() && editorField("Name");
            }))
            return false;
        if (selection()->selectedFormEntry()->documentID() != recordID)
            clickListRow(recordID);
        return waitFor([&] {
            return selection()->selectedFormEntry() &&
                   selection()->selectedFormEntry()->documentID() == recordID &&
                   editorField("Name") &&
                   editorField("Name")->text() == storedText(recordID, sample.nameID);
        });
    }
    // A click near the leading edge of the list's row of `recordID`, where its text is.
    void clickListRow(const QString& recordID)
    {
        auto* presentation = list()->presentation();
        QWidget* shown = presentation ? presentation->widget() : nullptr;
        ASSERT_TRUE(shown && shown->isVisible());
        const QRectF cell = presentation->frameOfCell(0, rowOf(recordID));
        input().click(shown->mapToGlobal(QPoint(int(cell.left()) + 12, int(cell.center().y()))));
        input().settle(250);
    }
};

// Bea's City cell opened and half typed; meanwhile Ann is renamed elsewhere, so the list sorts
// her last and Bea moves up a row. The rest of the text and Return: Bea has the whole city,
// Cy (now in Bea's old row) and everyone else keep theirs.
TEST_F(TypingTarget, GridTextLandsInTheRecordShownWhenTheListReorders)
{
    ASSERT_TRUE(openSampleWindow());
    SGTableGrid* grid = contactsGrid();
    ASSERT_TRUE(grid);
    const QString ann = sample.contactIDs[0];
    const QString bea = sample.contactIDs[1];
    const QString cy = sample.contactIDs[2];
    const QString fay = sample.contactIDs[5];
    const qsizetype row = rowOf(bea);
    ASSERT_GE(row, 0);
    const auto before = othersStored(sample.contactIDs, bea);

    const QPoint cell = grid->frameOfCellAtColumn(1, row).center().toPoint();
    input().click(grid, cell);
    input().settle(150);
    input().click(grid, cell);
    input().settle(200);
    ASSERT_TRUE(grid->contentView()->isEditingText()) << "a click on the selected cell edits it";
    input().key(Qt::Key_A, Qt::ControlModifier);
    input().type(QStringLiteral("Tu"));

    renameAnnInTheBackground(QStringLiteral("Zoe"));
    ASSERT_TRUE(waitFor([&] { return rowOf(ann) > rowOf(fay) && rowOf(bea) < row; }))
        << "the list sorted Ann, now Zoe, last";
    ASSERT_EQ(rowOf(cy), row) << "Cy stands in Bea's old row";
    input().settle(200);
    // The cell editor, still open, moved with Bea: what is typed is drawn over her row.
    ASSERT_TRUE(grid->contentView()->isEditingText());
    const QLineEdit* cellEditor = grid->contentView()->findChild<QLineEdit*>();
    ASSERT_TRUE(cellEditor && cellEditor->isVisible());
    SGTableGridContentView* cells = grid->contentView();
    EXPECT_TRUE(cells->mapFromContent(cells->frameOfCellAtColumn(1, rowOf(bea)))
                    .contains(QRectF(cellEditor->geometry()).center()));
    input().type(QStringLiteral("rin"));
    input().key(Qt::Key_Return);
    input().settle(300);

    EXPECT_EQ(storedText(bea, sample.cityID), QStringLiteral("Turin"));
    EXPECT_EQ(storedText(cy, sample.cityID), QStringLiteral("Oslo"));
    QVariantMap annAsRenamed =
        QJsonDocument::fromJson(QByteArray::fromStdString(before)).toVariant().toMap();
    QVariantMap annValues = annAsRenamed.value(ann).toMap();
    annValues.insert(sample.nameID, QStringLiteral("Zoe"));
    annAsRenamed.insert(ann, annValues);
    EXPECT_EQ(othersStored(sample.contactIDs, bea),
              QJsonDocument::fromVariant(annAsRenamed).toJson(QJsonDocument::Compact).toStdString())
        << "no other record changed";

    // Undo takes Bea's city back, wherever she stands.
    input().key(Qt::Key_Z, Qt::ControlModifier);
    input().settle(300);
    EXPECT_EQ(storedText(bea, sample.cityID), QStringLiteral("Rome"));
    EXPECT_EQ(storedText(cy, sample.cityID), QStringLiteral("Oslo"));
}

// Bea's name half typed in the record editor: a rename elsewhere that re-sorts the list, then
// a click on Dan before the text is ended. Bea keeps what was typed for her; Dan and everyone
// else keep their values, and Dan's row shows his own name.
TEST_F(TypingTarget, EditorTextStaysWithItsRecordWhenTheListMovesOrTheChoiceChanges)
{
    ASSERT_TRUE(openSampleWindow());
    const QString ann = sample.contactIDs[0];
    const QString bea = sample.contactIDs[1];
    const QString dan = sample.contactIDs[3];
    ASSERT_TRUE(showContactInEditor(bea));
    QLineEdit* name = editorField("Name");
    ASSERT_TRUE(name);
    input().click(name);
    input().settle(150);
    input().key(Qt::Key_A, Qt::ControlModifier);
    input().type(QStringLiteral("Bel"));

    renameAnnInTheBackground(QStringLiteral("Zoe"));
    ASSERT_TRUE(waitFor([&] { return rowOf(ann) > rowOf(sample.contactIDs[5]); }))
        << "the list sorted Ann, now Zoe, last: " << listedIDs().indexOf(ann);
    input().settle(200);
    input().type(QStringLiteral("la"));
    const auto others = othersStored(sample.contactIDs, bea);
    clickListRow(dan);
    ASSERT_TRUE(waitFor([&] {
        return selection()->selectedFormEntry() &&
               selection()->selectedFormEntry()->documentID() == dan;
    }));
    input().settle(300);

    EXPECT_EQ(storedText(bea, sample.nameID), QStringLiteral("Bella"));
    EXPECT_EQ(othersStored(sample.contactIDs, bea), others) << "no other record changed";
    ASSERT_TRUE(editorField("Name"));
    EXPECT_EQ(editorField("Name")->text(), QStringLiteral("Dan"));
}

// Bea's City chosen in the record editor and selected with Ctrl+A; before the first key, a
// background recalculation finishes and the editor's rows are made again. What is typed then
// replaces the city, as it would have without the recalculation, instead of joining it.
TEST_F(TypingTarget, TextSelectedInTheEditorIsReplacedAfterItsRowsAreMadeAgain)
{
    ASSERT_TRUE(openSampleWindow());
    const QString bea = sample.contactIDs[1];
    ASSERT_TRUE(showContactInEditor(bea));
    QLineEdit* city = editorField("City");
    ASSERT_TRUE(city);
    const QString was = city->text();
    ASSERT_FALSE(was.isEmpty());
    const auto others = othersStored(sample.contactIDs, bea);
    input().click(city);
    input().key(Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return city->hasFocus() && city->selectedText() == was; }));

    qv::NotificationCenter::defaultCenter().post(RecordListNotifications::formulaValuesUpdated,
                                                 fromStore<QVForm>(sample.contactsID).get());
    ASSERT_TRUE(waitFor([&] { return editorField("City") && editorField("City") != city; }))
        << "the rows are made again";
    input().type(QStringLiteral("Turin"));
    input().key(Qt::Key_Tab);
    ASSERT_TRUE(waitFor([&] { return storedText(bea, sample.cityID) != was; }));
    input().settle(200);
    EXPECT_EQ(storedText(bea, sample.cityID), QStringLiteral("Turin"));
    EXPECT_EQ(othersStored(sample.contactIDs, bea), others) << "no other record changed";
}

// Records whose photo entries were written by an older version (a bare name, a map without
// its size, a map whose stored size and type are wrong) shown in the record editor, as a strip
// and as cards: the previews show, and no stored value changes.
TEST_F(TypingTarget, ShowingPhotosStoresNothing)
{
    ASSERT_TRUE(openSampleWindow());
    QTemporaryDir made;
    ASSERT_TRUE(made.isValid());
    const QString convert = QStandardPaths::findExecutable(QStringLiteral("convert"));
    ASSERT_FALSE(convert.isEmpty()) << "ImageMagick makes the photos";
    QStringList names;
    for (const auto& [file, size, colour] :
         QList<std::tuple<QString, QString, QString>>{{"wide.png", "640x480", "red"},
                                                      {"tall.jpg", "200x300", "blue"},
                                                      {"old.png", "120x80", "green"}}) {
        ASSERT_EQ(QProcess::execute(convert, {QStringLiteral("-size"), size,
                                              QStringLiteral("xc:") + colour, made.filePath(file)}),
                  0);
        names << file;
    }
    const auto contacts = fromStore<QVForm>(sample.contactsID);
    auto photos = addSavedField(contacts, QStringLiteral("photo"), QStringLiteral("Photos"));
    const QStringList owners{sample.contactIDs[0], sample.contactIDs[1]};
    for (const QString& id : owners) {
        auto record = fromStore<QVFormEntry>(id);
        for (const QString& file : names) {
            QFile in(made.filePath(file));
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            record->setAttachment(file,
                                  file.endsWith(u".jpg") ? QStringLiteral("image/jpeg")
                                                         : QStringLiteral("image/png"),
                                  in.readAll());
        }
        record->setValue(QVariantList{QStringLiteral("wide.png"),
                                      QVariantMap{{"filename", "tall.jpg"}},
                                      QVariantMap{{"filename", "old.png"},
                                                  {"dimensions", "{10, 10}"},
                                                  {"mimetype", "image/jpeg"}}},
                         photos);
        ASSERT_TRUE(record->save());
    }
    document->resetFormsAndCategories();
    QMap<QString, QString> revisions;
    for (const QString& id : owners)
        revisions.insert(id, storedBody(id).value(QStringLiteral("_rev")).toString());
    const auto before = othersStored(sample.contactIDs, QString());

    for (const QString& id : owners) {
        SCOPED_TRACE(id.toStdString());
        ASSERT_TRUE(showContactInEditor(id));
        QVPhotosCellView* strip = nullptr;
        ASSERT_TRUE(waitFor([&] {
            for (auto* view : editor()->view()->findChildren<QVPhotosCellView*>())
                if (view->isVisible())
                    strip = view;
            return strip != nullptr;
        })) << "the editor shows the photo row";
        ASSERT_TRUE(waitFor([&] {
            const QVariantList items = strip->mediaPreviewView()->imageItems();
            for (const QVariant& item : items)
                if (!item.toMap().contains(QStringLiteral("fileURL")) &&
                    !item.toMap().contains(QStringLiteral("thumbnailData")))
                    return false;
            return items.size() == 3;
        })) << "every preview shows";
        if (!strip->showsDetails()) {
            input().click(strip->detailsButton());
            input().settle(200);
        }
        ASSERT_TRUE(strip->showsDetails()) << "the cards show";
        input().settle(1000);
    }
    EXPECT_EQ(othersStored(sample.contactIDs, QString()), before) << "no stored value changed";
    for (const QString& id : owners)
        EXPECT_EQ(storedBody(id).value(QStringLiteral("_rev")).toString(), revisions.value(id))
            << "nothing was saved";
}
