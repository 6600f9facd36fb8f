/*
 * Builds the settings page from section cards and controls how it is left. Each way out first
 * calls beginLeaving(), and the cards ask isLeavingAround() so that fields losing the focus
 * afterwards report nothing. Escape saves Config and then calls onClose, a network load calls
 * onClose without saving here, and saveAndLeave() saves, closes the frame and reloads the left
 * bar. A static list of open frames lets one window close hook mark them and save. Since a
 * callback may end the frame, deferred steps check a QPointer before they use it.
 */
#include "frontend/pages/settings/GeneralSettings.h"

#include "backend/Category.h"
#include "backend/CategoryStorage.h"
#include "backend/util/Logger.h"
#include "backend/util/VoidCallbackShortcut.h"
#include "frontend/layout/SidebarTransformerModel.h"
#include "frontend/layout/WindowGeometryKeeper.h"
#include "frontend/pages/settings/ArchiveAdvancedSettings.h"
#include "frontend/pages/settings/ArchiveGeneralSettings.h"
#include "frontend/pages/settings/ClientConfigurationDialogs.h"
#include "frontend/pages/settings/ConnectionSettings.h"
#include "frontend/pages/settings/FilledButton.h"
#include "frontend/pages/settings/GDTAdvancedSettings.h"
#include "frontend/pages/settings/GDTGeneralSettings.h"
#include "frontend/pages/settings/SettingsSection.h"
#include "frontend/pages/settings/SettingsSnackBar.h"
#include "frontend/pages/settings/SmoothScrollArea.h"
#include "frontend/pages/settings/ViewAdvancedSettings.h"
#include "frontend/pages/settings/ViewGeneralSettings.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {
// Carries the progress messages of saveAndLeave(); a failure caught by guarded() goes to log()
// instead.
const Logger& dashboardLog()
{
    static const Logger l{QStringLiteral("Dashboard")};
    return l;
}

const Logger& log()
{
    static const Logger l{QStringLiteral("GeneralSettings")};
    return l;
}

// Leaving runs inside key events, clicks and replies: nothing may leave them.
template <typename Call>
void guarded(const char* what, Call call)
{
    // An exception ends only this call. It is logged and control goes on after guarded(), so a
    // later step of the caller still runs.
    try {
        call();
    } catch (const std::exception& e) {
        log().severe(QString::fromLatin1(what) + QStringLiteral(" failed: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        log().severe(QString::fromLatin1(what) + QStringLiteral(" failed"));
    }
}

// The constructor adds a frame and the destructor removes it. The entries are QPointers, so a
// frame that is gone reads as null instead of dangling.
QList<QPointer<GeneralSettings>>& openFrames()
{
    static QList<QPointer<GeneralSettings>> frames;
    return frames;
}

// The heavy bar above "Netzwerkkonfigurationen": 5 high, 90 % of the
// window's width, the brand colour at 80 % opacity.
class BrandBar : public QWidget {
public:
    explicit BrandBar(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(5); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        // The bar is centred and never wider than this widget. In a window 1000 wide with 920 for
        // the widget, w is min(920, 900) = 900 and the fill starts at x = 10; with only 700 for
        // the widget, all 700 are filled.
        const int windowWidth = window() ? window()->width() : width();
        const int w = std::min(width(), int(windowWidth * 0.9));
        QColor c = Config::primaryColor();
        c.setAlphaF(0.8);
        QPainter(this).fillRect(QRect((width() - w) / 2, 0, w, height()), c);
    }
};

// The thin line between the sections: 1 high, black at 30 of 255. Painted
// here rather than by a style sheet of its own, which would cost a parse and
// a polish for each line.
class Separator : public QFrame {
public:
    Separator()
    {
        setObjectName(QStringLiteral("sectionSeparator"));
        setFrameShape(QFrame::NoFrame);
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 0, 30)); }
};

QFrame* separator()
{
    return new Separator;
}

QPushButton* filledButton(const QString& text, const QString& icon, QWidget* parent)
{
    auto* button = new FilledButton(text, 10, 26, parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumHeight(46);
    button->setIcon(Fonts::icon(icon, 22, Qt::white));
    button->setIconSize(QSize(22, 22));
    button->setFont(Config::h6(QStringLiteral("OpenSans"), Qt::white, QFont::Bold).font);
    return button;
}
} // namespace

// Keeps the order and any duplicates; an empty list gives an empty list.
QStringList GeneralSettings::stringListFromCategories(const QList<Category>& categories)
{
    QStringList names;
    names.reserve(categories.size());
    for (const Category& c : categories)
        names << c.name;
    return names;
}

