// Behaviour of an open box: typed values, keys, add, watch, names.

#include "BoxTestFixture.h"

#include "backend/Patient.h"
#include "platform/boxes/BoxWatch.h"

#include <QSignalSpy>

#include <limits>

class BoxBehaviour : public BoxTestFixture {};

TEST_F(BoxBehaviour, ValuesOfEveryTypeSurviveReopening)
{
    // One value as it is put, and the value and type it must have once it has been read from the
    // file. They can differ: the int 42 comes back as a qint64.
    struct Case {
        const char* key;
        QVariant put;
        QVariant expected;
        int expectedType;
    };
    const QList<Case> cases = {
        {"null", QVariant(), QVariant(), QMetaType::UnknownType},
        {"int", QVariant(42), QVariant(qint64(42)), QMetaType::LongLong},
        {"negative", QVariant(qint64(-7)), QVariant(qint64(-7)), QMetaType::LongLong},
        {"uint", QVariant(4000000000u), QVariant(qint64(4000000000LL)), QMetaType::LongLong},
        {"double", QVariant(1420.5), QVariant(1420.5), QMetaType::Double},
        {"wholeDouble", QVariant(720.0), QVariant(720.0), QMetaType::Double},
        {"true", QVariant(true), QVariant(true), QMetaType::Bool},
        {"false", QVariant(false), QVariant(false), QMetaType::Bool},
        {"text", QVariant(QStringLiteral("Aufsteigend sortieren")), QVariant(QStringLiteral("Aufsteigend sortieren")),
         QMetaType::QString},
        {"umlauts", QVariant(QStringLiteral("Größe ✓ 😀")), QVariant(QStringLiteral("Größe ✓ 😀")), QMetaType::QString},
        {"empty", QVariant(QString()), QVariant(QString()), QMetaType::QString},
    };
    Box* box = open();
    for (const Case& c : cases)
        box->put(QString::fromLatin1(c.key), c.put);
    // Without reopening, the values could come from memory and the file format would go untested.
    box = reopen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        ASSERT_TRUE(box->containsKey(QString::fromLatin1(c.key)));
        // The default is a text, so a stored null that was mistaken for an absent key would show
        // up as "default".
        const QVariant got = box->get(QString::fromLatin1(c.key), QStringLiteral("default"));
        // The type is checked on its own, because QVariant compares numbers across types: 720.0
        // equals the integer 720.
        EXPECT_EQ(got.typeId(), c.expectedType);
        EXPECT_EQ(got, c.expected);
    }
}

TEST_F(BoxBehaviour, PatientRoundTripKeepsIdNamesAndBirthdayOnly)
{
    // Gender and the last argument are filled in on purpose, so the test can tell that they are
    // dropped and not merely unset from the start.
    Patient p(4711, QStringLiteral("Anna"), QStringLiteral("Müller"), QStringLiteral("1980-02-29"),
              QStringLiteral("FEMALE"), QStringLiteral("Ana---Müler"));
    open(QStringLiteral("patient"))->put(QStringLiteral("current_patient"), QVariant::fromValue(p));

    const QVariant v = reopen(QStringLiteral("patient"))->get(QStringLiteral("current_patient"));
    ASSERT_TRUE(v.canConvert<Patient>());
    const Patient back = v.value<Patient>();
    EXPECT_EQ(back.id, 4711);
    EXPECT_EQ(back.firstname, QStringLiteral("Anna"));
    EXPECT_EQ(back.lastname, QStringLiteral("Müller"));
    EXPECT_EQ(back.birthday, QStringLiteral("1980-02-29"));
    // "FEMALE" went in, but gender is not kept and reads back as the placeholder.
    EXPECT_EQ(back.gender, QStringLiteral("---"));
    EXPECT_FALSE(back.gdtName.has_value());
}

