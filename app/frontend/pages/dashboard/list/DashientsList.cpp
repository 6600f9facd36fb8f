/*
 * Shows patients as a grid of cards that is filled page by page. The first paint triggers the
 * first page; after that, scrolling and the check after each layout ask _paging how many cards to
 * add, and _loadMorePatients creates, places and shows them. Cards that come into view are then
 * revealed with staggered delays from _appearance. The index of a card in _cards is also the index
 * of its patient in _patients, which the hover and click handlers rely on.
 */
#include "frontend/pages/dashboard/list/DashientsList.h"

#include "backend/util/Logger.h"
#include "frontend/layout/ContentTransformer.h"
#include "frontend/pages/dashboard/list/DashientsGeometry.h"
#include "frontend/pages/dashboard/list/PatientCard.h"
#include "helpers/Config.h"

#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <exception>

DashientsList::DashientsList(QList<Patient> patients, QScrollArea* scrollController, Opener onOpen, QWidget* parent)
    : QWidget(parent),
      _patients(std::move(patients)),
      _scroll(scrollController),
      _onOpen(std::move(onOpen)),
      _paging(int(_patients.size())),
      _appearance(Config::instance().animations_activated)
{
    _clock.start();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    if (_scroll) {
        QScrollBar* bar = _scroll->verticalScrollBar();
        connect(bar, &QScrollBar::valueChanged, this, [this] {
            _loadMoreOnScroll();
            _revealVisibleCards();
        });
        // A changed range can mean that the page has grown or the viewport has shrunk, so it is
        // checked again whether another page of cards is needed.
        connect(bar, &QScrollBar::rangeChanged, this, [this] { _scheduleLayoutCheck(); });
    }
}

DashientsList::~DashientsList() = default;

PatientCard* DashientsList::card(int index) const
{
    // An index out of range gives nullptr. _setHovered relies on this, as it passes -1 when no
    // card is hovered.
    return index >= 0 && index < int(_cards.size()) ? _cards[size_t(index)] : nullptr;
}

double DashientsList::_windowWidth() const
{
    return double(window()->width());
}

QSize DashientsList::sizeHint() const
{
    const DashientsGeometry g(_windowWidth(), width());
    // The height covers the cards shown so far and not all patients, so the scroll range grows
    // with each page.
    return QSize(qRound(g.gridWidth()), qRound(g.height(_paging.shown())));
}

void DashientsList::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (_firstFramePainted)
        return;
    // The grid is blank for its first frame; the first page follows it.
    _firstFramePainted = true;
    QTimer::singleShot(0, this, [this] { _start(); });
}

void DashientsList::_start()
{
    _loadMorePatients(_paging.start());
}

void DashientsList::_loadMoreOnScroll()
{
    if (!_scroll)
        return;
    const QScrollBar* bar = _scroll->verticalScrollBar();
    _loadMorePatients(_paging.onScroll(bar->value(), bar->maximum()));
}

void DashientsList::_loadMorePatients(int added)
{
    if (added <= 0)
        return;
    const int first = int(_cards.size());
    for (int i = first; i < first + added; ++i) {
        PatientCard::Handlers handlers;
        // The handlers keep the index by value. It stays right because cards are only appended.
        handlers.hover = [this, i](bool entered) { _setHovered(i, entered); };
        handlers.click = [this, i] { _open(i); };
        auto* card = new PatientCard(_patients.at(i), std::move(handlers), this);
        _cards.push_back(card);
        // Without animations the card has to appear here, because _revealVisibleCards does nothing
        // in that case.
        if (!_appearance.animated())
            card->appear(0);
    }
    // Cards get their places before they are shown, and the reveal below needs those places to
    // tell which cards are in view.
    _layoutCards();
    for (int i = first; i < int(_cards.size()); ++i)
        _cards[size_t(i)]->show();
    _revealVisibleCards();
    _scheduleLayoutCheck();
}

void DashientsList::_layoutCards()
{
    _laidOutWindowWidth = _windowWidth();
    const DashientsGeometry g(_laidOutWindowWidth, width());
    for (size_t i = 0; i < _cards.size(); ++i) {
        // Edges rounded on their own, so gaps and cells stay true to a pixel.
        const QRectF c = g.cell(int(i));
        const QPoint topLeft(qRound(c.left()), qRound(c.top()));
        // A QRect built from two points includes the second one. Edges at 100 and 363 would give a
        // width of 264, and taking one off gives the true 263.
        _cards[i]->setSquare(QRect(topLeft, QPoint(qRound(c.right()), qRound(c.bottom()))).adjusted(0, 0, -1, -1));
    }
    const int h = qRound(g.height(_paging.shown()));
    // Setting the height can cause a resize event, which calls this method again. Skipping an
    // unchanged height ends that circle.
    if (minimumHeight() != h || maximumHeight() != h)
        setFixedHeight(h);
    updateGeometry();
}

