/*
 * Builds the left bar's items from the enabled modules, slides the bar in and out, and opens the
 * module that is tapped. The slide keeps one linear progress value, _t: the timer waits,
 * _runController() moves _t, and _applyOffset() turns it into the child bar's position. A tap goes
 * through _handleIndexChange(), which highlights the item, finds the module by its label and drops
 * the highlight if nothing opened. The DICOM list differs, as its device choice arrives later
 * through a future.
 */
#include "frontend/layout/LeftInputBar.h"

#include "backend/util/Logger.h"
#include "frontend/layout/SidebarTransformerModel.h"
#include "frontend/pages/ModuleOpener.h"
#include "helpers/Config.h"
#include "helpers/HexColor.h"
#include "helpers/ResponsiveBar.h"
#include "helpers/ResponsiveBarLayout.h"

#include <QPointer>
#include <QResizeEvent>

#include <cmath>
#include <exception>

namespace {

const Logger& logger()
{
    static const Logger log(QStringLiteral("LeftInputBar"));
    return log;
}

// Material's standard ease-in-out: cubic (0.42, 0) (0.58, 1).
QEasingCurve easeInOut()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0.0), QPointF(0.58, 1.0), QPointF(1.0, 1.0));
    return curve;
}

// One module the bar can offer. `key` points to the Config flag that enables it, `icon` serves as
// both icon names of the item, and `fillName` appears only in the log.
struct ModuleRow {
    QString label;
    bool Config::*key;
    const char* icon;
    const char* fillName;
};

// The row order is the order on the bar. A new row also needs a branch for its label in
// _handleIndexChange(), or its tap only logs an error.
const QList<ModuleRow>& moduleTable()
{
    static const QList<ModuleRow> rows{
        {LeftInputBar::importManagerLabel(), &Config::importmanager_activated, "exit_to_app", "usingImportManager"},
        {LeftInputBar::twainScannerLabel(), &Config::twainscanner_activated, "scanner", "usingTwainScanner"},
        {LeftInputBar::dicomLabel(), &Config::dicom_activated, "list", "usingDicom"},
        {LeftInputBar::networkLabel(), &Config::networkimport_activated, "lan", "usingNetworkImport"},
        {LeftInputBar::videoGrabberLabel(), &Config::videograbber_activated, "videocam", "usingVideoGrabber"},
    };
    return rows;
}

// Read once, when the bar is built; the constructor hands the value to ResponsiveBar.
int iconAnimationMs()
{
    return Config::instance().animations_activated ? 300 : 0;
}

} // namespace

LeftInputBar::LeftInputBar(SidebarKey<LeftSidebarState>& key, int slideMs, int delayMs, QWidget* parent)
    : QWidget(parent), _key(key), _configuredSlideMs(slideMs), _configuredDelayMs(delayMs), _slideMs(slideMs)
{
    setObjectName(QStringLiteral("leftInputBar"));
    _bar = new ResponsiveBar({}, -1, [this](int i) { _handleIndexChange(i); }, HexColor(QStringLiteral("#2D3C66")),
                             HexColor(QStringLiteral("#FFFFFF")), HexColor(QStringLiteral("#E8E8F5")),
                             iconAnimationMs(), this);
    setFixedWidth(ResponsiveBarLayout::kWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    _fillItems();

    // The controller stays linear because leftSideBarOffset() applies the easing. That keeps _t
    // proportional to time, which _runController() relies on for the remaining duration.
    _animationController.setEasingCurve(QEasingCurve::Linear);
    connect(&_animationController, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _t = v.toDouble();
        _applyOffset();
    });
    _slideDelay.setSingleShot(true);
    // The direction is read when the timer fires, so the last animate call wins.
    connect(&_slideDelay, &QTimer::timeout, this, [this] { _runController(_slideForward); });
    _applyOffset();
    // Attached last: from here the model can call in, and the slide methods need _bar.
    _key.attach(this);
}

LeftInputBar::~LeftInputBar()
{
    // The key outlives the bar, so it has to let go of this pointer before the object is gone.
    _key.detach(this);
    _animationController.stop();
}

void LeftInputBar::registerFactory(SidebarTransformerModel& model)
{
    model.setLeftBarFactory([](SidebarKey<LeftSidebarState>& key, int inMs, int outMs) -> QWidget* {
        return new LeftInputBar(key, inMs, outMs);
    });
}

QSize LeftInputBar::sizeHint() const
{
    return QSize(ResponsiveBarLayout::kWidth, _bar->sizeHint().height());
}

void LeftInputBar::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _applyOffset();
}

// Eases _t and shifts it by one bar width. The curve is symmetric, so _t = 0.5 gives -0.5, half a
// bar to the left.
QPointF LeftInputBar::leftSideBarOffset() const
{
    return QPointF(-1.0 + easeInOut().valueForProgress(_t), 0.0);
}

// Moves the child inside this widget, which stays where it is and clips whatever lies left of its
// edge. Called for each slide step and on a resize, since the pixel offset depends on the width.
void LeftInputBar::_applyOffset()
{
    const int x = int(std::lround(leftSideBarOffset().x() * width()));
    _bar->setGeometry(x, 0, width(), height());
}

void LeftInputBar::_setActiveIndex(int index)
{
    _activeIndex = index;
    _bar->setActiveIndex(index);
}

