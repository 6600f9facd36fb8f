// The on-disk form of boxes, checked against bytes built by hand from the
// frame layout: exact frames, damaged tails, unreadable frames, compaction.

#include "BoxTestFixture.h"

#include "backend/Patient.h"

#include <QFileInfo>

namespace {
// Literal fixtures of the frame layout (CRC-32 computed independently).
const QByteArray windowMaxTrue = QByteArray::fromHex("16000000" "010a" "77696e646f775f6d6178" "0301" "9a13526c");
// The length comes first and counts the whole frame, itself and the checksum included: 4 + 17 for
// the key + 1 for the type + 8 for the id + 8, 11 and 14 for the texts + 4 = 67, or 0x43. Text
// lengths count UTF-8 bytes, so "Müller" has 7.
const QByteArray currentPatient = QByteArray::fromHex(
    "43000000" "010f" "63757272656e745f70617469656e74" "20" "000000000067b240" "04000000" "416e6e61"
    "07000000" "4dc3bc6c6c6572" "0a000000" "313938302d30322d3239" "dbc76317");
// An integer key takes four bytes after its kind byte, and an integer value is stored as a double:
// 4 + 5 + 1 + 8 + 4 = 22 bytes.
const QByteArray intKeySevenIsTwo = QByteArray::fromHex("16000000" "0007000000" "01" "0000000000000040" "5b7c105b");
// A deletion is a frame that ends after its key, with no type byte and no value.
const QByteArray deleteCurrentContent =
    QByteArray::fromHex("19000000" "010f" "63757272656e745f636f6e74656e74" "3d479f3a");
} // namespace

// Adds nothing to the shared fixture except a suite name.
class BoxFileFormat : public BoxTestFixture {};

TEST_F(BoxFileFormat, HandBuiltFixturesMatchTheEncoder)
{
    // The literal fixtures and the test's own encoder agree, so either is a
    // fair reference for the store.
    EXPECT_EQ(windowMaxTrue, frameBytes(textKey("window_max") + "\x03\x01"));
    EXPECT_EQ(intKeySevenIsTwo, frameBytes(intKey(7) + '\x01' + leDouble(2.0)));
    EXPECT_EQ(deleteCurrentContent, frameBytes(textKey("current_content")));
    EXPECT_EQ(currentPatient, frameBytes(textKey("current_patient") + '\x20' + leDouble(4711) + textPayload("Anna")
                                         + textPayload("M\xc3\xbcller") + textPayload("1980-02-29")));
}

TEST_F(BoxFileFormat, WritesExactFrames)
{
    Box* box = open();
    box->put(QStringLiteral("window_max"), true);
    // Read while the box is still open: a put must have reached the file by the time it returns.
    EXPECT_EQ(fileBytes(QStringLiteral("application.hive")), windowMaxTrue);

    box->put(7, 2);
    box->put(QStringLiteral("current_content"), QStringLiteral("DASHBOARD"));
    // Taken just before the removal, so that what lies behind this offset is what the removal
    // appended. The earlier frame of the key stays in the file.
    const qint64 before = fileBytes(QStringLiteral("application.hive")).size();
    box->remove(QStringLiteral("current_content"));
    const QByteArray all = fileBytes(QStringLiteral("application.hive"));
    EXPECT_EQ(all.mid(windowMaxTrue.size(), intKeySevenIsTwo.size()), intKeySevenIsTwo);
    EXPECT_EQ(all.mid(before), deleteCurrentContent);

    Box* patient = open(QStringLiteral("patient"));
    // The fifth argument is not stored; the expected frame ends with the date.
    patient->put(QStringLiteral("current_patient"),
                 QVariant::fromValue(Patient(4711, QStringLiteral("Anna"), QStringLiteral("Müller"),
                                             QStringLiteral("1980-02-29"), QStringLiteral("MALE"))));
    EXPECT_EQ(fileBytes(QStringLiteral("patient.hive")), currentPatient);
}

