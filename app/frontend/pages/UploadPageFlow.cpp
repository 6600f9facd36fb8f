#include "frontend/pages/UploadPageFlow.h"

#include "frontend/pages/UploadPageRules.h"

#include <QPointer>
#include <QWidget>

UploadPageFlow::UploadPageFlow(UploadPagePolicy& policy, Patient patient, const QString& loggerName)
    : currentPatient(std::move(patient)),
      uploadMessage(std::make_shared<UploadMessage>()),
      _policy(policy),
      _log(loggerName),
      _clock([] { return QDateTime::currentDateTime(); }),
      _alive(std::make_shared<int>(0))
{
    presetFields();
}

UploadPageFlow::~UploadPageFlow() = default;

void UploadPageFlow::presetFields()
{
    const QDateTime now = _clock();
    titleController.setText(UploadPageRules::presetTitle(now));
    commentController.setText(QString());
    examinationTimeStamp = UploadPageRules::timeStampString(now);
    selectedCategory = _policy.presetCategory();
}

ImportItemList UploadPageFlow::resolveData()
{
    if (!selectedItems().isEmpty())
        return selectedItems();
    return _policy.dataWithoutSelection();
}

QString UploadPageFlow::iterateImagesForBadState()
{
    return UploadPageRules::iterateImagesForBadState(_policy.checkedItems(resolveData()), _log,
                                                     _policy.findingsLevel());
}

QString UploadPageFlow::canUpload()
{
    if (titleController.text().isEmpty())
        return UploadPageRules::emptyTitleMessage();
    return iterateImagesForBadState();
}

void UploadPageFlow::startUpload()
{
    const QString message = canUpload();
    const ImportItemList data = resolveData();
    const bool withSelection = !selectedItems().isEmpty();
    QWidget* page = _policy.uploadContext();
    auto upload = std::make_shared<UploadManager>(
        importItemValues(data), examinationTimeStamp, uploadMessage, currentPatient,
        UploadManager::Options{.category = _policy.uploadCategory(selectedCategory),
                               .comment = commentController.text(),
                               .name = titleController.text(),
                               .sameCategory = _policy.sameCategory()});
    if (!message.isEmpty()) {
        UploadManager::cannotUploadDialog(page, message);
        return;
    }
    // The end of the upload acts on this page only while the page and this
    // flow exist: it may come while the page is being replaced by the
    // patient screen, or after the page is gone.
    const std::weak_ptr<int> alive = _alive;
    const QPointer<QWidget> guardPage = page;
    upload->uploadDialog(page, {.closeWhenDone = _policy.closeWhenDone(withSelection),
                                .isNachimport = false,
                                .whenDone = [this, alive, guardPage, data, withSelection](
                                                const QList<UploadResult>& results) {
                                    if (alive.expired() || guardPage.isNull())
                                        return;
                                    _finished(data, withSelection, results);
                                }});
}

void UploadPageFlow::_finished(const ImportItemList& data, bool withSelection, const QList<UploadResult>& results)
{
    _lastOutcome = UploadPageOutcome::from(data, results, withSelection);
    if (!_lastOutcome->failed.isEmpty())
        _log.warning(QString::number(_lastOutcome->failed.size())
                     + QStringLiteral(" file(s) not uploaded stay on the page"));
    const UploadPageOutcome outcome = *_lastOutcome;
    _policy.uploadFinished(*this, outcome);
}

void UploadPageFlow::loadNewPartExamination(const UploadPageOutcome& outcome)
{
    _log.info(QStringLiteral("Imported all selected files"));
    _log.info(QStringLiteral("Loading new Examination values"));
    // Only what the server stored leaves the page; a map whose transfer
    // failed stays in the list and in the selection for another try.
    UploadPageRules::removeAll(items(), outcome.uploaded);
    UploadPageRules::removeAll(selectedItems(), outcome.uploaded);
    // The examination holds the stored maps: the next upload is a new one.
    if (!outcome.uploaded.isEmpty())
        presetFields();
    _policy.rebuildAfterPartUpload();
}
