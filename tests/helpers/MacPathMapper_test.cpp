/*
 * Checks the translation between network share paths and the folders where macOS mounts them.
 * toMacosPath is tested on the text and the volumes root alone, while uncToMac and macToUnc look
 * the share up in the output of `mount`. That output comes from a fake runner installed through
 * ProcessRunner::setInstance, except in the last test, which starts a script found through PATH.
 * Runner, volumes root and PATH are shared by the whole process, so a test that changes one puts
 * it back. Diagnostics go to standard output and are captured there for comparison.
 */
#include "helpers/MacPathMapper.h"
#include "helpers/MacosHelper.h"
#include "platform/ProcessRunner.h"
#include "support/TempWorkDir.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <gtest/gtest.h>

namespace {

// Waits for a future while events keep being processed, because a real process may need this
// thread's event loop to report its end. A simple blocking wait would stop those events from being
// delivered.
template <typename T>
T waitFor(QFuture<T> future, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!future.isFinished() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(future.isFinished());
    return future.result();
}

// Answers every run with a prepared result and records what was started.
struct FakeMountRunner : ProcessRunner {
    // Returns a future that is already finished and holds a copy of result, so a test must set
    // result before it calls the mapper. The working directory and the timeout are ignored.
    QFuture<ProcessResult> run(const QString& program, const QStringList& arguments, const QString&,
                               std::optional<std::chrono::milliseconds>) override
    {
        programs << program;
        argumentLists << arguments;
        return QtFuture::makeReadyFuture(result);
    }
    ProcessResult result;
    QStringList programs;
    QList<QStringList> argumentLists;
};

// A successful run with the given table as its output. The text is encoded in the local 8-bit
// encoding, like output read from a console program.
ProcessResult mountOutput(const QString& table)
{
    ProcessResult r;
    r.exitCode = 0;
    r.standardOutput = table.toLocal8Bit();
    return r;
}

// Sets the volumes root for one test and restores the previous state.
class VolumesRootGuard {
public:
    // The old state is read in the initializer list, before the body overwrites the variable.
    explicit VolumesRootGuard(const QString& root)
        : _had(qEnvironmentVariableIsSet("PELVANE_VOLUMES_ROOT")), _old(qgetenv("PELVANE_VOLUMES_ROOT"))
    {
        qputenv("PELVANE_VOLUMES_ROOT", root.toUtf8());
    }
    ~VolumesRootGuard()
    {
        if (_had)
            qputenv("PELVANE_VOLUMES_ROOT", _old);
        else
            qunsetenv("PELVANE_VOLUMES_ROOT");
    }

private:
    // Kept apart from the value because qgetenv returns an empty array both for an unset variable
    // and for an empty one, and the destructor has to restore the right one of the two.
    bool _had;
    QByteArray _old;
};

// Gives each test a fresh fake runner, so that the recorded programs start empty. The test keeps
// its own pointer to it, to prepare results and read the records. TearDown takes the fake out
// again, so that later tests don't run against it.
class MacPathMapperTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        runner = std::make_shared<FakeMountRunner>();
        ProcessRunner::setInstance(runner);
    }
    void TearDown() override { ProcessRunner::setInstance(nullptr); }
    std::shared_ptr<FakeMountRunner> runner;
};

// Mixes the kinds of line the mapper has to tell apart: local disks and devfs, a share with no
// user name, a share with a user name whose volume is called something else (Roentgen on Xray),
// and a local stick that sits below /Volumes but has no share behind it.
const char* const kMacMountTable =
    "/dev/disk1s1 on / (apfs, local, journaled)\n"
    "devfs on /dev (devfs, local, nobrowse)\n"
    "//server/Bilder on /Volumes/Bilder (smbfs, nodev, nosuid)\n"
    "//praxis@nas.local/Roentgen on /Volumes/Xray (smbfs, nodev, nosuid, mounted by praxis)\n"
    "/dev/disk4s1 on /Volumes/STICK (msdos, local, nodev, nosuid, noowners)\n";

} // namespace

