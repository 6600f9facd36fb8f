#pragma once

#include "backend/Category.h"
#include "backend/Patient.h"
#include "backend/export/ImportItem.h"
#include "backend/export/UploadMessage.h"
#include "backend/export/UploadResult.h"

#include <QDateTime>
#include <QFuture>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class Config;
class QWidget;

// Named options of an UploadManager.
struct UploadOptions {
    std::optional<Category> category;
    QString comment;
    QString name;
    bool sameCategory = true;
};

// Named options of UploadManager::uploadDialog. whenDone gets the result of
// every record, in list order.
struct UploadDialogOptions {
    bool closeWhenDone = true;
    bool isNachimport = false;
    std::function<void(const QList<UploadResult>&)> whenDone;
};

// One upload run: makes a new examination of the current patient on the
// server, writes each record's file into the share's folder "TRANSFER" and
// registers it with addFile, then writes the GDT result of the records the
// server took, and returns to the patient screen. The same class runs the
// GDT step alone (the right bar's GDT export, the silent DICOM mode).
//
// A record counts as uploaded only when its file was written whole and
// addFile answered without an error; whenDone gets the result of every
// record, so a page drops (and deletes the sources of) uploaded records only.
// A copy in "TRANSFER" never replaces a file there: the server takes exactly
// name.extension, so a name still waiting there (another upload in flight) is
// waited for.
//
//   auto upload = std::make_shared<UploadManager>(records, "21.12.2026 09:30", message, patient,
//                                                 UploadManager::Options{.category = category});
//   upload->uploadDialog(this, {.closeWhenDone = true, .whenDone = [](const auto& results) { ... }});
//
// The run keeps what it needs: the object may be dropped once whenDone came.
class UploadManager {
public:
    using WhenDone = std::function<void(const QList<UploadResult>&)>;

    using Options = UploadOptions;
    using DialogOptions = UploadDialogOptions;

    // The waits of a run; tests shorten them.
    struct Timing {
        int startDelayMs = 275;      // after the progress dialog opened
        int downscaleWaitMs = 500;   // before a picture is downscaled
        int attachmentWaitMs = 25;   // before each GDT attachment is exported
        int pixoranWaitMs = 500;     // before the pages are merged
        int exportFileWaitMs = 10000; // for the practice system to take the previous result
        int pollMs = 100;            // how often a taken name or the previous result is looked at
        int requestTimeoutMs = 0;    // addFolder and addFile; 0: QueryStorage's default
        int transferWaitMs = 0;      // for a taken name in TRANSFER; 0: the request limit
    };
    static Timing timing();
    static void setTiming(const Timing& timing);

    UploadManager(QList<ImportItem> records, QString examinationTimeStamp, std::shared_ptr<UploadMessage> message,
                  Patient patient, Options options = {});

    // Shows the progress dialog over `context` (only while it is shown) and
    // runs the upload 275 ms later. Returns at once.
    void uploadDialog(QWidget* context, DialogOptions options = {});
    // The GDT step alone for files already in the archive.
    void exportGDT(QWidget* context);
    // The GDT step alone, without dialog and upload; completes once the
    // result is written or refused.
    QFuture<void> createSilentGDT();

    // The error dialog (also the pages' validation messages).
    static QFuture<QVariant> cannotUploadDialog(QWidget* context, const QString& message);
    // A title that can serve as a folder name.
    static QString archiveSafeNaming(const QString& text, const QDateTime& now = QDateTime::currentDateTime());

    // Why the records cannot be uploaded at all (German), checked before the
    // examination is created: share or "TRANSFER" missing or not writable,
    // a name or extension that would leave its folder, no categories.
    std::optional<QString> preflightProblem() const;

    // Downscaling: the byte count above which a picture is made smaller.
    static qint64 downscaleThreshold(int fromHeight);
    // Whether `content` of a record with `extension` is downscaled.
    static bool needsDownscaling(const Config& config, const QString& extension, qint64 size);
    // The picture turned upright by its EXIF orientation and scaled to
    // `toHeight` (width in proportion, nearest pixel), encoded for
    // `extension`; none when it cannot be decoded or encoded.
    static std::optional<QByteArray> downscale(const QByteArray& bytes, const QString& extension, int toHeight);
    static std::optional<QImage> downscaledImage(const QByteArray& bytes, int toHeight);

    // The GDT result's title and time text.
    static QString resultTitle(const Config& config, bool postImport, bool dashboardShown, const QString& categoryName);
    static QString gdtTimeText(const QString& examinationTimeStamp);

    // Deletes the page files a merge left behind (dddd-ddddd.jpg).
    static void _deleteDeadlockedFiles(const QString& folder);

    static QString transferFolder();

    const QString& examinationName() const;
    const std::optional<Category>& selectedCategory() const;
    void setSelectedCategory(const Category& category);
    // What the GDT step told the user after writing (refused result,
    // attachments left out, previous result replaced).
    QStringList gdtNotices() const;

    struct State;

private:
    std::shared_ptr<State> _state;
};