TEST_F(BoxBehaviour, IntegersBeyondTwoToThe53ComeBackAsTheNearestDouble)
{
    // 2^53 + 1 = 9007199254740993 is the smallest positive integer that a double cannot hold. It
    // lies halfway between two doubles and rounds to the even one, 2^53.
    const qint64 big = (qint64(1) << 53) + 1;
    Box* box = open();
    box->put(QStringLiteral("big"), QVariant(big));
    box->put(QStringLiteral("max"), QVariant(std::numeric_limits<qint64>::max()));
    box->put(QStringLiteral("min"), QVariant(std::numeric_limits<qint64>::min()));
    box = reopen();
    EXPECT_EQ(box->get(QStringLiteral("big")).toLongLong(), qint64(1) << 53);
    // 2^63 - 1 becomes the double 2^63, which is read back saturated.
    EXPECT_EQ(box->get(QStringLiteral("max")).toLongLong(), std::numeric_limits<qint64>::max());
    // -2^63 is a power of two, so the double holds it exactly and nothing is rounded.
    EXPECT_EQ(box->get(QStringLiteral("min")).toLongLong(), std::numeric_limits<qint64>::min());
}

TEST_F(BoxBehaviour, StoredNullKeepsTheKeyAndDefaultIsOnlyForAbsentKeys)
{
    Box* box = open();
    box->put(QStringLiteral("openArgument"), QVariant());
    // The first round asks the box that is still open, the second one a box read back from the
    // file.
    for (int round = 0; round < 2; ++round) {
        Box* b = round == 0 ? box : reopen();
        EXPECT_TRUE(b->containsKey(QStringLiteral("openArgument")));
        // An invalid result here is the stored null itself; falling back to the default would give
        // "x".
        EXPECT_FALSE(b->get(QStringLiteral("openArgument"), QStringLiteral("x")).isValid());
        EXPECT_EQ(b->get(QStringLiteral("missing"), QStringLiteral("x")), QVariant(QStringLiteral("x")));
        EXPECT_FALSE(b->get(QStringLiteral("missing")).isValid());
    }
}

TEST_F(BoxBehaviour, RemoveDeletesAcrossReopeningAndIgnoresAbsentKeys)
{
    Box* box = open();
    box->put(QStringLiteral("current_content"), QStringLiteral("DASHBOARD"));
    box->put(QStringLiteral("keep"), 1);
    box->remove(QStringLiteral("current_content"));
    // Taken after the first removal, so any growth must come from removing the absent key.
    const qint64 size = QFileInfo(box->filePath()).size();
    box->remove(QStringLiteral("never_there"));
    EXPECT_EQ(QFileInfo(box->filePath()).size(), size) << "deleting an absent key writes nothing";
    EXPECT_FALSE(box->containsKey(QStringLiteral("current_content")));
    box = reopen();
    EXPECT_FALSE(box->containsKey(QStringLiteral("current_content")));
    EXPECT_TRUE(box->containsKey(QStringLiteral("keep")));
    EXPECT_EQ(box->length(), 1);
}

TEST_F(BoxBehaviour, KeysMustFitTheFormat)
{
    Box* box = open();
    // Integer keys must lie in 0 to 2^32 - 1, so -1 and 2^32 are the nearest misses. Text keys may
    // take 255 bytes of UTF-8: 256 times "k" is one byte too long, and so are 128 "ü" of two bytes
    // each.
    const QList<QVariant> bad = {
        QVariant(-1), QVariant(qint64(1) << 32), QVariant(quint64(1) << 40), QVariant(1.5), QVariant(true),
        QVariant(), QVariant(QString(256, QLatin1Char('k'))), QVariant(QString(128, QChar(0x00fc))),
    };
    for (const QVariant& k : bad) {
        // Shortened so that the 256-character key does not flood the failure message.
        SCOPED_TRACE(k.toString().left(20).toStdString());
        EXPECT_THROW(box->put(k, 1), BoxError);
        // Only put throws for such a key. Lookups treat it as absent and hand out the default.
        EXPECT_FALSE(box->containsKey(k));
        EXPECT_EQ(box->get(k, 9), QVariant(9));
    }
    // Every key was refused before a frame was written, so the file is still empty.
    EXPECT_EQ(QFileInfo(box->filePath()).size(), 0);

    // The allowed extremes: a text of exactly 255 bytes, the integer 2^32 - 1 and the empty text,
    // which is a valid key while an invalid QVariant is not.
    const QString longest(255, QLatin1Char('k'));
    box->put(longest, 1);
    box->put(QVariant(4294967295u), 2);
    box->put(QString(), 3);
    box = reopen();
    EXPECT_EQ(box->get(longest), QVariant(qint64(1)));
    EXPECT_EQ(box->get(qint64(4294967295LL)), QVariant(qint64(2)));
    EXPECT_EQ(box->get(QString()), QVariant(qint64(3)));
}