// The examples, with the mount folder at its default place.
struct ToMacosCase {
    const char* input;
    const char* expected;
};

class ToMacosPathTable : public ::testing::TestWithParam<ToMacosCase> {};

TEST_P(ToMacosPathTable, Rewrites)
{
    // Pins the root, so that a value set in the environment of the test run can't change the
    // expected paths.
    VolumesRootGuard root("/Volumes");
    EXPECT_EQ(MacosHelper::toMacosPath(QString::fromUtf8(GetParam().input)),
              QString::fromUtf8(GetParam().expected));
}

// For a share the server is dropped and the share becomes a folder below the root, with its upper
// and lower case kept. Runs of mixed slashes count as one separator: \\\server\\Bilder\/x becomes
// /Volumes/Bilder/x. Percent codes are decoded in smb addresses, so a%23b.jpg becomes a#b.jpg. An
// smb address without a share comes back unchanged, while \\server just becomes /server. Paths
// that name no share only have their slashes turned and joined.
INSTANTIATE_TEST_SUITE_P(
    Examples, ToMacosPathTable,
    ::testing::Values(
        ToMacosCase{"smb://server/Bilder/2024/a.jpg", "/Volumes/Bilder/2024/a.jpg"},
        ToMacosCase{"smb://server/Bilder", "/Volumes/Bilder"},
        ToMacosCase{"smb://server/Bilder/", "/Volumes/Bilder"},
        ToMacosCase{"smb://server", "smb://server"},
        ToMacosCase{R"(\\server\Bilder\2024\a.jpg)", "/Volumes/Bilder/2024/a.jpg"},
        ToMacosCase{R"(\\server\Bilder)", "/Volumes/Bilder"},
        ToMacosCase{R"(\\\server\\Bilder\/x)", "/Volumes/Bilder/x"},
        ToMacosCase{R"(/Volumes/Bilder\a.jpg)", "/Volumes/Bilder/a.jpg"},
        ToMacosCase{R"(Bilder\\a.jpg)", "Bilder/a.jpg"},
        // Beyond the examples.
        ToMacosCase{"", ""},
        ToMacosCase{"  smb://server/Bilder/a.jpg \n", "/Volumes/Bilder/a.jpg"},
        ToMacosCase{"SMB://Server/Bilder/Mai", "/Volumes/Bilder/Mai"},
        ToMacosCase{"smb://server/Bilder%20Alt/a%23b.jpg", "/Volumes/Bilder Alt/a#b.jpg"},
        ToMacosCase{"smb://server/", "smb://server/"},
        ToMacosCase{R"(\\server\Bilder\)", "/Volumes/Bilder"},
        ToMacosCase{R"(\\server\Bilder\a\\\b//c)", "/Volumes/Bilder/a/b/c"},
        ToMacosCase{R"(\\server)", "/server"},
        ToMacosCase{R"(C:\Bilder\a.jpg)", "C:/Bilder/a.jpg"},
        ToMacosCase{"/Users/Shared/a.jpg", "/Users/Shared/a.jpg"},
        ToMacosCase{R"(\\Server\BILDER\Mai)", "/Volumes/BILDER/Mai"}));

// Both spellings of a share must use the root from the environment, not a fixed /Volumes.
TEST(MacosHelper, FollowsTheVolumesRoot)
{
    TempWorkDir dir;
    VolumesRootGuard root(dir.filePath("vol"));
    EXPECT_EQ(MacosHelper::toMacosPath(R"(\\server\Bilder\a.jpg)"), dir.filePath("vol/Bilder/a.jpg"));
    EXPECT_EQ(MacosHelper::toMacosPath("smb://server/Bilder/a.jpg"), dir.filePath("vol/Bilder/a.jpg"));
}

// The guard can only set a value, and this test needs the variable to be absent, so it saves and
// restores by hand. The restoring is skipped if the variable was unset before, as it then already
// has its old state.
TEST(MacosHelper, UnsetRootMeansSlashVolumes)
{
    const bool had = qEnvironmentVariableIsSet("PELVANE_VOLUMES_ROOT");
    const QByteArray old = qgetenv("PELVANE_VOLUMES_ROOT");
    qunsetenv("PELVANE_VOLUMES_ROOT");
    EXPECT_EQ(MacosHelper::toMacosPath(R"(\\s\Bilder)"), "/Volumes/Bilder");
    if (had)
        qputenv("PELVANE_VOLUMES_ROOT", old);
}

