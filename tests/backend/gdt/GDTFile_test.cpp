/*
 * Checks how GDTFile turns the bytes of a GDT exchange file into text lines and back. A read picks
 * the decoder from the 9206 line, fills the lines, and value() then looks a field up in them;
 * load() does this for a path and also removes the file or moves it aside. A write goes the other
 * way: the lines are encoded by their own 9206 line, the total length is filled in, and the
 * finished file replaces an older result whole. The tests share the Config singleton, whose
 * charset code a read can change, so it is reset around each test.
 */
#include "backend/gdt/GDTFile.h"

#include "GDTChecker.h"
#include "helpers/Config.h"
#include "support/TempWorkDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace {

QByteArray fixture(const QString& name)
{
    QFile file(QStringLiteral(PELVANE_SOURCE_DIR "/tests/backend/gdt/fixtures/") + name);
    // ADD_FAILURE marks the test as failed but does not leave the function, so a missing fixture
    // carries on as empty bytes.
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "missing fixture " << name.toStdString();
    return file.readAll();
}

class GDTFileTest : public ::testing::Test {
protected:
    void SetUp() override { Config::instance().resetToDefaults(); }
    void TearDown() override { Config::instance().resetToDefaults(); }
    TempWorkDir work;
};

struct RequestCase {
    const char* file;
    QString code;
    QString lastName;
    QString firstName;
};

class RequestFixture : public GDTFileTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(RequestFixture, DecodesInItsCharsetAndRemembersTheCode)
{
    const RequestCase& c = GetParam();
    // Start from a known code: the rows for 1 and 2 must replace it, while the rows without a 9206
    // line must still find "3" here afterwards.
    Config::instance().gdtCharsetCode = QStringLiteral("3");
    const QString path = work.write(QStringLiteral("req.gdt"), fixture(QString::fromLatin1(c.file)));

    GDTFile gdt;
    ASSERT_TRUE(gdt.readGDT(path));
    EXPECT_EQ(Config::instance().gdtCharsetCode, c.code);
    EXPECT_EQ(gdt.value(GDTCore::patientLastName), c.lastName);
    EXPECT_EQ(gdt.value(GDTCore::patientFirstName), c.firstName);
    EXPECT_EQ(gdt.value(GDTCore::patientID), QStringLiteral("4711"));
    EXPECT_EQ(gdt.value(GDTCore::patientBirthdate), QStringLiteral("17051980"));
    EXPECT_EQ(gdt.value(GDTCore::patientSex), QStringLiteral("2"));
    EXPECT_EQ(gdt.value(GDTCore::sentenceID), QStringLiteral("6301"));
    // The as_const keeps the loop from calling the non-const begin(), which could detach the Qt
    // list and copy it.
    for (const QString& line : std::as_const(gdt.lines))
        EXPECT_FALSE(line.contains(QLatin1Char('\r'))) << line.toStdString();
    // A final line end yields an empty last line.
    ASSERT_FALSE(gdt.lines.isEmpty());
    EXPECT_TRUE(gdt.lines.last().isEmpty());
    EXPECT_TRUE(QFileInfo::exists(path)) << "readGDT alone never deletes";
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, RequestFixture,
    ::testing::Values(RequestCase{"request_code1_crlf.gdt", "1", "Mueller", "Joerg"},
                      RequestCase{"request_code1_lf.gdt", "1", "Mueller", "Joerg"},
                      RequestCase{"request_code2_crlf.gdt", "2", "Müller", "Jörg ß"},
                      RequestCase{"request_code2_lf.gdt", "2", "Müller", "Jörg ß"},
                      RequestCase{"request_code3_crlf.gdt", "3", "Müller", "Jörg ß"},
                      RequestCase{"request_code3_lf.gdt", "3", "Müller", "Jörg ß"},
                      // No 9206: UTF-8, and the code stays as it was.
                      RequestCase{"request_nocode_crlf.gdt", "3", "Müller", "Jörg ß"},
                      RequestCase{"request_nocode_lf.gdt", "3", "Müller", "Jörg ß"}),
    [](const auto& info) {
        std::string name = info.param.file;
        // Cuts the four characters ".gdt", because GoogleTest does not accept a dot in a test
        // name: "request_code1_lf.gdt" becomes "request_code1_lf". The names must also stay
        // unique, so two rows cannot use the same fixture.
        return name.substr(0, name.size() - 4);
    });

