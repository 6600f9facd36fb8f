// The video grabber as a new user tries it: the run command with the test
// camera, a patient, "Videograbber", the second camera and back, two photos
// by the photo shortcut, a video started and stopped with the button, a
// capture renamed in the review panel and "JETZT IMPORTIEREN". The patient
// screen then lists the new examination with its three files, the stand-in
// holds them byte for byte (the video a complete MP4) and the capture folder
// is empty.
#include "support/ClientSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

constexpr int kWait = 30000;
const QString kPatient = QStringLiteral("Fuchs, Lukas #1007");
const QString kPatientId = QStringLiteral("1007");

// Whether `data` is an ISO media file that starts with its "ftyp" box and
// holds a "moov" box among its top-level boxes (a recording that was closed).
bool isCompleteMp4(const QByteArray& data)
{
    if (data.size() < 16 || data.mid(4, 4) != "ftyp")
        return false;
    qint64 at = 0;
    while (at + 8 <= data.size()) {
        const auto* p = reinterpret_cast<const uchar*>(data.constData() + at);
        quint64 size = (quint64(p[0]) << 24) | (quint64(p[1]) << 16) | (quint64(p[2]) << 8) | quint64(p[3]);
        const QByteArray type = data.mid(at + 4, 4);
        if (type == "moov")
            return true;
        if (size == 1 && at + 16 <= data.size()) {
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = (size << 8) | p[i];
        } else if (size == 0) {
            return false; // the last box runs to the end
        }
        if (size < 8)
            return false;
        at += qint64(size);
    }
    return false;
}

// The duration in seconds its "mvhd" box gives, or -1.
double mp4Seconds(const QByteArray& data)
{
    const qsizetype at = data.indexOf("mvhd");
    if (at < 4 || at + 32 > data.size())
        return -1;
    auto be = [&](qsizetype offset, int bytes) {
        quint64 v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | quint8(data.at(offset + i));
        return v;
    };
    const bool wide = data.at(at + 4) == 1;
    const qsizetype scaleAt = at + 8 + (wide ? 16 : 8);
    const quint64 scale = be(scaleAt, 4), duration = be(scaleAt + 4, wide ? 8 : 4);
    return scale ? double(duration) / double(scale) : -1;
}

class VideoGrabberFlowTest : public ClientSessionTest {
protected:
    std::vector<UiWidget> tiles() const
    {
        return client.shown(QStringLiteral("ImportPreviewTile"));
    }

    bool waitForTiles(std::size_t count) const
    {
        return waitUntil([&] { return tiles().size() == count; }, kWait);
    }

    QString captureFolder() const
    {
        return client.appDir() + QStringLiteral("/data/videograbber/") + kPatientId;
    }

    // The captures waiting in the page's folder, name -> bytes.
    QMap<QString, QByteArray> captures() const
    {
        QMap<QString, QByteArray> out;
        const QDir dir(captureFolder());
        for (const QFileInfo& f : dir.entryInfoList({QStringLiteral("vg_*.jpg"), QStringLiteral("vg_*.mp4")}, QDir::Files)) {
            QFile file(f.filePath());
            if (file.open(QIODevice::ReadOnly))
                out.insert(f.fileName(), file.readAll());
        }
        return out;
    }

    // The content of a file the stand-in stored: its container, unpacked
    // by the container tool in a folder of the test.
    QByteArray storedContent(const QString& folderId, const QString& fileId, const QString& extension)
    {
        const QDir archive(client.demoDir() + QStringLiteral("/server/Pelvane3/ARCHIV/") + kPatientId + QLatin1Char('/')
                           + folderId);
        const QFileInfoList found = archive.entryInfoList({fileId + QStringLiteral(".*")}, QDir::Files);
        if (found.isEmpty())
            return {};
        const QFileInfo stored = found.first();
        auto readAll = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        if (stored.suffix() != QLatin1String("xjv"))
            return readAll(stored.filePath());
        const QString copy = unpack.filePath(fileId + QStringLiteral(".xjv"));
        QFile::remove(copy);
        if (!QFile::copy(stored.filePath(), copy))
            return {};
        QProcess tool;
        tool.setWorkingDirectory(unpack.path());
        tool.start(QStringLiteral(PELVANE_BIN_DIR "/Xjvtool"), {QStringLiteral("decrypt"), copy, extension});
        if (!tool.waitForFinished(30000))
            return {};
        return readAll(unpack.filePath(fileId + QLatin1Char('.') + extension));
    }

    QTemporaryDir unpack;
};

} // namespace

