/*
 * Turns what the camera hands back into stored captures and passes them to the page as ImportItem
 * records. A still runs through the encoder and then the store. A video first gets a name and path
 * from reserveVideo, is recorded there, and is completed in videoStopped. Success ends in itemFor
 * and onAddItem, failure in a log entry and a German message through onFailure. No capture state
 * is kept here: it all sits in the context, whose store also tells whether the page was left.
 */
#include "frontend/pages/videograbber/GrabberCapture.h"

#include <QFile>

const Logger& GrabberCapture::log()
{
    static const Logger logger(QStringLiteral("VideoGrabber"));
    return logger;
}

ImportItem GrabberCapture::itemFor(const CaptureStore::Capture& capture, const std::optional<Category>& category)
{
    ImportItem item;
    item.insert(QStringLiteral("timestamp"), QString::number(capture.timestamp));
    item.insert(QStringLiteral("name"), capture.name);
    item.insert(QStringLiteral("size"), qint64(capture.bytes.size()));
    item.insert(QStringLiteral("extension"), capture.extension);
    // Without a category the key stays absent instead of holding an empty value.
    if (category)
        item.insert(QStringLiteral("category"), QVariant::fromValue(*category));
    item.insert(QStringLiteral("bytes"), capture.bytes);
    item.insert(capturePathKey(), capture.path);
    return item;
}

void GrabberCapture::stillArrived(const std::shared_ptr<GrabberCaptureContext>& context, const CameraStill& still,
                                  const std::optional<StillEncoder::Caption>& caption)
{
    auto failed = [&](const QString& why, const QString& text) {
        log().severe(QStringLiteral("Still picture failed: ") + why);
        if (context->onFailure)
            context->onFailure(stillFailedTitle(), text);
    };
    if (still.image.isNull()) {
        failed(still.error.isEmpty() ? QStringLiteral("the camera gave no picture") : still.error, cameraFailedText());
        return;
    }
    const StillEncoder::Result encoded = context->encoder.encode(still.image, caption);
    // The word "font" in the encoder's error, matched case-sensitively, is all that tells a
    // caption problem from an unreadable picture, so the encoder's wording and this test must stay
    // in step.
    if (encoded.jpeg.isEmpty()) {
        const bool font = encoded.error.contains(QStringLiteral("font"));
        failed(encoded.error, font ? captionFailedText() : decodeFailedText());
        return;
    }
    if (context->store->isClosed())
        return; // the page was left: nothing is kept
    // The time stamp and the name read the clock separately.
    const QString name = context->store->reserveName(context->clock());
    const qint64 timestamp = context->clock();
    QString why;
    const auto stored = context->store->storeStill(name, timestamp, encoded.jpeg, &why);
    if (!stored) {
        failed(why, storeFailedText());
        return;
    }
    if (context->onAddItem)
        context->onAddItem(itemFor(*stored, context->category));
}

GrabberCapture::Recording GrabberCapture::reserveVideo(GrabberCaptureContext& context)
{
    const QString name = context.store->reserveName(context.clock());
    return {name, context.store->videoPath(name)};
}

void GrabberCapture::videoStopped(const std::shared_ptr<GrabberCaptureContext>& context, const Recording& recording,
                                  const CameraVideo& video)
{
    if (context->store->isClosed()) {
        // Nobody is left to receive the video, so the reserved file goes, and so does a file the
        // recorder wrote elsewhere.
        context->store->discard(recording.path);
        if (!video.path.isEmpty() && video.path != recording.path)
            context->store->discard(video.path);
        return;
    }
    // Paths are compared as text, so the recorder has to hand back the path exactly as
    // reserveVideo gave it.
    if (video.path.isEmpty() || video.path != recording.path) {
        log().severe(QStringLiteral("Video not saved: ")
                     + (video.error.isEmpty() ? QStringLiteral("no file came back") : video.error));
        // A file somewhere else is not ours to keep.
        if (!video.path.isEmpty() && video.path != recording.path)
            log().warning(QStringLiteral("The recorder wrote to an unexpected place: ") + video.path);
        QFile::remove(recording.path);
        if (context->onFailure)
            context->onFailure(videoFailedTitle(), videoIncompleteText());
        return;
    }
    log().info(QStringLiteral("Video saved: ") + video.path);
    // The clock is read after the stop: a recording begun at 1000 and stopped at 61000 has a name
    // from 1000 and the time stamp 61000.
    const qint64 timestamp = context->clock();
    QString why;
    const auto stored = context->store->finishVideo(recording.name, timestamp, &why);
    if (!stored) {
        log().severe(QStringLiteral("Video not saved: ") + why);
        if (context->onFailure)
            context->onFailure(videoFailedTitle(), videoIncompleteText());
        return;
    }
    if (context->onAddItem)
        context->onAddItem(itemFor(*stored, context->category));
}
