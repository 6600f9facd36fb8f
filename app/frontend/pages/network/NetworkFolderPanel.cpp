/*
 * Draws the bar of the network-folder page and places its parts by hand: the reload button in the
 * left third, the folder box in the middle, the details toggle and the import button on the right.
 * Clicks leave through the callbacks, while the state to show comes in through setState(), which
 * updates the texts, swaps the import button where needed and moves the box to its new height.
 * Resizes, button swaps and animation steps all end in _layout(), which works out every position
 * anew from the current sizes and _boxHeight.
 */
#include "frontend/pages/network/NetworkFolderPanel.h"

#include "helpers/AnimatedButton.h"
#include "helpers/Config.h"
#include "helpers/Fonts.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

namespace {

QPushButton* textButton(const QString& icon, const QString& text, QWidget* parent)
{
    auto* b = new QPushButton(Fonts::icon(icon, 24, Config::primaryColor()), text, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setIconSize(QSize(24, 24));
    b->setFont(Config::h6(QStringLiteral("OpenSans"), Config::primaryColor(), QFont::Bold).font);
    b->setStyleSheet(QStringLiteral("QPushButton { border: none; color: %1; }").arg(Config::primaryColor().name()));
    return b;
}

} // namespace

NetworkFolderPanel::NetworkFolderPanel(Callbacks callbacks, QWidget* parent)
    : QWidget(parent), _callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("networkFolderPanel"));
    _reload = textButton(QStringLiteral("refresh"), QStringLiteral("aktualisieren"), this);
    _reload->setObjectName(QStringLiteral("reload"));
    _reload->setFixedSize(150, 50);
    // A callback may be left unset; the click then does nothing.
    connect(_reload, &QPushButton::clicked, this, [this] {
        if (_callbacks.onReload)
            _callbacks.onReload();
    });

    _box = new QFrame(this);
    _box->setObjectName(QStringLiteral("folderBox"));
    _box->setStyleSheet(QStringLiteral("#folderBox { background: white; border: 2px solid black; border-radius: 15px; }"));
    auto* boxLayout = new QHBoxLayout(_box);
    boxLayout->setContentsMargins(20, 0, 10, 0);
    boxLayout->setSpacing(10);
    _link = new QLabel(_box);
    _link->setObjectName(QStringLiteral("link"));
    // A link is shown character by character, even if it contains something that looks like
    // markup.
    _link->setTextFormat(Qt::PlainText);
    _link->setFont(Config::h6(Fonts::varelaFamily()).font);
    // The label's size hint must not count, or a long link would claim its full width; so it takes
    // just what the divider and the folder button leave.
    _link->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _link->setStyleSheet(QStringLiteral("border: none; background: transparent;"));
    boxLayout->addWidget(_link, 1);
    auto* divider = new QFrame(_box);
    divider->setFixedWidth(2);
    divider->setStyleSheet(QStringLiteral("background: black; border: none;"));
    boxLayout->addWidget(divider);
    _settings = new QToolButton(_box);
    _settings->setObjectName(QStringLiteral("openSettings"));
    _settings->setIcon(Fonts::icon(QStringLiteral("folder"), 30, Config::primaryColor()));
    _settings->setIconSize(QSize(30, 30));
    _settings->setAutoRaise(true);
    _settings->setCursor(Qt::PointingHandCursor);
    _settings->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    connect(_settings, &QToolButton::clicked, this, [this] {
        if (_callbacks.onOpenSettings)
            _callbacks.onOpenSettings();
    });
    boxLayout->addWidget(_settings);

    _details = textButton(QStringLiteral("remove_circle"), QStringLiteral("Details zuklappen"), this);
    _details->setObjectName(QStringLiteral("details"));
    _details->setFixedHeight(50);
    connect(_details, &QPushButton::clicked, this, [this] {
        if (_callbacks.onToggleDetails)
            _callbacks.onToggleDetails();
    });

    _boxAnimation.setDuration(BoxMs);
    // Each animation step only stores the height; _layout() then keeps the box centred while it
    // grows or shrinks.
    connect(&_boxAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _boxHeight = v.toReal();
        _layout();
    });
    // Leaves 10 pixels above and below the centred box when it is at DetailsHeight.
    setMinimumHeight(DetailsHeight + 20);
    // Stays last, because building the button ends in _layout(), which uses the reload button, the
    // box, the link label and the details button.
    _rebuildImport(QStringLiteral("Importieren"), false);
}

QString NetworkFolderPanel::importText() const
{
    return _showDetails ? QStringLiteral("Importieren") : QStringLiteral("Direktimport");
}

