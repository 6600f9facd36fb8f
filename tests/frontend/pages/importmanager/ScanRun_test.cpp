// The TWAIN scan run against the test tool: its command line, the pages it
// leaves, one run at a time, a missing tool, a bad page, leftovers, and a
// page that goes while the tool runs.
#include "frontend/pages/importmanager/ScanRun.h"

#include "frontend/pages/importmanager/ScannerOptions.h"
#include "platform/ProcessRunner.h"
#include "support/TempWorkDir.h"
#include "support/TwainFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Runs the event loop on the test's own thread until the condition holds or the time is up. The
// condition is asked once more at the end, so the result reflects the state on return and not
// merely that the deadline passed.
bool spinUntil(const std::function<bool()>& done, int ms = 20000)
{
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The short sleep keeps the loop from taking a full core while no events are pending.
        QThread::msleep(2);
    }
    return done();
}

// The options of one run together with the two texts the tool must receive for them.
struct ArgumentRow {
    ScannerOptions options;
    QString optionText;
    QString quality;
};

// Each value differs from the defaults seen in the first argument row, so an option that is
// ignored shows up in the second row.
ScannerOptions altered()
{
    ScannerOptions o;
    o.quality = ImageQuality::hoch;
    o.color = ColorSetting::sw;
    o.format = ImageFormat::a6;
    o.dpi = 1200;
    o.duplex = false;
    o.autoFeed = false;
    o.discardBlank = false;
    return o;
}

class ScanRunTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProcessRunner::setInstance(nullptr);
        TwainFixture::resetEnvironment();
        Logger::setRootLevel(LogLevel::Fine);
        // Lines are kept as "LEVEL: message", the form the tests search for. The subscriber
        // captures the fixture, so TearDown has to remove it.
        Logger::setRootSubscriber([this](const LogRecord& r) { log << logLevelName(r.level) + QStringLiteral(": ") + r.message; });
        argLog = work.filePath(QStringLiteral("twain-args.log"));
        qputenv("PELVANE_TWAIN_LOG", argLog.toUtf8());
        // The object a scan belongs to. It lives on the heap so that a test can destroy it in the
        // middle of a run.
        page = std::make_unique<QObject>();
    }
    void TearDown() override
    {
        // The running state is static and outlives a test, and the hooks point into this fixture.
        // A run still going, such as the last one started in the refusal test, has to end before
        // the members are destroyed and the next test starts.
        spinUntil([] { return !ScanRun::running(); });
        TwainFixture::resetEnvironment();
        Logger::setRootSubscriber({});
    }

    // The lambdas hold a plain pointer to the fixture and only collect what the run reports. They
    // are called from the event loop, so a test sees their results after spinning.
    ScanRun::Hooks hooks()
    {
        ScanRun::Hooks h;
        h.addItem = [this](QVariantMap record) { records << record; };
        h.notice = [this](const QString& text) { notices << text; };
        h.finished = [this] { ++finished; };
        return h;
    }
    // True means the run was accepted, not that it succeeded: with no tool installed it is true as
    // well.
    bool scan(const ScannerOptions& options = ScannerOptions())
    {
        return ScanRun::start(page.get(), options, ScanRun::pathsFor(), hooks(), logger);
    }
    // Lists the files directly in the folder, sorted by name. A folder that does not exist gives
    // an empty list.
    QStringList outputFiles() const
    {
        return QDir(work.filePath(QString::fromLatin1(ScanRun::outputFolderPath))).entryList(QDir::Files);
    }
    QStringList defektFiles() const
    {
        return QDir(work.filePath(QString::fromLatin1(ScanRun::defektFolderPath))).entryList(QDir::Files);
    }

    // Declared first and so destroyed last, after the page and the collected results.
    TempWorkDir work;
    QString argLog;
    std::unique_ptr<QObject> page;
    Logger logger{QStringLiteral("ScannerImportPanel")};
    QStringList log;
    QList<QVariantMap> records;
    QStringList notices;
    // A count rather than a flag, so that a test can also demand that the hook was not called.
    int finished = 0;
};

