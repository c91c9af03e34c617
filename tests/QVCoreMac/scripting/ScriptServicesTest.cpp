/*
 * Tests what scripts can reach outside their own record: picture files, trust, alerts and prompts,
 * the forms of a document, and the console log. Each test evaluates JavaScript through a context
 * and then checks the C++ side: the record's values, the attachments or the recorded calls. A
 * recording presenter is installed for every test and the former one is put back afterwards.
 * Prompts are not answered while the script runs; the test calls the stored reply later, which
 * lets it change contexts or records in between.
 */
#include "ScriptFixture.h"

#include "scripting/JSCoreUtils.h"
#include "scripting/QVScriptDocument.h"
#include "scripting/QVScriptServices.h"

#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"

#include "docstore/Database.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtGui/QColor>
#include <QtGui/QImage>

namespace {

// A document of two forms sharing a name, as scripts reach it.
class ScriptServicesDocument : public QObject, public QVScriptDocument
{
public:
    QList<std::shared_ptr<QVForm>> forms;
    std::shared_ptr<docstore::Database> database;
    QList<std::shared_ptr<QVForm>> scriptForms() const override { return forms; }
    std::shared_ptr<docstore::Database> scriptDatabase() const override { return database; }
    // The braces make an empty optional, which says there is no pick list at all, rather than a
    // list without values.
    std::optional<QVariantList> scriptPickListValues(const QString&) const override { return {}; }
};

// Records the alerts and prompts scripts ask for; the test answers the prompts.
class RecordingPresenter : public QVScriptAlertPresenter
{
public:
    struct Prompt
    {
        QString title;
        QVariantList parameters;
        // Kept so that a test can answer after the script has ended, or answer twice. A stored
        // copy also holds on to whatever the callback needs, so clearing the prompts matters for
        // lifetimes.
        QVScriptPromptReply reply;
        QString continueTitle;
        QString cancelTitle;
    };
    void showAlert(QObject*, const QString& title, const QString& message) override
    {
        // Title and message are joined with a bar, so an alert without a message still shows as
        // "Hello|".
        alerts.append(title + u'|' + message);
    }
    void prompt(QObject*, const QString& title, const QVariantList& parameters,
                const QVScriptPromptReply& reply, const QString& continueTitle,
                const QString& cancelTitle) override
    {
        prompts.append({title, parameters, reply, continueTitle, cancelTitle});
    }
    QStringList alerts;
    QList<Prompt> prompts;
};

class ScriptServicesTest : public ScriptFixture
{
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        presenter = std::make_shared<RecordingPresenter>();
        // setShared hands back the presenter it replaces. The presenter is shared by the whole
        // process, so TearDown has to restore this one or later tests would record into ours.
        previous = QVScriptAlertPresenter::setShared(presenter);
    }
    void TearDown() override
    {
        QVScriptAlertPresenter::setShared(previous);
        // A test's prompt function may capture its local variables by reference. It must be gone
        // before another test can ask for trust.
        QVScriptTrust::setPrompt(nullptr);
        ScriptFixture::TearDown();
    }

    // A picture file of `colour` at `relative` inside the document package.
    QString picture(const QString& relative, Qt::GlobalColor colour, QSize size = {40, 20})
    {
        const QString path = QDir(temp.packagePath()).filePath(relative);
        // The file's folder may not exist yet, and saving the image would not create it.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor(colour));
        EXPECT_TRUE(image.save(path, "PNG")) << path.toStdString();
        return path;
    }

    // Adds the file at `path` (a URL text when it has a scheme) to `field` of `record`.
    void addPhoto(const std::shared_ptr<QVFormEntry>& record, const std::shared_ptr<QVField>& field,
                  const QString& path)
    {
        const QString url = path.contains(u':') ? path : QUrl::fromLocalFile(path).toString();
        QString error;
        // Both texts go in with a single arg call. With two calls in a row, a percent escape in
        // the URL, such as %20, could be taken for a place marker by the second.
        run(QStringLiteral("record.addPhotoFromUrlToField('%1', '%2')").arg(url, field->documentID()),
            record, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    }

    static QStringList photoNames(const std::shared_ptr<QVFormEntry>& record,
                                  const std::shared_ptr<QVField>& field)
    {
        // The names come in the order the field stores its photos, which the tests rely on.
        QStringList names;
        for (const QVariant& photo : record->valueForField(field).toList())
            names.append(photo.toMap().value(QStringLiteral("filename")).toString());
        return names;
    }

    std::shared_ptr<RecordingPresenter> presenter;
    std::shared_ptr<QVScriptAlertPresenter> previous;
};

} // namespace