void NetworkFolderPanel::setState(bool showDetails, const std::optional<NetworkFolder>& folder, bool isLoading,
                                  bool listEmpty)
{
    // Compared before _showDetails is overwritten, otherwise a change could not be noticed.
    const bool heightChanges = showDetails != _showDetails;
    _showDetails = showDetails;
    // Keeps the full link for the tooltip and for shortening; the label itself only gets the text
    // that _layout() cuts to fit.
    _linkText = folder ? folder->link : QString();
    _link->setToolTip(_linkText);
    _details->setText(showDetails ? QStringLiteral("Details zuklappen") : QStringLiteral("Details einsehen"));
    _details->setIcon(Fonts::icon(showDetails ? QStringLiteral("remove_circle") : QStringLiteral("visibility"), 24,
                                  Config::primaryColor()));
    _importEnabled = !isLoading && !listEmpty;
    // importText() reads _showDetails, so the new value has to be stored by now.
    _rebuildImport(importText(), _importEnabled);
    if (heightChanges) {
        const qreal target = showDetails ? DetailsHeight : CompactHeight;
        // A toggle during a running animation starts from the height reached so far, so the box
        // does not jump.
        _boxAnimation.stop();
        if (Config::instance().animations_activated) {
            _boxAnimation.setStartValue(_boxHeight);
            _boxAnimation.setEndValue(target);
            _boxAnimation.start();
        } else {
            // Takes effect through the _layout() call at the end.
            _boxHeight = target;
        }
    }
    _layout();
}

void NetworkFolderPanel::_rebuildImport(const QString& text, bool enabled)
{
    // An unchanged text and enabled state keep the existing button, so repeated setState() calls
    // do not replace it under the pointer. Folding the details changes "Importieren" to
    // "Direktimport" and therefore builds a new one.
    if (_builtFor == enabled && _builtText == text)
        return;
    _builtFor = enabled;
    _builtText = text;
    // The old button may be the one whose click led here: it goes later.
    for (QWidget* old : {static_cast<QWidget*>(_animatedImport), static_cast<QWidget*>(_disabledImport)}) {
        if (old) {
            // Hidden at once, since deleteLater() only removes it when control is back in the
            // event loop and both buttons would overlap until then.
            old->hide();
            old->deleteLater();
        }
    }
    // Both are cleared so that at most one is set afterwards; _layout() relies on this to pick the
    // button.
    _animatedImport = nullptr;
    _disabledImport = nullptr;
    if (enabled) {
        _animatedImport = new AnimatedButton(
            [this] {
                if (_callbacks.onImport)
                    _callbacks.onImport();
            },
            205, 50, text, 28, std::nullopt, 0.5, this);
        _animatedImport->setObjectName(QStringLiteral("import"));
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        _animatedImport->show();
    } else {
        _disabledImport = new QPushButton(Fonts::icon(QStringLiteral("send"), 24, Qt::white), text, this);
        _disabledImport->setObjectName(QStringLiteral("import"));
        _disabledImport->setEnabled(false);
        _disabledImport->setLayoutDirection(Qt::RightToLeft); // the icon after the label, 10 apart
        _disabledImport->setFixedSize(205, 50);
        _disabledImport->setFont(Config::h6(QStringLiteral("OpenSans"), Qt::white, QFont::Bold).font);
        _disabledImport->setStyleSheet(
            QStringLiteral("QPushButton { background: #BDBDBD; color: white; border: none; border-radius: 25px;"
                           " padding: 0 10px; }"));
        _disabledImport->show();
    }
    _layout();
}

void NetworkFolderPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _layout();
}

void NetworkFolderPanel::_layout()
{
    const int third = width() / 3;
    const int h = height();
    _reload->move((third - _reload->width()) / 2, (h - _reload->height()) / 2);
    QWidget* window = this->window();
    // The width follows the whole window, not this bar: a window 1000 pixels wide gives a box of
    // 300, centred in the bar.
    const int boxWidth = int((window ? window->width() : width()) * 0.3);
    const int boxH = qRound(_boxHeight);
    _box->setGeometry((width() - boxWidth) / 2, (h - boxH) / 2, boxWidth, boxH);
    // Shortened from _linkText rather than from the label's own text, so that a wider box brings
    // the cut characters back.
    _link->setText(_link->fontMetrics().elidedText(_linkText, Qt::ElideRight, std::max(0, _link->width())));
    QWidget* import = _animatedImport ? static_cast<QWidget*>(_animatedImport) : _disabledImport;
    // The two details texts differ in length, so the width is measured again before the group is
    // placed.
    _details->adjustSize();
    _details->setFixedHeight(50);
    if (import)
        import->adjustSize();
    // The pulsing button's widget has room around its box for the swelling
    // and the shadow; the gap and the bar's end count from the box.
    const QMargins room = _animatedImport ? _animatedImport->paintMargins() : QMargins();
    const int importWidth = import ? import->width() - room.left() - room.right() : 0;
    // The 25 is the gap between the two buttons. In a bar of 1200 pixels a third is 400; a group
    // of 380 then starts at 800 + 10 = 810.
    const int groupWidth = _details->width() + 25 + importWidth;
    // Centred in the right third, never beyond the bar's end.
    const int x = std::max(2 * third, std::min(2 * third + (third - groupWidth) / 2, width() - groupWidth));
    _details->move(x, (h - 50) / 2);
    if (import) {
        import->move(x + _details->width() + 25 - room.left(), (h - import->height()) / 2);
    }
}
