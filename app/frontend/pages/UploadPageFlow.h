#pragma once

#include "backend/Category.h"
#include "backend/Patient.h"
#include "backend/export/UploadManager.h"
#include "backend/export/UploadMessage.h"
#include "backend/util/Logger.h"
#include "frontend/pages/UploadPageOutcome.h"
#include "frontend/pages/UploadPagePolicy.h"
#include "helpers/ImportItemList.h"
#include "helpers/TextController.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The upload of a module page, the same on all four: checks the title and
// the item names, hands the selection (or all) to UploadManager as one
// examination of the current patient, and afterwards drops from the page
// the maps the server stored and presets the fields of the next (part)
// examination. What differs per page comes from its UploadPagePolicy.
//
// Only stored maps leave the page: a map whose transfer failed stays (and
// stays selected), named in UploadManager's error dialog, and the page stays
// open; it returns to the patient screen only when everything was stored.
// The end of an upload reaches the page only while the page and this flow
// exist (the page is being replaced when it comes after the return).
//
//   class ImportManager : public QWidget, public UploadPagePolicy {
//       ImportItemList& itemList() override { return _items; }
//       ...
//   };
//   // In the page's constructor body, once what presetCategory() reads is set:
//   _flow = std::make_unique<UploadPageFlow>(*this, patient, QStringLiteral("ImportManager"));
//   connect(importButton, &QPushButton::clicked, this, [this] { _flow->startUpload(); });
//   // The form's fields follow titleController / commentController
//   // (textChanged) and write them on user edits.
class UploadPageFlow {
public:
    // Presets the fields (title "u_" + epoch ms, empty comment, the current
    // time, the policy's preset category). `loggerName` names the page in the log.
    UploadPageFlow(UploadPagePolicy& policy, Patient currentPatient, const QString& loggerName);
    ~UploadPageFlow();
    UploadPageFlow(const UploadPageFlow&) = delete;
    UploadPageFlow& operator=(const UploadPageFlow&) = delete;

    // The shared state of the module pages.
    Patient currentPatient;
    TextController titleController;
    TextController commentController;
    QString examinationTimeStamp;
    std::optional<Category> selectedCategory;
    std::shared_ptr<UploadMessage> uploadMessage;

    ImportItemList& items() { return _policy.itemList(); }
    ImportItemList& selectedItems() { return _policy.selectionList(); }

    // The import buttons: checks, then the upload, or the error dialog.
    void startUpload();
    // The maps to upload.
    ImportItemList resolveData();
    // "" or the message to show.
    QString canUpload();
    QString iterateImagesForBadState();
    // The common steps after an upload: the stored maps leave the item list
    // and the selection; when any was stored the fields are preset anew;
    // then the page is rebuilt with no current item.
    void loadNewPartExamination(const UploadPageOutcome& outcome);
    // Title, comment, time stamp and category as for a new examination.
    void presetFields();

    // The last upload's outcome (tests).
    const std::optional<UploadPageOutcome>& lastOutcome() const { return _lastOutcome; }

    // Tests: the clock of the presets.
    using Clock = std::function<QDateTime()>;
    void setClock(Clock clock) { _clock = std::move(clock); }

    const Logger& log() const { return _log; }

private:
    void _finished(const ImportItemList& data, bool withSelection, const QList<UploadResult>& results);

    UploadPagePolicy& _policy;
    Logger _log;
    Clock _clock;
    std::optional<UploadPageOutcome> _lastOutcome;
    // Lives as long as the flow; the upload's end holds it weakly.
    std::shared_ptr<int> _alive;
};