// uncToMac and macToUnc, the examples.
struct MapCase {
    // Chooses which of the two mapper functions the case calls.
    enum Kind { UncToMac, MacToUnc } kind;
    const char* input;
    const char* mountTable;
    // No value means that the path should have a mapping but none was found. A path that needs no
    // mapping is expected back unchanged instead, as with /Users/Shared.
    std::optional<const char*> expected;
    // False for input that can be decided from the path alone, such as one outside the root or one
    // that names no share; `mount` must then not be started.
    bool runsMount;
};

// The fixture already derives from ::testing::Test, so the parameter is added through
// WithParamInterface. TestWithParam would bring in Test a second time.
class MountMappingTable : public MacPathMapperTest, public ::testing::WithParamInterface<MapCase> {};

TEST_P(MountMappingTable, Maps)
{
    VolumesRootGuard root("/Volumes");
    const MapCase& c = GetParam();
    runner->result = mountOutput(QString::fromUtf8(c.mountTable));
    // The output is captured just to keep diagnostics out of the test log; the text is compared in
    // separate tests.
    testing::internal::CaptureStdout();
    const std::optional<QString> result = waitFor(c.kind == MapCase::UncToMac
                                                      ? MacPathMapper::uncToMac(c.input)
                                                      : MacPathMapper::macToUnc(c.input));
    // Ends the capture before the first ASSERT. A failing ASSERT leaves the function, and a
    // capture still running would make the next CaptureStdout abort the test program.
    testing::internal::GetCapturedStdout();
    // Must stop the test on a mismatch, because the value is dereferenced below when one is
    // expected.
    ASSERT_EQ(result.has_value(), c.expected.has_value());
    if (c.expected) {
        EXPECT_EQ(*result, QString::fromUtf8(*c.expected));
    }
    if (c.runsMount) {
        // Comparing the whole list also proves that `mount` ran exactly once.
        ASSERT_EQ(runner->programs, QStringList{"mount"});
        EXPECT_TRUE(runner->argumentLists.first().isEmpty());
    } else {
        EXPECT_TRUE(runner->programs.isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Examples, MountMappingTable,
    ::testing::Values(
        MapCase{MapCase::UncToMac, "//server/Bilder/2024", "//server/Bilder on /Volumes/Bilder (smbfs)\n",
                "/Volumes/Bilder/2024", true},
        MapCase{MapCase::UncToMac, "//server/Bilder/2024", "//server/Bilder on /Volumes/Bilder",
                "/Volumes/Bilder/2024", true},
        MapCase{MapCase::UncToMac, "//server/Bilder/2024", "//server/Bilder on /Volumes/Bilder\n/dev/x on /y\n",
                "/Volumes/Bilder/2024", true},
        MapCase{MapCase::UncToMac, "//server/Bilder/2024", "//server/Andere on /Volumes/Andere (smbfs)\n",
                std::nullopt, true},
        MapCase{MapCase::UncToMac, "//server/Bilder/2024", "//server/Bilder on /Volumes/Bilder2 (smbfs)\n",
                std::nullopt, true},
        MapCase{MapCase::UncToMac, "//server/Bilder/2024", "//server/bilder on /Volumes/bilder (smbfs)\n",
                std::nullopt, true},
        MapCase{MapCase::UncToMac, "/Users/Shared", kMacMountTable, "/Users/Shared", false},
        MapCase{MapCase::UncToMac, "//server", kMacMountTable, std::nullopt, false},
        MapCase{MapCase::UncToMac, "//server//Bilder///2024//Mai", kMacMountTable,
                "/Volumes/Bilder/2024/Mai", true},
        MapCase{MapCase::UncToMac, "//server/Bilder", kMacMountTable, "/Volumes/Bilder", true},
        MapCase{MapCase::MacToUnc, "/Volumes/Bilder/2024/Mai", kMacMountTable, R"(\\server\Bilder\2024\Mai)",
                true},
        MapCase{MapCase::MacToUnc, "/Volumes/Bilder", kMacMountTable, R"(\\server\Bilder)", true},
        MapCase{MapCase::MacToUnc, "/Volumes/Bilder/2024/Mai",
                "//praxis@server/Bilder on /Volumes/Bilder (smbfs, nodev, nosuid)\n",
                R"(\\server\Bilder\2024\Mai)", true},
        // The share's name comes from the mount table, not from the volume.
        MapCase{MapCase::MacToUnc, "/Volumes/Xray/2024", kMacMountTable, R"(\\nas.local\Roentgen\2024)",
                true},
        MapCase{MapCase::MacToUnc, "/Volumes/STICK", kMacMountTable, std::nullopt, true},
        MapCase{MapCase::MacToUnc, "/Volumes/STICK/Fotos", kMacMountTable, std::nullopt, true},
        MapCase{MapCase::MacToUnc, "/Volumes/Missing/x", kMacMountTable, std::nullopt, true},
        MapCase{MapCase::MacToUnc, "/Volumes/", kMacMountTable, std::nullopt, false},
        MapCase{MapCase::MacToUnc, "/Users/Shared/x", kMacMountTable, "/Users/Shared/x", false},
        // A Linux mount table has the same " on <folder> " shape.
        MapCase{MapCase::MacToUnc, "/Volumes/Bilder/a",
                "//server/Bilder on /Volumes/Bilder type cifs (rw,relatime)\n", R"(\\server\Bilder\a)", true}));

// The first line names the right folder, but its source has no //server/share form. It must be
// reported and passed over, and the search has to go on to the second line.
TEST_F(MacPathMapperTest, MacToUncSkipsLinesThatDoNotParse)
{
    VolumesRootGuard root("/Volumes");
    runner->result = mountOutput("odd line on /Volumes/Bilder (x)\n//server/Bilder on /Volumes/Bilder (smbfs)\n");
    testing::internal::CaptureStdout();
    const auto result = waitFor(MacPathMapper::macToUnc("/Volumes/Bilder/a"));
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, R"(\\server\Bilder\a)");
    EXPECT_EQ(out, "[macToUnc] Mount line matched volume but regex failed: odd line on /Volumes/Bilder (x)\n");
}

// Runs through three ways to get no value: no usable line, a `mount` that ends with an error, and
// one that never starts. Each part replaces the runner's result before its call and reads the
// capture before the next part begins a new one.
TEST_F(MacPathMapperTest, MacToUncDiagnostics)
{
    VolumesRootGuard root("/Volumes");
    runner->result = mountOutput(kMacMountTable);
    testing::internal::CaptureStdout();
    EXPECT_FALSE(waitFor(MacPathMapper::macToUnc("/Volumes/STICK")).has_value());
    std::string out = testing::internal::GetCapturedStdout();
    // Two messages are expected: one for the line that fits the folder but names no share, and one
    // at the end because no other line matched.
    EXPECT_EQ(out, "[macToUnc] Mount line matched volume but regex failed: "
                   "/dev/disk4s1 on /Volumes/STICK (msdos, local, nodev, nosuid, noowners)\n"
                   "[macToUnc] No mount entry found for /Volumes/STICK\n");

    ProcessResult failed;
    // With an exit code other than 0 the table isn't searched, so there is no message about a
    // missing entry. This direction also quotes the error output.
    failed.exitCode = 1;
    failed.standardError = "mount: permission denied";
    runner->result = failed;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(waitFor(MacPathMapper::macToUnc("/Volumes/Bilder")).has_value());
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[macToUnc] 'mount' exited with code 1: mount: permission denied\n");

    ProcessResult notStarted;
    // A process that never started is reported by its error string, with no word about an exit
    // code.
    notStarted.failedToStart = true;
    notStarted.errorString = "No such file";
    runner->result = notStarted;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(waitFor(MacPathMapper::macToUnc("/Volumes/Bilder")).has_value());
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[macToUnc] Failed to run 'mount': No such file\n");
}

// The same two failures of `mount` in the other direction. The messages carry the prefix
// [isMounted], and the error output is left out, which is why the text "ignored" must not show up
// in the first one.
TEST_F(MacPathMapperTest, UncToMacDiagnostics)
{
    VolumesRootGuard root("/Volumes");
    ProcessResult failed;
    failed.exitCode = 32;
    failed.standardError = "ignored";
    runner->result = failed;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(waitFor(MacPathMapper::uncToMac("//server/Bilder")).has_value());
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[isMounted] 'mount' exited with code 32\n");

    ProcessResult notStarted;
    notStarted.failedToStart = true;
    notStarted.errorString = "execvp failed";
    runner->result = notStarted;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(waitFor(MacPathMapper::uncToMac("//server/Bilder")).has_value());
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[isMounted] Failed to run 'mount': execvp failed\n");
}

TEST_F(MacPathMapperTest, FollowTheVolumesRoot)
{
    TempWorkDir dir;
    const QString root = dir.filePath("vol");
    VolumesRootGuard guard(root);
    // One share is mounted below the test's root and one at the default place, so a mapper with a
    // fixed /Volumes would find the wrong one.
    runner->result = mountOutput("//nas/Bilder on " + root + "/Bilder (smbfs)\n"
                                 "//nas/Other on /Volumes/Other (smbfs)\n");
    const auto local = waitFor(MacPathMapper::uncToMac("//nas/Bilder/2024"));
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(*local, root + "/Bilder/2024");

    const auto unc = waitFor(MacPathMapper::macToUnc(root + "/Bilder/2024"));
    ASSERT_TRUE(unc.has_value());
    EXPECT_EQ(*unc, R"(\\nas\Bilder\2024)");

    // A mount at the default place does not count under another root.
    testing::internal::CaptureStdout();
    // Under this root the share would have to be mounted at vol/Other, and the table has no such
    // line.
    EXPECT_FALSE(waitFor(MacPathMapper::uncToMac("//nas/Other")).has_value());
    // And a path at the default place is not below this root.
    const auto untouched = waitFor(MacPathMapper::macToUnc("/Volumes/Other/x"));
    // Only silences the message of the failed lookup; it ends the capture before the ASSERT below
    // can leave the test.
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(untouched.has_value());
    EXPECT_EQ(*untouched, "/Volumes/Other/x");
}

TEST_F(MacPathMapperTest, RealMountCommandThroughTheRunner)
{
    // With the real runner and a fake `mount` first on the search path.
    ProcessRunner::setInstance(nullptr);
    TempWorkDir dir;
    const QString root = dir.filePath("vol");
    VolumesRootGuard guard(root);
    // The script prints one fixed mount line for a share below the test's root, so the result
    // doesn't depend on what the machine has mounted.
    const QString fake = dir.write("bin/mount", "#!/bin/sh\necho \"//nas/Bilder on " + root.toUtf8()
                                                    + "/Bilder (smbfs)\"\n");
    // The script must be executable by its owner, or it can't be started as a program.
    QFile::setPermissions(fake, QFile::permissions(fake) | QFileDevice::ExeOwner);
    const QByteArray oldPath = qgetenv("PATH");
    // The old search path stays behind the test's folder, so other programs can still be found.
    qputenv("PATH", dir.filePath("bin").toUtf8() + ":" + oldPath);
    const auto unc = waitFor(MacPathMapper::macToUnc(root + "/Bilder/Mai"));
    const auto local = waitFor(MacPathMapper::uncToMac("//nas/Bilder/Mai"));
    // Restored after both lookups have finished, since they need the changed path to find the
    // script, and before the first ASSERT, which could leave the test with the path still changed.
    qputenv("PATH", oldPath);
    ASSERT_TRUE(unc.has_value());
    EXPECT_EQ(*unc, R"(\\nas\Bilder\Mai)");
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(*local, root + "/Bilder/Mai");
}
