#pragma once

#include "frontend/layout/SidebarKey.h"
#include "frontend/layout/SidebarState.h"

#include <QObject>

#include <functional>

class QWidget;

// The one app-wide model of the two side bars: it builds them and reaches
// their states through their global keys to slide them, to clear the left
// bar's selection and to refill its items. A bar whose state does not exist
// (no main layout shown) is skipped.
class SidebarTransformerModel : public QObject {
    Q_OBJECT
public:
    // Builds a bar with its key and its two durations (ms).
    using LeftBarFactory = std::function<QWidget*(SidebarKey<LeftSidebarState>& key, int inMs, int outMs)>;
    using RightBarFactory = std::function<QWidget*(SidebarKey<SidebarState>& key, int inMs, int outMs)>;

    static constexpr int kBarDurationMs = 250;

    explicit SidebarTransformerModel(QObject* parent = nullptr);

    SidebarKey<LeftSidebarState> leftBarKey;
    SidebarKey<SidebarState> rightBarKey;

    // The bars' screens register how they are built.
    void setLeftBarFactory(LeftBarFactory factory) { _leftFactory = std::move(factory); }
    void setRightBarFactory(RightBarFactory factory) { _rightFactory = std::move(factory); }

    // A new left (right) bar with its key and 250 ms, 250 ms; nullptr while
    // no bar screen is registered.
    QWidget* _leftbar();
    QWidget* _rightbar();

    // Both bars slide in (out), the left one first; then the listeners hear of it.
    void animateForward();
    void animateBackward();
    // Clears the left bar's selection; no notification.
    void resetIndex();
    // The left bar rebuilds its items from the configuration; then notifies.
    void reloadItems();

    // Makes this model the one that every widget below `root` finds.
    void provideTo(QWidget* root);
    // The model provided above `context` (the context included), or nullptr.
    static SidebarTransformerModel* of(const QWidget* context);

signals:
    void changed();

private:
    LeftBarFactory _leftFactory;
    RightBarFactory _rightFactory;
};
