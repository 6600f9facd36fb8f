#include "AppStartup.h"
#include "Fennorix.h"
#include "backend/util/LogAppender.h"
#include "helpers/Config.h"
#include "platform/PluginRegistry.h"
#include "platform/StandardPaths.h"
#include "platform/WindowManager.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxStore.h"
#include "support/TempWorkDir.h"

#include <QMainWindow>

#include <zlib.h>

#include <gtest/gtest.h>

namespace {
class FixedPaths : public StandardPaths {
public:
    explicit FixedPaths(QString dir) : _dir(std::move(dir)) {}
    QString applicationSupportDirectory() const override { return _dir; }
    QString temporaryDirectory() const override { return _dir + QStringLiteral("/tmp"); }

private:
    QString _dir;
};

class AppStartupTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BoxStore::instance().closeAll();
        Config::instance().resetToDefaults();
        LogAppender::instance().reset();
        registry.registrarFor(QStringLiteral("StandardPathsPlugin"))
            ->registerLayer(std::make_shared<FixedPaths>(work.filePath(QStringLiteral("support"))));
        reporter = [this](const QString&, const QString& message) { messages << message; };
    }
    void TearDown() override
    {
        BoxStore::instance().closeAll();
        Logger::setRootSubscriber({});
        LogAppender::instance().reset();
        Fennorix::instance() = Fennorix();
    }

    TempWorkDir work;
    QMainWindow window;
    PluginRegistry registry{&window};
    QStringList messages;
    AppStartup::ErrorReporter reporter;
};
} // namespace

TEST_F(AppStartupTest, StoresTheFirstPositionalArgumentOrNull)
{
    AppStartup startup(&window, &registry, reporter);
    ASSERT_TRUE(startup.run({QStringLiteral("--mode"), QStringLiteral("x"), QStringLiteral("network")}));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(BoxStore::application()->get(QStringLiteral("openArgument")).toString(), QStringLiteral("network"));
    EXPECT_TRUE(QFile::exists(work.filePath(QStringLiteral("support/assets/config.properties"))));
    BoxStore::instance().closeAll();

    Fennorix::instance() = Fennorix();
    AppStartup again(&window, &registry, reporter);
    ASSERT_TRUE(again.run({}));
    Box* application = BoxStore::application();
    EXPECT_TRUE(application->containsKey(QStringLiteral("openArgument")));
    EXPECT_TRUE(application->get(QStringLiteral("openArgument")).isNull());
}

TEST_F(AppStartupTest, ConfigurationThatCannotBeCreatedEndsTheStartWithAMessage)
{
    work.write(QStringLiteral("support/assets"), "a file where the folder belongs");
    AppStartup startup(&window, &registry, reporter);
    EXPECT_FALSE(startup.run({}));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains(QStringLiteral("Konfigurationsdatei")));
}

TEST_F(AppStartupTest, UnreadableBoxNamesItsFile)
{
    // A frame with a valid checksum but a key kind that does not exist.
    QByteArray frame("\x09\x00\x00\x00\x07", 5);
    const quint32 crc = crc32(0, reinterpret_cast<const Bytef*>(frame.constData()), uInt(frame.size()));
    for (int i = 0; i < 4; ++i)
        frame.append(char((crc >> (8 * i)) & 0xFF));
    work.write(QStringLiteral("support/data/temp/application.hive"), frame);
    AppStartup startup(&window, &registry, reporter);
    EXPECT_FALSE(startup.run({}));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().contains(QStringLiteral("application.hive"))) << messages.first().toStdString();
    // Nothing was cut or written: the user's data stays for a later repair.
    EXPECT_EQ(work.read(QStringLiteral("support/data/temp/application.hive")), frame);
}
