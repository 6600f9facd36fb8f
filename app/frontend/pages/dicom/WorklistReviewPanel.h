#pragma once

#include "backend/Category.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class DicomForm;
class ImageStorageModel;
class QLabel;
class QLineEdit;
class TextController;

// The left panel of the DICOM screen in review mode: back to the worklist,
// the examination form, the details of the current received image (its
// name, which the user may change, extension and size) and the import.
class WorklistReviewPanel : public QWidget {
    Q_OBJECT
public:
    struct Values {
        TextController* title = nullptr;
        TextController* comment = nullptr;
        QString timeStamp;
        int currentItemIndex = -1;
        QList<Category> categories;
        std::optional<Category> selectedCategory;
        std::function<void()> onBack;
        std::function<void(const QString&)> onTimestampChanged;
        std::function<void(const Category&)> onCategoryChanged;
        std::function<void()> onImport;
    };
    WorklistReviewPanel(Values values, ImageStorageModel* model, QWidget* parent = nullptr);

    // Bytes / 1048576 with two decimals and a point.
    static QString _formatFileSize(qint64 bytes);
    // The text before the last ".", the whole name without one.
    static QString _getPureFileName(const QString& name);

    // Shows the current item anew (the screen calls it at every build).
    void refresh(int currentItemIndex);

    DicomForm* form() const { return _form; }
    QLineEdit* nameField() const { return _name; }
    QLabel* extensionLabel() const { return _extension; }
    QLabel* sizeLabel() const { return _size; }
    QLabel* noFileTitle() const { return _noFile; }
    QWidget* importButton() const { return _import; }
    QDateTime pickerDate() const { return _pickerDate; }

private:
    Values _values;
    QPointer<ImageStorageModel> _model;
    QDateTime _pickerDate;
    DicomForm* _form = nullptr;
    QWidget* _details = nullptr;
    QLineEdit* _name = nullptr;
    QLabel* _extension = nullptr;
    QLabel* _size = nullptr;
    QLabel* _noFile = nullptr;
    QWidget* _import = nullptr;
};