TEST_F(BoxBehaviour, IntegerAndTextKeysAreDistinctAndOrdered)
{
    Box* box = open();
    box->put(QStringLiteral("b"), QStringLiteral("text b"));
    box->put(10, QStringLiteral("ten"));
    box->put(QStringLiteral("1"), QStringLiteral("text one"));
    box->put(2u, QStringLiteral("two"));
    box->put(QStringLiteral("a"), QStringLiteral("text a"));
    // The text "1" is stored, yet the integer 1 finds nothing: the key's type is part of its
    // identity.
    EXPECT_EQ(box->get(1), QVariant());
    EXPECT_EQ(box->get(QStringLiteral("1")), QVariant(QStringLiteral("text one")));
    // Integers come before texts and are ordered by value, so 2 precedes 10; ordered as text, "10"
    // would come first.
    const QList<QVariant> expectedKeys = {qint64(2), qint64(10), QStringLiteral("1"), QStringLiteral("a"),
                                          QStringLiteral("b")};
    const QList<QVariant> expectedValues = {QStringLiteral("two"), QStringLiteral("ten"), QStringLiteral("text one"),
                                            QStringLiteral("text a"), QStringLiteral("text b")};
    EXPECT_EQ(box->keys(), expectedKeys);
    EXPECT_EQ(box->values(), expectedValues);
    // The order must not depend on the order of frames in the file, where "b" was written first.
    box = reopen();
    EXPECT_EQ(box->keys(), expectedKeys);
    EXPECT_EQ(box->values(), expectedValues);
}

TEST_F(BoxBehaviour, AddUsesOneMoreThanTheLargestIntegerKeyEverHeld)
{
    Box* box = open(QStringLiteral("dashboard"));
    box->put(QStringLiteral("text keys do not count"), 1);
    // The text key above does not move the counter, so the first key is 0.
    EXPECT_EQ(box->add(QVariant::fromValue(Patient(1, {}, {}, {}))), 0u);
    EXPECT_EQ(box->add(QVariant::fromValue(Patient(2, {}, {}, {}))), 1u);
    EXPECT_EQ(box->add(QVariant::fromValue(Patient(3, {}, {}, {}))), 2u);
    // This removes the largest integer key. The next add still gives 3, because the counter does
    // not fall back to the largest key left.
    box->remove(2);
    EXPECT_EQ(box->add(QVariant::fromValue(Patient(4, {}, {}, {}))), 3u) << "a deleted key is not reused";
    // An explicit key raises the counter as well: after 100 the next add gives 101.
    box->put(100, QVariant::fromValue(Patient(5, {}, {}, {})));
    EXPECT_EQ(box->add(QVariant::fromValue(Patient(6, {}, {}, {}))), 101u);

    // The counter has to be rebuilt from the file: 101 is the largest key in it, so the next one
    // is 102.
    box = reopen(QStringLiteral("dashboard"));
    EXPECT_EQ(box->add(QVariant::fromValue(Patient(7, {}, {}, {}))), 102u);
    EXPECT_EQ(box->get(101).value<Patient>().id, 6);

    box->put(4294967295u, 1);
    EXPECT_THROW(box->add(1), BoxError) << "no key is left above 2^32-1";
}