TEST_F(BoxFileFormat, ReadsHandBuiltFiles)
{
    // Frames apply in file order, so the deletion undoes the put of current_content before it.
    writeFile(QStringLiteral("application.hive"),
              windowMaxTrue + intKeySevenIsTwo
                  + frameBytes(textKey("current_content") + '\x04' + textPayload("DASHBOARD")) + deleteCurrentContent
                  + frameBytes(textKey("flag") + "\x03\x07") // any non-zero byte is true
                  + frameBytes(textKey("window_dx") + '\x02' + leDouble(12.25))
                  + frameBytes(textKey("openArgument") + '\x00'));
    writeFile(QStringLiteral("patient.hive"), currentPatient);
    Box* box = open();
    EXPECT_EQ(box->get(QStringLiteral("window_max")), QVariant(true));
    // Stored as a double, but the type byte 1 brings it back as a 64-bit integer.
    EXPECT_EQ(box->get(7), QVariant(qint64(2)));
    EXPECT_FALSE(box->containsKey(QStringLiteral("current_content")));
    EXPECT_EQ(box->get(QStringLiteral("flag")), QVariant(true));
    EXPECT_EQ(box->get(QStringLiteral("window_dx")), QVariant(12.25));
    // Type byte 0 with nothing after it is still a value, so the key exists; a frame without the
    // type byte would have deleted it.
    EXPECT_TRUE(box->containsKey(QStringLiteral("openArgument")));
    // The put and its deletion together count as one.
    EXPECT_EQ(box->deletedEntries(), 1);
    const Patient p = open(QStringLiteral("patient"))->get(QStringLiteral("current_patient")).value<Patient>();
    // Built without a fifth argument, because the frame does not hold one.
    EXPECT_EQ(p, Patient(4711, QStringLiteral("Anna"), QStringLiteral("Müller"), QStringLiteral("1980-02-29")));
}

