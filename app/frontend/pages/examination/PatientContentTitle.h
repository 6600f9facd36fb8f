#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;

// The thin bar above the examinations (35 high): the view mode on the left
// ("Alle Untersuchungen" / "Nach Kategorie"), a 2 px divider, and on the
// right (four times as wide) "Untersuchungsdaten" with, in the list mode,
// the image order stored under `image_sorting`.
class PatientContentTitle : public QWidget {
    Q_OBJECT
public:
    PatientContentTitle(const QString& viewMode, std::function<void(const QString&)> onViewModeChanged,
                        QWidget* parent = nullptr);

    static QString allExaminations() { return QStringLiteral("Alle Untersuchungen"); }
    static QString byCategory() { return QStringLiteral("Nach Kategorie"); }
    static QString ascending() { return QStringLiteral("Aufsteigend sortieren"); }
    static QString descending() { return QStringLiteral("Absteigend sortieren"); }
    static QStringList viewModes() { return {allExaminations(), byCategory()}; }
    static QStringList sortings() { return {ascending(), descending()}; }

    // `image_sorting` of the box "application"; a missing key reads ascending.
    static QString storedSorting();
    // True exactly when the stored value is "Aufsteigend sortieren".
    static bool sortsAscending();

    QComboBox* viewModeBox() const { return _viewMode; }
    // nullptr in the mode "Nach Kategorie".
    QComboBox* sortingBox() const { return _sorting; }
    QLabel* titleLabel() const { return _title; }

    static constexpr int kHeight = 35;

private:
    QString _mode;
    std::function<void(const QString&)> _onViewModeChanged;
    QComboBox* _viewMode = nullptr;
    QComboBox* _sorting = nullptr;
    QLabel* _title = nullptr;
};
