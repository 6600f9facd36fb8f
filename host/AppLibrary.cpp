/*
 * Opens libApp.so at run time and finds its functions by symbol name. Each is cast to a signature
 * that App must match exactly, since nothing checks it.
 */
#include "AppLibrary.h"

#include "platform/PluginRegistry.h"

#include <QCoreApplication>
#include <QDir>

AppLibrary::AppLibrary()
{
    // An absolute file name: the loader takes exactly this file and searches no path.
    _lib.setFileName(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("libApp.so")));
}

bool AppLibrary::load()
{
    if (_lib.load())
        return true;
    _error = _lib.errorString();
    return false;
}

int AppLibrary::runEntry(QMainWindow* window, PluginRegistry* registry, int argc, char** argv)
{
    using Entry = int (*)(QMainWindow*, PluginRegistry*, int, char**);
    auto entry = reinterpret_cast<Entry>(_lib.resolve(PELVANE_APP_ENTRY));
    if (!entry) {
        // The text is set before returning -1 because main prints errorString() for a negative
        // result.
        _error = QStringLiteral("libApp.so has no entry ") + QStringLiteral(PELVANE_APP_ENTRY);
        return -1;
    }
    return entry(window, registry, argc, argv);
}

bool AppLibrary::registerPlugin(const QString& key, PluginRegistrar* registrar)
{
    using Register = void (*)(PluginRegistrar*);
    // The symbol is the fixed prefix followed by the key. On a miss _error stays untouched; the
    // caller reports the key.
    const QByteArray symbol = QByteArray(PELVANE_PLUGIN_REGISTER_PREFIX) + key.toLatin1();
    auto reg = reinterpret_cast<Register>(_lib.resolve(symbol.constData()));
    if (!reg)
        return false;
    reg(registrar);
    return true;
}