TEST_F(GDTFileTest, ReadsWithoutInterpretingLengthsOrShortLines)
{
    GDTFile gdt;
    // Every line shorter than 8 characters: no field at all.
    ASSERT_TRUE(gdt.readGDTBytes("0133000\r\n01031\r\n3101\n\n"));
    // A field needs three length digits, four id digits and at least one character of content.
    // "0133000" has only seven characters, so even patientID has no value, although the read
    // itself succeeds.
    for (const GDTCore& member : GDTCore::values())
        EXPECT_FALSE(gdt.value(member)) << member.id;

    // Content longer than the field and wrong length digits: read whole.
    const QString longName(40, QLatin1Char('L'));
    // The prefixes claim 999 and 000, yet the content runs to the line end in both cases. The
    // spaces around 42 stay as well; trimming is left to whoever uses the value.
    ASSERT_TRUE(gdt.readGDTBytes("9993101" + longName.toLatin1() + "\r\n0003000 42 \r\n"));
    EXPECT_EQ(gdt.value(GDTCore::patientLastName), longName);
    EXPECT_EQ(gdt.value(GDTCore::patientID), QStringLiteral(" 42 "));

    // The first line of a field counts.
    ASSERT_TRUE(gdt.readGDTBytes("0123101A\n0123101B\n"));
    // The same object was read into before, so "A" instead of the forty L's also shows that a new
    // read replaces the earlier lines.
    EXPECT_EQ(gdt.value(GDTCore::patientLastName), QStringLiteral("A"));
}

TEST_F(GDTFileTest, EmptyCharsetLineWithCrLfIsNoCode)
{
    // With no code in the data, this value must come through the read unchanged.
    Config::instance().gdtCharsetCode = QStringLiteral("2");
    GDTFile gdt;
    // "0109206" + CR is 8 characters; the CR is the line end, not a code.
    EXPECT_FALSE(GDTFile::findCharsetCode("0109206\r\n0133000471\r\n"));
    ASSERT_TRUE(gdt.readGDTBytes("0109206\r\n0133000471\r\n"));
    EXPECT_EQ(Config::instance().gdtCharsetCode, QStringLiteral("2"));
    // The 9206 line need not come first, and the finder hands back whatever character stands
    // there, even one that names no charset. Deciding whether the code is known happens later.
    EXPECT_EQ(GDTFile::findCharsetCode("01380006301\n0109206X\n"), QChar(QLatin1Char('X')));
}

TEST_F(GDTFileTest, UndecodableBytesFailTheRead)
{
    GDTFile gdt;
    // 0xFC can never occur in valid UTF-8, and without a 9206 line the bytes are read as UTF-8.
    // The hex escape ends before "ller" because l is not a hex digit.
    EXPECT_FALSE(gdt.readGDTBytes("0153101M\xfcller\r\n")); // not UTF-8
    EXPECT_TRUE(gdt.lines.isEmpty());
    // Under code 3 a byte that code page 1252 leaves undefined becomes U+FFFD.
    ASSERT_TRUE(gdt.readGDTBytes("01092063\r\n0153101M\x81ller\r\n"));
    // So a declared single-byte charset tolerates a stray byte and loses one character, whereas a
    // UTF-8 read rejects the whole input.
    EXPECT_EQ(gdt.value(GDTCore::patientLastName), QStringLiteral("M") + QChar(QChar::ReplacementCharacter) + "ller");
    // Under code 1 a high byte becomes U+FFFD instead.
    ASSERT_TRUE(gdt.readGDTBytes("01092061\r\n0153101M\xfcller\r\n"));
    EXPECT_EQ(gdt.value(GDTCore::patientLastName), QStringLiteral("M") + QChar(QChar::ReplacementCharacter) + "ller");
}

