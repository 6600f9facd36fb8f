#pragma once

#include "frontend/layout/SidebarKey.h"
#include "frontend/layout/SidebarState.h"
#include "helpers/ResponsiveBarItem.h"

#include <QFuture>
#include <QList>
#include <QPointF>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>

#include <optional>

class ResponsiveBar;
class SidebarTransformerModel;

// The left side bar: one item per acquisition module the configuration
// enables (import manager, TWAIN scanner, DICOM worklist, network folders,
// video grabber, in that order). A tap opens the module for the current
// patient through ModuleOpener. The bar slides between one bar width left
// of its place (hidden, as it starts) and its place; the side-bar model
// moves it through the key it attaches its state to.
//
// The key belongs to SidebarTransformerModel, which lives for the whole run
// and so outlives every bar.
class LeftInputBar : public QWidget, public LeftSidebarState {
    Q_OBJECT
public:
    // `slideMs`: the slide's length; `delayMs`: the wait before each slide.
    LeftInputBar(SidebarKey<LeftSidebarState>& key, int slideMs, int delayMs, QWidget* parent = nullptr);
    ~LeftInputBar() override;

    // Lets the model build this bar for its `_leftbar`.
    static void registerFactory(SidebarTransformerModel& model);

    void animateForward() override;
    void animateBackward() override;
    void resetIndex() override;
    void reloadItems() override;

    void _fillItems();
    void _handleIndexChange(int index);
    QFuture<std::optional<int>> _selectDicomDevice();
    void _pushRouteToWidget(QWidget* page);

    int activeIndex() const { return _activeIndex; }
    const QList<ResponsiveBarItem>& items() const { return _items; }
    ResponsiveBar* bar() const { return _bar; }
    QVariantAnimation* animationController() { return &_animationController; }
    QTimer* slideDelay() { return &_slideDelay; }
    // The slide length the next run takes (set by animateForward).
    int slideDuration() const { return _slideMs; }
    // (-1, 0) hidden to (0, 0) in place, in bar widths.
    QPointF leftSideBarOffset() const;
    // Where the slide controller stands, 0 (hidden) to 1 (in place).
    double controllerValue() const { return _t; }

    static QString importManagerLabel() { return QStringLiteral("Importmanager"); }
    static QString twainScannerLabel() { return QStringLiteral("TWAIN Scanner"); }
    static QString dicomLabel() { return QStringLiteral("DICOM Arbeitsliste"); }
    static QString networkLabel() { return QStringLiteral("Netzwerk Ordner"); }
    static QString videoGrabberLabel() { return QStringLiteral("Videograbber"); }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void _setActiveIndex(int index);
    // Runs the controller towards 1 (forward) or 0 from where it stands.
    void _runController(bool forward);
    void _applyOffset();

    SidebarKey<LeftSidebarState>& _key;
    int _configuredSlideMs;
    int _configuredDelayMs;
    int _slideMs;
    QList<ResponsiveBarItem> _items;
    int _activeIndex = -1;
    ResponsiveBar* _bar = nullptr;
    QVariantAnimation _animationController;
    QTimer _slideDelay;
    bool _slideForward = false;
    double _t = 0.0;
};
