#pragma once

#include "platform/AudioPlayer.h"
#include "platform/Camera.h"

#include <QFile>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

// A camera layer for tests: devices, stills and recordings are answered by
// the test, by hand (pending callbacks) or at once (auto modes).
class FakeCameraController : public CameraController {
public:
    std::function<void(const QImage&)> frameHandler;
    // A queue, so several pictures can be outstanding and are answered in the order they were
    // asked for. Start and stop hold one callback each, and a second request replaces the first.
    std::deque<std::function<void(CameraStill)>> stills;
    std::function<void(QString)> startDone;
    std::function<void(CameraVideo)> stopDone;
    QString outputPath;
    bool recording = false;
    bool streamStopped = false;
    bool destroyed = false;
    QString openedId;

    void setFrameHandler(std::function<void(const QImage&)> handler) override { frameHandler = std::move(handler); }
    void takePicture(std::function<void(CameraStill)> done) override { stills.push_back(std::move(done)); }
    void startRecording(const QString& path, std::function<void(QString)> done) override
    {
        outputPath = path;
        // Set when recording is requested, before the start is answered; answerStart() with an
        // error takes it back.
        recording = true;
        startDone = std::move(done);
    }
    // The recording flag stays true until answerStop(), so a test can look at the state between
    // request and answer.
    void stopRecording(std::function<void(CameraVideo)> done) override { stopDone = std::move(done); }
    bool isRecording() const override { return recording; }
    // With openedId "" and actualId "cam-a" this gives "cam-a"; with no actualId it gives the id
    // passed to open(), which may be empty.
    QString deviceId() const override { return actualId.isEmpty() ? openedId : actualId; }
    QString actualId; // the device a default camera turns out to be
    void stopImageStream() override { streamStopped = true; }
    void destroy() override { destroyed = true; }

    // Answers the oldest still.
    void answerStill(const QImage& image, const QString& error = {})
    {
        // Needs an outstanding takePicture(). The callback leaves the queue before it runs, so it
        // may ask for the next picture itself.
        auto done = std::move(stills.front());
        stills.pop_front();
        done(CameraStill{image, error});
    }
    void answerStart(const QString& error = {})
    {
        // Moved out and cleared before the call, so a callback that starts another recording does
        // not have its new callback wiped afterwards.
        auto done = std::move(startDone);
        startDone = nullptr;
        if (!error.isEmpty())
            recording = false;
        done(error);
    }
    // Writes `bytes` to the output path (none: no file) and answers the stop.
    void answerStop(const std::optional<QByteArray>& bytes, const QString& pathOverride = {})
    {
        recording = false;
        QString path = pathOverride.isEmpty() ? outputPath : pathOverride;
        // No value means no file, an empty path and the error "no file". An empty byte array is
        // different: it creates an empty file and reports no error.
        if (bytes) {
            // The file object lives only in this block, so the data is flushed and closed before
            // the callback can read the path.
            QFile f(path);
            if (f.open(QIODevice::WriteOnly))
                f.write(*bytes);
        } else {
            path.clear();
        }
        auto done = std::move(stopDone);
        stopDone = nullptr;
        done(CameraVideo{path, path.isEmpty() ? QStringLiteral("no file") : QString()});
    }
};

class FakeCamera : public Camera {
public:
    QList<CameraDevice> devices;
    QString listError;
    bool answerListing = true; // at once; else kept in pendingListing
    std::function<void(CameraListing)> pendingListing;
    bool readyAtOnce = true;   // onReady before open() returns
    QStringList opened;        // device ids in the order asked ("" default)
    std::vector<std::shared_ptr<FakeCameraController>> controllers;
    // Filled only while readyAtOnce is false, so its indexes can differ from those of controllers;
    // opened and errorCallbacks do match controllers.
    std::vector<std::function<void()>> pendingReady;
    std::vector<std::function<void(QString)>> errorCallbacks;

    QStringList availableCameras() const override
    {
        QStringList names;
        for (const CameraDevice& d : devices)
            names << d.displayName.value_or(d.id);
        return names;
    }
    void listDevices(std::function<void(CameraListing)> done) override
    {
        if (!answerListing) {
            pendingListing = std::move(done);
            return;
        }
        // A listing error is sent with an empty device list, even when devices is filled.
        done(CameraListing{listError.isEmpty() ? devices : QList<CameraDevice>{}, listError});
    }
    std::shared_ptr<CameraController> open(const QString& deviceId, std::function<void()> onReady,
                                           std::function<void(QString)> onError) override
    {
        opened << deviceId;
        errorCallbacks.push_back(std::move(onError));
        auto c = std::make_shared<FakeCameraController>();
        c->openedId = deviceId;
        // Stored before onReady runs, so the callback can already find the controller through
        // last() although open() has not returned.
        controllers.push_back(c);
        if (readyAtOnce)
            onReady();
        else
            pendingReady.push_back(std::move(onReady));
        return c;
    }
    std::shared_ptr<FakeCameraController> last() const { return controllers.empty() ? nullptr : controllers.back(); }

    // The usual two devices.
    static QList<CameraDevice> twoDevices()
    {
        // The second device has no display name, so availableCameras() gives "Testkamera A" and
        // "cam-b".
        return {CameraDevice{QStringLiteral("cam-a"), QStringLiteral("Testkamera A"), QStringLiteral("Video/Source")},
                CameraDevice{QStringLiteral("cam-b"), std::nullopt, QStringLiteral("Video/Source")}};
    }
};

// Notes the paths it is asked to play, without sound; output sets what hasOutput() reports.
class FakeAudioPlayer : public AudioPlayer {
public:
    QStringList played;
    bool output = true;
    void play(const QString& filePath) override { played << filePath; }
    bool hasOutput() const override { return output; }
};

// A whole MP4 in outline: the boxes the upload and the capture folder check.
inline QByteArray fakeMp4()
{
    auto box = [](const char* type, const QByteArray& body) {
        QByteArray out;
        // The size counts the 8 header bytes and is written big-endian: a 32-byte body gives 40,
        // stored as 00 00 00 28.
        const quint32 size = quint32(8 + body.size());
        out.append(char(size >> 24)).append(char(size >> 16)).append(char(size >> 8)).append(char(size));
        out.append(type, 4);
        return out + body;
    };
    // The explicit length 24 is needed because the text contains zero bytes, at the first of which
    // the array would otherwise end. The boxes take 32, 40 and 108 bytes, 180 in all.
    return box("ftyp", QByteArray("isom\0\0\2\0isomiso2avc1mp41", 24)) + box("moov", QByteArray(32, 'm'))
           + box("mdat", QByteArray(100, 'd'));
}