TEST_F(GDTFileTest, LoadDeletesAReadFile)
{
    const QString path = work.write(QStringLiteral("GDT/PVT2MD.gdt"), fixture(QStringLiteral("request_code2_crlf.gdt")));
    GDTFile gdt;
    EXPECT_TRUE(gdt.load(path));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(gdt.value(GDTCore::patientLastName), QStringLiteral("Müller"));
}

QStringList invalidFiles()
{
    // Files moved aside are looked for in the current directory of the process, not in the folder
    // of the request.
    return QDir::current().entryList({QStringLiteral("INVALIDGDT-*.gdt")}, QDir::Files);
}

TEST_F(GDTFileTest, LoadMovesAnUnusableFileAside)
{
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {{"empty", QByteArray()}, {"only_line_ends", "\r\n\n"}, {"undecodable", "0153101M\xfcller\r\n"}};
    // Counts the files moved so far. They pile up over the loop, so after the third case three
    // must be there.
    int moved = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses the same path again, which works because the load before it has cleared
        // the file away.
        const QString path = work.write(QStringLiteral("GDT/PVT2MD.gdt"), c.bytes);
        GDTFile gdt;
        EXPECT_FALSE(gdt.load(path));
        EXPECT_TRUE(gdt.lines.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(path));
        ++moved;
        // Bad files in the same millisecond do not overwrite each other.
        const QStringList kept = invalidFiles();
        ASSERT_EQ(kept.size(), moved);
    }
    const QString name = invalidFiles().first();
    // The optional "-digits" before ".gdt" is the suffix for a name already taken: both
    // "INVALIDGDT-2026-01-02 07:08:09.123.gdt" and the same name with "-1" after the 123 match.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^INVALIDGDT-\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}(-\d+)?\.gdt$)"))
                    .match(name)
                    .hasMatch())
        << name.toStdString();
}

TEST_F(GDTFileTest, LoadKeepsARequestWithBytesUndefinedIn1252)
{
    const QString path = work.write(QStringLiteral("GDT/PVT2MD.gdt"),
                                    "01092063\r\n0133000471\r\n0183101\x81\x8d\x8f\x90\x9d\xfc\r\n");
    GDTFile gdt;
    EXPECT_TRUE(gdt.load(path));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_TRUE(invalidFiles().isEmpty());
    // 0x81, 0x8D, 0x8F, 0x90 and 0x9D are the five bytes that code page 1252 leaves undefined,
    // hence five replacement characters; 0xFC is its "ü". The damage stays within the name, and
    // the number after it is still found.
    EXPECT_EQ(gdt.value(GDTCore::patientLastName), QString(5, QChar(QChar::ReplacementCharacter)) + QStringLiteral("ü"));
    EXPECT_EQ(gdt.value(GDTCore::patientID), QStringLiteral("471"));
}

TEST_F(GDTFileTest, LoadOfAMissingFileFails)
{
    GDTFile gdt;
    // No file is there to keep, so the failure must not leave an INVALIDGDT file either.
    EXPECT_FALSE(gdt.load(work.filePath(QStringLiteral("GDT/none.gdt"))));
    EXPECT_TRUE(invalidFiles().isEmpty());
}

// A small valid sentence built by hand.
QStringList sentence(const QString& charsetCode, const QString& name)
{
    // The length digits count themselves (3), the field id (4), the content and the CR LF (2), so
    // content plus 9: "Müller" gives 6 + 9 = "015". name.size() counts characters, which equals
    // the bytes only because the charsets used here take one byte per character. The 8100 line
    // carries zeros as its total, which writeTo replaces.
    return {QStringLiteral("01380006310"), QStringLiteral("014810000000"),
            QStringLiteral("0109206") + charsetCode,
            QStringLiteral("%1").arg(9 + name.size(), 3, 10, QLatin1Char('0')) + QStringLiteral("3101") + name};
}

