/*
 * Sets up a print test's data and measures what gets drawn. SetUp opens a database in a temporary
 * directory and makes a form; the builders then attach fields and records through the shared model
 * factory. For output, renderPdf turns drawing code into a file, from whose path words extracts
 * placed text and pixels makes an image for inked and reddish to count in. Both readers go through
 * run, which fails the test when a poppler program does.
 */
#pragma once

#include "TestSupport.h"
#include "Screenshots.h"
#include "layoutitems/QVPrintRecordLayoutView.h"
#include "model/QVField.h"
#include "model/QVForm.h"
#include "model/QVFormEntry.h"
#include "model/QVModelClasses.h"
#include "model/QVPickList.h"
#include "printing/PrintedRecordLayout.h"

#include "docstore/Database.h"
#include "docstore/Manager.h"
#include "docstore/model/ModelFactory.h"
#include "foundation/QVError.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPdfWriter>

#include <gtest/gtest.h>

#include <functional>

// One word of a PDF page as pdftotext places it, in points from the page's top left.
struct PdfWord
{
    QString text;
    QRectF box;
};

// A database with the model classes and one form; pages drawn into real PDFs and read back
// with poppler's tools.
class PrintFixture : public testing::Test
{
protected:
    static inline const QString kDatabaseName =
        QStringLiteral("db-0123456789abcdef0123456789abcdef");

    // A derived SetUp calls this first, because newModel and addField need factory and form.
    void SetUp() override
    {
        manager = std::make_unique<docstore::Manager>(temp.packagePath());
        QVError error;
        db = manager->databaseNamed(kDatabaseName, {}, &error);
        ASSERT_TRUE(db) << error.description().toStdString();
        factory = docstore::ModelFactory::forDatabase(db);
        registerModelClasses(*factory);
        form = newForm(QStringLiteral("Orders"));
        PrintedRecordLayout::setMaker(&QVPrintRecordLayoutView::make);
        // Must come before setFont, or TearDown would restore the test font instead of the
        // application's own.
        savedFont = QGuiApplication::font();
        QGuiApplication::setFont(dejaVu(10));
    }

    void TearDown() override { QGuiApplication::setFont(savedFont); }

    static QFont dejaVu(double size)
    {
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(size);
        return font;
    }

    template <class T>
    std::shared_ptr<T> newModel()
    {
        QVError error;
        auto model = factory->newModel<T>(&error);
        // EXPECT, since gtest's ASSERT macros need a function returning void. A failure marks the
        // test failed and still hands the null pointer to the caller.
        EXPECT_TRUE(model) << error.description().toStdString();
        return model;
    }

    std::shared_ptr<QVForm> newForm(const QString& name)
    {
        auto f = newModel<QVForm>();
        f->setName(name);
        return f;
    }

    // A marked column sharing the row's width.
    std::shared_ptr<QVField> addField(const std::shared_ptr<QVForm>& owner, const QString& type,
                                      const QString& name)
    {
        auto field = newModel<QVField>();
        field->setFieldType(type);
        field->setName(name);
        field->setForm(owner);
        // Width 0 means the column has none of its own. With no stored list, applyFieldWidths
        // turns widths 0 and 100 into half the paper and 100.
        field->setValueForKey(QStringLiteral("printColumnWidth"), 0);
        field->setIsSelected(true);
        owner->addField(field);
        return field;
    }

    std::shared_ptr<QVFormEntry> addRecord(const std::shared_ptr<QVForm>& owner,
                                           const QList<std::pair<std::shared_ptr<QVField>, QVariant>>& values)
    {
        auto record = newModel<QVFormEntry>();
        record->setType(owner->documentID());
        record->setForm(owner);
        for (const auto& [field, value] : values)
            record->setValue(value, field);
        return record;
    }

    bool saveAll() { return QVBaseModel::saveAllModelsInDatabase(db); }

    // Draws into a one-page PDF of `size` points at 72 dots per inch, so painter units are
    // points; returns its path.
    QString renderPdf(const QString& name, QSizeF size, const std::function<void(QPainter&)>& draw)
    {
        const QString path = QDir(temp.path()).filePath(name + QStringLiteral(".pdf"));
        QPdfWriter writer(path);
        writer.setResolution(72);
        // QPageSize matches loosely by default, so a size a point off a standard one becomes the
        // standard: 596 by 843 turns into A4, 595 by 842.
        writer.setPageSize(QPageSize(size, QPageSize::Point));
        // Without margins the painter's origin is the page corner, the same origin the PdfWord
        // boxes use.
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        QPainter painter(&writer);
        draw(painter);
        // Ending the painter completes the PDF, which poppler must find whole once the path is
        // returned.
        painter.end();
        return path;
    }

