#include "frontend/pages/settings/ArchiveAdvancedSettings.h"

#include "helpers/Config.h"

#include <QComboBox>
#include <QVBoxLayout>

namespace {
SettingsUtil::WrapperOptions flex(int trailing)
{
    SettingsUtil::WrapperOptions options;
    options.trailingFlex = trailing;
    return options;
}
} // namespace

const std::array<ArchiveAdvancedSettings::RowSpec, 5>& ArchiveAdvancedSettings::rows()
{
    static const std::array<RowSpec, 5> r = {{
        {"Importmanager", &Config::archive_imcategory},
        {"TWAIN Scanner", &Config::archive_tscategory},
        {"DICOM", &Config::archive_dcmcategory},
        {"Netzwerk Import", &Config::archive_nwcategory},
        {"Videograbber", &Config::archive_vgcategory},
    }};
    return r;
}

ArchiveAdvancedSettings::ArchiveAdvancedSettings(std::shared_ptr<QStringList> categoryNames, QWidget* parent)
    : ArchiveAdvancedSettings(std::move(categoryNames), Config::instance(), parent)
{
}

ArchiveAdvancedSettings::ArchiveAdvancedSettings(std::shared_ptr<QStringList> categoryNames, Config& config,
                                                 QWidget* parent)
    : QWidget(parent),
      _categoryNames(categoryNames ? std::move(categoryNames) : std::make_shared<QStringList>()),
      _config(config),
      _util(config)
{
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _build();
}

QString ArchiveAdvancedSettings::_resolveCategoryExistance(const QString& name) const
{
    if (_categoryNames->contains(name))
        return name;
    return _categoryNames->isEmpty() ? QString() : _categoryNames->first();
}

QString ArchiveAdvancedSettings::shownValue(int row) const
{
    if (row < 0 || row >= int(_shown.size()))
        return {};
    if (_shown[row])
        return *_shown[row];
    return _resolveCategoryExistance(_config.*(rows()[row].key));
}

void ArchiveAdvancedSettings::choose(int row, const QString& name)
{
    if (row < 0 || row >= int(_shown.size()))
        return;
    // Only names of the list can be chosen (a tap on a row reports the
    // drop-down's remembered value, which is empty while nothing is shown).
    if (!_categoryNames->contains(name))
        return;
    QString& key = _config.*(rows()[row].key);
    if (name == key)
        return;
    key = name;
    _shown[row] = name;
    redraw();
}

void ArchiveAdvancedSettings::redraw()
{
    // The drop-down that reported may still be in its own signal: the old
    // rows go at the next turn of the event loop.
    if (_content) {
        _layout->removeWidget(_content);
        _content->hide();
        _content->deleteLater();
        _content = nullptr;
    }
    _build();
}

void ArchiveAdvancedSettings::_build()
{
    _content = new QWidget(this);
    auto* layout = new QVBoxLayout(_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const bool empty = _categoryNames->isEmpty();
    for (int i = 0; i < int(rows().size()); ++i) {
        // Fixed at its first use; with no category yet it waits for one.
        if (!_shown[i] && !empty)
            _shown[i] = _resolveCategoryExistance(_config.*(rows()[i].key));
        const QString shown = shownValue(i);
        QWidget* dropdown = _util.dropdown(empty ? QStringList() : *_categoryNames,
                                           [this, i](const QString& name) { choose(i, name); }, shown);
        // No category on the server: nothing to choose, nothing to fall back on.
        dropdown->setEnabled(!empty);
        layout->addWidget(_util.wrapper(dropdown, QString::fromUtf8(rows()[i].label), flex(2)));
    }
    _layout->addWidget(_content);
}
