#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class Config;
class QWidget;
class TextController;

// Builds the labelled rows of the settings pages and of many dialogs. Holds
// the configuration, from which it takes its text styles and brand colour;
// rows are built anew at every drawing of their page.
class SettingsUtil {
public:
    struct WrapperOptions {
        bool isHoverable = false;
        bool isTextCentered = false;
        bool isTextLeading = true;
        std::function<void()> onTap;
        int trailingFlex = 1;
    };

    struct TextFieldOptions {
        // The setting the field is bound to; absent: the field never reports
        // (its page reads the controller itself). A bound, empty setting
        // reports like any other.
        std::optional<QString> configValue;
        QString hintText;
        std::function<void(const QString&)> onChanged;
    };

    explicit SettingsUtil(Config& config);
    SettingsUtil();

    // The control and its label side by side: the first part takes one share
    // of the width, the second `trailingFlex` shares; the control has 15 free
    // on both sides. With the label second the row is always hoverable; a
    // hoverable row runs `onTap` on a click anywhere on it.
    QWidget* wrapper(QWidget* control, const QString& label, const WrapperOptions& options) const;
    QWidget* wrapper(QWidget* control, const QString& label) const { return wrapper(control, label, {}); }

    // A text field 48 high on the page's controller, reporting on focus changes.
    QWidget* textField(TextController* controller, const TextFieldOptions& options) const;
    QWidget* textField(TextController* controller) const { return textField(controller, {}); }

    // A drop-down 50 high inside a Hoverable; a tap on the row beside the
    // drop-down's button reports the remembered value.
    QWidget* dropdown(const QStringList& items, std::function<void(const QString&)> onChanged,
                      const QString& value) const;

    // A switch at 85 % at the start of a row 50 high.
    QWidget* switchButton(std::function<void(bool)> onChanged, bool value) const;

    // The path (scrolling when long) with a folder icon inside a Hoverable; a
    // click opens the platform's folder chooser once.
    QWidget* pickFolder(std::function<void(const QString&)> onPicked, const QString& path) const;

    static constexpr int kControlPadding = 15;
    static constexpr int kRowHeight = 50;
    static constexpr qreal kSwitchScale = 0.85;

private:
    Config& _config;
};