TEST_F(ScriptServicesTest, PhotosFromFilesOfTheDocument)
{
    // Four pictures are offered and three are kept. Red and blue differ in content but share a
    // name, so blue must be renamed. The second red one differs only in its name, so it is
    // dropped.
    const auto photos = addField(form, QStringLiteral("photo"));
    auto record = newRecord(form);

    addPhoto(record, photos, picture(QStringLiteral("in/a/pic.png"), Qt::red));
    // Another picture of the same name is a picture of its own; the same picture under
    // another name is not added again.
    addPhoto(record, photos, picture(QStringLiteral("in/b/pic.png"), Qt::blue));
    addPhoto(record, photos, picture(QStringLiteral("in/c/copy.png"), Qt::red));
    // Folders in the name (here written with backslashes) never reach the file written.
    addPhoto(record, photos,
             QUrl::fromLocalFile(picture(QStringLiteral("in/..\\..\\evil.png"), Qt::green)).toString());

    // The list runs from newest to oldest: evil.png, added last, is at 0, the renamed blue picture
    // at 1 and the first pic.png at 2. Nothing stands for copy.png.
    const QStringList names = photoNames(record, photos);
    ASSERT_EQ(names.size(), 3) << names.join(u',').toStdString();
    EXPECT_EQ(names[0], QStringLiteral("evil.png"));
    EXPECT_EQ(names[2], QStringLiteral("pic.png"));
    // The new name is not fixed by the test; it must only differ from pic.png and keep the suffix.
    EXPECT_NE(names[1], QStringLiteral("pic.png"));
    EXPECT_TRUE(names[1].endsWith(QStringLiteral(".png")));
    EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), 3);
    for (const QString& name : names)
        EXPECT_TRUE(record->hasAttachment(name)) << name.toStdString();
    // The picture is stored as an attachment of the record, so no file of that name may appear at
    // the top of the package.
    EXPECT_FALSE(QFileInfo::exists(QDir(temp.packagePath()).filePath(QStringLiteral("evil.png"))));
    // The last entry is the oldest, the red pic.png, which was drawn with the helper's default
    // size of 40 by 20.
    const QVariantMap first = record->valueForField(photos).toList().last().toMap();
    EXPECT_EQ(first.value(QStringLiteral("mimetype")).toString(), QStringLiteral("image/png"));
    EXPECT_EQ(first.value(QStringLiteral("dimensions")).toString(), QStringLiteral("{40, 20}"));
}

TEST_F(ScriptServicesTest, PhotosAreScaledWhenBothSidesAreTooWideAndKeepTheirType)
{
    const auto photos = addField(form, QStringLiteral("photo"));
    // With a limit of 30, the 60 by 40 picture exceeds it on both sides and is halved to 30 by 20.
    // The 40 by 20 picture is too wide, but its height is within the limit, so it keeps its size.
    photos->setValueForKey(QStringLiteral("photoWidth"), 30);
    auto record = newRecord(form);
    addPhoto(record, photos, picture(QStringLiteral("big.png"), Qt::red, {60, 40}));
    addPhoto(record, photos, picture(QStringLiteral("wide.png"), Qt::blue, {40, 20}));
    const QVariantList stored = record->valueForField(photos).toList();
    ASSERT_EQ(stored.size(), 2);
    // The newest photo comes first, so the wide picture, added second, is at index 0.
    const QVariantMap wide = stored[0].toMap(), big = stored[1].toMap();
    EXPECT_EQ(big.value(QStringLiteral("mimetype")).toString(), QStringLiteral("image/png"));
    EXPECT_EQ(big.value(QStringLiteral("dimensions")).toString(), QStringLiteral("{30, 20}"));
    EXPECT_EQ(wide.value(QStringLiteral("mimetype")).toString(), QStringLiteral("image/png"));
    EXPECT_EQ(wide.value(QStringLiteral("dimensions")).toString(), QStringLiteral("{40, 20}"));
    const QByteArray bytes = record->attachmentContent(big.value(QStringLiteral("filename")).toString());
    // The stored bytes are checked too, since the mimetype entry alone would not show a change of
    // format. The hex escape ends at P, which is no hex digit.
    EXPECT_TRUE(bytes.startsWith("\x89PNG")) << "not a PNG";
}