// Runs both rows one after the other and then reads the tool's own log, so the check covers what
// arrived at the tool and not just what the options class builds.
TEST_F(ScanRunTest, TheArgumentRowsReachTheTool)
{
    TwainFixture::install(work.path());
    const QList<ArgumentRow> rows{
        {ScannerOptions(), QStringLiteral("A4 , 300 , RGB , DPX_ON , DISCARDBLANK_ON , ADF_AS_ON"), QStringLiteral("75")},
        {altered(), QStringLiteral("A6 , 1200 , SW , DPX_OFF , DISCARDBLANK_OFF , ADF_AS_OFF"), QStringLiteral("100")},
    };
    for (const ArgumentRow& row : rows) {
        EXPECT_EQ(row.options.scannerOptions(), row.optionText);
        EXPECT_EQ(row.options.resolveQuality(), row.quality);
        ASSERT_TRUE(scan(row.options));
        // The second start would be refused while the first run is still going.
        ASSERT_TRUE(spinUntil([this] { return !ScanRun::running(); }));
    }
    const QList<QStringList> runs = TwainFixture::loggedRuns(argLog);
    // Stops here on a wrong count, as the loop below indexes into the list.
    ASSERT_EQ(runs.size(), 2);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(runs.at(i).size(), 4);
        EXPECT_EQ(runs.at(i).at(0), QStringLiteral("-c"));
        EXPECT_EQ(runs.at(i).at(1), rows.at(i).optionText);
        EXPECT_EQ(runs.at(i).at(2), rows.at(i).quality);
        // Only the folder, the "IMG" prefix and the ending are fixed; the part between them is
        // left open.
        EXPECT_TRUE(runs.at(i).at(3).startsWith(work.filePath(QStringLiteral("assets/utilities/twain/exams/IMG"))));
        EXPECT_TRUE(runs.at(i).at(3).endsWith(QStringLiteral(".jpg")));
    }
    EXPECT_EQ(log.filter(QStringLiteral("INFO: Connecting to Scanner")).size(), 2);
}

TEST_F(ScanRunTest, QualitiesAndNames)
{
    ScannerOptions o;
    const QList<std::pair<ImageQuality, QString>> qualities{{ImageQuality::niedrig, QStringLiteral("25")},
                                                            {ImageQuality::mittel, QStringLiteral("50")},
                                                            {ImageQuality::optimal, QStringLiteral("75")},
                                                            {ImageQuality::hoch, QStringLiteral("100")}};
    for (const auto& [quality, text] : qualities) {
        o.quality = quality;
        EXPECT_EQ(o.resolveQuality(), text);
        // Name and value must convert back and forth without loss for each quality.
        EXPECT_EQ(ScannerOptions::qualityFromName(ScannerOptions::name(quality)), quality);
    }
    o.color = ColorSetting::graustufe;
    // The separators on both sides show that the color stands between two other options.
    EXPECT_TRUE(o.scannerOptions().contains(QStringLiteral(" , GRAUSTUFE , ")));
    EXPECT_EQ(ScannerOptions::formatNames(), (QStringList{"A3", "A4", "A5", "A6"}));
    EXPECT_EQ(o.arguments(QStringLiteral("/x/IMG1.jpg")).size(), 4);
}

// Pages count even when the tool complains: error output and exit code 1 are logged, yet all three
// pages become records and the user gets no notice.
TEST_F(ScanRunTest, ThreePagesWithErrorOutputAndExitOneAreTakenIn)
{
    TwainFixture::install(work.path());
    qputenv("PELVANE_TWAIN_PAGES", "3");
    qputenv("PELVANE_TWAIN_STDERR", "Kein Gerät gefunden");
    qputenv("PELVANE_TWAIN_EXIT", "1");
    ASSERT_TRUE(scan());
    ASSERT_TRUE(spinUntil([this] { return finished == 1; }));
    ASSERT_EQ(records.size(), 3);
    const QString first = records.at(0).value(QStringLiteral("name")).toString();
    EXPECT_TRUE(first.startsWith(QStringLiteral("IMG")));
    // The first page has the plain name and later ones add their number, so IMG… is followed by
    // IMG…_p2 and IMG…_p3.
    EXPECT_EQ(records.at(1).value(QStringLiteral("name")).toString(), first + QStringLiteral("_p2"));
    EXPECT_EQ(records.at(2).value(QStringLiteral("name")).toString(), first + QStringLiteral("_p3"));
    for (const QVariantMap& r : records) {
        EXPECT_EQ(r.value(QStringLiteral("extension")).toString(), QStringLiteral("jpg"));
        EXPECT_EQ(r.value(QStringLiteral("bytes")).toByteArray(), TwainFixture::pageBytes());
        EXPECT_EQ(r.value(QStringLiteral("size")).toLongLong(), TwainFixture::pageBytes().size());
    }
    // Pages taken in leave the scan folder; otherwise the next run would treat them as leftovers.
    EXPECT_TRUE(outputFiles().isEmpty());
    EXPECT_TRUE(notices.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("WARNING: Kein Gerät gefunden")));
    EXPECT_TRUE(log.contains(QStringLiteral("ERROR: Cannot connect to TWAIN scanner")));
    EXPECT_TRUE(log.contains(QStringLiteral("INFO: Process completed with exit code: 1")));
    EXPECT_EQ(log.filter(QStringLiteral("INFO: loading File: ")).size(), 3);
}

