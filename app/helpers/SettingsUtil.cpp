/*
 * Builds the rows and controls of settings pages. No parent is given to the returned widgets, so
 * the caller has to place them. Choices leave through the caller's callbacks, and nothing is
 * written to the configuration here. Where a tap beside the control counts too, the row is wrapped
 * in a Hoverable that gets a callback for it.
 */
#include "helpers/SettingsUtil.h"

#include "helpers/Config.h"
#include "helpers/FolderPickRow.h"
#include "helpers/Hoverable.h"
#include "helpers/PelvaneSwitch.h"
#include "helpers/SettingsDropdown.h"
#include "helpers/SettingsTextField.h"
#include "helpers/WrapLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

#include <algorithm>

SettingsUtil::SettingsUtil(Config& config) : _config(config) {}

SettingsUtil::SettingsUtil() : SettingsUtil(Config::instance()) {}

QWidget* SettingsUtil::wrapper(QWidget* control, const QString& label, const WrapperOptions& options) const
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* text = new WrapLabel(row);
    text->setText(label);
    const TextStyle body = Config::p();
    text->setFont(body.font);
    QPalette pal = text->palette();
    pal.setColor(QPalette::WindowText, body.color);
    text->setPalette(pal);
    text->setAlignment((options.isTextCentered ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);

    auto* controlPart = new QWidget(row);
    auto* controlLayout = new QHBoxLayout(controlPart);
    controlLayout->setContentsMargins(kControlPadding, 0, kControlPadding, 0);
    controlLayout->setSpacing(0);
    if (control)
        controlLayout->addWidget(control);

    // The second part gets this stretch, be it label or control. Values below 1 count as 1; with 3
    // the parts share the width 1 to 3, size limits aside.
    const int trailing = std::max(1, options.trailingFlex);
    if (options.isTextLeading) {
        layout->addWidget(text, 1);
        layout->addWidget(controlPart, trailing);
    } else {
        layout->addWidget(controlPart, 1);
        layout->addWidget(text, trailing);
    }

    // A row with the control first is wrapped even when isHoverable is off.
    if (!options.isHoverable && options.isTextLeading)
        return row;
    // Copied because options is a reference that may be gone when the tap comes.
    const std::function<void()> onTap = options.onTap;
    return new Hoverable(row, [onTap] {
        if (onTap)
            onTap();
    });
}

QWidget* SettingsUtil::textField(TextController* controller, const TextFieldOptions& options) const
{
    return new SettingsTextField(controller, options.configValue, options.hintText, options.onChanged);
}

QWidget* SettingsUtil::dropdown(const QStringList& items, std::function<void(const QString&)> onChanged,
                                const QString& value) const
{
    // The drop-down's button is as wide as its entries; the rest of the row
    // is the Hoverable's own area.
    auto* area = new QWidget;
    area->setFixedHeight(SettingsDropdown::kHeight);
    auto* layout = new QHBoxLayout(area);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* box = new SettingsDropdown(items, onChanged, value, area);
    layout->addWidget(box);
    layout->addStretch(1);
    // The tap reports the remembered value, which can differ from the shown entry: with A shown,
    // opening the list, pointing at B and closing it without a choice makes the tap report B.
    QPointer<SettingsDropdown> guard(box);
    return new Hoverable(area, [guard, onChanged] {
        if (guard && onChanged)
            onChanged(guard->rememberedValue());
    });
}

QWidget* SettingsUtil::switchButton(std::function<void(bool)> onChanged, bool value) const
{
    auto* row = new QWidget;
    row->setFixedHeight(kRowHeight);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* toggle = new PelvaneSwitch(value, kSwitchScale, row);
    layout->addWidget(toggle, 0, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addStretch(1);
    // Connected after the constructor has set the start value, so only later changes are reported.
    QObject::connect(toggle, &PelvaneSwitch::toggled, row, [onChanged](bool checked) {
        if (onChanged)
            onChanged(checked);
    });
    return row;
}

QWidget* SettingsUtil::pickFolder(std::function<void(const QString&)> onPicked, const QString& path) const
{
    auto* row = new FolderPickRow(std::move(onPicked), path);
    // The callback can outlive the row, so it holds a guarded pointer and does nothing once the
    // row is deleted.
    QPointer<FolderPickRow> guard(row);
    return new Hoverable(row, [guard] {
        if (guard)
            guard->pick();
    });
}
