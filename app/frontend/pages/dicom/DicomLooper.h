#pragma once

#include <QFuture>
#include <QString>
#include <QtGlobal>

#include <optional>

class QWidget;

// The one DICOM intake loop of the process. The practice server drops what a
// device sends into its DICOM store on the share:
// <store>/<device folder>/imagestorage/<patient id>/<file>. While a DICOM
// screen is open the loop watches the current patient's folder of the chosen
// device, marks the device with an empty "device.lock" and hands every file
// there to the screen's ImageStorageModel.
//
// Rules the loop keeps:
// - Only regular files directly in the patient's folder are taken: no
//   symbolic link, no sub-folder, nothing of another patient or device (the
//   folder is matched by its exact path; no DICOM tag is read).
// - A file is taken only once it is complete: renamed into the folder, or
//   not empty with size and modification time unchanged over two checks
//   settleMs apart. A file that never settles is not taken. The waits run
//   side by side and end on a stop.
// - A start that a stop (and perhaps a new start) overtook while it waited
//   ends there: it writes no lock, takes no file and installs no watch.
// - A failed start keeps the loop "running", so its access dialog comes
//   once; further starts are ignored until something stops the loop.
class DicomLooper {
public:
    enum class State { Idle, Starting, Polling, Taking, Watching, Failed };

    // The waits of the loop; tests shorten them.
    struct Timing {
        int pollMs = 1000;          // between two looks for the patient folder
        int settleMs = 300;         // between two checks of a file's size and time
        int settleLimitMs = 120000; // a file still changing after this is not taken
        int relistMs = 1000;        // the watch's re-listing of the folder
    };
    static Timing timing();
    static void setTiming(const Timing& timing);

    // Returns at once when a loop runs; otherwise `running` is set before
    // anything is awaited. The future ends when the start has ended
    // (watching, failed or overtaken). The openers do not await it.
    static QFuture<void> startLoop(qint64 patientId, QWidget* element, int deviceIndex);
    // The same for `currentdevice_index` of the box "application".
    static QFuture<void> startLoopWithoutDelay(qint64 patientId, QWidget* element);
    // May be called in any state, also twice.
    static void stopLoop();

    static bool running() { return _running; }
    static State state() { return _state; }
    // What the running loop watches; nothing while none runs.
    static std::optional<int> watchedDevice();
    static std::optional<qint64> watchedPatient();
    // Starts since the process began (tests: no second loop).
    static int startCount() { return _startCount; }
    // The lock file of the running start (empty before it was written).
    static QString lockFile() { return _lockFile; }
    // The patient folder the loop watches (once found).
    static QString patientFolder() { return _patientFolder; }
    // Files being checked for completeness now.
    static int pendingFiles();

    // The local path of the store, or none (error, no text).
    static QFuture<std::optional<QString>> _fetchDicomPath();
    // The folder exists and lists at least one entry (logs SHOUT otherwise).
    static bool _canAccessDicomPath(const QString& path);
    // The device folders of the store in the file system's listing order.
    static QStringList deviceFolders(const QString& storePath, QString* error = nullptr);
    // A regular file (not a link) directly in `folder`.
    static bool isIntakeFile(const QString& path, const QString& folder);
    // The access dialog over `element`, only while the element exists.
    static void _notifyDicomAccessDenied(QWidget* element);
    // Hands one complete file to the model of `element`'s scope.
    static void _processExFile(const QString& path, QWidget* element);

    static QString accessDeniedTitle() { return QStringLiteral("Der DICOM Ordner konnte nicht ermittelt werden!"); }
    static QString accessDeniedText()
    {
        return QStringLiteral("Entweder der Zugriff ist eingeschränkt oder der DICOM Ordner kann nicht erreicht "
                              "werden.\nIm Server Log finden Sie weitere Informationen");
    }

private:
    friend struct DicomLooperRun;

    static inline bool _running = false;
    static inline State _state = State::Idle;
    static inline int _generation = 0;
    static inline int _deviceIndex = -1;
    static inline qint64 _patientId = 0;
    static inline int _startCount = 0;
    static inline QString _lockFile;
    static inline QString _patientFolder;
};