QStringList folderEntries(const QString& folder)
{
    // Hidden files are listed too, so a leftover temporary file with a leading dot would show up
    // in the comparisons.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

TEST_F(GDTFileTest, WritesUnderATemporaryNameAndRenames)
{
    const QString folder = work.filePath(QStringLiteral("GDT"));
    // The folder has to exist beforehand; writeTo reports a missing one as an error instead of
    // creating it.
    QDir().mkpath(folder);
    // An older result and a foreign file named "temp" stay apart from the write.
    work.write(QStringLiteral("GDT/T2MDPV.gdt"), "old");
    work.write(QStringLiteral("GDT/temp"), "someone else's");

    GDTFile gdt;
    gdt.lines = sentence(QStringLiteral("2"), QStringLiteral("Müller"));
    QString error;
    ASSERT_TRUE(gdt.writeTo(folder, QStringLiteral("T2MDPV.gdt"), &error)) << error.toStdString();

    const QByteArray bytes = work.read(QStringLiteral("GDT/T2MDPV.gdt"));
    EXPECT_TRUE(checkGDTBytes(bytes, '2'));
    // The total in the 8100 line is the sum of all lines with their line ends: 13 + 14 + 10 + 15 =
    // 52. In code page 437, used for code 2, "ü" is the byte 0x81.
    EXPECT_EQ(bytes, QByteArray("01380006310\r\n014810000052\r\n01092062\r\n0153101M\x81ller\r\n"));
    // The total is also put into the object's own lines, so they match what was written.
    EXPECT_EQ(gdt.lines.at(1), QStringLiteral("014810000052"));
    EXPECT_EQ(work.read(QStringLiteral("GDT/temp")), QByteArray("someone else's"));
    EXPECT_EQ(folderEntries(folder), QStringList({QStringLiteral("T2MDPV.gdt"), QStringLiteral("temp")}));
    // A rename keeps the permissions a file was created with, so a temporary file readable by its
    // owner alone would give a result that a program under another account could not open.
    EXPECT_TRUE(QFileInfo(folder + "/T2MDPV.gdt").permissions() & QFileDevice::ReadOther);
}

TEST_F(GDTFileTest, WriteUsesTheConfiguredFolderWithOrWithoutSlash)
{
    for (const QString& suffix : {QString(), QStringLiteral("/")}) {
        const QString folder = work.filePath(QStringLiteral("out"));
        QDir().mkpath(folder);
        Config::instance().gdt_exportfolder = folder + suffix;
        Config::instance().gdt_exportfile = QStringLiteral("R.gdt");
        GDTFile gdt;
        gdt.lines = sentence(QStringLiteral("1"), QStringLiteral("Max"));
        ASSERT_TRUE(gdt.write());
        EXPECT_TRUE(checkGDTBytes(work.read(QStringLiteral("out/R.gdt")), '1'));
        // Removed so that the second pass cannot find the result of the first.
        QFile::remove(folder + "/R.gdt");
    }
}

TEST_F(GDTFileTest, CharsetFollowsTheCharsetLine)
{
    // The code of the exchange may change between building and writing; the
    // bytes follow the 9206 line that is written.
    Config::instance().gdtCharsetCode = QStringLiteral("1");
    GDTFile gdt;
    gdt.lines = sentence(QStringLiteral("3"), QStringLiteral("Müller"));
    // Success alone already shows which code is used: under the configured code 1 the "ü" could
    // not be written at all. Code 3 makes it the byte 0xFC.
    ASSERT_TRUE(gdt.writeTo(work.path(), QStringLiteral("R.gdt")));
    const QByteArray bytes = work.read(QStringLiteral("R.gdt"));
    EXPECT_TRUE(checkGDTBytes(bytes, '3'));
    EXPECT_TRUE(bytes.contains("M\xfcller"));
}

TEST_F(GDTFileTest, FailedWritesLeaveNoFile)
{
    const QString folder = work.filePath(QStringLiteral("GDT"));
    QDir().mkpath(folder);
    // An earlier result has to survive a failed write byte for byte, so this content is compared
    // after each case.
    work.write(QStringLiteral("GDT/T2MDPV.gdt"), "old");

    const QString nope = work.filePath(QStringLiteral("nope"));
    // Each failure comes back as a German text for the user's notice.
    const struct {
        const char* name;
        QStringList lines;
        QString folder;
        QString says;
    } cases[] = {
        {"umlaut_under_ascii", sentence(QStringLiteral("1"), QStringLiteral("Müller")), folder,
         QStringLiteral("Das Zeichen „ü“ in „Müller“ kann im Zeichensatz US-ASCII der GDT-Schnittstelle nicht "
                        "geschrieben werden.")},
        {"euro_under_cp437", sentence(QStringLiteral("2"), QStringLiteral("5€")), folder,
         QStringLiteral("Das Zeichen „€“ in „5€“ kann im Zeichensatz IBM437")},
        {"unknown_code_line", sentence(QStringLiteral("7"), QStringLiteral("Max")), folder,
         QStringLiteral("Der Zeichensatz „7“ wird nicht unterstützt.")},
        {"no_length_line", {QStringLiteral("01380006310"), QStringLiteral("01092061")}, folder,
         QStringLiteral("Es ist fehlerhaft aufgebaut.")},
        {"wrong_length_digits", {QStringLiteral("01380006310"), QStringLiteral("014810000000"), QStringLiteral("0993101Max")}, folder,
         QStringLiteral("Es ist fehlerhaft aufgebaut.")},
        {"line_break_in_line", {QStringLiteral("01380006310"), QStringLiteral("014810000000"), QStringLiteral("0133101M\nx")}, folder,
         QStringLiteral("Es ist fehlerhaft aufgebaut.")},
        {"missing_folder", sentence(QStringLiteral("1"), QStringLiteral("Max")), nope,
         QStringLiteral("Der GDT-Exportordner „%1“ existiert nicht.").arg(nope)},
    };
    // In "wrong_length_digits" the line claims 099 where "Max" needs 3 + 9 = 012. Unlike a read, a
    // write checks these digits and refuses the sentence.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GDTFile gdt;
        gdt.lines = c.lines;
        QString error;
        EXPECT_FALSE(gdt.writeTo(c.folder, QStringLiteral("T2MDPV.gdt"), &error));
        // Only the start is compared, so a row may give just the beginning of its message, as the
        // euro row does.
        EXPECT_TRUE(error.startsWith(QStringLiteral("Das GDT-Ergebnis wurde nicht geschrieben. ") + c.says))
            << error.toStdString();
        EXPECT_EQ(work.read(QStringLiteral("GDT/T2MDPV.gdt")), QByteArray("old"));
        EXPECT_EQ(folderEntries(folder), QStringList{QStringLiteral("T2MDPV.gdt")});
    }
}

