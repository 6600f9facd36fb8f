#pragma once

#include <QMainWindow>

// The client's one main window; App fills and shapes it.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};
