#pragma once

#include "backend/Category.h"
#include "backend/Patient.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class DicomForm;
class ImageStorageModel;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class TextController;
class WorkList;
class WorklistModel;
class BoxWatch;

// The left panel of the DICOM screen in panel mode: the worklist card, the
// examination form and the import area, which explains the transfer until
// images came and then offers "Details einsehen" and "Direktimport". Both
// stop the intake first.
class DicomPanel : public QWidget {
    Q_OBJECT
public:
    struct Values {
        Patient patient;
        int deviceIndex = 0;
        TextController* title = nullptr;
        TextController* comment = nullptr;
        QString timeStamp;
        QList<Category> categories;
        std::optional<Category> selectedCategory;
        std::function<void(const Category&)> onCategoryChanged;
        std::function<void(const QString&)> onTimestampChanged;
        std::function<void()> onShowDetails;
        std::function<void()> onImport;
    };
    DicomPanel(Values values, ImageStorageModel* model, QWidget* parent = nullptr);

    static QStringList instructionTexts();
    void showImportInstructions();

    WorkList* workList() const { return _workList; }
    DicomForm* form() const { return _form; }
    QPushButton* howButton() const { return _how; }
    QPushButton* detailsButton() const { return _details; }
    QWidget* directImportButton() const { return _direct; }
    QScrollArea* scrollArea() const { return _scroll; }

private:
    void _importOptions();

    Values _values;
    QPointer<ImageStorageModel> _model;
    WorklistModel* _worklistModel = nullptr;
    WorkList* _workList = nullptr;
    DicomForm* _form = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _importArea = nullptr;
    QPushButton* _how = nullptr;
    QPushButton* _details = nullptr;
    QWidget* _direct = nullptr;
    int _shownCount = -1;
    bool _followEnd = false;
};
