#pragma once

#include "backend/Patient.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class DashboardModeButton;
class DashientsList;
class PatientListLoader;
class QAbstractButton;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class SearchField;
class SettingsGear;

// The start page of the content area: the greeting, the mode row ("Alle
// Patienten" with the server's patient count, "Zuletzt verwendete
// Patienten"), the search box in the mode of all patients, and the list
// area, which shows the loading indicator, a failure text, "Keine Patienten
// gefunden" or the card grid. Everything but the settings gear at the top
// right scrolls as one piece.
//
// Box "application": while a dashboard is shown, `current_content` holds
// "DASHBOARD"; when the last shown dashboard ends, the key is deleted, so the
// content switching can tell that the page it leaves is the dashboard.
// `usingLatest` and `selectedCriteria` keep the mode and the search
// criterion across restarts.
//
// Each drawing of the list area (start, a mode or search change, leaving the
// settings, a change of the page's size) starts a new getPatients call; only
// the newest call's outcome is shown.
//
// Two openers are set by the client's root: the patient opener makes the
// patient page the content after a card click; the settings opener makes the
// settings frame, which the page shows in place of its list, given the
// page's save-and-leave steps (onClose) as its way out. Without a patient
// opener a click is logged; without a settings opener the gear only logs.
class Dashboard : public QWidget {
    Q_OBJECT
public:
    enum class ListState { Loading, Failed, Empty, Patients };

    using PatientOpener = std::function<void(Dashboard& page, const Patient& patient)>;
    using SettingsOpener = std::function<QWidget*(Dashboard& page, std::function<void()> onClose)>;

    static void setPatientOpener(PatientOpener opener);
    static void setSettingsOpener(SettingsOpener opener);

    static QString greeting();     // "Guten Tag! Bereit für eine Untersuchung?"
    static QString failureText();  // "Ungültige Antwort des Servers!"
    static QString emptyText();    // "Keine Patienten gefunden"
    static constexpr int kLoadingHeight = 300;
    static constexpr int kMessageTop = 200;
    static constexpr int kBottomSpace = 25;

    explicit Dashboard(QWidget* parent = nullptr);
    // With the given list loader, which the page takes over (nullptr: a new
    // one), such as one from startLoading.
    explicit Dashboard(PatientListLoader* loader, QWidget* parent = nullptr);
    // Whether a page that starts now shows every patient (the stored mode
    // is not the recent patients): at start their list can be asked for
    // before the page is shown, through the loader the page is given.
    static bool startsWithAllPatients();
    ~Dashboard() override;

    // Dashboards that have started and not yet ended.
    static int activeCount() { return _active; }

    bool usingLatest() const { return _usingLatest; }
    QString selectedCriteria() const { return _selectedCriteria; }
    QString searchText() const { return _searchText; }
    bool showSettings() const { return _showSettings; }
    int patientCount() const;
    ListState listState() const { return _listState; }

    DashboardModeButton* allPatientsButton() const { return _allButton; }
    DashboardModeButton* latestPatientsButton() const { return _latestButton; }
    SearchField* searchField() const { return _search; }
    DashientsList* list() const { return _list; }
    QLabel* greetingLabel() const { return _greeting; }
    QLabel* messageLabel() const { return _message; }
    QWidget* loadingBox() const { return _loading; }
    SettingsGear* gear() const { return _gear; }
    QAbstractButton* saveButton() const { return _saveButton; }
    QWidget* settingsPage() const { return _settings; }
    QScrollArea* scrollArea() const { return _scroll; }
    PatientListLoader* loader() const { return _loader; }

    // The save-and-leave steps of the settings: saves the configuration
    // file, closes the settings, draws the list again, shows the saved
    // notice and lets the left bar reload its items.
    void onClose();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _start();
    void _end();
    void _build();
    void _pressAll();
    void _pressLatest();
    void _criteriaChanged(const QString& criteria);
    void _searchFor(const QString& text);
    void _openSettings();
    void _saveConfig();
    void _reloadSidebarItems();
    void _showSavedNotice();
    // `atStart`: a list that is there already is shown in the page's first frame.
    void _redraw(bool atStart = false);
    void _showModes();
    void _clearListArea();
    void _showState(ListState state, const QList<Patient>& patients = {});
    void _openPatient(const Patient& patient);
    void _placeOverlay();
    void _alignHeader();

    PatientListLoader* _loader;
    QScrollArea* _scroll = nullptr;
    QWidget* _page = nullptr;
    QWidget* _topSpace = nullptr;
    QWidget* _header = nullptr;
    QLabel* _greeting = nullptr;
    DashboardModeButton* _allButton = nullptr;
    DashboardModeButton* _latestButton = nullptr;
    SearchField* _search = nullptr;
    QVBoxLayout* _listArea = nullptr;
    QWidget* _loading = nullptr;
    QLabel* _message = nullptr;
    DashientsList* _list = nullptr;
    SettingsGear* _gear = nullptr;
    QAbstractButton* _saveButton = nullptr;
    QPointer<QWidget> _settings;
    QPointer<QLabel> _notice;

    bool _usingLatest = false;
    QString _selectedCriteria = QStringLiteral("ID");
    QString _searchText;
    bool _showSettings = false;
    ListState _listState = ListState::Loading;
    QSize _drawnSize;

    bool _started = false;
    static int _active;
};
