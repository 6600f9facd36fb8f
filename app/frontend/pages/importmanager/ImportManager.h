#pragma once

#include "backend/Category.h"
#include "backend/Patient.h"
#include "backend/util/Logger.h"
#include "frontend/pages/UploadPagePolicy.h"
#include "frontend/pages/importmanager/Runmode.h"
#include "frontend/pages/importmanager/SourceDeletions.h"
#include "helpers/ImportItemList.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class ImportManagerPanel;
class ImportManagerPreview;
class PatientInfo;
class QFrame;
class QLabel;
class UploadPageFlow;

// The import page: files and folders (`normal`) or the pages of a TWAIN scan
// (`scanner`) taken in for the current patient, the form on the left (3
// parts), the preview grid on the right (6 parts), and the shared upload.
//
// The page holds the pending records; the form, the scanner panel and the
// grid change them through its callbacks. Everything the page started (file,
// folder, DICOM and scan runs) belongs to it: once it goes, late results are
// dropped. A source marked by "Quell- Datei löschen" is deleted only after
// the server stored its record.
class ImportManager : public QWidget, public UploadPagePolicy {
    Q_OBJECT
public:
    ImportManager(Runmode runmode, Category category, Patient patient, QWidget* parent = nullptr);
    // The patient from `current_patient` of the box "patient" (an empty one
    // when there is none; create() refuses that case).
    ImportManager(Runmode runmode, Category category, QWidget* parent = nullptr);
    ~ImportManager() override;

    // The page for the current patient; without one nothing opens: a SHOUT
    // line, a German notice over `context`, and nullptr.
    static ImportManager* create(Runmode runmode, const Category& category, QWidget* context);

    // The left bar opened the page again: with another mode or category the
    // page starts afresh (as a new opening); with the same it stays as it is.
    void setParameters(Runmode runmode, const Category& category);

    Runmode runmode() const { return _runmode; }
    const Category& category() const { return _category; }
    std::optional<Patient> currentPatient() const { return _currentPatient; }

    // "Importmanager" or "TWAIN Scanner".
    static QString moduleName(Runmode runmode);
    // "Importmanager" or "TWAIN Scanner Import".
    static QString resolvePageName(Runmode runmode);

    // The page's callbacks.
    ImportItemPtr onAddItem(QVariantMap record);
    void onSelectIndex(int index);
    void onSameCategoryChanged(bool value);
    void onTimestampChanged(const QString& text);
    void onCategoryChanged(const Category& category);
    void startUpload();
    // Escape and the patient bar's close icon.
    void close();

    ImportItemList& items() { return _items; }
    ImportItemList& selectedItems() { return _selectedItems; }
    int currentItemIndex() const { return _currentItemIndex; }
    bool sameCategoryValue() const { return _sameCategory; }
    bool isLoading() const { return _isLoading; }
    void setLoading(bool loading);
    UploadPageFlow& flow() { return *_flow; }
    SourceDeletions& sourceDeletions() { return _deletions; }

    ImportManagerPanel* panel() const { return _panel; }
    ImportManagerPreview* preview() const { return _preview; }
    PatientInfo* patientInfo() const { return _patientInfo; }
    QLabel* titleLabel() const { return _title; }
    QFrame* divider() const { return _divider; }

    // Tests: the tool of the scanner panel (before the page is built anew).
    static void setScannerToolPath(const QString& path);

    // UploadPagePolicy
    QWidget* uploadContext() override { return this; }
    ImportItemList& itemList() override { return _items; }
    ImportItemList& selectionList() override { return _selectedItems; }
    bool sameCategory() const override { return _sameCategory; }
    std::optional<Category> uploadCategory(const std::optional<Category>& selected) const override;
    std::optional<Category> presetCategory() const override { return _category; }
    void uploadFinished(UploadPageFlow& flow, const UploadPageOutcome& outcome) override;
    void rebuildAfterPartUpload() override;

    static constexpr int kDividerWidth = 5;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _build();
    void _refresh();
    void _layout();

    Runmode _runmode;
    Category _category;
    std::optional<Patient> _currentPatient;
    Logger _log{QStringLiteral("ImportManager")};
    ImportItemList _items;
    ImportItemList _selectedItems;
    int _currentItemIndex = -1;
    bool _sameCategory = true;
    QList<Category> _allCategoriesList;
    bool _isLoading = false;
    std::unique_ptr<UploadPageFlow> _flow;
    SourceDeletions _deletions;

    PatientInfo* _patientInfo = nullptr;
    QLabel* _title = nullptr;
    ImportManagerPanel* _panel = nullptr;
    QFrame* _divider = nullptr;
    ImportManagerPreview* _preview = nullptr;
};
