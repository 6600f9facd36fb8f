#pragma once

// The registry of the host's platform layers. The host program creates it,
// hands out one registrar per layer key (in the order of its table) and each
// layer registers itself with its registrar; App then reaches every platform
// service through the registry, so a test can register fakes instead.
//
// Header-only: the host and App both use it across the library boundary.

#include <QString>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class PlatformLayer {
public:
    virtual ~PlatformLayer() = default;
};

class PluginRegistrar {
public:
    PluginRegistrar(QString key, QWidget* view) : _key(std::move(key)), _view(view) {}
    const QString& key() const { return _key; }
    // The window whose content App runs in.
    QWidget* view() const { return _view; }
    void registerLayer(std::shared_ptr<PlatformLayer> layer) { _layer = std::move(layer); }
    PlatformLayer* layer() const { return _layer.get(); }

private:
    QString _key;
    QWidget* _view;
    std::shared_ptr<PlatformLayer> _layer;
};

class PluginRegistry {
public:
    explicit PluginRegistry(QWidget* view = nullptr) : _view(view) {}

    PluginRegistrar* registrarFor(const QString& key)
    {
        for (auto& r : _registrars) {
            if (r->key() == key)
                return r.get();
        }
        _registrars.push_back(std::make_unique<PluginRegistrar>(key, _view));
        return _registrars.back().get();
    }

    // The first registered layer of the given kind, or nullptr.
    template <typename T>
    T* find() const
    {
        for (const auto& r : _registrars) {
            if (auto* t = dynamic_cast<T*>(r->layer()))
                return t;
        }
        return nullptr;
    }

    QStringList keys() const
    {
        QStringList out;
        for (const auto& r : _registrars)
            out << r->key();
        return out;
    }

private:
    QWidget* _view;
    std::vector<std::unique_ptr<PluginRegistrar>> _registrars;
};

// The keys of the twelve platform layers, in the host's registration order.
inline const QStringList& pelvanePluginKeys()
{
    static const QStringList keys = {
        QStringLiteral("AudioPlayerPlugin"),       QStringLiteral("CameraPlugin"),
        QStringLiteral("NetworkConnectivityPlugin"), QStringLiteral("DeviceInformationPlugin"),
        QStringLiteral("FilePickerPlugin"),        QStringLiteral("EngineContextPlugin"),
        QStringLiteral("FileOpenerPlugin"),        QStringLiteral("StandardPathsPlugin"),
        QStringLiteral("ScreenInformationPlugin"), QStringLiteral("NativeClipboardPlugin"),
        QStringLiteral("UrlLauncherPlugin"),       QStringLiteral("WindowManagerPlugin"),
    };
    return keys;
}

// App's entry points that the host resolves by name.
#define PELVANE_APP_ENTRY "pelvane_app_main"
#define PELVANE_PLUGIN_REGISTER_PREFIX "pelvane_register_"