TEST_F(ScriptServicesTest, FilesOutsideTheDocumentAreNotRead)
{
    const auto photos = addField(form, QStringLiteral("photo"));
    auto record = newRecord(form);
    // This folder is not part of the document package, so a file in it stands for any other file
    // on the disk.
    QTemporaryDir outside;
    const QString elsewhere = outside.filePath(QStringLiteral("secret.png"));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::black);
    ASSERT_TRUE(image.save(elsewhere, "PNG"));
    addPhoto(record, photos, elsewhere);
    // "..": resolved before the check.
    addPhoto(record, photos,
             QUrl::fromLocalFile(temp.packagePath() + QStringLiteral("/../../") +
                                 QDir(QDir::rootPath()).relativeFilePath(elsewhere))
                 .toString());
    // addPhoto expects no script error, so a refusal must be silent for the script: no photo is
    // added and only the console log tells of it.
    EXPECT_TRUE(photoNames(record, photos).isEmpty());
    EXPECT_TRUE(context->consoleLog().join(u'\n').contains(QStringLiteral("Refused")));
    // Reading the data directly is refused as well, and the script gets null rather than an
    // exception.
    EXPECT_TRUE(run(QStringLiteral("Utils.getDataFromUrl('%1')")
                        .arg(QUrl::fromLocalFile(elsewhere).toString()))
                    .isNull());
}

TEST_F(ScriptServicesTest, ADocumentsScriptsAreTrustedOnlyAfterAskingOnce)
{
    QObject document;
    // Unlike the fixture's context, this one belongs to a document object, and trust is asked for
    // and stored for that object.
    QVScriptContext documentContext(&document);
    documentContext.setDocumentFolder(temp.packagePath());
    form->setJavascriptContext(&documentContext);
    const auto photos = addField(form, QStringLiteral("photo"));
    auto record = newRecord(form);
    const QString url = QUrl::fromLocalFile(picture(QStringLiteral("p.png"), Qt::red)).toString();
    // One script tries both ways to a file. Its value is true when getDataFromUrl gave null, so
    // true means the read was refused and false means the data arrived.
    const QString add = QStringLiteral("record.addPhotoFromUrlToField('%1', '%2'); "
                                       "Utils.getDataFromUrl('%1') === null")
                            .arg(url, photos->documentID());

    // Without anyone to ask, nothing is read.
    EXPECT_TRUE(documentContext.evaluate(add, record, form, QStringLiteral("s")).toBool());
    // The script's value covers getDataFromUrl only, so the photo field is checked separately.
    EXPECT_TRUE(photoNames(record, photos).isEmpty());

    int asked = 0;
    // The answer is no. The function captures the counter and the document by reference, so it may
    // be used only while this test runs.
    QVScriptTrust::setPrompt([&](QObject* asking) {
        EXPECT_EQ(asking, &document);
        ++asked;
        return false;
    });
    EXPECT_TRUE(documentContext.evaluate(add, record, form, QStringLiteral("s")).toBool());
    EXPECT_TRUE(documentContext.evaluate(add, record, form, QStringLiteral("s")).toBool());
    // Two runs, each with two attempts to read, led to one question: a refusal is remembered for
    // the document just as an approval would be.
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(photoNames(record, photos).isEmpty());

    // A document made here is trusted without asking.
    QObject madeHere;
    // Setting trust directly bypasses the prompt, so the counter stays at 1 even after isTrusted
    // is called.
    QVScriptTrust::setTrusted(&madeHere, true);
    EXPECT_TRUE(QVScriptTrust::isTrusted(&madeHere));
    EXPECT_EQ(asked, 1);
    // An explicit setting overrides the refusal remembered above. The same script now yields
    // false, because the data is no longer null, and its photo is added.
    QVScriptTrust::setTrusted(&document, true);
    EXPECT_FALSE(documentContext.evaluate(add, record, form, QStringLiteral("s")).toBool());
    EXPECT_EQ(photoNames(record, photos), QStringList{QStringLiteral("p.png")});
    // The local context is destroyed at the end of this test while the form lives on, so the form
    // goes back to the fixture's context first.
    form->setJavascriptContext(context.get());
}

