/*
 * Draws one switch row per entry of rows(), where each entry binds a label to a bool of Config
 * through a pointer to member. The constructor copies those bools into _shown and counts the ones
 * that are on. From then on a switch, a tap on a row and the header's update methods all go
 * through _update(), which keeps the configuration, the count and _shown in step and then rebuilds
 * the rows.
 */
#include "frontend/pages/settings/ViewGeneralSettings.h"

#include "frontend/layout/SidebarTransformerModel.h"
#include "helpers/Config.h"

#include <QVBoxLayout>

// The position in this table is the row number used by _shown and by the fixed indices 0 to 4 in
// the header, so reordering it means changing those too.
const std::array<ViewGeneralSettings::RowSpec, 5>& ViewGeneralSettings::rows()
{
    static const std::array<RowSpec, 5> r = {{
        {"Importmanager", &Config::importmanager_activated},
        {"TWAIN Scanner", &Config::twainscanner_activated},
        {"DICOM", &Config::dicom_activated},
        {"Netzwerk Import", &Config::networkimport_activated},
        {"Videograbber", &Config::videograbber_activated},
    }};
    return r;
}

ViewGeneralSettings::ViewGeneralSettings(QWidget* parent) : ViewGeneralSettings(Config::instance(), parent) {}

ViewGeneralSettings::ViewGeneralSettings(Config& config, QWidget* parent)
    : QWidget(parent), _config(config), _util(config)
{
    for (int i = 0; i < int(rows().size()); ++i) {
        _shown[i] = _config.*(rows()[i].key);
        if (_shown[i])
            ++_activatedCount;
    }
    _layout = new QVBoxLayout(this);
    _layout->setContentsMargins(0, 0, 0, 0);
    _build();
}

void ViewGeneralSettings::_update(int row, bool wanted)
{
    bool& key = _config.*(rows()[row].key);
    if (wanted == key) {
        _redraw(); // a switch that moved by itself shows the key again
        return;
    }
    if (wanted) {
        // Also from none at all (a loaded configuration may have turned
        // every module off).
        ++_activatedCount;
    } else {
        // With two modules on, the first switch-off leaves a count of 1, and the next one ends
        // here with the key untouched.
        if (_activatedCount <= 1) {
            _redraw(); // the last module stays on; the switch shows it
            return;
        }
        --_activatedCount;
    }
    key = wanted;
    if (SidebarTransformerModel* model = SidebarTransformerModel::of(this))
        model->reloadItems();
    _shown[row] = wanted;
    _redraw();
}

void ViewGeneralSettings::_redraw()
{
    // A switch may still be in its own signal: the old rows go later.
    if (_content) {
        _layout->removeWidget(_content);
        // Until the event loop deletes it, the old content is still a child of this widget, so it
        // is hidden to keep it from showing beside the new rows.
        _content->hide();
        _content->deleteLater();
        _content = nullptr;
    }
    _build();
}

void ViewGeneralSettings::_build()
{
    _content = new QWidget(this);
    auto* layout = new QVBoxLayout(_content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < int(rows().size()); ++i) {
        // The row number is captured by value, while the tap handler reads _shown only when it
        // runs.
        QWidget* toggle = _util.switchButton([this, i](bool wanted) { _update(i, wanted); }, _shown[i]);
        layout->addWidget(_util.wrapper(toggle, QString::fromUtf8(rows()[i].label),
                                        {.isHoverable = true,
                                         .isTextLeading = false,
                                         .onTap = [this, i] { _update(i, !_shown[i]); },
                                         .trailingFlex = 4}));
    }
    _layout->addWidget(_content);
}
