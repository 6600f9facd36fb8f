#pragma once

#include "backend/Patient.h"
#include "backend/util/Logger.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// The captures of one opening of the video grabber page on disk. Each still
// and each video goes at once into "data/videograbber/<patient id>/" under a
// unique name ("vg_<ms>", or "vg_<ms>_2" for a second one in the same
// millisecond) and stays there until its record was stored on the server.
// Beside a finished capture lies its side file "<file>.capture", written
// last, naming the server and the patient (id, first and last name,
// birthday): only a capture with its side file is whole.
//
// Leaving the page (close()) deletes the captures of this opening that were
// not stored. After a crash, recover() of the next opening for the same
// server and patient takes back the whole captures that were left; any
// other file there stays untouched and is only logged.
class CaptureStore {
public:
    struct Capture {
        QString name;      // "vg_<ms>"
        QString extension; // "jpg" or "mp4"
        QString path;      // absolute path of the capture file
        qint64 timestamp = 0;
        QByteArray bytes;
    };

    // `server` names the practice server (host:port).
    CaptureStore(QString workDirectory, QString server, Patient patient);
    ~CaptureStore();

    QString folder() const;
    const Patient& patient() const { return _patient; }

    // A name no file in the folder and no capture of this opening has.
    QString reserveName(qint64 ms);

    // Writes a still (temporary name, then renamed) and its side file.
    std::optional<Capture> storeStill(const QString& name, qint64 timestamp, const QByteArray& jpeg,
                                      QString* error = nullptr);
    // Where a video of that reserved name is recorded.
    QString videoPath(const QString& name) const;
    // Checks the recorded file (MP4 with "ftyp" and "moov") and writes its
    // side file; none when it is missing or not whole (the file is deleted).
    std::optional<Capture> finishVideo(const QString& name, qint64 timestamp, QString* error = nullptr);

    // The record of that file was stored on the server: the file goes.
    void markStored(const QString& path);
    // The page was left: every capture of this opening not stored is deleted,
    // and captures finishing later are deleted as they come.
    void close();
    bool isClosed() const { return _closed; }
    // A file a late capture left after close().
    void discard(const QString& path);

    // Whole captures left by an earlier run for this server and patient, in
    // time order; they become captures of this opening.
    QList<Capture> recover();

    static bool isWholeMp4(const QByteArray& head, qint64 size, const QString& path);
    static bool isWholeMp4File(const QString& path);
    static QString sideFileSuffix() { return QStringLiteral(".capture"); }

private:
    QByteArray sideFile(const Capture& capture) const;
    bool writeSideFile(const Capture& capture, QString* error);
    void removeCapture(const QString& path);

    QString _workDirectory;
    QString _server;
    Patient _patient;
    QSet<QString> _reserved;
    QSet<QString> _mine; // capture files of this opening, not yet stored
    bool _closed = false;
    Logger _log{QStringLiteral("CaptureStore")};
};
