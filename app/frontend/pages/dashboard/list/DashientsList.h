#pragma once

#include "backend/Patient.h"
#include "frontend/pages/dashboard/list/CardAppearance.h"
#include "frontend/pages/dashboard/list/DashientsPaging.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class PatientCard;
class QScrollArea;

// The grid of patient cards in the dashboard's list area: 4 columns of
// square cards at 75 % of the window's width (DashientsGeometry), paged by 12
// (DashientsPaging) as the dashboard's scroll view nears its end. Only the
// cards shown so far exist as widgets, so a list of 10,000 patients costs at
// first what 12 do. The grid does not scroll on its own: it sits in the
// page's scroll view, given as scrollController, and is as high as its rows.
//
// A click on a card calls onOpen with its patient once (the dashboard makes
// the patient page the content there); later clicks on the grid are ignored.
class DashientsList : public QWidget {
    Q_OBJECT
public:
    using Opener = std::function<void(const Patient&)>;

    DashientsList(QList<Patient> patients, QScrollArea* scrollController, Opener onOpen,
                  QWidget* parent = nullptr);
    ~DashientsList() override;

    const QList<Patient>& patients() const { return _patients; }
    // The first entries of patients() that have a card.
    QList<Patient> shownPatients() const { return _patients.mid(0, _paging.shown()); }
    int shownCount() const { return _paging.shown(); }
    int hoveredIndex() const { return _hoveredIndex; }
    PatientCard* card(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void _start();
    void _loadMoreOnScroll();
    void _loadMorePatients(int added);
    void _layoutCards();
    void _scheduleLayoutCheck();
    void _afterLayout();
    void _revealVisibleCards();
    void _setHovered(int index, bool entered);
    void _open(int index);
    double _windowWidth() const;

    QList<Patient> _patients;
    QPointer<QScrollArea> _scroll;
    Opener _onOpen;
    DashientsPaging _paging;
    CardAppearance _appearance;
    QElapsedTimer _clock;
    std::vector<PatientCard*> _cards;
    std::vector<bool> _scheduled; // the card's appearance has been started or timed
    int _hoveredIndex = -1;
    bool _firstFramePainted = false;
    bool _layoutCheckPending = false;
    bool _opened = false;
    double _laidOutWindowWidth = -1.0;
};
