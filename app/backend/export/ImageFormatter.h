#pragma once

#include "backend/util/Logger.h"

#include <QFuture>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

// Hands image jobs to child programs: the container tool Xjvtool (decrypts an
// XJV container), Tarvex (preview picture of a DICOM file) and Pixoran (merges
// the pictures of a folder into one multipage TIFF). The two Java archives run
// on the runtime unpacked into the working directory, or on the system's
// `java` when that runtime is missing.
//
// Make a new ImageFormatter for every job. The object may be dropped as soon
// as a call has returned its future: the running job keeps what it needs.
// None of the calls fails its future, except when `chmod` or `xattr` cannot be
// started while the Java runtime is prepared (ProcessStartError).
class ImageFormatter {
public:
    ImageFormatter();

    // ---- Child programs --------------------------------------------------

    // Runs "Xjvtool decrypt <workCopy> <extension>". Yields the path where the
    // tool writes the decrypted file (the work copy's name with its last
    // extension replaced by `extension`, in the same folder); whether the file
    // is really there is for the caller to check. None on failure.
    QFuture<std::optional<QString>> callXjvToolDecrypt(const QString& workCopy, const QString& extension);

    // Runs Tarvex on a DICOM file and yields the preview it wrote beside it
    // (previewPath() with "jpg", else with "gif"), or none. An exit code of 1
    // is tried once more.
    QFuture<std::optional<QString>> callTarvex(const QString& dicomPath, bool isRetry = false);

    // Runs Pixoran on a folder and yields the bare file name of the merged TIFF
    // it wrote into that folder, or none.
    QFuture<std::optional<QString>> callPixoran(const QString& folder);

    // ---- Where the programs lie, relative to the working directory ------

    static constexpr const char* xjvtoolPath = "assets/utilities/xjvtool/Xjvtool";
    static constexpr const char* tarvexPath = "assets/utilities/tarvex/Tarvex.jar";
    static constexpr const char* pixoranPath = "assets/utilities/pixoran/Pixoran.jar";
    static constexpr const char* javaRuntimePath = "assets/utilities/runtime/bin/java";

    // How long a child may run before it is ended and its job fails. The
    // container tool and Tarvex get a base time plus a share for every
    // megabyte (MiB) of the file they work on: a large multi-frame DICOM file
    // gets its time, while a hung run does not hold the loader's batch (and
    // every image load queued behind it) for long. Pixoran merges a whole
    // folder and gets one fixed, generous limit.
    struct TimeLimits {
        std::chrono::milliseconds base{60000};
        std::chrono::milliseconds perMegabyte{2000};
        std::chrono::milliseconds pixoran{30 * 60 * 1000};
    };
    static TimeLimits timeLimits();
    static void setTimeLimits(const TimeLimits& limits);
    // The limit of a container tool or Tarvex run on `file`: base plus
    // perMegabyte for each MiB of its size (pro rata; base alone when the
    // file cannot be read).
    static std::chrono::milliseconds limitForFile(const QString& file);

    // Sibling files of a job. The decrypted file of a container: its name's
    // last extension replaced (as the container tool names it). The preview of
    // a DICOM file: a trailing ".dcm" (any case) replaced, otherwise appended,
    // so a preview never takes the place of its source.
    static QString decryptedPath(const QString& workCopy, const QString& extension);
    static QString previewPath(const QString& dicomPath, const QString& extension);

    // The working directory joined with a relative path.
    static QString _getAbsolutePath(const QString& relative);

private:
    struct State {
        Logger log{QStringLiteral("ImageFormatter")};
        std::optional<QString> javaExecutable;
        bool javaReady = false;
    };

    QString _getJavaExecutable();
    QFuture<void> _ensureJavaReady();

    static QString _getJavaExecutable(State& state);
    static QFuture<void> _ensureJavaReady(std::shared_ptr<State> state);
    static QFuture<std::optional<QString>> _callTarvex(std::shared_ptr<State> state, QString dicomPath,
                                                       bool isRetry);
    static QString _mergedFileName(const QString& folder);

    std::shared_ptr<State> _state;

    friend struct ImageFormatterTestAccess;
};