TEST_F(ScriptServicesTest, PromptAnswersReachTheCallbackWithTheRunsRecord)
{
    const auto text = addField(form, QStringLiteral("text"));
    auto record = newRecord(form);
    // The callback writes the script name, the answer and the entered quantity into one field, so
    // a single text shows which run it belongs to. An undefined alert message must arrive as empty
    // text, not as the word "undefined".
    run(QStringLiteral("Utils.alertWithMessage('Hello', undefined);"
                       "Utils.promptForInputParametersFunction('Quantity?', [{name: 'qty'}],"
                       " function(ok) { record.setFieldValue('%1', scriptName + ':' + ok + ':' + qty); })")
            .arg(text->documentID()),
        record);
    EXPECT_EQ(presenter->alerts, QStringList{QStringLiteral("Hello|")});
    ASSERT_EQ(presenter->prompts.size(), 1);
    EXPECT_EQ(presenter->prompts[0].title, QStringLiteral("Quantity?"));
    EXPECT_EQ(presenter->prompts[0].parameters.value(0).toMap().value(QStringLiteral("name")),
              QStringLiteral("qty"));

    // Another run in between: the callback still gets its own record and script name.
    auto other = newRecord(form);
    // This run makes another record the current one. A callback that looked up the record only
    // when answered would write into the wrong one.
    run(QStringLiteral("record.getID()"), other);
    presenter->prompts[0].reply(true, {{QStringLiteral("qty"), 3}});
    presenter->prompts[0].reply(false, {{QStringLiteral("qty"), 4}}); // answered once only
    // The callback need not run inside reply, so pending events are handled before the checks. A
    // second call caused by the repeated answer would show by now too, as "test:false:4".
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // "test" is the script name passed by the fixture's run, true the first answer and 3 its
    // quantity.
    EXPECT_EQ(record->valueForField(text).toString(), QStringLiteral("test:true:3"));
    EXPECT_FALSE(other->valueForField(text).isValid());
}

TEST_F(ScriptServicesTest, PrompterBuildsChainedParametersWithDefaultButtons)
{
    // The builder calls return the prompter, so they can be chained. The same prompter is shown
    // twice, with a new button title set in between, to see that the title counts from the next
    // show on.
    run(QStringLiteral(
        "var p = Prompter.new().addParameter('Name', 'name').addParameter('Kind', 'kind', 'popup', ['A', 'B']);"
        "p.show('First', function(ok) {});"
        "p.continueButtonTitle = 'OK'; p.show('Second', function(ok) {});"
        "Prompter.new().show('No function');"
        "Prompter.new().show(undefined, function() {});"));
    // Four calls of show give two prompts: the one without a function and the one with an
    // undefined title ask nothing, and neither goes to the presenter.
    ASSERT_EQ(presenter->prompts.size(), 2);
    const auto& first = presenter->prompts[0];
    EXPECT_EQ(first.title, QStringLiteral("First"));
    EXPECT_EQ(first.continueTitle, QStringLiteral("Continue"));
    EXPECT_EQ(first.cancelTitle, QStringLiteral("Cancel"));
    ASSERT_EQ(first.parameters.size(), 2);
    // Type and values are left out of the map when the script does not give them, so the presenter
    // must cope with their absence.
    EXPECT_EQ(first.parameters[0].toMap(),
              (QVariantMap{{"label", "Name"}, {"var", "name"}}));
    EXPECT_EQ(first.parameters[1].toMap(),
              (QVariantMap{{"label", "Kind"}, {"var", "kind"}, {"type", "popup"},
                           {"values", QVariantList{"A", "B"}}}));
    EXPECT_EQ(presenter->prompts[1].continueTitle, QStringLiteral("OK"));
}

