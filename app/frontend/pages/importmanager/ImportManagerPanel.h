#pragma once

#include "backend/Category.h"
#include "backend/util/Logger.h"
#include "frontend/pages/importmanager/ImportRun.h"
#include "frontend/pages/importmanager/Runmode.h"
#include "helpers/ImportItemList.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class AnimatedButton;
class ExaminationTimePicker;
class PelvaneSwitch;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class ScannerImportPanel;
class SettingsDropdown;
class SmoothScrollArea;
class TextController;

// What the import page hands to its form: its state (read when the form is
// drawn) and the callbacks through which the form changes it.
struct ImportManagerPanelHooks {
    Runmode runmode = Runmode::normal;
    std::function<const ImportItemList&()> items;
    std::function<int()> currentItemIndex;
    std::function<QString()> examinationTimeStamp;
    std::function<bool()> sameCategory;
    TextController* titleController = nullptr;
    TextController* commentController = nullptr;
    std::function<QList<Category>()> allCategories;
    std::function<std::optional<Category>()> selectedCategory;
    std::function<void(bool)> setLoading;
    // Takes a record in and gives the page's shared object.
    std::function<ImportItemPtr(QVariantMap)> onAddItem;
    std::function<void(bool)> onSameCategoryChanged;
    std::function<void(const QString&)> onTimestampChanged;
    std::function<void(const Category&)> onCategoryChanged;
    std::function<void()> onImport;
    // "Quell- Datei löschen": marks a source for deletion once its record is stored.
    std::function<void(const ImportItemPtr&, const QString& path, const QString& logLine)> markSource;
    // The scanner panel's tool (relative to the working directory unless absolute).
    QString scannerToolPath;
};

// The left part of the import page: the source card (files and folders, or
// the scanner panel), "Untersuchung", "Bilddaten" and, with items, "Import".
// File and folder runs belong to the form: when the page goes, their late
// records and previews are dropped.
class ImportManagerPanel : public QWidget {
    Q_OBJECT
public:
    explicit ImportManagerPanel(ImportManagerPanelHooks hooks, QWidget* parent = nullptr);
    ~ImportManagerPanel() override;

    // Draws the cards below the source card anew from the page's state.
    void refresh();

    // "Datei" and "Ordner".
    void importFiles();
    void importFolder();
    // The runs themselves (the pickers' answers).
    void importPickedFiles(const QStringList& paths);
    void importFolderPath(const QString& path);
    void showDateTimePicker();

    bool deleteSource() const { return _deleteSource; }
    bool nettedSearch() const { return _nettedSearch; }
    void setDeleteSource(bool on);
    void setNettedSearch(bool on);

    // Seams of the tests.
    void setTimePicker(std::shared_ptr<ExaminationTimePicker> picker);
    void setFileReader(ImportRun::Reader reader) { _reader = std::move(reader); }
    void setPreviewMaker(ImportRun::PreviewMaker maker) { _previewMaker = std::move(maker); }
    void setPickerStartDate(const QDateTime& start) { _pickerStartDate = start; }

    // The date and time picked, as the page's time stamp text.
    static QString timeStampFor(const QDate& date, const QTime& time);

    ScannerImportPanel* scannerPanel() const { return _scanner; }
    QPushButton* fileButton() const { return _fileButton; }
    QPushButton* folderButton() const { return _folderButton; }
    PelvaneSwitch* deleteSourceSwitch() const { return _deleteSwitch; }
    PelvaneSwitch* nettedSearchSwitch() const { return _nettedSwitch; }
    PelvaneSwitch* sameCategorySwitch() const { return _sameSwitch; }
    QPushButton* timeStampButton() const { return _timeStampButton; }
    QLineEdit* titleField() const { return _titleField; }
    QLineEdit* commentField() const { return _commentField; }
    SettingsDropdown* categoryDropdown() const { return _categoryDropdown; }
    QLineEdit* itemNameField() const { return _itemName; }
    SettingsDropdown* itemCategoryDropdown() const { return _itemCategory; }
    QLabel* noItemLabel() const { return _noItem; }
    QLabel* extensionLabel() const { return _extension; }
    QLabel* sizeLabel() const { return _size; }
    AnimatedButton* importButton() const { return _importButton; }
    SmoothScrollArea* scrollArea() const { return _scroll; }

    static QString cannotConvertTitle() { return QStringLiteral("Da ist etwas schief gegangen!"); }
    static QString cannotConvertText()
    {
        return QStringLiteral("Eine oder mehrere Dicom Dateien konnten nicht verarbeitet werden");
    }

private:
    QWidget* _normalImport();
    void _buildDetails();
    QWidget* _examinationCard();
    QWidget* _singleImageProperties();
    QWidget* _importCard();
    SettingsDropdown* _categoryDropDown(const std::optional<Category>& category);
    void _cannotConvertDCM();
    void _notice(const QString& text);
    ImportRun::Hooks _runHooks();
    void _setLoading(bool on);

    ImportManagerPanelHooks _hooks;
    Logger _log{QStringLiteral("ImportManagerPanel")};
    QDateTime _pickerStartDate = QDateTime::currentDateTime();
    bool _deleteSource = false;
    bool _nettedSearch = false;
    std::shared_ptr<ExaminationTimePicker> _timePicker;
    ImportRun::Reader _reader;
    ImportRun::PreviewMaker _previewMaker;
    // Runs still going (file and folder runs may interleave).
    int _runs = 0;

    SmoothScrollArea* _scroll = nullptr;
    QVBoxLayout* _column = nullptr;
    QWidget* _details = nullptr;
    ScannerImportPanel* _scanner = nullptr;
    QPushButton* _fileButton = nullptr;
    QPushButton* _folderButton = nullptr;
    PelvaneSwitch* _deleteSwitch = nullptr;
    PelvaneSwitch* _nettedSwitch = nullptr;
    PelvaneSwitch* _sameSwitch = nullptr;
    QPushButton* _timeStampButton = nullptr;
    QLineEdit* _titleField = nullptr;
    QLineEdit* _commentField = nullptr;
    SettingsDropdown* _categoryDropdown = nullptr;
    QLineEdit* _itemName = nullptr;
    SettingsDropdown* _itemCategory = nullptr;
    QLabel* _noItem = nullptr;
    QLabel* _extension = nullptr;
    QLabel* _size = nullptr;
    AnimatedButton* _importButton = nullptr;
};