TEST_F(GDTFileTest, ConcurrentWritesNeverMix)
{
    const QString folder = work.filePath(QStringLiteral("GDT"));
    QDir().mkpath(folder);
    // The two sentences differ clearly in size: 13 + 14 + 10 + 37 = 74 bytes with 28 A's, but 47
    // with the single B. A file put together from both would not add up.
    const QString nameA(28, QLatin1Char('A'));
    const QString nameB = QStringLiteral("B");
    // Both threads may count a failure at the same time, so the counter is atomic.
    std::atomic<int> failures{0};
    auto writer = [&](const QString& name) {
        for (int i = 0; i < 40; ++i) {
            // Each round has its own GDTFile, so the threads meet only at the target file and its
            // folder.
            GDTFile gdt;
            gdt.lines = sentence(QStringLiteral("1"), name);
            if (!gdt.writeTo(folder, QStringLiteral("T2MDPV.gdt")))
                ++failures;
        }
    };
    std::thread a(writer, nameA);
    std::thread b(writer, nameB);
    // Both threads must have ended before the file is read, and before the counter and folder they
    // hold by reference go out of scope.
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
    QList<CheckedGDTField> fields;
    const QByteArray bytes = work.read(QStringLiteral("GDT/T2MDPV.gdt"));
    ASSERT_TRUE(checkGDTBytes(bytes, '1', &fields));
    const QList<QByteArray> names = contentsOf(fields, "3101");
    ASSERT_EQ(names.size(), 1);
    // Which thread writes last is open, so either name is right as long as it is complete.
    EXPECT_TRUE(names.first() == nameA.toLatin1() || names.first() == nameB.toLatin1());
    EXPECT_EQ(folderEntries(folder), QStringList{QStringLiteral("T2MDPV.gdt")});
}

} // namespace
