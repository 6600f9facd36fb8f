#include "frontend/pages/videograbber/CaptureStore.h"

#include "GrabberFixture.h"

class CaptureStoreTest : public GrabberFixture {
protected:
    QString server = QStringLiteral("127.0.0.1:33010");
    QByteArray jpeg = QByteArray("\xFF\xD8 picture \xFF\xD9");

    QStringList files(const CaptureStore& store) const
    {
        return QDir(store.folder()).entryList(QDir::Files, QDir::Name);
    }
};

TEST_F(CaptureStoreTest, StillsGetUniqueNamesAndStayUntilStored)
{
    CaptureStore store(work.path(), server, patient());
    EXPECT_EQ(store.folder(), work.filePath(QStringLiteral("data/videograbber/42")));
    // Two captures in one millisecond, and a name a file already has.
    const QString a = store.reserveName(1000);
    const QString b = store.reserveName(1000);
    EXPECT_EQ(a, QStringLiteral("vg_1000"));
    EXPECT_EQ(b, QStringLiteral("vg_1000_2"));
    const auto first = store.storeStill(a, 1000, jpeg);
    const auto second = store.storeStill(b, 1001, jpeg);
    ASSERT_TRUE(first && second);
    work.write(QStringLiteral("data/videograbber/42/vg_2000.mp4"), "left");
    EXPECT_EQ(store.reserveName(2000), QStringLiteral("vg_2000_2"));
    EXPECT_EQ(files(store), (QStringList{"vg_1000.jpg", "vg_1000.jpg.capture", "vg_1000_2.jpg",
                                         "vg_1000_2.jpg.capture", "vg_2000.mp4"}));
    // Stored on the server: the file goes; left page: the rest of ours goes,
    // the file that is not ours stays.
    store.markStored(first->path);
    EXPECT_FALSE(QFileInfo::exists(first->path));
    store.close();
    EXPECT_EQ(files(store), QStringList{"vg_2000.mp4"});
    EXPECT_FALSE(store.storeStill(store.reserveName(3000), 3000, jpeg));
}

TEST_F(CaptureStoreTest, VideosNeedFtypAndMoov)
{
    CaptureStore store(work.path(), server, patient());
    struct Case {
        const char* what;
        QByteArray bytes;
        bool whole;
    };
    const QByteArray good = fakeMp4();
    const Case cases[] = {
        {"whole", good, true},
        {"no moov (recorder ran without encoder)", good.left(32), false},
        {"cut in a box", good.left(good.size() - 10), false},
        {"not starting with ftyp", good.mid(32), false},
        {"empty", QByteArray(), false},
    };
    for (const Case& c : cases) {
        const QString name = store.reserveName(5000);
        QDir().mkpath(store.folder());
        QFile f(store.videoPath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        const auto video = store.finishVideo(name, 5000);
        EXPECT_EQ(bool(video), c.whole) << c.what;
        EXPECT_EQ(QFileInfo::exists(store.videoPath(name)), c.whole) << c.what;
        EXPECT_EQ(QFileInfo::exists(store.videoPath(name) + CaptureStore::sideFileSuffix()), c.whole) << c.what;
    }
    EXPECT_FALSE(store.finishVideo(QStringLiteral("vg_missing"), 1));
}

TEST_F(CaptureStoreTest, AfterACrashOnlyWholeCapturesOfTheSamePatientComeBack)
{
    QString stillPath, videoPath;
    {
        CaptureStore crashed(work.path(), server, patient());
        stillPath = crashed.storeStill(crashed.reserveName(100), 100, jpeg)->path;
        const QString v = crashed.reserveName(200);
        QDir().mkpath(crashed.folder());
        QFile f(crashed.videoPath(v));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(fakeMp4());
        f.close();
        videoPath = crashed.finishVideo(v, 200)->path;
        // A crash: the process ends without close(). Copy the files away and
        // back so the destructor's cleanup does not count.
        for (const QString& p : {stillPath, videoPath, stillPath + ".capture", videoPath + ".capture"})
            QFile::copy(p, p + ".keep");
    }
    for (const QString& p : {stillPath, videoPath, stillPath + ".capture", videoPath + ".capture"})
        QFile::rename(p + ".keep", p);
    // A recording cut by the crash (no side file) and a half still.
    work.write(QStringLiteral("data/videograbber/42/vg_300.mp4"), fakeMp4().left(20));
    work.write(QStringLiteral("data/videograbber/42/vg_400.jpg"), "\xFF\xD8 half");
    QFile::copy(stillPath + ".capture", work.filePath(QStringLiteral("data/videograbber/42/vg_400.jpg.capture")));

    // Same id, other birthday; other server: nothing comes back, nothing is touched.
    Patient other = patient();
    other.birthday = QStringLiteral("1970-03-06");
    for (const auto& [srv, who] : {std::pair{server, other}, std::pair{QStringLiteral("10.0.0.1:33010"), patient()}}) {
        CaptureStore store(work.path(), srv, who);
        EXPECT_TRUE(store.recover().isEmpty());
        store.close();
        EXPECT_TRUE(QFileInfo::exists(stillPath));
    }
    EXPECT_TRUE(logged(LogLevel::Warning, QStringLiteral("belongs to another server or patient")));

    CaptureStore store(work.path(), server, patient());
    const auto back = store.recover();
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back.at(0).name, QStringLiteral("vg_100"));
    EXPECT_EQ(back.at(0).bytes, jpeg);
    EXPECT_EQ(back.at(1).extension, QStringLiteral("mp4"));
    EXPECT_EQ(back.at(1).timestamp, 200);
    EXPECT_TRUE(logged(LogLevel::Warning, QStringLiteral("vg_300.mp4")));
    EXPECT_TRUE(logged(LogLevel::Warning, QStringLiteral("vg_400.jpg has a side file that does not match it")));
    // Taken back, they belong to this opening; the leftovers stay.
    EXPECT_EQ(store.reserveName(100), QStringLiteral("vg_100_2"));
    store.close();
    EXPECT_FALSE(QFileInfo::exists(stillPath));
    EXPECT_TRUE(QFileInfo::exists(work.filePath(QStringLiteral("data/videograbber/42/vg_300.mp4"))));
    EXPECT_TRUE(QFileInfo::exists(work.filePath(QStringLiteral("data/videograbber/42/vg_400.jpg"))));
}