    static QString run(const QString& program, const QStringList& arguments)
    {
        QProcess process;
        process.start(program, arguments);
        // False when the program cannot start or runs past 30 seconds; the test is then marked
        // failed but carries on.
        EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    static QList<PdfWord> words(const QString& pdf)
    {
        const QString html = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
        // Corners 36, 50 and 60, 62 give a box at 36, 50 that is 24 wide and 12 high. The text
        // keeps its XML escapes, so a drawn ampersand is not a bare one here.
        static const QRegularExpression word(QStringLiteral(
            R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
        QList<PdfWord> result;
        for (auto it = word.globalMatch(html); it.hasNext();) {
            const auto m = it.next();
            const double x0 = m.captured(1).toDouble(), y0 = m.captured(2).toDouble();
            result.append({m.captured(5), QRectF(QPointF(x0, y0), QPointF(m.captured(3).toDouble(),
                                                                              m.captured(4).toDouble()))});
        }
        return result;
    }

    // Finds the first exact match. pdftotext splits at spaces, so a phrase such as "Names only"
    // has to be looked up word by word.
    static std::optional<PdfWord> word(const QList<PdfWord>& all, const QString& text)
    {
        for (const auto& w : all) {
            if (w.text == text)
                return w;
        }
        return std::nullopt;
    }

    static QStringList texts(const QList<PdfWord>& all)
    {
        QStringList result;
        for (const auto& w : all)
            result.append(w.text);
        return result;
    }

    // The page as pixels at `dpi` (72: one pixel per point).
    QImage pixels(const QString& pdf, int dpi = 72, const QString& keepAs = {})
    {
        // Drops ".pdf", so card.pdf gives card-page. With -singlefile pdftoppm adds only ".png"
        // and no page number, and a second call for the same PDF overwrites the image.
        const QString base = pdf.chopped(4) + QStringLiteral("-page");
        run(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                                         QStringLiteral("-singlefile"), pdf, base});
        QImage image(base + QStringLiteral(".png"));
        if (!keepAs.isEmpty())
            qvtest::saveScreenshot(image, keepAs);
        return image.convertToFormat(QImage::Format_RGB32);
    }

    static QByteArray bytes(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Pixels in `area` (points, at `scale` pixels per point) that are not white.
    static int inked(const QImage& image, const QRectF& area, double scale = 1)
    {
        // Dark or strongly coloured pixels count, light grey ones do not. Pure yellow has a grey
        // value of 215, above the limit, but counts through its saturation of 255.
        int count = 0;
        // Scale is dpi / 72: at 144 dpi it is 2, and a 30 by 40 area at 10, 20 becomes 60 by 80 at
        // 20, 40. Clipping to the image keeps pixel() in range.
        const QRect r = QRectF(area.topLeft() * scale, area.size() * scale).toRect() & image.rect();
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (qGray(image.pixel(x, y)) < 200 || QColor(image.pixel(x, y)).saturation() > 80)
                    ++count;
        return count;
    }

    // Pixels in `area` whose colour is mostly red.
    static int reddish(const QImage& image, const QRectF& area, double scale = 1)
    {
        int count = 0;
        const QRect r = QRectF(area.topLeft() * scale, area.size() * scale).toRect() & image.rect();
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c(image.pixel(x, y));
                // Full red blended half with white, about 255, 128, 128, is not counted, so soft
                // glyph edges drop out.
                if (c.red() > 120 && c.green() < 90 && c.blue() < 90)
                    ++count;
            }
        return count;
    }

    // Declared first to be destroyed last, after the form, factory, database and manager that
    // depend on its directory.
    qvtest::TempDir temp;
    std::unique_ptr<docstore::Manager> manager;
    std::shared_ptr<docstore::Database> db;
    std::shared_ptr<docstore::ModelFactory> factory;
    std::shared_ptr<QVForm> form;
    QFont savedFont;
};
