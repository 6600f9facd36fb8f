#pragma once

#include "backend/Category.h"
#include "helpers/ImportItemList.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class AnimatedButton;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class TextController;

// The detail panel of the network-folder page (beside the grid while details
// are shown): the examination form ("Untersuchung"), the data of the current
// file ("Bilddaten", whose name is edited in place) and the import area.
class NetworkFolderPreviewPanel : public QWidget {
    Q_OBJECT
public:
    struct State {
        bool isLoading = false;
        bool subfolderOpen = false;
        int currentItemIndex = -1;
        const ImportItemList* currentList = nullptr;
        QList<Category> categories;
        QString examinationTimeStamp;
        std::optional<Category> selectedCategory;
    };
    struct Callbacks {
        std::function<void(const QString&)> onTimestampChanged;
        std::function<void(const Category&)> onCategoryChanged;
        std::function<void()> onImport;
    };
    // The date and time chosen for the examination; none when cancelled.
    using DateTimePicker = std::function<std::optional<QDateTime>(QWidget* parent, const QDateTime& initial)>;

    NetworkFolderPreviewPanel(TextController* titleController, TextController* commentController,
                              TextController* itemNameController, Callbacks callbacks, QWidget* parent = nullptr);

    // Shows the state anew (the form keeps its focus and text).
    void setState(const State& state);
    static void setDateTimePicker(DateTimePicker picker);
    // "Zeitstempel": pick a date, then a time; tells the page.
    void showDateTimePicker();

    QLineEdit* titleField() const { return _title; }
    QLineEdit* commentField() const { return _comment; }
    QPushButton* timeStampButton() const { return _timeStamp; }
    QComboBox* categoryBox() const { return _category; }
    QWidget* fileBox() const { return _fileBox; }
    QLineEdit* nameField() const { return _name; }
    QLabel* extensionLabel() const { return _extension; }
    QLabel* sizeLabel() const { return _size; }
    QLabel* noFileHeading() const { return _noFileHeading; }
    QWidget* importArea() const { return _importArea; }
    QLabel* importNotice() const { return _importNotice; }
    AnimatedButton* importButton() const { return _importButton; }
    const std::optional<Category>& selectedCategory() const { return _selectedCategory; }

private:
    ImportItemPtr _currentItem() const;

    TextController* _titleController;
    TextController* _commentController;
    TextController* _itemNameController;
    Callbacks _callbacks;
    State _state;
    std::optional<Category> _selectedCategory;

    QLineEdit* _title = nullptr;
    QPushButton* _timeStamp = nullptr;
    QComboBox* _category = nullptr;
    QLineEdit* _comment = nullptr;
    QWidget* _fileBox = nullptr;
    QWidget* _noFileBox = nullptr;
    QLabel* _noFileHeading = nullptr;
    QWidget* _fileRows = nullptr;
    QLineEdit* _name = nullptr;
    QLabel* _extension = nullptr;
    QLabel* _size = nullptr;
    QWidget* _importArea = nullptr;
    QLabel* _importNotice = nullptr;
    QWidget* _readyBox = nullptr;
    AnimatedButton* _importButton = nullptr;
};