void DashientsList::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    _layoutCards();
    _revealVisibleCards();
    _scheduleLayoutCheck();
}

bool DashientsList::event(QEvent* event)
{
    // The gaps follow the window's width, which can change without the
    // grid's own width changing.
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show) {
        if (_windowWidth() != _laidOutWindowWidth)
            _layoutCards();
    }
    return QWidget::event(event);
}

void DashientsList::_scheduleLayoutCheck()
{
    // Several triggers within one pass of the event loop lead to a single check.
    if (_layoutCheckPending)
        return;
    _layoutCheckPending = true;
    QTimer::singleShot(0, this, [this] {
        _layoutCheckPending = false;
        _afterLayout();
    });
}

void DashientsList::_afterLayout()
{
    // Each added page schedules another check, so pages follow one another until _paging asks for
    // no more or is at its end, where this return stops the chain.
    if (!_paging.started() || _paging.atEnd())
        return;
    if (!_scroll) {
        _loadMorePatients(_paging.afterLayout(0));
        return;
    }
    // The scroll bar learns of a new height only once the page's layout has
    // run; the height the page's content needs is known at once.
    const QWidget* content = _scroll->widget();
    const int needed = content ? content->minimumSizeHint().height() : height();
    // If the content needs 900 in a viewport of 700 while the bar still reports 0, the range is
    // taken as 200. Relying on the bar alone could load a further page too early.
    const int range = std::max(_scroll->verticalScrollBar()->maximum(), needed - _scroll->viewport()->height());
    _loadMorePatients(_paging.afterLayout(range));
}

void DashientsList::_revealVisibleCards()
{
    if (!_appearance.animated())
        return;
    QWidget* viewport = _scroll ? _scroll->viewport() : nullptr;
    const QRectF view = viewport ? QRectF(viewport->rect()) : QRectF(rect());
    // New cards join as not scheduled, and earlier marks are kept, so a card is revealed once
    // however often this runs.
    _scheduled.resize(_cards.size(), false);
    bool startedNow = false;
    for (size_t i = 0; i < _cards.size(); ++i) {
        PatientCard* card = _cards[i];
        if (_scheduled[i])
            continue;
        QRectF square = card->square();
        // The card's square is in the list's coordinates and has to be moved into those of the
        // viewport before the two can be compared.
        if (viewport)
            square.moveTopLeft(QPointF(mapTo(viewport, card->square().topLeft())));
        if (!CardAppearance::startsToAppear(square, view))
            continue;
        _scheduled[i] = true;
        const int delay = _appearance.delayFor(_clock.elapsed());
        const int duration = _appearance.durationMs();
        if (delay <= 0) {
            card->appear(duration);
            startedNow = true;
            continue;
        }
        // The card is the timer's context object, so the call is dropped if the card is deleted
        // during the delay.
        QTimer::singleShot(delay, card, [card, duration] {
            card->appear(duration);
            ContentTransformer::pageChanged(card);
        });
    }
    // While the page still grows in, what grows is a snapshot of it.
    if (startedNow)
        ContentTransformer::pageChanged(this);
}

void DashientsList::_setHovered(int index, bool entered)
{
    // A leave only counts for the card that is hovered now. If the enter of card 3 comes before
    // the leave of card 2, the late leave changes nothing and 3 stays hovered.
    const int next = entered ? index : (_hoveredIndex == index ? -1 : _hoveredIndex);
    if (next == _hoveredIndex)
        return;
    if (PatientCard* old = card(_hoveredIndex))
        old->setHovered(false);
    _hoveredIndex = next;
    if (PatientCard* now = card(_hoveredIndex))
        now->setHovered(true);
}

void DashientsList::_open(int index)
{
    // _opened is not reset here, so a double click or a click on a second card does not open
    // another patient from this list.
    if (_opened || index < 0 || index >= int(_cards.size()))
        return;
    _opened = true;
    const Patient patient = _patients.at(index);
    // The opener replaces the page that holds this grid: it runs after the
    // click's event handler has returned.
    QTimer::singleShot(0, this, [this, patient] {
        if (!_onOpen)
            return;
        // Exceptions are caught here because they must not pass through Qt's event loop, which
        // calls this function.
        try {
            _onOpen(patient);
        } catch (const std::exception& e) {
            Logger(QStringLiteral("DashientsList")).severe(QStringLiteral("Cannot open patient: ")
                                                          + QString::fromUtf8(e.what()));
        } catch (...) {
            Logger(QStringLiteral("DashientsList")).severe(QStringLiteral("Cannot open patient"));
        }
    });
}
