#pragma once

#include "backend/Category.h"
#include "backend/Patient.h"
#include "backend/util/Logger.h"
#include "frontend/pages/UploadPagePolicy.h"
#include "helpers/ImportItemList.h"

#include <QList>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class CaptureStore;
class GrabberPanel;
class GrabberReviewPanel;
class ImportImagePreview;
class PatientInfo;
class QLabel;
class SmoothScrollArea;
class UploadPageFlow;
struct GrabberCaptureContext;

// The capture page of the camera and video grabber: the patient bar, the
// left column (the camera panel, or the review panel while `showDetails` is
// on), and the preview grid of the captures; the upload follows the shared
// upload flow. Captures live in the page's capture folder until stored (see
// CaptureStore); leaving the page drops the rest.
class VideoGrabberManager : public QWidget, public UploadPagePolicy {
    Q_OBJECT
public:
    // The page for the current patient; without one nothing opens: a SHOUT
    // line, a German notice over `context`, and nullptr.
    static VideoGrabberManager* create(QWidget* context);
    explicit VideoGrabberManager(const Patient& patient, QWidget* parent = nullptr);
    ~VideoGrabberManager() override;

    static QString moduleName() { return QStringLiteral("Videograbber"); }

    // State of the page.
    const Patient& currentPatient() const { return _currentPatient; }
    ImportItemList& items() { return _items; }
    ImportItemList& selectedItems() { return _selectedItems; }
    bool showDetails() const { return _showDetails; }
    int currentItemIndex() const { return _currentItemIndex; }
    const QList<Category>& allCategories() const { return _allCategories; }
    UploadPageFlow& flow() { return *_flow; }

    // Callbacks of the three parts.
    void onAddItem(const ImportItem& item);
    void onShowDetails();
    void onBack();
    void onSelectIndex(int index);
    void onEmptied();
    void startUpload();
    void closeImport();

    // The left column's share of the window width: 45 % with the camera
    // panel, 39 % with the review panel.
    static qreal columnFraction(bool details) { return details ? 0.39 : 0.45; }
    int columnWidth() const;

    GrabberPanel* grabberPanel() const;
    GrabberReviewPanel* reviewPanel() const;
    ImportImagePreview* preview() const { return _preview; }
    PatientInfo* patientInfo() const { return _patientInfo; }
    QLabel* titleLabel() const { return _title; }
    std::shared_ptr<CaptureStore> store() const { return _store; }

    // Seams of the tests: the clock of the captures (epoch ms), the
    // messages, and the working directory.
    static void setClock(std::function<qint64()> clock);
    using Notifier = std::function<void(QWidget* page, const QString& title, const QString& text)>;
    static void setNotifier(Notifier notifier);
    static void resetSeams();

    static QString recoveredTitle() { return QStringLiteral("Aufnahmen wiederhergestellt"); }
    static QString recoveredText(int count);

    // UploadPagePolicy
    QWidget* uploadContext() override { return this; }
    ImportItemList& itemList() override { return _items; }
    ImportItemList& selectionList() override { return _selectedItems; }
    std::optional<Category> presetCategory() const override;
    void uploadFinished(UploadPageFlow& flow, const UploadPageOutcome& outcome) override;
    void rebuildAfterPartUpload() override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void _redraw();
    void _showLeft();
    void _layout();
    void _notify(const QString& title, const QString& text);

    Patient _currentPatient;
    QList<Category> _allCategories;
    ImportItemList _items;
    ImportItemList _selectedItems;
    bool _showDetails = false;
    int _currentItemIndex = -1;
    std::unique_ptr<UploadPageFlow> _flow;
    std::shared_ptr<CaptureStore> _store;
    std::shared_ptr<GrabberCaptureContext> _capture;
    std::shared_ptr<int> _alive = std::make_shared<int>(0);
    Logger _log{QStringLiteral("VideoGrabberManager")};

    PatientInfo* _patientInfo = nullptr;
    QLabel* _title = nullptr;
    SmoothScrollArea* _column = nullptr;
    QWidget* _divider = nullptr;
    ImportImagePreview* _preview = nullptr;
    QPointer<GrabberPanel> _grabber;
    QPointer<GrabberReviewPanel> _review;
    qreal _fraction = 0.45;
    QVariantAnimation _widthAnimation;
    int _recovered = 0;
    bool _recoveryShown = false;
};
