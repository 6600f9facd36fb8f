// The image properties dialog against the stand-in: the data column, the
// picture, a deleted file, a DICOM file and closing before the picture came.
#include "frontend/pages/examination/ArchiveTestKit.h"

#include "frontend/pages/examination/content/ExaminationItem.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

class ExaminationItemTest : public ArchiveServerTest {
protected:
    ExaminationFile seeded(const QString& name)
    {
        for (const ExaminationFile& f : filesOf(1006, QStringLiteral("Alle Formate")))
            if (f.fileName == name)
                return f;
        // A missing name marks the test as failed but does not stop it; the caller goes on with a
        // default file.
        ADD_FAILURE() << "no file " << name.toStdString();
        return {};
    }
    ExaminationItem* open(const ExaminationFile& file)
    {
        ExaminationItem::show(window.get(), file);
        QApplication::processEvents();
        AnimatedDialog* d = AnimatedDialog::topmost();
        // Null when no dialog is open or the topmost one has other content, so callers assert on
        // the result before using it.
        return d ? qobject_cast<ExaminationItem*>(d->content()) : nullptr;
    }
    static QStringList texts(QWidget* w)
    {
        QStringList out;
        // findChildren searches the whole tree below the dialog, so labels in nested layouts are
        // found too.
        for (QLabel* l : w->findChildren<QLabel*>())
            out << l->text();
        return out;
    }
};

TEST_F(ExaminationItemTest, ShowsTheFilesDataAndItsPicture)
{
    ExaminationFile file = seeded(QStringLiteral("Front"));
    // Only the local copy gets this long comment. The label can show it just because the dialog
    // takes the comment from the file it was given.
    file.comment = QStringLiteral("Karies an 36, Füllung geplant; Kontrolle in drei Monaten mit neuem Röntgenbild "
                                  "und Vergleich zur Voraufnahme");
    ExaminationItem* item = open(file);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->size(), QSize(800, 390));
    const QStringList t = texts(item);
    EXPECT_TRUE(t.contains("ID: "));
    EXPECT_TRUE(t.contains(file.id.text()));
    EXPECT_TRUE(t.contains("Front"));
    EXPECT_TRUE(t.contains("jpg"));
    EXPECT_TRUE(t.contains("Befundkommentar: "));
    EXPECT_FALSE(t.contains("Kein Kommentar"));
    auto* place = item->findChild<QPlainTextEdit*>(QStringLiteral("propertiesPlace"));
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(place->toPlainText(), file.syslink);
    EXPECT_EQ(place->size(), QSize(225, 100));
    ASSERT_TRUE(waitFor([item] { return !item->isLoading(); }));
    EXPECT_FALSE(item->img().isEmpty());
    // Bytes alone prove little; they also have to decode to an image.
    EXPECT_FALSE(QImage::fromData(item->img()).isNull());
    shoot(QStringLiteral("properties_plain.png"));

    for (QPushButton* b : item->findChildren<QPushButton*>())
        if (b->text() == "Zurück")
            b->click();
    QApplication::processEvents();
    // The dialog may already be gone or still be on its way out, and both count as closed.
    EXPECT_TRUE(AnimatedDialog::topmost() == nullptr || AnimatedDialog::topmost()->isClosing());
}

TEST_F(ExaminationItemTest, ADeletedFileWithoutComment)
{
    ExaminationItem* item = open(seeded(QString::fromUtf8("Gelöscht")));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(texts(item).contains("Kein Kommentar"));
    EXPECT_FALSE(item->file().isVisible);
    ASSERT_TRUE(waitFor([item] { return !item->isLoading(); }));
    shoot(QStringLiteral("properties_deleted.png"));
}

TEST_F(ExaminationItemTest, ADicomFileShowsItsPreview)
{
    if (!loaderkit::haveTarvex())
        GTEST_SKIP() << "the DICOM preview needs the built Tarvex";
    ExaminationItem* item = open(seeded(QStringLiteral("Aufnahme")));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(texts(item).contains("dcm"));
    // The DICOM preview gets up to 30 seconds, far more than the plain pictures.
    ASSERT_TRUE(waitFor([item] { return !item->isLoading(); }, 30000));
    EXPECT_FALSE(QImage::fromData(item->img()).isNull());
}

TEST_F(ExaminationItemTest, AFailedReadShowsThePlaceholderAndClosingEarlyIsHarmless)
{
    server->control(QJsonObject{{"errors", QJsonObject{{"readFile", "weg"}}}});
    ExaminationItem* item = open(seeded(QStringLiteral("Oberkiefer")));
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(waitFor([item] { return !item->isLoading(); }));
    // After a failed read loading still ends, and img() holds the placeholder's bytes instead of
    // staying empty.
    EXPECT_EQ(item->img(), loaderkit::placeholderPicture());

    server->control(QJsonObject{{"errors", QJsonObject{}}, {"delays", QJsonObject{{"readFile", 400}}}});
    // A cached picture would come without a request, and the delay would never apply.
    clearLoaderCache();
    open(seeded(QStringLiteral("Scan")));
    closeDialogs();
    // The read is answered after 400 ms, when the dialog has been closed; the wait makes sure that
    // this moment falls inside the test.
    QTest::qWait(700);
    EXPECT_EQ(AnimatedDialog::topmost(), nullptr);
}

} // namespace
