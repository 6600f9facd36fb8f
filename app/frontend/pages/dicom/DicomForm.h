#pragma once

#include "backend/Category.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class TextController;

// The examination form of the two left panels of the DICOM screen
// ("Überschrift", "Zeitstempel", "Kategorie", "Befundkommentar"), and the
// rules both panels share. The title and comment live in the screen's
// controllers: a field writes them on the user's edits only, and follows
// them when the screen changes them.
class DicomForm : public QWidget {
    Q_OBJECT
public:
    struct Values {
        TextController* title = nullptr;
        TextController* comment = nullptr;
        QString timeStamp;
        QList<Category> categories;
        std::optional<Category> selectedCategory;
        std::function<void(const Category&)> onCategoryChanged;
        std::function<void(const QString&)> onTimestampChanged;
        bool multiLineComment = true;
        std::optional<QDateTime> pickerDate; // the picker's start; none: now
    };
    DicomForm(Values values, QWidget* parent = nullptr);
    // The form's part of a panel's values (the members of the same names).
    template <typename PanelValues>
    static Values valuesOf(const PanelValues& panel, bool multiLineComment)
    {
        Values form;
        form.title = panel.title;
        form.comment = panel.comment;
        form.timeStamp = panel.timeStamp;
        form.categories = panel.categories;
        form.selectedCategory = panel.selectedCategory;
        form.onCategoryChanged = panel.onCategoryChanged;
        form.onTimestampChanged = panel.onTimestampChanged;
        form.multiLineComment = multiLineComment;
        return form;
    }

    // Day.month.year_hour-minute, two digits each, the year in full.
    static QString getTimeStampString(const QDateTime& time);
    // That text with "_" a blank and "-" a colon: 05.03.2024 14:07.
    static QString shownTimeStamp(const QDateTime& time);
    // A header between two dividers ("Untersuchung", "Import", "Bilddaten").
    static QWidget* header(const QString& text, QWidget* parent = nullptr);
    // The date and time choice; the picked time or none.
    using Picker = std::function<std::optional<QDateTime>(QWidget* parent, const QDateTime& initial)>;
    static void setPicker(Picker picker);
    static std::optional<QDateTime> pick(QWidget* parent, const QDateTime& initial);

    QLineEdit* titleField() const { return _title; }
    QPushButton* timeStampButton() const { return _stamp; }
    QComboBox* categoryBox() const { return _category; }
    QWidget* commentField() const { return _comment; }
    std::optional<Category> selectedCategory() const { return _selected; }
    // Opens the picker at `initial` and reports the pick (tests call it).
    void showDateTimePicker(const QDateTime& initial);

private:
    Values _values;
    std::optional<Category> _selected;
    QLineEdit* _title = nullptr;
    QPushButton* _stamp = nullptr;
    QComboBox* _category = nullptr;
    QWidget* _comment = nullptr;
};
