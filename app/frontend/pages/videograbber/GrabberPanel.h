#pragma once

#include "backend/Patient.h"
#include "frontend/pages/videograbber/GrabberPanelModel.h"

#include <QWidget>

#include <functional>
#include <memory>

class AnimatedButton;
class GrabberShortcutRow;
class GrabberView;
class QLabel;
class QPushButton;
class QSlider;
class QVBoxLayout;
class VoidCallbackShortcut;

// The left column of the video grabber page while capturing: the live view
// with its buttons, the settings card and the direct import. The rules live
// in GrabberPanelModel; this widget shows its state and forwards input.
class GrabberPanel : public QWidget {
    Q_OBJECT
public:
    struct Inputs {
        Patient patient;
        std::shared_ptr<GrabberCaptureContext> capture;
        std::function<int()> itemCount;
        std::function<void()> onShowDetails;
        std::function<void()> onImport;
        std::function<void()> onEscape; // back to the patient screen
    };
    explicit GrabberPanel(Inputs inputs, QWidget* parent = nullptr);
    ~GrabberPanel() override;

    GrabberPanelModel* model() const { return _model; }
    GrabberView* view() const { return _view; }
    VoidCallbackShortcut* shortcuts() const { return _shortcuts; }
    QLabel* previewCaption() const { return _previewCaption; }
    QPushButton* photoButton() const { return _photo; }
    QPushButton* videoButton() const { return _video; }
    QPushButton* detailsButton() const { return _details; }
    QWidget* optionsCard() const { return _options; }
    QWidget* importSection() const { return _importSection; }
    QWidget* cameraChoice() const { return _cameraChoice; }
    GrabberShortcutRow* imageShortcutRow() const { return _imageRow; }
    GrabberShortcutRow* videoShortcutRow() const { return _videoRow; }
    // The page's items changed.
    void refresh() { _sync(); }
    // Starts the model now instead of after the first frame (tests).
    void startNow();

    // The height of the view: 40 % of the window's.
    static int viewHeightFor(int windowHeight) { return qRound(windowHeight * 0.4); }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void _sync();
    void _buildOptions();
    QString _optionsSignature() const;
    void _updateKeySets();

    Inputs _inputs;
    GrabberPanelModel* _model = nullptr;
    VoidCallbackShortcut* _shortcuts = nullptr;
    QVBoxLayout* _content = nullptr;
    QLabel* _previewCaption = nullptr;
    GrabberView* _view = nullptr;
    QWidget* _buttons = nullptr;
    QPushButton* _photo = nullptr;
    QPushButton* _video = nullptr;
    QPushButton* _details = nullptr;
    QWidget* _optionsHolder = nullptr;
    QWidget* _options = nullptr;
    QWidget* _cameraChoice = nullptr;
    GrabberShortcutRow* _imageRow = nullptr;
    GrabberShortcutRow* _videoRow = nullptr;
    QWidget* _importSection = nullptr;
    QString _signature;
    bool _started = false;
};