GeneralSettings::GeneralSettings(std::function<void()> onClose, QWidget* parent)
    : QWidget(parent),
      _onClose(std::move(onClose)),
      _categoryNames(std::make_shared<QStringList>(stringListFromCategories(CategoryStorage::categoriesList())))
{
    setObjectName(QStringLiteral("generalSettings"));
    // Shown in place of the dashboard's list: the page's own ground.
    setAutoFillBackground(true);
    _registerCloseHook();
    openFrames().append(this);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    _scroll = new SmoothScrollArea;
    _scroll->setObjectName(QStringLiteral("settingsScroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setAnimated(Config::instance().animations_activated);
    _scroll->setWidget(_buildPage());
    _scroll->viewport()->setAutoFillBackground(false);
    // Has to follow setWidget(), because QScrollArea switches the background fill of its widget on
    // there. With both fills off, the ground of this frame shows through.
    _scroll->widget()->setAutoFillBackground(false);

    QPointer<GeneralSettings> self(this);
    // The shortcut wraps the scroll area and with it the whole page, so deleting it in the
    // destructor takes the cards along.
    _shortcut = new VoidCallbackShortcut(QKeyCombination(Qt::Key_Escape), [self] {
        if (self)
            self->leaveByEscape();
    }, _scroll, this);
    layout->addWidget(_shortcut);
}

GeneralSettings::~GeneralSettings()
{
    _leaving = true;
    // A QPointer to this object still compares equal here, as it is cleared only in the base class
    // destructors. The second call sweeps out entries that have become null.
    openFrames().removeAll(QPointer<GeneralSettings>(this));
    openFrames().removeAll(QPointer<GeneralSettings>());
    // The cards go while the frame is still whole: a field that loses the
    // focus now finds the frame being left and reports nothing.
    delete _shortcut;
    _shortcut = nullptr;
}

int GeneralSettings::openCount()
{
    int n = 0;
    for (const auto& f : openFrames())
        n += f ? 1 : 0;
    return n;
}

bool GeneralSettings::isLeavingAround(const QWidget* widget)
{
    // Starts at the widget itself, and the nearest settings frame decides. The walk goes on across
    // window borders, so a dialog whose parent lies in the frame counts as inside it. Null, or a
    // widget in no frame, gives false.
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (const auto* frame = qobject_cast<const GeneralSettings*>(w))
            return frame->_leaving;
    return false;
}

void GeneralSettings::_registerCloseHook()
{
    // The hook belongs to no single frame and stays registered, so it is added once per process;
    // otherwise each opening of the page would add another.
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    WindowGeometryKeeper::addCloseHook([] { _saveOnWindowClose(); });
}

void GeneralSettings::_saveOnWindowClose()
{
    bool open = false;
    for (const auto& frame : openFrames()) {
        if (frame) {
            // Read before beginLeaving(), so that what counts is the state the frame had when the
            // window began to close.
            open = open || !frame->_leaving;
            frame->beginLeaving();
        }
    }
    // No frame stands, or each one was already being left: nothing is saved here, and a leave
    // under way is not doubled.
    if (!open)
        return;
    // The switches of the frame are in force already (the left bar follows
    // them): the file keeps them for the next start.
    log().info(QStringLiteral("Saving configuration before the window closes"));
    Config::saveCurrentConfig();
}

void GeneralSettings::leaveByEscape()
{
    if (_leaving)
        return; // held down, the key repeats: one leave is under way
    beginLeaving();
    // Out of the key event first: `onClose` may end this frame.
    QPointer<GeneralSettings> self(this);
    // With `this` as context the timer is dropped if the frame is destroyed before it fires.
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        guarded("Leaving the settings", [&] {
            Config::saveCurrentConfig();
            if (!self)
                return;
            // Copied out first: the callback may delete the frame and _onClose with it, and a
            // std::function must not be destroyed while it runs.
            const std::function<void()> onClose = self->_onClose;
            if (onClose)
                onClose();
        });
    });
}

void GeneralSettings::saveToNetwork()
{
    if (_leaving)
        return;
    ClientConfigurationDialogs::create()->saveConfiguration(this);
}

void GeneralSettings::loadFromNetwork()
{
    if (_leaving)
        return;
    QPointer<GeneralSettings> self(this);
    ClientConfigurationDialogs::create()->loadAllConfigurations(this, [self] {
        // The answer may come when the frame is gone or Escape is already closing it. It is then
        // dropped, so onClose does not run a second time.
        if (!self || self->_leaving)
            return;
        self->beginLeaving();
        // Deferred so that the dialog's callback returns before onClose may end the frame. Unlike
        // leaveByEscape(), this path does not call saveCurrentConfig().
        QTimer::singleShot(0, self.data(), [self] {
            if (!self)
                return;
            const std::function<void()> onClose = self->_onClose;
            guarded("Leaving the settings after loading", [&] {
                if (onClose)
                    onClose();
            });
        });
    });
}

