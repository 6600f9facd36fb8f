#pragma once

// How many cards of a list are shown: none until the first frame was drawn,
// then the first page of 12, and 12 more each time the scroll position is
// within 200 of the end of the scroll range, never past the end of the list.
//
// The scroll position only changes when the user scrolls, so pages that fit
// the window without any scroll range would strand the rest of the list in a
// tall window. After every layout the grid therefore asks again
// (afterLayout) and pages on while no scroll range is left and patients
// remain.
class DashientsPaging {
public:
    static constexpr int kPageSize = 12;
    static constexpr double kThreshold = 200.0;

    explicit DashientsPaging(int total);

    int total() const { return _total; }
    int shown() const { return _shown; }
    bool started() const { return _started; }
    bool atEnd() const { return _shown >= _total; }

    // After the first frame: shows the first page. Returns the cards added.
    int start();
    // At a change of the scroll position: the next page when the position is
    // at least the end of the range minus 200. Returns the cards added.
    int onScroll(double position, double maxPosition);
    // After a layout: the next page when there is no scroll range at all
    // (maxPosition 0), so no scroll can ever reach the threshold. Returns the
    // cards added.
    int afterLayout(double maxPosition);

private:
    int _more();

    int _total;
    int _shown = 0;
    bool _started = false;
};
