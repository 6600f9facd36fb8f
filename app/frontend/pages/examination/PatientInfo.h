#pragma once

#include "backend/Patient.h"

#include <QPointer>
#include <QString>
#include <QVariantAnimation>
#include <QWidget>

#include <functional>

class QLabel;
class QToolButton;

// The compact patient bar at the top left of the module pages: a person
// icon, "last name, first name" (plain text, one line, an ellipsis where it
// is cut), the badge "#" + id, a spacer and the back arrow, which runs the
// page's close action. The page places it at (0, 0) of its content and
// gives it no width: the bar sizes itself.
//
// It enters stretched: until its first frame the spacer is 45 % of the
// window width, then it shrinks to 0 over 500 ms (at once without
// animations), and its right-hand corners turn round. Its height is 10 % of
// the window height and follows a change within 100 ms.
class PatientInfo : public QWidget {
    Q_OBJECT
public:
    PatientInfo(const Patient& patient, std::function<void()> onClose, QWidget* parent = nullptr);
    ~PatientInfo() override;

    const Patient& patient() const { return _patient; }
    // True until the first frame has been drawn.
    bool expanded() const { return _expanded; }
    // Clears `expanded` (after the first frame; tests call it directly).
    void collapse();

    // What is drawn now.
    int spacerWidth() const { return qRound(_spacer); }
    int barHeight() const { return qRound(_height); }
    int cornerRadius() const { return _expanded ? 0 : kCornerRadius; }

    QLabel* nameLabel() const { return _name; }
    QLabel* idBadge() const { return _badge; }
    QToolButton* backButton() const { return _back; }
    QVariantAnimation* spacerAnimation() { return &_spacerAnimation; }
    QVariantAnimation* heightAnimation() { return &_heightAnimation; }

    // "Mustermann, Erika" and "#4711".
    static QString nameText(const Patient& patient);
    static QString idText(const Patient& patient);

    // The bar's measures for a window of that size.
    static int heightFor(int windowHeight) { return qRound(windowHeight * 0.10); }
    static int expandedSpacerFor(int windowWidth) { return qRound(windowWidth * 0.45); }

    static constexpr int kLeadingSpace = 35;
    static constexpr int kIconSize = 40;
    static constexpr int kBadgeWidth = 100;
    static constexpr int kBadgeHeight = 25;
    static constexpr int kCornerRadius = 15;
    static constexpr int kSpacerMs = 500;
    static constexpr int kHeightMs = 100;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _followWindow(bool animate);
    void _applyGeometry();
    int _contentWidth() const;

    Patient _patient;
    std::function<void()> _onClose;
    bool _expanded = true;
    bool _firstFrameSeen = false;
    qreal _spacer = 0;
    qreal _height = 0;
    QPointer<QWidget> _window;
    QWidget* _icon = nullptr;
    QLabel* _name = nullptr;
    QLabel* _badge = nullptr;
    QToolButton* _back = nullptr;
    QVariantAnimation _spacerAnimation;
    QVariantAnimation _heightAnimation;
};
