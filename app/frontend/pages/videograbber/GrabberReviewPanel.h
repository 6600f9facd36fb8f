#pragma once

#include "backend/Category.h"
#include "helpers/ImportItemList.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTime>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class TextController;

// The left column of the video grabber page after "Details einsehen": the
// examination's title, time stamp, category and comment, the name of the
// current capture, the import, and the way back to the camera. It holds no
// data of its own: every field edits the page's state.
class GrabberReviewPanel : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        TextController* titleController = nullptr;
        TextController* commentController = nullptr;
        ImportItemList* items = nullptr;
        QList<Category> categories;
        int currentItemIndex = -1;
        QString examinationTimeStamp;
        std::optional<Category> category;
        std::function<void(const QString&)> onTimestampChanged;
        std::function<void(const Category&)> onCategoryChanged;
        std::function<void()> onBack;
        std::function<void()> onImport;
    };
    explicit GrabberReviewPanel(Inputs inputs, QWidget* parent = nullptr);

    // The date and time pickers (the platform's dialogs; tests put their own).
    using DatePicker = std::function<void(QWidget* context, QDate initial, QDate first, QDate last,
                                          std::function<void(std::optional<QDate>)> done)>;
    using TimePicker = std::function<void(QWidget* context, QTime initial, std::function<void(std::optional<QTime>)> done)>;
    static void setPickers(DatePicker date, TimePicker time);
    static void resetPickers();

    // The name up to its last ".", the whole name without one.
    static QString _getPureFileName(const QString& name);
    // Bytes / 1048576 with two decimals, then " MB".
    static QString _formatFileSize(qint64 bytes);
    // dd.MM.yyyy HH:mm.
    static QString _getTimeStampString(const QDateTime& time);

    void _showDateTimePicker();

    QLineEdit* itemNameField() const { return _itemName; }
    QLabel* noFileLabel() const { return _noFile; }
    QLabel* extensionLabel() const { return _extension; }
    QLabel* sizeLabel() const { return _size; }
    QPushButton* timeStampButton() const { return _timeStamp; }
    QPushButton* backButton() const { return _back; }

private:
    QWidget* _singleImageProperties();
    QWidget* _categoryDropDown();
    ImportItemPtr _current() const;

    Inputs _inputs;
    QLineEdit* _itemName = nullptr;
    QLabel* _noFile = nullptr;
    QLabel* _extension = nullptr;
    QLabel* _size = nullptr;
    QPushButton* _timeStamp = nullptr;
    QPushButton* _back = nullptr;
};