TEST_F(VideoGrabberFlowTest, TwoPhotosByShortcutAVideoAndARenameReachTheExamination)
{
    ASSERT_TRUE(client.start({QStringLiteral("--test-camera")})) << client.diagnostics();
    ASSERT_TRUE(client.logHas(QStringLiteral("[Application]: Pelvane Server online"), kWait)) << client.diagnostics();

    // A patient from the home screen.
    const auto card = client.waitForLabel(kPatient, kWait);
    ASSERT_TRUE(card) << client.diagnostics();
    ASSERT_TRUE(client.click(*card));
    ASSERT_TRUE(client.waitFor([](const UiWidget& w) { return w.name == QLatin1String("patientHeaderName"); }, kWait))
        << client.diagnostics();
    ASSERT_TRUE(client.logHas(QStringLiteral("Loading all Examinations of patient #1007"), kWait)) << client.diagnostics();
    const std::size_t examinationsBefore = client.all(QStringLiteral("ExaminationListItem")).size();

    // "Videograbber" in the left bar: the live view of the first test camera.
    ASSERT_TRUE(client.clickLabel(QStringLiteral("Videograbber"), kWait)) << client.diagnostics();
    ASSERT_TRUE(client.waitForLabel(QStringLiteral("VORSCHAU"), kWait)) << client.diagnostics();
    ASSERT_TRUE(client.logHas(QStringLiteral("Camera initialized successfully"), kWait)) << client.diagnostics();
    const auto photoButton = client.waitForLabel(QStringLiteral("Foto schießen"), kWait);
    ASSERT_TRUE(photoButton);
    const QString photoKeys = photoButton->tip;
    EXPECT_EQ(photoKeys, QStringLiteral("STRG LINKS + ALT LINKS + A"));
    // Both test cameras are listed.
    EXPECT_TRUE(client.logHas(QStringLiteral("Camera 2: Pelvane Testkamera 2"), kWait)) << client.diagnostics();
    EXPECT_TRUE(tiles().empty());
    const auto view = client.waitFor([](const UiWidget& w) { return w.className == QLatin1String("GrabberView"); });
    ASSERT_TRUE(view);
    // The view shows the camera's colour bars, not its dark placeholder.
    bool live = waitUntil(
        [&] {
            const QImage shot = client.screenshot(QStringLiteral("videograbber_live"));
            QSet<QRgb> colours;
            for (int y = view->rect.top() + 40; y < view->rect.bottom() - 10; y += 9)
                for (int x = view->rect.left() + 5; x < view->rect.right() - 5; x += 9)
                    if (shot.valid(x, y))
                        colours.insert(shot.pixel(x, y) & 0xF0F0F0);
            return colours.size() >= 6;
        },
        kWait);
    EXPECT_TRUE(live) << "the live view shows no picture";

    // The second camera chosen in the settings and the first again: each
    // comes up live, and the keyboard stays with the panel.
    auto chooseCamera = [&](const QString& entry, const QString& logged, int times) {
        const auto source = client.waitFor([](const UiWidget& w) { return w.className == QLatin1String("SettingsDropdown"); });
        if (!source || !client.click(*source))
            return false;
        const auto item = client.waitForLabel(entry, 10000);
        if (!item || !client.click(*item))
            return false;
        return waitUntil([&] { return client.clientLog().count(logged) >= times; }, kWait);
    };
    ASSERT_TRUE(chooseCamera(QStringLiteral("2: Pelvane Testkamera 2"), QStringLiteral("successfully with deviceId: 1"), 1))
        << client.diagnostics();
    QThread::msleep(1500);
    client.screenshot(QStringLiteral("videograbber_second_camera"));
    ASSERT_TRUE(chooseCamera(QStringLiteral("1: Pelvane Testkamera 1"), QStringLiteral("successfully with deviceId: 0"), 2))
        << client.diagnostics();
    QThread::msleep(1000);

    // Two photos by the photo shortcut, each a tile of the preview grid.
    ASSERT_TRUE(client.key(QStringLiteral("ctrl+alt+a")));
    ASSERT_TRUE(waitForTiles(1)) << client.diagnostics();
    QThread::msleep(600);
    ASSERT_TRUE(client.key(QStringLiteral("ctrl+alt+a")));
    ASSERT_TRUE(waitForTiles(2)) << client.diagnostics();
    EXPECT_TRUE(client.waitForLabel(QStringLiteral("Details einsehen"), kWait));

    // A video: started with the button, a few seconds, stopped.
    ASSERT_TRUE(client.clickLabel(QStringLiteral("Video starten"), kWait));
    ASSERT_TRUE(client.waitForLabel(QStringLiteral("Video beenden"), kWait)) << client.diagnostics();
    ASSERT_TRUE(client.logHas(QStringLiteral("start recording"), kWait)) << client.diagnostics();
    QThread::msleep(3000);
    client.screenshot(QStringLiteral("videograbber_recording"));
    ASSERT_TRUE(client.clickLabel(QStringLiteral("Video beenden"), kWait));
    ASSERT_TRUE(client.logHas(QStringLiteral("Video saved: "), kWait)) << client.diagnostics();
    ASSERT_TRUE(waitForTiles(3)) << client.diagnostics();
    EXPECT_TRUE(client.waitForLabel(QStringLiteral("Video starten"), kWait));

    // The captures wait in the patient's capture folder.
    QMap<QString, QByteArray> taken;
    ASSERT_TRUE(waitUntil(
        [&] {
            taken = captures();
            return taken.size() == 3;
        },
        kWait))
        << "capture folder holds " << taken.size() << " files";
    QStringList photos, videos;
    for (auto it = taken.cbegin(); it != taken.cend(); ++it)
        (it.key().endsWith(QLatin1String(".mp4")) ? videos : photos) << it.key();
    ASSERT_EQ(photos.size(), 2);
    ASSERT_EQ(videos.size(), 1);
    for (const QString& photo : photos)
        EXPECT_TRUE(taken.value(photo).startsWith("\xFF\xD8\xFF")) << photo.toStdString();
    EXPECT_TRUE(isCompleteMp4(taken.value(videos.first()))) << "the recording is no complete MP4";
    // About the three seconds it was recording, H.264.
    const double seconds = mp4Seconds(taken.value(videos.first()));
    EXPECT_GT(seconds, 1.5);
    EXPECT_LT(seconds, 15.0);
    EXPECT_TRUE(taken.value(videos.first()).contains("avc1"));
    // A tile is named by its item's name, without the extension.
    QSet<QString> tileNames, takenNames;
    for (const UiWidget& t : tiles())
        tileNames << t.accessible;
    for (auto it = taken.keyBegin(); it != taken.keyEnd(); ++it)
        takenNames << it->left(it->lastIndexOf(QLatin1Char('.')));
    EXPECT_EQ(tileNames, takenNames);

    // The review panel: the video's tile chosen, renamed.
    ASSERT_TRUE(client.clickLabel(QStringLiteral("Details einsehen"), kWait));
    ASSERT_TRUE(client.waitForLabel(QStringLiteral("ZUM VIDEOGRABBER"), kWait)) << client.diagnostics();
    QThread::msleep(800); // the column narrows
    const auto title = client.waitFor([](const UiWidget& w) {
        return w.className == QLatin1String("SettingsTextField") && w.text.startsWith(QLatin1String("u_"));
    });
    ASSERT_TRUE(title);
    const QString examination = title->text;
    const QString videoName = QFileInfo(videos.first()).completeBaseName();
    const auto videoTile = client.waitFor(
        [&](const UiWidget& w) { return w.className == QLatin1String("ImportPreviewTile") && w.accessible == videoName; },
        kWait);
    ASSERT_TRUE(videoTile);
    ASSERT_TRUE(client.click(*videoTile));
    const auto nameField = client.waitFor([&](const UiWidget& w) {
        return w.className == QLatin1String("QLineEdit") && w.text == videoName;
    });
    ASSERT_TRUE(nameField) << client.diagnostics();
    EXPECT_TRUE(client.waitForLabel(QStringLiteral("mp4"), 5000));
    ASSERT_TRUE(client.click(*nameField));
    ASSERT_TRUE(client.key(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(client.type(QStringLiteral("Kieferaufnahme")));
    ASSERT_TRUE(client.waitFor([](const UiWidget& w) {
        return w.className == QLatin1String("QLineEdit") && w.text == QLatin1String("Kieferaufnahme");
    }));
    QThread::msleep(500);
    client.screenshot(QStringLiteral("videograbber_review"));

    // "JETZT IMPORTIEREN" at the foot of the review panel.
    std::optional<UiWidget> import;
    for (int i = 0; i < 10 && !import; ++i) {
        import = client.waitFor(
            [](const UiWidget& w) {
                return w.accessible == QLatin1String("JETZT IMPORTIEREN") && w.shown.height() >= 40;
            },
            1000);
        if (!import)
            client.click(QPoint(nameField->rect.left() - 40, nameField->rect.top()), 5, 3);
    }
    ASSERT_TRUE(import) << "no import button in the review panel";
    ASSERT_TRUE(client.click(*import));

    // The patient screen lists the new examination with its three files.
    const auto listed = client.waitFor(
        [&](const UiWidget& w) {
            return w.className == QLatin1String("ExaminationListItem") && w.accessible.endsWith(examination);
        },
        kWait);
    ASSERT_TRUE(listed) << client.diagnostics();
    QStringList expected{photos.at(0), photos.at(1), QStringLiteral("Kieferaufnahme.mp4")};
    expected.sort();
    QStringList expectedCards;
    for (const QString& name : expected)
        expectedCards << name.left(name.lastIndexOf(QLatin1Char('.')));
    // The GDT result follows the upload; under the test's long temporary
    // folder its files are left out (paths over 60 characters), which the
    // client tells in a notice. Any other message is a failure.
    if (const auto ok = client.waitFor(
            [](const UiWidget& w) { return w.className == QLatin1String("QPushButton") && w.text == QLatin1String("OK"); },
            4000)) {
        const auto notice =
            client.waitFor([](const UiWidget& w) { return w.name == QLatin1String("text"); }, 2000);
        ASSERT_TRUE(notice);
        EXPECT_TRUE(notice->text.contains(QStringLiteral("länger als 60 Zeichen"))) << notice->text.toStdString();
        client.screenshot(QStringLiteral("videograbber_gdt_notice"));
        ASSERT_TRUE(client.click(*ok));
    }
    QStringList cards;
    const bool all = waitUntil(
        [&] {
            cards.clear();
            // A card is named by its file name, without the extension.
            for (const UiWidget& w : client.all(QStringLiteral("ArchiveCard")))
                if (!w.shown.isEmpty())
                    cards << w.accessible;
            cards.sort();
            return cards == expectedCards;
        },
        kWait);
    EXPECT_TRUE(all) << "cards: " << cards.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(client.all(QStringLiteral("ExaminationListItem")).size(), examinationsBefore + 1);
    QThread::msleep(1500);
    client.screenshot(QStringLiteral("videograbber_patient"));

    // The stand-in holds the examination and its files, byte for byte.
    const QJsonArray folders = client
                                   .query(QStringLiteral("query($p: String!) { browseFolder(input: {patientId: $p}) "
                                                         "{ id folderName } }"),
                                          {{QStringLiteral("p"), kPatientId}})
                                   .value(QStringLiteral("browseFolder"))
                                   .toArray();
    QString folderId;
    for (const QJsonValue& f : folders)
        if (f.toObject().value(QStringLiteral("folderName")).toString() == examination)
            folderId = f.toObject().value(QStringLiteral("id")).toString();
    ASSERT_FALSE(folderId.isEmpty()) << "no examination " << examination.toStdString() << " on the stand-in";
    const QJsonArray files = client
                                 .query(QStringLiteral("query($f: String!) { browseFile(input: {folder: $f}) "
                                                       "{ id fileName extension creationTimestamp } }"),
                                        {{QStringLiteral("f"), folderId}})
                                 .value(QStringLiteral("browseFile"))
                                 .toArray();
    ASSERT_EQ(files.size(), 3);
    QStringList stored;
    for (const QJsonValue& v : files) {
        const QJsonObject f = v.toObject();
        const QString name = f.value(QStringLiteral("fileName")).toString() + QLatin1Char('.')
                             + f.value(QStringLiteral("extension")).toString();
        stored << name;
        const QByteArray content =
            storedContent(folderId, f.value(QStringLiteral("id")).toString(), f.value(QStringLiteral("extension")).toString());
        const QString captured = name == QLatin1String("Kieferaufnahme.mp4") ? videos.first() : name;
        EXPECT_EQ(content.size(), taken.value(captured).size()) << name.toStdString();
        EXPECT_TRUE(content == taken.value(captured)) << name.toStdString() << " differs from its capture";
        if (name.endsWith(QLatin1String(".mp4"))) {
            EXPECT_TRUE(isCompleteMp4(content)) << "the stored video is no complete MP4";
        }
    }
    stored.sort();
    EXPECT_EQ(stored, expected);

    // Stored captures leave the capture folder.
    EXPECT_TRUE(waitUntil([&] { return QDir(captureFolder()).entryList(QDir::Files).isEmpty(); }, kWait))
        << QDir(captureFolder()).entryList(QDir::Files).join(QStringLiteral(", ")).toStdString();

    // Nothing went wrong on the way.
    const QString log = client.clientLog();
    static const QRegularExpression failure(QStringLiteral("^\\[(SEVERE|ERROR)\\].*$"),
                                            QRegularExpression::MultilineOption);
    QStringList failures;
    for (auto it = failure.globalMatch(log); it.hasNext();)
        failures << it.next().captured(0);
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();

    EXPECT_TRUE(client.closeAndEndSession()) << client.diagnostics();
}
