#pragma once

#include "helpers/SettingsUtil.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <memory>
#include <optional>

class Config;
class QVBoxLayout;

// The card "Standardkategorien": for each of the five acquisition modules the
// category a new examination gets, chosen from the shared category list.
// With no categories at all the drop-downs are empty and disabled.
class ArchiveAdvancedSettings : public QWidget {
    Q_OBJECT
public:
    explicit ArchiveAdvancedSettings(std::shared_ptr<QStringList> categoryNames, QWidget* parent = nullptr);
    ArchiveAdvancedSettings(std::shared_ptr<QStringList> categoryNames, Config& config, QWidget* parent = nullptr);

    // The name when the list holds it, else the list's first entry (empty
    // text for an empty list). Never writes the configuration.
    QString _resolveCategoryExistance(const QString& name) const;

    // A drop-down reported a name for row `row` (0 .. 4, the table order):
    // stored at once unless the key holds it already.
    void choose(int row, const QString& name);

    // The shown value of a row.
    QString shownValue(int row) const;
    // Builds the rows anew from the shared list (after a category was added).
    void redraw();

    struct RowSpec {
        const char* label;
        QString Config::*key;
    };
    static const std::array<RowSpec, 5>& rows();

private:
    void _build();

    std::shared_ptr<QStringList> _categoryNames;
    Config& _config;
    SettingsUtil _util;
    std::array<std::optional<QString>, 5> _shown;
    QVBoxLayout* _layout = nullptr;
    QWidget* _content = nullptr;
};
