#pragma once

#include "helpers/PelvaneDialog.h"

#include <QPointer>

#include <functional>

#include "backend/export/CopyClipboardManager.h"

class AnimatedDialog;
class QLabel;
class QPushButton;
class QSlider;

// The choice of the clipboard copy: "Zwischenablage" over the picture width
// (one file: "Größe des Bildes", its size word and a slider from 100 to 600)
// or the pictures per row (several files: "Bilder pro Zeile", the count and a
// slider from 1 to the number of files), and the button "In Zwischenablage
// kopieren", which runs `onCopy` and closes the dialog. The content is 500
// wide; it follows every change of the manager's fields.
class CopyClipboardDialog : public PelvaneDialog {
    Q_OBJECT
public:
    CopyClipboardDialog(AnimatedDialog& dialog, CopyClipboardManager& manager, std::function<void()> onCopy);

    QLabel* captionLabel() const { return _caption; }
    QLabel* valueLabel() const { return _value; }
    QSlider* slider() const { return _slider; }
    QPushButton* copyButton() const { return _copy; }

    static constexpr int kContentWidth = 500;

private:
    void _refresh();

    QPointer<CopyClipboardManager> _manager;
    QLabel* _caption = nullptr;
    QLabel* _value = nullptr;
    QSlider* _slider = nullptr;
    QPushButton* _copy = nullptr;
};
