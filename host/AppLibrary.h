#pragma once

#include <QLibrary>
#include <QString>

class PluginRegistry;
class QMainWindow;
class PluginRegistrar;

// The shared library App, loaded from the one fixed place beside the program
// (never from a path that an argument or the environment names).
class AppLibrary {
public:
    AppLibrary();

    bool load();
    QString errorString() const { return _error; }
    QString path() const { return _lib.fileName(); }

    int runEntry(QMainWindow* window, PluginRegistry* registry, int argc, char** argv);
    // The registration function of one platform layer; false when App has none.
    bool registerPlugin(const QString& key, PluginRegistrar* registrar);

private:
    QLibrary _lib;
    QString _error;
};
