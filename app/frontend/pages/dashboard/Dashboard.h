#pragma once

#include <QWidget>

// The start page of the content area. While a dashboard is shown, the box
// "application" holds "DASHBOARD" under `current_content`; when the last
// shown dashboard ends, the key is deleted, so the content switching can tell
// that the page it leaves is the dashboard.
//
// The greeting, the patient lists and the settings come with their screens;
// until then the page is empty.
class Dashboard : public QWidget {
    Q_OBJECT
public:
    explicit Dashboard(QWidget* parent = nullptr);
    ~Dashboard() override;

    // Dashboards that have started and not yet ended.
    static int activeCount() { return _active; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void _start();
    void _end();

    bool _started = false;
    static int _active;
};
