#pragma once

#include "backend/Patient.h"
#include "backend/util/Logger.h"

#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class TextController;

// The bar at the top of the patient screen: person icon, "last, first", the
// pencil ("Anzeigenamen ändern"), the id badge and the close button (a cross,
// or a back arrow while the work desk is open). After its first frame it
// applies or offers a GDT name (gdt_nameresolutionmode) and shrinks from 20 %
// to 12 % of the window height; 55 px while the work desk is open.
//
// A rename the server confirmed changes the header's patient and is kept:
// the record under `current_patient` and the recent patients take the new
// names (their gender and gdtName stay), and `onRenamed` tells the screen so
// that it reopens with them. A reply that arrives after the header is gone
// changes nothing.
//
//   auto* header = new PatientHeader(patient, workdeskOpen, closePatient, closeDesk, this);
//   header->setOnRenamed([this](const Patient& p) { _patient.changeName(p.firstname, p.lastname); });
//   connect(builder, &PatientBuilder::workdeskOpenChanged, header, &PatientHeader::setWorkdeskOpen);
class PatientHeader : public QWidget {
    Q_OBJECT
public:
    PatientHeader(const Patient& patient, bool workdeskOpen, std::function<void()> onClose,
                  std::function<void()> onCloseWorkdesk, QWidget* parent = nullptr);
    ~PatientHeader() override;

    void setOnRenamed(std::function<void(const Patient&)> onRenamed) { _onRenamed = std::move(onRenamed); }

    const Patient& patient() const { return _patient; }
    bool expanded() const { return _expanded; }
    bool anonymized() const { return _anonymized; }
    bool workdeskOpen() const { return _workdeskOpen; }
    // 55 with the work desk open, else 20 % (expanded) or 12 % of the window height.
    int targetHeight() const;

    // The dialogs (the pencil, the name's menu, the first frame).
    void showCorrectName();
    void showCanUpdateName();
    // Sends renamePatient for the two names (no difference count).
    void updatePatientName(const QString& first, const QString& last);

    QLabel* nameLabel() const { return _name; }
    QLabel* idBadge() const { return _idBadge; }
    QPushButton* closeButton() const { return _close; }
    QPushButton* pencilButton() const { return _pencil; }

    static constexpr int kCompactHeight = 55;
    static constexpr int kHeightAnimationMs = 250;

public slots:
    void setWorkdeskOpen(bool open);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _firstFrame();
    void _autoCorrectName();
    void _sendManualCorrection(const QString& first, const QString& last);
    void _cannotChangeName();
    void _renamed(const QString& first, const QString& last);
    void _rebuild();
    void _applyHeight(bool animated);
    void _showNameMenu(const QPoint& globalPos);

    Patient _patient;
    bool _workdeskOpen = false;
    bool _expanded = true;
    bool _anonymized = false;
    std::function<void()> _onClose;
    std::function<void()> _onCloseWorkdesk;
    std::function<void(const Patient&)> _onRenamed;
    QPointer<TextController> _nameChangeController;
    Logger _log{QStringLiteral("PatientHeader")};

    QWidget* _iconFrame = nullptr;
    QLabel* _icon = nullptr;
    QLabel* _name = nullptr;
    QPushButton* _pencil = nullptr;
    QLabel* _idBadge = nullptr;
    QPushButton* _close = nullptr;
    QVariantAnimation _heightAnimation;
    bool _firstFrameQueued = false;
    bool _watchingWindow = false;
};