void GeneralSettings::saveAndLeave(QWidget* dashboard, GeneralSettings* frame, const std::function<void()>& closeFrame)
{
    QPointer<QWidget> board(dashboard);
    // Looked up before closeFrame() runs, because without a dashboard the frame is the starting
    // point and may be gone afterwards.
    QPointer<SidebarTransformerModel> model(SidebarTransformerModel::of(dashboard ? dashboard : frame));
    // Marked before the save, so a field that loses the focus while the frame closes cannot change
    // Config after it was written.
    if (frame)
        frame->beginLeaving();
    guarded("Saving and leaving the settings", [&] {
        dashboardLog().info(QStringLiteral("Saving configuration"));
        const bool saved = Config::saveCurrentConfig();
        if (closeFrame)
            closeFrame();
        // Closing may have ended or hidden the dashboard; the snack bar is shown only on one that
        // is still visible.
        if (board && board->isVisible()) {
            dashboardLog().info(QStringLiteral("Closing settings\n"));
            // A file that could not be written is not reported as saved.
            if (!saved)
                dashboardLog().warning(QStringLiteral("The configuration file was not written"));
            SettingsSnackBar::show(board, saved ? savedText() : notSavedText());
        }
    });
    // Guarded on its own, so the left bar is reloaded even when saving or closing threw.
    guarded("Reloading the left bar", [&] {
        if (model)
            model->reloadItems();
    });
}

QWidget* GeneralSettings::_buildPage()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("settingsPage"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(40, 30, 40, 40);
    layout->setSpacing(10);

    auto* heading = new QLabel(QStringLiteral("Allgemeine Einstellungen"), page);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(Config::h1(QStringLiteral("OpenSans"), Qt::black, QFont::Bold).font);
    layout->addWidget(heading);

    // The header cell keeps its natural width and the two cards share the rest equally. A row 1220
    // wide with a header of 200 leaves 1220 - 200 - 2 * 10 = 1000, so 500 for each card if their
    // minimum widths allow it. Without a right card, a stretch of the same weight keeps the left
    // one from filling the row.
    const auto row = [&](const QString& header, SettingsSection* left, SettingsSection* right) {
        auto* line = new QWidget(page);
        auto* rowLayout = new QHBoxLayout(line);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(10);
        rowLayout->addWidget(new SettingsSection(header, line), 0, Qt::AlignVCenter);
        rowLayout->addWidget(left, 1);
        if (right)
            rowLayout->addWidget(right, 1);
        else
            rowLayout->addStretch(1);
        layout->addWidget(line);
    };
    // The cards are created without a parent, and the page has none yet either. Until the scroll
    // area takes the page in, isLeavingAround() finds no frame above them and gives false.
    row(QStringLiteral("GDT"),
        new SettingsSection(QStringLiteral("Import / Export"), false, new GDTGeneralSettings),
        new SettingsSection(QStringLiteral("Konfiguration"), false, new GDTAdvancedSettings));
    layout->addWidget(separator());
    // Both cards are handed the same shared list of names, not a copy for each.
    row(QStringLiteral("ARCHIV"),
        new SettingsSection(QStringLiteral("Alle Kategorien"), false, new ArchiveGeneralSettings(_categoryNames)),
        new SettingsSection(QStringLiteral("Standardkategorien"), false, new ArchiveAdvancedSettings(_categoryNames)));
    layout->addWidget(separator());
    row(QStringLiteral("ANSICHT"),
        new SettingsSection(QStringLiteral("Importoptionen"), false, new ViewGeneralSettings),
        new SettingsSection(QStringLiteral("Performance"), false, new ViewAdvancedSettings));
    layout->addWidget(separator());
    row(QStringLiteral("SERVER"),
        new SettingsSection(QStringLiteral("Verbindung"), false, new ConnectionSettings(false)), nullptr);

    layout->addSpacing(50);
    auto* bar = new BrandBar(page);
    bar->setObjectName(QStringLiteral("brandBar"));
    layout->addWidget(bar);
    layout->addSpacing(25);

    auto* network = new QLabel(QStringLiteral("Netzwerkkonfigurationen"), page);
    network->setTextFormat(Qt::PlainText);
    network->setFont(Config::h4(QStringLiteral("OpenSans"), Qt::black, QFont::Bold).font);
    layout->addWidget(network);
    layout->addSpacing(15);

    auto* buttons = new QHBoxLayout;
    _saveButton = filledButton(QStringLiteral("Konfiguration im Netzwerk speichern"), QStringLiteral("save_as"), page);
    _saveButton->setObjectName(QStringLiteral("saveToNetwork"));
    _loadButton = filledButton(QStringLiteral("Netzwerkkonfiguration laden"), QStringLiteral("download"), page);
    _loadButton->setObjectName(QStringLiteral("loadFromNetwork"));
    connect(_saveButton, &QPushButton::clicked, this, [this] { saveToNetwork(); });
    connect(_loadButton, &QPushButton::clicked, this, [this] { loadFromNetwork(); });
    // Equal stretches before, between and after spread the two buttons evenly over the width.
    buttons->addStretch(1);
    buttons->addWidget(_saveButton);
    buttons->addStretch(1);
    buttons->addWidget(_loadButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // Takes up the spare height when the window is taller than the page, so the rows above are not
    // pulled apart.
    layout->addStretch(1);
    return page;
}
