#pragma once

#include "backend/XJVContainer.h"
#include "backend/export/ExportFile.h"
#include "backend/util/Logger.h"

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

// Turns loaded files into export files (the file as stored, or a picture
// converted to JPEG, PNG, TIFF or a JPEG page of a multipage TIFF) and packs
// containers into ZIP archives, optionally AES-encrypted.
//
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

    // ---- Export files ----------------------------------------------------

    // A name refused, a folder that cannot be made, a file that cannot be
    // written: formatAndExport and exportZip fail their future with it.
    using ExportError = ExportFile::Error;

    // The picture could not be decoded or encoded: the export falls back to
    // the file as stored.
    class ConversionError : public std::runtime_error {
    public:
        explicit ConversionError(const QString& message);
        QString message() const { return QString::fromStdString(what()); }
    };

    // Writes `container` into `folder` in `format` ("ORIGINAL", "JPG"/"JPEG",
    // "PNG", "TIF"/"TIFF", "Multipage-TIFF", any case) under `exportName`, or
    // a generated name when it is empty; a GIF is written unchanged under the
    // container's name. A conversion that fails writes the file as stored
    // under the container's name. No file is replaced: a taken name gets
    // " (2)", " (3)" ..., and the result's name is the name written. With
    // `skipWrite` nothing is written. Fails with ExportError. Call it on a
    // thread with an event loop (the write is followed by a 10 ms wait).
    QFuture<XJVContainer> formatAndExport(const XJVContainer& container, const QString& folder,
                                          const QString& format, bool skipWrite,
                                          const QString& exportName = QString());

    // The picture in `format`; none (logged) for a format outside the table.
    std::optional<QByteArray> encode(const QImage& picture, const QString& format);

    // The local time as "HHmm-ssSSS", e.g. "0930-05123".
    static QString getGeneratedExportName();

    // Writes one archive "<ms>.zip" into `folder`: an entry per container in
    // list order, named "<ms><index>.<extension>", holding the preview when
    // there is one, else the bytes. With a password (printable ASCII only,
    // refused before anything is written) the entries are AES-256 encrypted.
    // Fails with ExportError. The password is never logged.
    // The future holds the path of the archive written.
    QFuture<QString> exportZip(const QList<XJVContainer>& containers, const QString& folder,
                               const std::optional<QString>& password);

    // folder + "/" (unless it ends with one) + name + "." + the format in
    // lower case; pages of a multipage TIFF are JPEG files and get ".jpg".
    static QString _buildPath(const QString& folder, const QString& name, const QString& format);
    static bool _isGifBytes(const QByteArray& bytes);
    std::optional<QImage> _decodeByExtension(const XJVContainer& container);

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
    QFuture<XJVContainer> _formatImage(const XJVContainer& container, const QString& folder, const QString& format,
                                       const QString& exportName, bool skipWrite);
    QFuture<XJVContainer> _exportOriginal(const XJVContainer& container, const QString& folder,
                                          const QString& exportName, bool skipWrite, bool useFallbackName = false);
    // Writes a new file and yields its path (see ExportFile::writeNew).
    QFuture<QString> _writeToFile(const QByteArray& bytes, const QString& folder, const QString& name,
                                  const QString& extension);
    static bool _hasPlaceholderPreview(const XJVContainer& container);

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
