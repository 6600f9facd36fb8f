#pragma once

#include <QWidget>

#include <functional>

class HomeState;
class PelvaneLoadingIndicator;
class QStackedLayout;

// The screen shown once the practice server answered: it starts the
// start-up work (HomeState) and the server session, shows the loading
// indicator until the session is ready and from then on the main layout.
class Home : public QWidget {
    Q_OBJECT
public:
    // Builds the main layout once the session is ready; by default the
    // content area of the content model provided above the screen.
    using LayoutBuilder = std::function<QWidget*(QWidget* parent)>;

    // `startWork` false: nothing is started (tests start the pieces themselves).
    explicit Home(QWidget* parent = nullptr, LayoutBuilder layout = {}, bool startWork = true);
    ~Home() override;

    HomeState* state() const { return _state; }
    bool showsMainLayout() const;
    QWidget* mainLayout() const { return _main; }
    PelvaneLoadingIndicator* loadingIndicator() const { return _loading; }

    // Starts the start-up work and the session.
    void start();

private:
    void _update(bool sessionReady);

    HomeState* _state = nullptr;
    QStackedLayout* _stack = nullptr;
    QWidget* _loadingPage = nullptr;
    PelvaneLoadingIndicator* _loading = nullptr;
    QWidget* _main = nullptr;
    LayoutBuilder _layout;
};
