// The DICOM intake against the practice-server stand-in: what a start finds,
// what it takes and when, its failures, stops at every stage, and which files
// belong to the open patient.
#include "helpers/AnimatedDialog.h"
#include "helpers/PelvaneDialog.h"

#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include "DicomIntakeFixture.h"

#include <gtest/gtest.h>

namespace {

// A whole second, so it can be compared exactly after a round trip through a file's modification
// time.
constexpr qint64 Base = 1700000000000; // a fixed epoch millisecond for file times

class DicomLooperTest : public DicomIntakeTest {};

// Three files at the start, listed in either order of their times: three
// items in time order, one sound.
class ThreeAtStart : public DicomLooperTest, public ::testing::WithParamInterface<bool> {};

// Checks the order of the items against the files' modification times, the single sound for a
// batch, and the lock and device key from start to stop.
TEST_P(ThreeAtStart, GivesThreeItemsInTimeOrderAndOneSound)
{
    const bool reversed = GetParam();
    const int opg = deviceIndex(QStringLiteral("OPG"));
    ASSERT_GE(opg, 0);
    const QString folder = patientFolder(QStringLiteral("OPG"), 1001);
    const QStringList names{QStringLiteral("a.dcm"), QStringLiteral("b.dcm"), QStringLiteral("c.dcm")};
    // In order, a, b and c get Base plus 0, 1000 and 2000 ms. Reversed, they get plus 3000, 2000
    // and 1000 ms, so the last name is the oldest file.
    for (int i = 0; i < 3; ++i)
        put(folder, names[i], "file " + QByteArray::number(i), Base + (reversed ? 3 - i : i) * 1000);

    ASSERT_TRUE(started(DicomLooper::startLoop(1001, element, opg)));
    EXPECT_EQ(DicomLooper::state(), DicomLooper::State::Watching);
    EXPECT_EQ(model->receivedCount(), 0); // nothing taken before it settled
    // Waits for the items and not for the count, because a file is counted when it is taken and
    // its item follows only after the read.
    ASSERT_TRUE(waitFor([&] { return model->receivedItems().size() == 3; }));
    EXPECT_EQ(model->receivedCount(), 3);
    // Three files that arrive together give one sound, not three.
    EXPECT_EQ(audio->played.size(), 1);
    EXPECT_TRUE(audio->played.value(0).endsWith(QStringLiteral("sound/dicomsound.mp3")));
    QList<qint64> times;
    for (const auto& item : model->receivedItems())
        times << item->value(QStringLiteral("timestamp")).toString().toLongLong();
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    // The oldest file comes first: c.dcm with "file 2" when reversed, a.dcm with "file 0"
    // otherwise.
    EXPECT_EQ(contents().first(), reversed ? QByteArray("file 2") : QByteArray("file 0"));
    const auto& first = model->receivedItems().first();
    EXPECT_EQ(first->value(QStringLiteral("extension")).toString(), QStringLiteral("dcm"));
    EXPECT_EQ(first->value(QStringLiteral("name")), first->value(QStringLiteral("originalName")));

    EXPECT_TRUE(QFileInfo::exists(store() + QStringLiteral("/OPG/device.lock")));
    EXPECT_EQ(appKey("myDicomDevice").toInt(), opg);
    // The patient folder already exists at the start, so it must be reported exactly once.
    EXPECT_EQ(lines(QStringLiteral("INFO: Folder detected: ") + folder).size(), 1);

    DicomLooper::stopLoop();
    EXPECT_FALSE(QFileInfo::exists(store() + QStringLiteral("/OPG/device.lock")));
    // The key has to stay in the box with a null value. A null read alone would not show that it
    // is still there, hence the two checks.
    EXPECT_TRUE(BoxStore::application()->containsKey(QStringLiteral("myDicomDevice")));
    EXPECT_TRUE(appKey("myDicomDevice").isNull());
}

INSTANTIATE_TEST_SUITE_P(Orders, ThreeAtStart, ::testing::Bool());

TEST_F(DicomLooperTest, TakesEachPathOnceAndRenamedFilesAtOnce)
{
    const int opg = deviceIndex(QStringLiteral("OPG"));
    const QString folder = patientFolder(QStringLiteral("OPG"), 1001);
    QDir().mkpath(folder);
    ASSERT_TRUE(started(DicomLooper::startLoop(1001, element, opg)));

    // The folder exists but is empty at the start, so this file can only come in through the watch
    // and not through the first listing.
    moveIn(folder, QStringLiteral("renamed.dcm"), "whole");
    ASSERT_TRUE(waitFor([&] { return model->receivedCount() == 1; }, 3000));
    // Read once it is taken (the read itself runs later, on the loader).
    ASSERT_TRUE(waitFor([&] { return model->receivedItems().size() == 1; }));
    EXPECT_EQ(contents(), QList<QByteArray>{"whole"});
    // Written again in place: the same path is not taken a second time.
    put(folder, QStringLiteral("renamed.dcm"), "again");
    // Several times the 80 ms settle time and the 100 ms relist interval, so a second take of the
    // path would have shown by now.
    spin(400);
    EXPECT_EQ(model->receivedCount(), 1);
    EXPECT_EQ(model->receivedItems().size(), 1);
    EXPECT_EQ(model->receivedPaths(), QStringList{folder + QStringLiteral("/renamed.dcm")});
    // Removed in the grid: still not taken again until the model is reset.
    model->dropItem(model->receivedItems().first());
    put(folder, QStringLiteral("renamed.dcm"), "third");
    spin(400);
    EXPECT_TRUE(model->receivedItems().isEmpty());
}

// Writes in place with pauses shorter than the settle time, so an early take would show up as a
// count above 0 or as missing bytes.
TEST_F(DicomLooperTest, TakesAFileWrittenInChunksWhole)
{
    const int opg = deviceIndex(QStringLiteral("OPG"));
    const QString folder = patientFolder(QStringLiteral("OPG"), 1001);
    QDir().mkpath(folder);
    ASSERT_TRUE(started(DicomLooper::startLoop(1001, element, opg)));

    QByteArray whole;
    QFile f(folder + QStringLiteral("/slow.dcm"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    for (int chunk = 0; chunk < 8; ++chunk) {
        const QByteArray part(4096, char('a' + chunk));
        f.write(part);
        f.flush();
        whole += part;
        // The 30 ms pause stays below the 80 ms settle time, while the eight chunks together last
        // about 240 ms. A looper that only waited 80 ms from the first sight of the file would
        // take it too early.
        spin(30);
        EXPECT_EQ(model->receivedCount(), 0) << "taken before it was complete, chunk " << chunk;
    }
    f.close();
    ASSERT_TRUE(waitFor([&] { return model->receivedItems().size() == 1; }));
    EXPECT_EQ(contents().first(), whole);
    EXPECT_EQ(model->receivedItems().first()->value(QStringLiteral("size")).toInt(), whole.size());
}

TEST_F(DicomLooperTest, AFileStillChangingIsNotTakenUntilItSettles)
{
    // The limit drops to 300 ms so that it runs out during the writing below: 40 rounds of 25 ms
    // keep the file changing for about a second.
    DicomLooper::setTiming({.pollMs = 50, .settleMs = 80, .settleLimitMs = 300, .relistMs = 100});
    const int opg = deviceIndex(QStringLiteral("OPG"));
    const QString folder = patientFolder(QStringLiteral("OPG"), 1001);
    QDir().mkpath(folder);
    ASSERT_TRUE(started(DicomLooper::startLoop(1001, element, opg)));
    QFile f(folder + QStringLiteral("/endless.dcm"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    QByteArray whole;
    for (int i = 0; i < 40; ++i) {
        f.write(QByteArray(512, char('a' + i % 26)));
        f.flush();
        whole += QByteArray(512, char('a' + i % 26));
        spin(25);
    }
    EXPECT_EQ(model->receivedCount(), 0);
    // At least one and not an exact number, since the limit can run out more than once in that
    // second.
    EXPECT_GE(lines(QStringLiteral("File did not settle")).size(), 1);
    // Once the writer stops, the next change it made settles and is taken whole.
    f.close();
    ASSERT_TRUE(waitFor([&] { return model->receivedItems().size() == 1; }));
    EXPECT_EQ(contents().first(), whole);
    // An empty file is never complete.
    put(folder, QStringLiteral("empty.dcm"), QByteArray());
    // Longer than the 80 ms settle time, so the file's size and not a lack of time keeps it out.
    // The count stays at the one file taken before.
    spin(300);
    EXPECT_EQ(model->receivedCount(), 1);
}

// Only regular files directly in the open patient's folder of the watched
// device: not 123 for 12, not another device, no link, no sub-folder.
TEST_F(DicomLooperTest, TakesOnlyTheOpenPatientsFiles)
{
    // Each content names where its file came from, so the final comparison shows which rule let a
    // wrong file in. The forbidden cases are set up once before the start and again after it,
    // because the first listing and the later watch must both refuse them.
    const int opg = deviceIndex(QStringLiteral("OPG"));
    const QString mine = patientFolder(QStringLiteral("OPG"), 12);
    const QString other = patientFolder(QStringLiteral("OPG"), 123);
    put(other, QStringLiteral("x.dcm"), "PatientID=123");
    put(patientFolder(QStringLiteral("Sensor"), 12), QStringLiteral("y.dcm"), "PatientID=12 other device");
    put(mine, QStringLiteral("start.dcm"), "PatientID=12 at start");
    QDir().mkpath(mine + QStringLiteral("/sub"));
    put(mine + QStringLiteral("/sub"), QStringLiteral("deep.dcm"), "PatientID=12 in a sub-folder");
    // The link points to a real file of patient 123, so following it would bring another patient's
    // picture into this one.
    ASSERT_TRUE(QFile::link(other + QStringLiteral("/x.dcm"), mine + QStringLiteral("/link.dcm")));
    ASSERT_TRUE(started(DicomLooper::startLoop(12, element, opg)));

    put(other, QStringLiteral("later.dcm"), "PatientID=123 later");
    put(patientFolder(QStringLiteral("Sensor"), 12), QStringLiteral("later.dcm"), "PatientID=12 other device later");
    ASSERT_TRUE(QFile::link(other + QStringLiteral("/later.dcm"), mine + QStringLiteral("/link2.dcm")));
    moveIn(mine, QStringLiteral("arrived.dcm"), "PatientID=12 arrived");
    put(mine + QStringLiteral("/sub"), QStringLiteral("deeper.dcm"), "PatientID=12 in a sub-folder later");
    ASSERT_TRUE(waitFor([&] { return model->receivedItems().size() == 2; }));
    // The two expected files are in by now; the extra time gives a wrongly accepted one the chance
    // to appear.
    spin(400);
    QList<QByteArray> got = contents();
    // Sorted by content because only the set of files matters here, not the order in which the two
    // came in.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (QList<QByteArray>{"PatientID=12 arrived", "PatientID=12 at start"}));
    EXPECT_EQ(model->receivedCount(), 2);
}

// One way for a start to fail: arrange prepares it after SetUp, deviceIndex goes to startLoop, and
// an empty logLine means that no message is checked.
struct FailureCase {
    const char* name;
    std::function<void(DicomLooperTest&)> arrange;
    int deviceIndex;
    const char* logLine;
};

class StartFailure : public DicomLooperTest, public ::testing::WithParamInterface<FailureCase> {};

// A failed start still occupies the looper: its future finishes and the state is Failed, yet
// running() stays true and later starts are ignored until stopLoop.
TEST_P(StartFailure, ShowsTheAccessDialogOnceAndIgnoresFurtherStarts)
{
    const FailureCase& c = GetParam();
    c.arrange(*this);
    // The counter is static and may already hold starts of earlier tests, so only its growth is
    // compared.
    const int before = DicomLooper::startCount();
    ASSERT_TRUE(started(DicomLooper::startLoop(1001, element, c.deviceIndex)));
    EXPECT_EQ(DicomLooper::state(), DicomLooper::State::Failed);
    EXPECT_TRUE(DicomLooper::running());
    if (*c.logLine) {
        EXPECT_EQ(lines(QString::fromUtf8(c.logLine)).size(), 1) << log.join(QLatin1Char('\n')).toStdString();
    }
    AnimatedDialog* dialog = AnimatedDialog::topmost();
    ASSERT_NE(dialog, nullptr);
    auto* frame = qobject_cast<PelvaneDialog*>(dialog->content());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->titleLabel()->text(), DicomLooper::accessDeniedTitle());
    EXPECT_TRUE(dialog->barrierDismissible());
    EXPECT_EQ(dialog->duration(), 650);
    // The title is the same in all cases, so one picture is enough.
    if (std::string(c.name) == "IndexTwoOfTwo")
        shot(window.get(), QStringLiteral("dicom_access_denied.png"));
    // Ignored until a stop.
    DicomLooper::startLoop(1001, element, 0);
    // Two calls but one counted start: the second was turned away.
    EXPECT_EQ(DicomLooper::startCount(), before + 1);
    dialog->closeDialog();
    QCoreApplication::processEvents();
    DicomLooper::stopLoop();
    EXPECT_FALSE(DicomLooper::running());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StartFailure,
    ::testing::Values(
        FailureCase{"FetchError",
                    [](DicomLooperTest&) {
                        // The server is reached through the class and not through the fixture
                        // argument, which works because it is a static member.
                        DicomLooperTest::server->control(
                            {{QStringLiteral("errors"), QJsonObject{{QStringLiteral("fetchDicomStore"), QStringLiteral("kaputt")}}}});
                    },
                    0, ""},
        FailureCase{"StoreMissing",
                    [](DicomLooperTest& t) {
                        // Replaces the root that SetUp chose. TearDown still restores the value
                        // from before SetUp, so the case needs no clean-up of its own.
                        qputenv(Volumes::environmentVariable, t.work.filePath(QStringLiteral("nowhere")).toUtf8());
                    },
                    0, "ERROR: Directory does not exist: "},
        FailureCase{"StoreEmpty",
                    [](DicomLooperTest& t) {
                        // Unlike the case above, the store folder exists here but holds no device
                        // folder, which leads to a different message.
                        qputenv(Volumes::environmentVariable, t.work.filePath(QStringLiteral("Volumes")).toUtf8());
                        QDir().mkpath(t.work.filePath(QStringLiteral("Volumes/Pelvane3/DICOM")));
                    },
                    0, "ERROR: Cannot access dicomPath "},
        FailureCase{"IndexTwoOfTwo", [](DicomLooperTest&) {}, 2, "ERROR: Invalid deviceIndex: 2"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Patient 1002 has no folder yet, so the start writes its lock and then keeps polling, and the
// stop falls into that wait.
TEST_F(DicomLooperTest, StopWhilePollingDeletesTheLockAndInstallsNoWatch)
{
    const int opg = deviceIndex(QStringLiteral("OPG"));
    QFuture<void> start = DicomLooper::startLoop(1002, element, opg);
    ASSERT_TRUE(waitFor([] { return DicomLooper::state() == DicomLooper::State::Polling; }));
    const QString lock = store() + QStringLiteral("/OPG/device.lock");
    EXPECT_TRUE(QFileInfo::exists(lock));
    DicomLooper::stopLoop();
    EXPECT_FALSE(QFileInfo::exists(lock));
    EXPECT_TRUE(appKey("myDicomDevice").isNull());
    // The stop must also end the pending future, or whoever waits on this start would hang.
    EXPECT_TRUE(waitFor([&] { return start.isFinished(); }, 2000));
    // This creates the very folder the stopped start was polling for. A poll still alive would
    // find it within the 400 ms, at 50 ms per round.
    put(patientFolder(QStringLiteral("OPG"), 1002), QStringLiteral("late.dcm"), "late");
    spin(400);
    EXPECT_EQ(DicomLooper::state(), DicomLooper::State::Idle);
    EXPECT_TRUE(DicomLooper::patientFolder().isEmpty());
    EXPECT_TRUE(lines(QStringLiteral("Folder detected")).isEmpty());
    EXPECT_EQ(model->receivedCount(), 0);
}

TEST_F(DicomLooperTest, AStopWithoutALoopLeavesNothingButANullDevice)
{
    DicomLooper::stopLoop();
    DicomLooper::stopLoop();
    EXPECT_FALSE(DicomLooper::running());
    EXPECT_TRUE(appKey("myDicomDevice").isNull());
    // Each of the two stops writes its line even with nothing to close, so a stop that returned
    // early without a loop would fail here.
    EXPECT_EQ(lines(QStringLiteral("INFO: Closing last myDicomDevice: null")).size(), 2);
}

// A stop and a new start while the older start still waits for its reply:
// the older one writes no lock, takes no file, installs no watch.
TEST_F(DicomLooperTest, AnOvertakenStartEndsWithoutEffect)
{
    const int opg = deviceIndex(QStringLiteral("OPG"));
    const int sensor = deviceIndex(QStringLiteral("Sensor"));
    put(patientFolder(QStringLiteral("OPG"), 1001), QStringLiteral("old.dcm"), "old device");
    put(patientFolder(QStringLiteral("Sensor"), 1001), QStringLiteral("new.dcm"), "new device");
    // Holds back the store reply by 400 ms, so the stop and the second start can both come in
    // between.
    server->control({{QStringLiteral("delays"), QJsonObject{{QStringLiteral("fetchDicomStore"), 400}}}});
    QFuture<void> old = DicomLooper::startLoop(1001, element, opg);
    // Lets the first request go out while the delay is in force; the delay is lifted afterwards so
    // that the second start is not held up.
    spin(50);
    DicomLooper::stopLoop();
    server->control({{QStringLiteral("delays"), QJsonObject{}}});
    ASSERT_TRUE(started(DicomLooper::startLoop(1001, element, sensor)));
    // The older future has to finish as well, even though its start was overtaken.
    ASSERT_TRUE(waitFor([&] { return old.isFinished(); }));
    ASSERT_TRUE(waitFor([&] { return model->receivedItems().size() == 1; }));
    spin(300);
    EXPECT_EQ(contents(), QList<QByteArray>{"new device"});
    EXPECT_FALSE(QFileInfo::exists(store() + QStringLiteral("/OPG/device.lock")));
    EXPECT_TRUE(QFileInfo::exists(store() + QStringLiteral("/Sensor/device.lock")));
    EXPECT_EQ(appKey("myDicomDevice").toInt(), sensor);
    // Two starts but one such line: the overtaken one must end before it gets that far.
    EXPECT_EQ(lines(QStringLiteral("Starting DicomLooper")).size(), 1);
}

// The same while the older start polls for a folder that appears later.
TEST_F(DicomLooperTest, AnOvertakenPollTakesNothing)
{
    const int opg = deviceIndex(QStringLiteral("OPG"));
    DicomLooper::startLoop(1001, element, opg);
    ASSERT_TRUE(waitFor([] { return DicomLooper::state() == DicomLooper::State::Polling; }));
    DicomLooper::stopLoop();
    // This folder exists before the second start, which can therefore finish at once. The folder
    // of patient 1001 comes only afterwards, to tempt a poll left over from the first start.
    put(patientFolder(QStringLiteral("OPG"), 1002), QStringLiteral("b.dcm"), "second patient");
    ASSERT_TRUE(started(DicomLooper::startLoop(1002, element, opg)));
    put(patientFolder(QStringLiteral("OPG"), 1001), QStringLiteral("a.dcm"), "first patient");
    ASSERT_TRUE(waitFor([&] { return model->receivedItems().size() == 1; }));
    // About six poll rounds of 50 ms, enough for a surviving poll to notice the first patient's
    // folder.
    spin(300);
    EXPECT_EQ(contents(), QList<QByteArray>{"second patient"});
    EXPECT_EQ(DicomLooper::patientFolder(), patientFolder(QStringLiteral("OPG"), 1002));
}

TEST_F(DicomLooperTest, StopDuringAFileCheckTakesNothing)
{
    const int opg = deviceIndex(QStringLiteral("OPG"));
    const QString folder = patientFolder(QStringLiteral("OPG"), 1001);
    put(folder, QStringLiteral("a.dcm"), "a");
    // The settle time goes up to 300 ms so that the file is still being checked when the start has
    // finished; with 80 ms the stop could come too late.
    DicomLooper::setTiming({.pollMs = 50, .settleMs = 300, .settleLimitMs = 5000, .relistMs = 100});
    ASSERT_TRUE(started(DicomLooper::startLoop(1001, element, opg)));
    EXPECT_EQ(DicomLooper::pendingFiles(), 1);
    DicomLooper::stopLoop();
    EXPECT_EQ(DicomLooper::pendingFiles(), 0);
    // More than twice the settle time, so a check that outlived the stop would have taken the
    // file.
    spin(700);
    EXPECT_EQ(model->receivedCount(), 0);
}

// Stands for a lock left by an earlier run: the start must accept it as it is, and the stop must
// remove it although this loop did not create it.
TEST_F(DicomLooperTest, ALeftoverLockIsKeptAndDeletedByTheStop)
{
    const int opg = deviceIndex(QStringLiteral("OPG"));
    const QString lock = store() + QStringLiteral("/OPG/device.lock");
    // The old time serves as a marker, since writing the lock anew would move it to the present.
    put(store() + QStringLiteral("/OPG"), QStringLiteral("device.lock"), QByteArray(), Base);
    DicomLooper::startLoop(1001, element, opg);
    ASSERT_TRUE(waitFor([] { return DicomLooper::state() == DicomLooper::State::Polling; }));
    EXPECT_EQ(QFileInfo(lock).lastModified().toMSecsSinceEpoch(), Base); // left unchanged
    DicomLooper::stopLoop();
    EXPECT_FALSE(QFileInfo::exists(lock));
}

TEST_F(DicomLooperTest, AFileWhoseScreenIsGoneJoinsNoModel)
{
    const int opg = deviceIndex(QStringLiteral("OPG"));
    put(patientFolder(QStringLiteral("OPG"), 1001), QStringLiteral("a.dcm"), "a");
    ASSERT_TRUE(started(DicomLooper::startLoop(1001, element, opg)));
    // A QPointer turns null when its object is deleted, which proves that the model went with its
    // page.
    QPointer<ImageStorageModel> gone(model);
    // The start has finished but the file is still settling, so the looper completes its check
    // after element and model are gone.
    page.reset();
    model = nullptr;
    spin(400);
    EXPECT_TRUE(gone.isNull());
    EXPECT_TRUE(audio->played.isEmpty());
}

TEST_F(DicomLooperTest, StartWithoutDelayUsesTheCurrentDevice)
{
    const int sensor = deviceIndex(QStringLiteral("Sensor"));
    // startLoopWithoutDelay takes no device index; it has to find the device through this key.
    BoxStore::application()->put(QStringLiteral("currentdevice_index"), sensor);
    put(patientFolder(QStringLiteral("Sensor"), 1001), QStringLiteral("s.dcm"), "sensor");
    ASSERT_TRUE(started(DicomLooper::startLoopWithoutDelay(1001, element)));
    EXPECT_EQ(DicomLooper::watchedDevice(), sensor);
    ASSERT_TRUE(waitFor([&] { return model->receivedItems().size() == 1; }));
}

// Files the stand-in drops as its DICOM side would (img2dcm, PatientID set
// by dcmodify): the open patient's are taken, whole, and read back with
// their PatientID; the folder decides, no tag is read (a file carrying
// another PatientID in this patient's folder is taken too).
TEST_F(DicomLooperTest, DroppedDicomFilesOfTheOpenPatientCarryItsPatientId)
{
    // The script makes the files and the test reads them back with dcmdump, so without these tools
    // the test is skipped and not failed.
    if (QStandardPaths::findExecutable(QStringLiteral("img2dcm")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("dcmdump")).isEmpty())
        GTEST_SKIP() << "DCMTK missing";
    const int opg = deviceIndex(QStringLiteral("OPG"));
    QDir().mkpath(patientFolder(QStringLiteral("OPG"), 12));
    ASSERT_TRUE(started(DicomLooper::startLoop(12, element, opg)));
    // Runs the drop script with the server's port first, then patient, device, number of files and
    // way of writing, and optionally another PatientID. A non-zero exit shows the script's error
    // output.
    auto drop = [&](const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral("sh"), QStringList{QStringLiteral(PELVANE_SOURCE_DIR "/scripts/dicom-drop.sh"),
                                                  QString::number(server->port())} + args);
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    };
    drop({QStringLiteral("12"), QStringLiteral("OPG"), QStringLiteral("2"), QStringLiteral("rename")});
    drop({QStringLiteral("123"), QStringLiteral("OPG"), QStringLiteral("1"), QStringLiteral("rename")});
    drop({QStringLiteral("12"), QStringLiteral("Sensor"), QStringLiteral("1"), QStringLiteral("rename")});
    drop({QStringLiteral("12"), QStringLiteral("OPG"), QStringLiteral("1"), QStringLiteral("slow")});
    drop({QStringLiteral("12"), QStringLiteral("OPG"), QStringLiteral("1"), QStringLiteral("rename"), QStringLiteral("999")});
    // Two renamed files, one written slowly and one with a foreign PatientID make four. Those for
    // patient 123 and for the Sensor device must not count.
    ASSERT_TRUE(waitFor([&] { return model->receivedItems().size() == 4; }, 30000));
    spin(400);
    EXPECT_EQ(model->receivedCount(), 4);
    QStringList ids;
    for (const QByteArray& bytes : contents()) {
        // ids grows by one per pass, so its size gives each file its own name: read/0.dcm,
        // read/1.dcm and so on.
        const QString path = work.write(QStringLiteral("read/%1.dcm").arg(ids.size()), bytes);
        QProcess dump;
        dump.start(QStringLiteral("dcmdump"), {QStringLiteral("+P"), QStringLiteral("0010,0020"), path});
        ASSERT_TRUE(dump.waitForFinished(30000));
        const QString line = QString::fromLatin1(dump.readAllStandardOutput()).trimmed();
        // dcmdump prints the value in square brackets. From "(0010,0020) LO [12] ..." the first
        // cut leaves "12] ..." and the second leaves "12".
        ids << line.section(QLatin1Char('['), 1).section(QLatin1Char(']'), 0, 0);
    }
    ids.sort();
    // The 999 comes from the file whose tag differs from the folder's patient, and it is kept as
    // it was written.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("12"), QStringLiteral("12"), QStringLiteral("12"), QStringLiteral("999")}));
}

} // namespace