TEST_F(ScanRunTest, ASecondStartWhileOneRunsIsRefused)
{
    TwainFixture::install(work.path());
    // Keeps the tool busy long enough for the second start to meet a run in progress.
    qputenv("PELVANE_TWAIN_DELAY", "0.5");
    ASSERT_TRUE(scan());
    EXPECT_TRUE(ScanRun::running());
    // Another page of the client asks too.
    QObject other;
    QStringList otherNotices;
    ScanRun::Hooks h;
    h.notice = [&](const QString& t) { otherNotices << t; };
    // A different owner is refused too, so the limit holds for the whole process and not per page.
    // The refusal is told through the hooks of the caller that was turned away.
    EXPECT_FALSE(ScanRun::start(&other, ScannerOptions(), ScanRun::pathsFor(), h, logger));
    EXPECT_EQ(otherNotices, QStringList{ScanRun::busyText()});
    ASSERT_TRUE(spinUntil([this] { return finished == 1; }));
    // The refused start neither disturbed the first run nor launched the tool a second time.
    EXPECT_EQ(records.size(), 1);
    EXPECT_EQ(TwainFixture::loggedRuns(argLog).size(), 1);
    // Once it ended, the next one starts.
    EXPECT_TRUE(scan());
}

// No tool is installed here. The start is still accepted; the failure arrives as a notice, and the
// finished hook is called all the same, so a waiting page is released.
TEST_F(ScanRunTest, AMissingToolIsReported)
{
    ASSERT_TRUE(scan());
    ASSERT_TRUE(spinUntil([this] { return finished == 1; }));
    EXPECT_FALSE(ScanRun::running());
    EXPECT_TRUE(records.isEmpty());
    EXPECT_EQ(notices, QStringList{ScanRun::cannotStartText()});
    EXPECT_EQ(log.filter(QStringLiteral("SEVERE: Cannot start the TWAIN tool ")).size(), 1);
}

// One bad page does not spoil the run: page 1 of 2 becomes a record, page 2 goes to the "defekt"
// folder and is named in the notice.
TEST_F(ScanRunTest, APageThatIsNoJpegIsMovedAside)
{
    TwainFixture::install(work.path());
    qputenv("PELVANE_TWAIN_PAGES", "2");
    qputenv("PELVANE_TWAIN_BAD_PAGE", "2");
    ASSERT_TRUE(scan());
    ASSERT_TRUE(spinUntil([this] { return finished == 1; }));
    ASSERT_EQ(records.size(), 1);
    EXPECT_TRUE(outputFiles().isEmpty());
    ASSERT_EQ(defektFiles().size(), 1);
    EXPECT_TRUE(defektFiles().first().endsWith(QStringLiteral("_p2.jpg")));
    ASSERT_EQ(notices.size(), 1);
    EXPECT_EQ(notices.first(), ScanRun::badPageText(defektFiles().first(), true));
}

TEST_F(ScanRunTest, LeftoversOfAnEarlierRunAreMovedAsideNotTakenIn)
{
    TwainFixture::install(work.path());
    work.write(QStringLiteral("assets/utilities/twain/exams/IMG1.jpg"), TwainFixture::pageBytes());
    // The same name already exists in the target folder, which forces the move to find a free one:
    // "IMG1 (2).jpg".
    work.write(QStringLiteral("assets/utilities/twain/defekt/IMG1.jpg"), "older");
    ASSERT_TRUE(scan());
    // Checked before any spinning, so the leftovers are moved and reported within the start call
    // itself, ahead of the new page.
    ASSERT_EQ(notices, QStringList{ScanRun::leftoverText({QStringLiteral("IMG1.jpg")})});
    ASSERT_TRUE(spinUntil([this] { return finished == 1; }));
    ASSERT_EQ(records.size(), 1);
    // A different name shows that the record comes from this run and not from the leftover.
    EXPECT_NE(records.first().value(QStringLiteral("name")).toString(), QStringLiteral("IMG1"));
    // Nothing replaced in "defekt".
    EXPECT_EQ(defektFiles(), (QStringList{"IMG1 (2).jpg", "IMG1.jpg"}));
    // The old content proves that the earlier file kept its name and the newcomer was renamed.
    EXPECT_EQ(work.read(QStringLiteral("assets/utilities/twain/defekt/IMG1.jpg")), QByteArray("older"));
}

// Destroying the owner does not free the slot at once; the run goes on to its end but delivers
// nothing.
TEST_F(ScanRunTest, ARunWhosePageWentTakesNothingIn)
{
    TwainFixture::install(work.path());
    qputenv("PELVANE_TWAIN_DELAY", "0.3");
    ASSERT_TRUE(scan());
    page.reset();
    // Waits on the running state, because the finished hook is not called once the page is gone.
    ASSERT_TRUE(spinUntil([] { return !ScanRun::running(); }));
    EXPECT_TRUE(records.isEmpty());
    EXPECT_EQ(finished, 0);
    // The page stays in the folder (nothing deleted); the next run moves it aside.
    EXPECT_EQ(outputFiles().size(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("WARNING: The scan's page has gone; its pages stay in the scan folder")));
}

} // namespace