// Rebuilds the list from the current configuration. The selection is cleared because positions
// count enabled modules only: with just DICOM and the video grabber on, they are 0 and 1, and
// enabling the scanner moves them to 1 and 2.
void LeftInputBar::_fillItems()
{
    _activeIndex = -1;
    const Config& config = Config::instance();
    QList<ResponsiveBarItem> items;
    for (const ModuleRow& row : moduleTable()) {
        if (!(config.*row.key))
            continue;
        logger().info(QStringLiteral("Filling item ") + QString::fromLatin1(row.fillName));
        const QString icon = QString::fromLatin1(row.icon);
        items.append(ResponsiveBarItem(icon, icon, row.label));
    }
    _items = items;
    _bar->setItems(_items);
    _bar->setActiveIndex(-1);
}

// Restarts the wait, so repeated calls lead to one slide. A slide already under way goes on during
// the wait and is replaced when the timer fires. Without animations the wait is skipped.
void LeftInputBar::animateForward()
{
    const bool animated = Config::instance().animations_activated;
    _slideMs = animated ? _configuredSlideMs : 0;
    _slideForward = true;
    _slideDelay.stop();
    if (!animated) {
        _runController(true);
        return;
    }
    _slideDelay.start(_configuredDelayMs);
}

void LeftInputBar::animateBackward()
{
    _slideForward = false;
    _slideDelay.stop();
    if (!Config::instance().animations_activated) {
        _runController(false);
        return;
    }
    _slideDelay.start(_configuredDelayMs);
}

void LeftInputBar::_runController(bool forward)
{
    const double target = forward ? 1.0 : 0.0;
    _animationController.stop();
    // The time shrinks with the distance left, so the speed stays the same after a reversal. With
    // _slideMs = 250 and _t = 0.4, going forward takes 150 ms and going back 100 ms. A result of
    // 0, also when the bar is already at its target, sets the end position directly.
    const int ms = int(std::lround(_slideMs * std::abs(target - _t)));
    if (ms <= 0) {
        _t = target;
        _applyOffset();
        return;
    }
    _animationController.setStartValue(_t);
    _animationController.setEndValue(target);
    _animationController.setDuration(ms);
    _animationController.start();
}

void LeftInputBar::resetIndex()
{
    _setActiveIndex(-1);
}

void LeftInputBar::reloadItems()
{
    _items.clear();
    _fillItems();
}

void LeftInputBar::_pushRouteToWidget(QWidget* page)
{
    ModuleOpener::pushRouteToWidget(page, this);
}

QFuture<std::optional<int>> LeftInputBar::_selectDicomDevice()
{
    // The pointer turns null when the bar is deleted, so a choice made after that opens nothing.
    QPointer<LeftInputBar> self(this);
    return ModuleOpener::selectDicomDevice(this, [self](int c) {
        if (self)
            ModuleOpener::openDicomScreen(c, self);
    });
}

void LeftInputBar::_handleIndexChange(int index)
{
    try {
        // The item is highlighted before its module opens; the paths below take the highlight back
        // when nothing opens. An index of -1 only clears the selection.
        _setActiveIndex(index);
        if (index == -1)
            return;
        if (index < 0 || index >= _items.size()) {
            logger().shout(QStringLiteral("IndexOutOfBounds: Can't load index ") + QString::number(index));
            return;
        }
        // The label decides, not the index, because the index shifts with the enabled modules. It
        // is copied, so it stays valid if the items are reloaded meanwhile.
        const QString label = _items.at(index).label;
        const Config& config = Config::instance();
        bool opened = true;
        if (label == importManagerLabel()) {
            logger().info(QStringLiteral("Opening ImportManager"));
            opened = ModuleOpener::openImportManager(Runmode::normal, this);
        } else if (label == twainScannerLabel()) {
            logger().info(QStringLiteral("Opening TwainScanner"));
            // The scanner shares the import manager's entry point and differs only in the run
            // mode.
            opened = ModuleOpener::openImportManager(Runmode::scanner, this);
        } else if (label == dicomLabel() && config.gdt_silentmode) {
            logger().info(QStringLiteral("Creating DICOM silent entry"));
            // This branch must stand before the plain DICOM one, which matches the same label. It
            // uses the configured device instead of asking for one.
            opened = ModuleOpener::enterSilentMode(int(config.silent_deviceindex), this);
        } else if (label == dicomLabel()) {
            // The answer comes after this method may have returned, so `opened` stays true here
            // and the continuation clears the highlight itself.
            QPointer<LeftInputBar> self(this);
            _selectDicomDevice().then(this, [self](const std::optional<int>& device) {
                if (!self)
                    return;
                // The outer try no longer covers code that runs later, so the continuation catches
                // its own exceptions.
                try {
                    if (!device) {
                        self->_setActiveIndex(-1);
                        return;
                    }
                    logger().info(QStringLiteral("Opening DICOM WorkList"));
                    if (!ModuleOpener::openDicomScreen(*device, self))
                        self->_setActiveIndex(-1);
                } catch (const std::exception& e) {
                    logger().shout(QStringLiteral("Opening the DICOM page failed: ") + QString::fromUtf8(e.what()));
                }
            });
        } else if (label == networkLabel()) {
            logger().info(QStringLiteral("Opening NetworkImport"));
            opened = ModuleOpener::openNetworkFolders(this);
        } else if (label == videoGrabberLabel()) {
            logger().info(QStringLiteral("Opening VideoGrabber"));
            opened = ModuleOpener::openVideoGrabber(this);
        } else {
            logger().shout(QStringLiteral("IndexOutOfBounds: Can't load index ") + QString::number(index));
            return;
        }
        // Nothing opened (no patient, no category): nothing is selected.
        if (!opened)
            _setActiveIndex(-1);
    } catch (const std::exception& e) {
        logger().shout(QStringLiteral("Opening a module failed: ") + QString::fromUtf8(e.what()));
    }
}
