// Screenshots of the upload's progress dialog and of the error dialog of a
// partly failed upload, with their texts and sizes.
#include "backend/export/UploadManager.h"
#include "backend/export/UploadResult.h"
#include "helpers/AnimatedDialog.h"
#include "helpers/PelvaneLoadingIndicator.h"
#include "support/ScreenshotTest.h"

#include <QCoreApplication>
#include <QLabel>

namespace {

class UploadScreenshots : public ScreenshotTest {
protected:
    // Finds labels at any depth below the dialog's content and reads them at the moment of the
    // call, so a changed text needs a new call.
    static QStringList texts(AnimatedDialog* d)
    {
        QStringList out;
        for (QLabel* l : d->content()->findChildren<QLabel*>())
            out << l->text();
        return out;
    }
    // Runs ten rounds of events first, because handling one event can post others, such as layout
    // and paint requests, and the picture should show the settled state.
    void shoot(const QString& name)
    {
        for (int i = 0; i < 10; ++i)
            QCoreApplication::processEvents();
        const QImage shot = window->grab().toImage();
        EXPECT_TRUE(shot.save(shotPath(name)));
    }
};

TEST_F(UploadScreenshots, ProgressDialog)
{
    UploadManager::Timing t;
    t.startDelayMs = 600000; // the run never starts: only the dialog is shown
    // The timing is set statically and does not belong to `upload`, so a default one is put back
    // on the last line of the test.
    UploadManager::setTiming(t);
    auto message = std::make_shared<UploadMessage>();
    message->setText(QStringLiteral("Untersuchung wird erstellt..."));
    UploadManager upload({ImportItem({{"name", "Befund1"}, {"extension", "jpg"}})}, "21.12.2026 09:30", message,
                         Patient(1007, "Lukas", "Fuchs", "2011-06-05"));
    upload.uploadDialog(window.get());
    AnimatedDialog* d = AnimatedDialog::topmost();
    ASSERT_NE(d, nullptr);
    EXPECT_FALSE(d->barrierDismissible());
    EXPECT_EQ(d->duration(), 325);
    EXPECT_EQ(d->transition(), DialogTransitionType::sizeFade);
    EXPECT_TRUE(texts(d).contains("Untersuchungsdaten werden verarbeitet"));
    EXPECT_NE(d->content()->findChild<PelvaneLoadingIndicator*>(), nullptr);
    // The test kept its own pointer to the message: a new text has to reach the label of the
    // dialog that is already open.
    message->setText(QStringLiteral("\"Befund1\" wird herunterskaliert..."));
    EXPECT_TRUE(texts(d).contains("\"Befund1\" wird herunterskaliert..."));
    shoot("upload_progress.png");
    UploadManager::setTiming({});
}

TEST_F(UploadScreenshots, PartlyFailedUpload)
{
    using O = UploadResult::Outcome;
    QList<UploadResult> results;
    // Indexes count from 0 and file names from 1, so index 12 is Bild13.jpg. After the changes
    // below, 18 files are uploaded, one failed, one is unknown and five were not sent.
    for (int i = 0; i < 25; ++i)
        results.append({i, QStringLiteral("Bild%1.jpg").arg(i + 1), O::Uploaded, {}});
    results[0] = {0, "Bild1.jpg", O::Failed, "Der Server hat die Datei nicht übernommen (Platte voll)"};
    results[12] = {12, "Bild13.jpg", O::Unknown, "Keine Antwort vom Server"};
    for (int i = 20; i < 25; ++i)
        results[i] = {i, QStringLiteral("Bild%1.jpg").arg(i + 1), O::NotSent,
                      "Nicht gesendet, weil der Server auf eine frühere Datei nicht geantwortet hat"};
    UploadManager::cannotUploadDialog(window.get(), UploadResult::failureReport(results));
    AnimatedDialog* d = AnimatedDialog::topmost();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->barrierDismissible());
    EXPECT_EQ(d->duration(), 650);
    const QStringList shown = texts(d);
    EXPECT_TRUE(shown.contains("Da ist etwas schief gelaufen!"));
    // Joined because a search in the list matches whole entries only, while a file name may stand
    // inside a longer text.
    const QString all = shown.join('\n');
    for (const char* name : {"Bild1.jpg", "Bild13.jpg", "Bild21.jpg", "Bild25.jpg"})
        EXPECT_TRUE(all.contains(name)) << name;
    // Seven reported files must still leave the dialog's lower edge inside the window.
    EXPECT_TRUE(d->dialogGeometry().bottom() < window->height());
    shoot("upload_partly_failed.png");
}

} // namespace