TEST_F(BoxBehaviour, WatchReportsChangesOfOneKeyOnly)
{
    Box* box = open();
    BoxWatch* watch = box->watch(QStringLiteral("stop_GDT_for_mount"));
    // This spy sees what the watch lets through, the next one every change of the box. The
    // difference between them is the filtering.
    QSignalSpy changes(watch, &BoxWatch::changed);
    QSignalSpy all(box, &Box::keyChanged);

    box->put(QStringLiteral("stop_GDT_for_mount"), true);
    box->put(QStringLiteral("other"), true);
    box->remove(QStringLiteral("other"));
    box->remove(QStringLiteral("stop_GDT_for_mount"));
    box->remove(QStringLiteral("stop_GDT_for_mount"));

    // Of the five calls, the watch reports the put and the first remove of its key. The two calls
    // on "other" reach only the box's own signal, and the last remove finds nothing to delete, so
    // the counts are 2 and 4.
    ASSERT_EQ(changes.count(), 2);
    EXPECT_EQ(changes.at(0).at(0), QVariant(true));
    // The second argument tells a deletion from a put. A stored null also has an invalid value, so
    // the value alone would not be enough.
    EXPECT_FALSE(changes.at(0).at(1).toBool());
    EXPECT_FALSE(changes.at(1).at(0).isValid());
    EXPECT_TRUE(changes.at(1).at(1).toBool());
    EXPECT_EQ(all.count(), 4);
    EXPECT_EQ(all.at(1).at(0), QVariant(QStringLiteral("other")));
}

TEST_F(BoxBehaviour, NamesAreComparedAndStoredInLowerCase)
{
    Box* upper = open(QStringLiteral("Application"));
    upper->put(QStringLiteral("window_max"), true);
    // The same pointer, not just an equal box: a second object for one file would have its own
    // idea of the contents.
    EXPECT_EQ(open(QStringLiteral("application")), upper);
    EXPECT_EQ(BoxStore::instance().box(QStringLiteral("APPLICATION")), upper);
    EXPECT_EQ(BoxStore::application(), upper);
    EXPECT_EQ(upper->name(), QStringLiteral("application"));
    EXPECT_EQ(upper->filePath(), boxPath(QStringLiteral("application.hive")));
    EXPECT_TRUE(QFileInfo::exists(boxPath(QStringLiteral("application.lock"))));
    // A third spelling finds the same file after closing, since the file name is in lower case as
    // well.
    EXPECT_EQ(reopen(QStringLiteral("APPLICATION"))->get(QStringLiteral("window_max")), QVariant(true));
}

TEST_F(BoxBehaviour, UnknownValueTypeIsRefusedAndNothingIsWritten)
{
    Box* box = open();
    // Gives the refused put below an earlier value that it could damage, in memory and in the
    // file.
    box->put(QStringLiteral("k"), 1);
    const QByteArray before = fileBytes(QStringLiteral("application.hive"));
    try {
        box->put(QStringLiteral("k"), QVariant(QByteArray("raw")));
        FAIL() << "no error";
    } catch (const BoxError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot write, unknown type: QByteArray. Did you forget to register an adapter?"));
    }
    EXPECT_EQ(box->get(QStringLiteral("k")), QVariant(qint64(1)));
    EXPECT_EQ(fileBytes(QStringLiteral("application.hive")), before);
}

TEST_F(BoxBehaviour, DefaultFolderIsDataTempBelowTheWorkingDirectory)
{
    // An empty directory selects the default, which replaces the folder set by the fixture.
    BoxStore::instance().setDirectory(QString());
    Box* box = open(QStringLiteral("videograbber"));
    // Compared in canonical form, because the same file can be named by a relative path or through
    // a symbolic link.
    EXPECT_EQ(QFileInfo(box->filePath()).canonicalFilePath(),
              QFileInfo(work.filePath(QStringLiteral("data/temp/videograbber.hive"))).canonicalFilePath());
}

TEST_F(BoxBehaviour, BoxNamesThatLeaveTheFolderAreRefused)
{
    // A path through the parent folder, a separator inside the name, no name at all, and the
    // parent folder itself.
    for (const QString& name : {QStringLiteral("../evil"), QStringLiteral("a/b"), QString(), QStringLiteral("..")})
        EXPECT_THROW(open(name), BoxError) << name.toStdString();
}