TEST_F(ScriptServicesTest, APromptAnswerGoesToTheContextThatAskedEvenWhenReplaced)
{
    ScriptServicesDocument document;
    QVScriptContext* asking = QVScriptContext::contextForDocument(&document);
    // The global variable seen lives in the asking context's engine, so it shows later in which
    // engine the callback ran.
    asking->evaluate(QStringLiteral("var seen = 'none';"
                                    "Prompter.new().addParameter('Name', 'name')"
                                    ".show('Who?', function(ok) { seen = ok + ':' + name; })"),
                     nullptr, nullptr, QStringLiteral("Ask"));
    ASSERT_EQ(presenter->prompts.size(), 1);
    // The guarded pointer turns null when the context is deleted, so the test can watch its
    // lifetime without owning it.
    const QPointer<QVScriptContext> watched = asking;
    // A new run replaces the document's context before the user answers.
    QVScriptContext::releaseContextForDocument(&document);
    // The document gets a new context at once, while the old one must stay alive because its
    // prompt is still open.
    QVScriptContext* next = QVScriptContext::contextForDocument(&document);
    ASSERT_TRUE(watched) << "the asking context went before its prompt was answered";
    EXPECT_NE(next, watched.data());

    presenter->prompts[0].reply(true, {{QStringLiteral("name"), QStringLiteral("x")}});
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    ASSERT_TRUE(watched);
    // The answer true and the name x arrive in the replaced context. The new one must not even
    // have a variable called name, so nothing leaked across.
    EXPECT_EQ(watched->engine().globalObject().property("seen").toString(), QStringLiteral("true:x"));
    EXPECT_TRUE(next->engine().globalObject().property("name").isUndefined());

    // Once the prompt is done with, the replaced context goes.
    presenter->prompts.clear();
    // processEvents does not carry out deferred deletions here, so they are sent by hand before
    // the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(watched);
    // The document is a local object, so its second context is released before the object goes.
    QVScriptContext::releaseContextForDocument(&document);
}

TEST_F(ScriptServicesTest, DocumentFindsFormsByNameAndIdentifier)
{
    ScriptServicesDocument document;
    document.database = db;
    auto twin = newModel<QVForm>();
    twin->setName(QStringLiteral("Orders"));
    auto other = newModel<QVForm>();
    other->setName(QStringLiteral("Parts"));
    // The two forms named Orders stand first and last, so the joined identifiers below also show
    // that matches keep the order of the list.
    document.forms = {form, other, twin};
    // Hides the fixture's context of the same name: everything evaluated below runs in the
    // document's context.
    QVScriptContext* context = QVScriptContext::contextForDocument(&document);
    auto eval = [&](const QString& code) {
        return context->evaluate(code, nullptr, nullptr, QStringLiteral("t")).toString();
    };
    EXPECT_EQ(eval("document.getFormIdsByName('Orders').join(',')"),
              form->documentID() + u',' + twin->documentID());
    // The name lookup is case-sensitive, and no match gives an empty array.
    EXPECT_EQ(eval("document.getFormIdsByName('orders').length"), QStringLiteral("0"));
    EXPECT_EQ(eval("document.getFormNamed('Parts').getID()"), other->documentID());
    // A form found by a script takes on the document's context, so that its own scripts run in the
    // same engine.
    EXPECT_EQ(other->javascriptContext(), context);
    EXPECT_EQ(eval(QStringLiteral("document.getForm('%1').getID()").arg(twin->documentID())),
              twin->documentID());
    // Both lookups give null for an unknown form. With undefined the text would read
    // "undefinedundefined".
    EXPECT_EQ(eval("String(document.getForm('nope')) + String(document.getFormNamed('nope'))"),
              QStringLiteral("nullnull"));
    EXPECT_EQ(eval("document.getForms().length"), QStringLiteral("3"));
    EXPECT_EQ(eval("document.saveAllChanges()"), QStringLiteral("true"));
    QVScriptContext::releaseContextForDocument(&document);
}

TEST_F(ScriptServicesTest, ConsoleLogJoinsItsArgumentsAsText)
{
    // Arguments are turned into text as JavaScript's String does and joined with single spaces: an
    // array gives "1,2" and a plain object "[object Object]".
    const struct
    {
        const char* call;
        const char* line;
    } cases[] = {
        {"console.log('one')", "one"},
        {"console.log(2)", "2"},
        {"console.log(undefined)", "undefined"},
        {"console.log(null)", "null"},
        {"console.log()", ""},
        {"console.log('a', 1, true, undefined)", "a 1 true undefined"},
        {"console.log([1, 2], {})", "1,2 [object Object]"},
    };
    for (const auto& c : cases) {
        // The log grows from case to case, so the size is taken before each call. Exactly one line
        // must be added, even for console.log() without arguments, which logs an empty one.
        const qsizetype before = context->consoleLog().size();
        run(QString::fromUtf8(c.call));
        ASSERT_EQ(context->consoleLog().size(), before + 1) << c.call;
        EXPECT_EQ(context->consoleLog().last(), QString::fromUtf8(c.line)) << c.call;
    }
}
