#pragma once

#include "backend/Category.h"
#include "backend/export/ImportItem.h"
#include "backend/util/Logger.h"
#include "frontend/pages/videograbber/CaptureStore.h"
#include "frontend/pages/videograbber/GrabberCaption.h"
#include "platform/Camera.h"

#include <functional>
#include <memory>
#include <optional>

// What a capture needs after the camera answered, held apart from the camera
// panel: a still or video in flight when the panel closes still reaches the
// page that started it (while the page lives, which onAddItem and onFailure
// check), and once the page was left the store deletes its file.
struct GrabberCaptureContext {
    std::shared_ptr<CaptureStore> store;
    std::function<void(const ImportItem&)> onAddItem;
    // A German message for the user (title, text).
    std::function<void(const QString&, const QString&)> onFailure;
    std::function<qint64()> clock; // epoch milliseconds
    StillEncoder encoder;
    std::optional<Category> category;
};

// Turns camera results into stored captures and ImportItem records.
class GrabberCapture {
public:
    // The caption settings of the moment the still was asked for.
    static void stillArrived(const std::shared_ptr<GrabberCaptureContext>& context, const CameraStill& still,
                             const std::optional<StillEncoder::Caption>& caption);
    // A reserved name and the path the recording goes to.
    struct Recording {
        QString name;
        QString path;
    };
    static Recording reserveVideo(GrabberCaptureContext& context);
    static void videoStopped(const std::shared_ptr<GrabberCaptureContext>& context, const Recording& recording,
                             const CameraVideo& video);

    // The record of a capture on disk.
    static ImportItem itemFor(const CaptureStore::Capture& capture, const std::optional<Category>& category);
    static QString capturePathKey() { return QStringLiteral("capturePath"); }

    static QString stillFailedTitle() { return QStringLiteral("Foto nicht gespeichert"); }
    static QString videoFailedTitle() { return QStringLiteral("Video nicht gespeichert"); }
    static QString videoNotStartedTitle() { return QStringLiteral("Video nicht gestartet"); }
    static QString cameraFailedText() { return QStringLiteral("Die Kamera hat kein Bild geliefert."); }
    static QString decodeFailedText() { return QStringLiteral("Das Bild der Kamera konnte nicht gelesen werden."); }
    static QString captionFailedText()
    {
        return QStringLiteral("Die Patienteninformationen konnten nicht in das Foto geschrieben werden.");
    }
    static QString storeFailedText() { return QStringLiteral("Das Foto konnte nicht gespeichert werden."); }
    static QString videoNotStartedText() { return QStringLiteral("Die Videoaufnahme konnte nicht gestartet werden."); }
    static QString videoIncompleteText()
    {
        return QStringLiteral("Die Videoaufnahme hat keine vollständige Datei ergeben.");
    }

private:
    static const Logger& log();
};
