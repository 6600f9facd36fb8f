/*
 * Looks up the registration function of each plugin key by its symbol name, lets it fill its
 * registrar, and checks the order of the keys and what Platform hands out from the registry.
 */
#include "platform/Platform.h"
#include "platform/PluginRegistry.h"
#include "platform/StandardPaths.h"
#include "platform/WindowManager.h"

#include <QMainWindow>

#include <gtest/gtest.h>

#include <dlfcn.h>

TEST(PluginRegistryTest, EveryLayerRegistersUnderItsKeyInTableOrder)
{
    QMainWindow window;
    PluginRegistry registry(&window);
    for (const QString& key : pelvanePluginKeys()) {
        const QByteArray symbol = QByteArray(PELVANE_PLUGIN_REGISTER_PREFIX) + key.toLatin1();
        // The name is built at run time as prefix plus key, so the function must be visible to
        // dlsym under exactly that unmangled name.
        auto reg = reinterpret_cast<void (*)(PluginRegistrar*)>(dlsym(RTLD_DEFAULT, symbol.constData()));
        ASSERT_NE(reg, nullptr) << symbol.constData();
        reg(registry.registrarFor(key));
        EXPECT_NE(registry.registrarFor(key)->layer(), nullptr) << symbol.constData();
    }
    ASSERT_EQ(registry.keys().size(), 12);
    EXPECT_EQ(registry.keys().first(), QStringLiteral("AudioPlayerPlugin"));
    EXPECT_EQ(registry.keys().last(), QStringLiteral("WindowManagerPlugin"));

    Platform::setRegistry(&registry);
    ASSERT_NE(Platform::windowManager(), nullptr);
    EXPECT_EQ(Platform::windowManager()->window(), &window);
    ASSERT_NE(Platform::standardPaths(), nullptr);
    EXPECT_FALSE(Platform::standardPaths()->applicationSupportDirectory().isEmpty());
    // The registry is a local object, so Platform has to let go of it before the test returns.
    Platform::setRegistry(nullptr);
    EXPECT_EQ(Platform::windowManager(), nullptr);
}