TEST_F(BoxFileFormat, DamagedTailIsCutAtTheFirstBadFrame)
{
    const QByteArray good = windowMaxTrue + intKeySevenIsTwo;
    QByteArray badCrc = deleteCurrentContent;
    // One flipped bit in the checksum itself; the body is intact.
    badCrc[badCrc.size() - 1] = char(badCrc.at(badCrc.size() - 1) ^ 0x01);
    QByteArray flippedBody = currentPatient;
    // Offset 30 is 4 + 17 + 1 + 8, the low byte of the first text's length, which turns from 4
    // into 68. The checksum must be compared before the body is read, or this would end in a
    // reading error instead of a cut.
    flippedBody[30] = char(flippedBody.at(30) ^ 0x40);
    struct Case {
        const char* what;
        QByteArray file;
        qint64 keptBytes;
    };
    // Eight bytes are the least a frame can have, four for the length and four for the checksum,
    // so lengths of 0 and 7 are damage whatever follows. Nothing behind the first bad frame is
    // kept, not even frames that are whole.
    const QList<Case> cases = {
        {"last frame cut short", good + currentPatient.left(40), good.size()},
        {"length field cut short", good + QByteArray("\x43\x00", 2), good.size()},
        {"three bytes", QByteArray("\x16\x00\x00", 3), 0},
        {"length below 8", good + le32(7) + QByteArray(12, 'x'), good.size()},
        {"length zero", good + QByteArray(8, '\0'), good.size()},
        {"length past end", good + le32(1000) + QByteArray(20, 'x'), good.size()},
        {"bad checksum, later good frames are dropped too", good + badCrc + windowMaxTrue, good.size()},
        {"changed body byte", windowMaxTrue + flippedBody + intKeySevenIsTwo, windowMaxTrue.size()},
        {"zeroed tail of a preallocated file", good + QByteArray(4096, '\0'), good.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The box of the previous case is closed first, so that open() reads the file written for
        // this one.
        BoxStore::instance().closeAll();
        writeFile(QStringLiteral("application.hive"), c.file);
        ConsoleCapture console;
        Box* box = open();
        EXPECT_TRUE(console.lines().contains(QStringLiteral("Recovering corrupted box.")));
        EXPECT_EQ(QFileInfo(box->filePath()).size(), c.keptBytes);
        EXPECT_EQ(fileBytes(QStringLiteral("application.hive")), c.file.left(c.keptBytes));
        // The good part holds two frames with different keys, the changed-body case keeps one, and
        // the three-byte file keeps none.
        EXPECT_EQ(box->length(), c.keptBytes == 0 ? 0 : c.keptBytes == good.size() ? 2 : 1);

        // Later writes go where the damage began and read back whole.
        box->put(QStringLiteral("after"), QStringLiteral("repair"));
        // Opened again so that the values come from the file and not from memory.
        box = reopen();
        EXPECT_EQ(box->get(QStringLiteral("after")), QVariant(QStringLiteral("repair")));
        if (c.keptBytes > 0) {
            EXPECT_EQ(box->get(QStringLiteral("window_max")), QVariant(true));
        }
    }
}

TEST_F(BoxFileFormat, IntactFileIsNotReportedAsDamaged)
{
    writeFile(QStringLiteral("application.hive"), windowMaxTrue + intKeySevenIsTwo);
    ConsoleCapture console;
    open();
    EXPECT_FALSE(console.lines().contains(QStringLiteral("Recovering corrupted box.")));
    EXPECT_EQ(fileBytes(QStringLiteral("application.hive")).size(), windowMaxTrue.size() + intKeySevenIsTwo.size());
}

// These frames have a right length and checksum, so they are not a damaged tail. Their content
// cannot be understood, and the opening throws instead of cutting them off, which would lose data.
TEST_F(BoxFileFormat, UnreadableFramesFailTheOpeningAndNameTheFile)
{
    struct Case {
        const char* what;
        QByteArray frame;
        QString message;
    };
    // The lengths inside a frame are checked against the frame: a text claims 1000 bytes and a key
    // claims 9 where 3 are left. The frame without key is 8 bytes long, enough to pass as a frame
    // but with nothing to read in it.
    const QList<Case> cases = {
        {"key kind 2", frameBytes(QByteArray("\x02\x00\x00\x00\x00\x01", 6)),
         QStringLiteral("Unsupported key type. Frame might be corrupted.")},
        {"unknown record type 33", frameBytes(textKey("k") + '\x21' + le32(0)),
         QStringLiteral("Cannot read, unknown typeId: 33. Did you forget to register an adapter?")},
        {"list type 5 is not read", frameBytes(textKey("k") + '\x05' + le32(0)),
         QStringLiteral("Cannot read, unknown typeId: 5. Did you forget to register an adapter?")},
        {"date type 16 is not read", frameBytes(textKey("k") + '\x10' + leDouble(0)),
         QStringLiteral("Cannot read, unknown typeId: 16. Did you forget to register an adapter?")},
        {"text longer than its frame", frameBytes(textKey("k") + '\x04' + le32(1000) + "abc"),
         QStringLiteral("Unexpected end of frame.")},
        {"key longer than its frame", frameBytes(QByteArray("\x01\x09", 2) + "abc"),
         QStringLiteral("Unexpected end of frame.")},
        {"frame without key", frameBytes(QByteArray()), QStringLiteral("Unexpected end of frame.")},
        {"integer that is not a number", frameBytes(textKey("k") + '\x01' + QByteArray::fromHex("000000000000f87f")),
         QStringLiteral("Cannot read an integer from a non-finite number.")},
        {"bytes after the value", frameBytes(textKey("k") + QByteArray("\x03\x01\x00", 3)),
         QStringLiteral("Frame holds 1 bytes after its value. Frame might be corrupted.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BoxStore::instance().closeAll();
        // Readable frames stand on both sides, so neither keeping the part before nor skipping the
        // bad frame would pass.
        const QByteArray file = windowMaxTrue + c.frame + intKeySevenIsTwo;
        writeFile(QStringLiteral("application.hive"), file);
        try {
            open();
            ADD_FAILURE() << "opened";
        } catch (const BoxError& e) {
            EXPECT_TRUE(e.message().contains(boxPath(QStringLiteral("application.hive")))) << e.what();
            EXPECT_TRUE(e.message().endsWith(c.message)) << e.what();
            EXPECT_EQ(e.kind(), BoxError::Kind::Failure);
        }
        // A failed opening leaves no half-filled box behind in the store.
        EXPECT_EQ(BoxStore::instance().box(QStringLiteral("application")), nullptr);
        EXPECT_EQ(fileBytes(QStringLiteral("application.hive")), file) << "an unreadable box is left untouched";
    }
}

TEST_F(BoxFileFormat, PatientFramesNeedTheirAdapter)
{
    writeFile(QStringLiteral("patient.hive"), currentPatient);
    BoxStore::instance().clearAdapters();
    EXPECT_THROW(open(QStringLiteral("patient")), BoxError);
    EXPECT_THROW(open()->put(QStringLiteral("p"), QVariant::fromValue(Patient())), BoxError);
    BoxStore::instance().registerDefaultAdapters();
    // The same file opens once the adapter is back, which shows that the failed attempt did not
    // cut the frame off.
    EXPECT_EQ(open(QStringLiteral("patient"))->get(QStringLiteral("current_patient")).value<Patient>().id, 4711);
}

TEST_F(BoxFileFormat, SixtyTwoPutsOfOneKeyCompactToOneFrame)
{
    Box* box = open();
    // Odd rounds write true and even ones false. Both frames have the same size, 22 bytes, so 61
    // puts make 1342 bytes, of which 60 frames are replaced ones.
    for (int i = 1; i <= 61; ++i)
        box->put(QStringLiteral("window_max"), i % 2 == 1);
    EXPECT_EQ(box->deletedEntries(), 60);
    EXPECT_EQ(fileBytes(QStringLiteral("application.hive")).size(), 61 * windowMaxTrue.size()) << "not yet";

    // The 61st replaced frame sets off the compaction; 60 were still too few.
    box->put(QStringLiteral("window_max"), true); // 61 replaced frames
    EXPECT_EQ(box->deletedEntries(), 0);
    EXPECT_EQ(fileBytes(QStringLiteral("application.hive")), windowMaxTrue);
    EXPECT_FALSE(QFileInfo::exists(boxPath(QStringLiteral("application.hivec"))));

    box->put(QStringLiteral("after"), 1); // appends behind the compacted frame
    // Reading the file again shows that the put after the compaction was written at the new end of
    // the file, not at the old one.
    box = reopen();
    EXPECT_EQ(box->get(QStringLiteral("window_max")), QVariant(true));
    EXPECT_EQ(box->get(QStringLiteral("after")), QVariant(qint64(1)));
    EXPECT_EQ(box->length(), 2);
}

TEST_F(BoxFileFormat, CompactionWaitsForFifteenPercentOfTheLiveKeys)
{
    Box* box = open(QStringLiteral("dashboard"));
    // 500 different keys, so nothing is replaced yet.
    for (int k = 0; k < 500; ++k)
        box->put(k, QVariant::fromValue(Patient(k, QStringLiteral("F%1").arg(k), QStringLiteral("L"), {})));
    // 75 replaced frames are above the count that was enough with a single key, but 0.15 x 500 is
    // exactly 75 and the share has to be exceeded.
    for (int i = 0; i < 75; ++i)
        box->put(i, QVariant::fromValue(Patient(1000 + i, QStringLiteral("New"), QStringLiteral("L"), {})));
    EXPECT_EQ(box->deletedEntries(), 75) << "75 is not more than 0.15 x 500";
    const qint64 longSize = QFileInfo(box->filePath()).size();

    // The removal moves both sides at once: the limit drops to 0.15 x 499 = 74.85 while the count
    // rises to 76.
    box->remove(499); // 76 deleted, 499 live
    EXPECT_EQ(box->deletedEntries(), 0);
    EXPECT_LT(QFileInfo(box->filePath()).size(), longSize);

    // Live frames are copied unchanged in file order: replaced keys last.
    QByteArray expected;
    // Starts at 75 because keys 0 to 74 were written again and now stand at the end. Key 499 is
    // missing, and so is the frame that deleted it.
    for (int k = 75; k < 499; ++k)
        expected += frameBytes(intKey(quint32(k)) + '\x20' + leDouble(k) + textPayload(QStringLiteral("F%1").arg(k).toUtf8())
                               + textPayload("L") + textPayload(""));
    for (int i = 0; i < 75; ++i)
        expected += frameBytes(intKey(quint32(i)) + '\x20' + leDouble(1000 + i) + textPayload("New") + textPayload("L")
                               + textPayload(""));
    EXPECT_EQ(fileBytes(QStringLiteral("dashboard.hive")), expected);

    box = reopen(QStringLiteral("dashboard"));
    EXPECT_EQ(box->length(), 499);
    // Key 10 has the id of the second round, 1000 + 10, while key 300 below was written once.
    EXPECT_EQ(box->get(10).value<Patient>().id, 1010);
    EXPECT_EQ(box->get(300).value<Patient>().firstname, QStringLiteral("F300"));
    EXPECT_FALSE(box->containsKey(499));
}

TEST_F(BoxFileFormat, CompactedFileIsRestoredWhenTheDataFileIsMissing)
{
    // Only the compacted file is there, so it has to become the data file; starting with an empty
    // box would lose its entries.
    writeFile(QStringLiteral("application.hivec"), windowMaxTrue);
    ConsoleCapture console;
    Box* box = open();
    EXPECT_TRUE(console.lines().contains(QStringLiteral("Restoring compacted file.")));
    EXPECT_EQ(box->get(QStringLiteral("window_max")), QVariant(true));
    EXPECT_FALSE(QFileInfo::exists(boxPath(QStringLiteral("application.hivec"))));
    EXPECT_EQ(fileBytes(QStringLiteral("application.hive")), windowMaxTrue);
}

TEST_F(BoxFileFormat, LeftoverCompactionFileIsDroppedWhenTheDataFileExists)
{
    // The two files hold different keys, so the entries found show which one was read: the data
    // file wins.
    writeFile(QStringLiteral("application.hive"), intKeySevenIsTwo);
    writeFile(QStringLiteral("application.hivec"), windowMaxTrue);
    ConsoleCapture console;
    Box* box = open();
    EXPECT_FALSE(console.lines().contains(QStringLiteral("Restoring compacted file.")));
    EXPECT_FALSE(QFileInfo::exists(boxPath(QStringLiteral("application.hivec"))));
    EXPECT_FALSE(box->containsKey(QStringLiteral("window_max")));
    EXPECT_EQ(box->get(7), QVariant(qint64(2)));
}

TEST_F(BoxFileFormat, MissingFilesGiveAnEmptyBox)
{
    Box* box = open(QStringLiteral("videograbber"));
    EXPECT_TRUE(box->isEmpty());
    EXPECT_TRUE(QFileInfo::exists(boxPath(QStringLiteral("videograbber.hive"))));
    // A new data file has no header, so an empty box is a file of zero bytes.
    EXPECT_EQ(QFileInfo(boxPath(QStringLiteral("videograbber.hive"))).size(), 0);
}
