// The settings frame as a new user tries it, from the run command: the gear on
// the dashboard, the GDT import file named anew, the configuration stored on
// the practice server under a name of its own, a stored configuration that
// names a file outside its folder refused with its message, and Escape back
// to the dashboard, which writes the new name into the client's file.
#include "support/ClientSession.h"

#include <QFile>
#include <QJsonArray>
#include <QThread>

#include <gtest/gtest.h>

namespace {

class SettingsFlowTest : public ClientSessionTest {
protected:
    QString configFile() const { return client.appDir() + QStringLiteral("/assets/config.properties"); }
    QByteArray config() const
    {
        QFile f(configFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList storedConfigurations() const
    {
        QStringList names;
        for (const QJsonValue& v :
             client.query(QStringLiteral("{ gatherClientConfigurations }")).value(QStringLiteral("gatherClientConfigurations")).toArray())
            names << v.toString();
        return names;
    }
    std::optional<UiWidget> named(const QString& objectName, int ms = 20000) const
    {
        return client.waitFor([&](const UiWidget& w) { return w.name == objectName; }, ms);
    }
    std::optional<UiWidget> shown(const QString& className, const QString& label, int ms = 20000) const
    {
        return client.waitFor([&](const UiWidget& w) { return w.className == className && w.label() == label; }, ms);
    }
    // Turns the wheel over the frame until the widget labelled `label` is in view.
    bool scrollTo(const QString& label) const
    {
        const auto heading = shown(QStringLiteral("QLabel"), QStringLiteral("Allgemeine Einstellungen"));
        if (!heading)
            return false;
        return waitUntil(
            [&] {
                for (const UiWidget& w : client.widgets()) {
                    if (w.label() == label && w.shown.height() == w.rect.height())
                        return true;
                }
                client.click(heading->rect.bottomLeft() + QPoint(400, 150), 5, 3);
                return false;
            },
            20000);
    }
    // A visible label whose text holds `part`.
    bool labelHolds(const QString& part, int ms = 20000) const
    {
        return client
            .waitFor([&](const UiWidget& w) { return w.className == QLatin1String("QLabel") && w.text.contains(part); }, ms)
            .has_value();
    }
};

TEST_F(SettingsFlowTest, GearEditSaveToTheServerRefusedLoadAndEscapeKeepTheNewSetting)
{
    ASSERT_TRUE(client.start()) << client.diagnostics();
    ASSERT_TRUE(client.waitFor([](const UiWidget& w) { return w.className == QLatin1String("PatientCard"); }, 60000))
        << client.diagnostics();
    const QByteArray before = config();
    ASSERT_FALSE(before.isEmpty());
    ASSERT_FALSE(before.contains("gdt_importfile=FLOW.gdt"));

    // The gear opens the frame.
    const auto gear = client.waitFor([](const UiWidget& w) { return w.className == QLatin1String("SettingsGear"); });
    ASSERT_TRUE(gear) << client.diagnostics();
    ASSERT_TRUE(client.click(*gear));
    ASSERT_TRUE(shown(QStringLiteral("QLabel"), QStringLiteral("Allgemeine Einstellungen"), 30000)) << client.diagnostics();
    QThread::msleep(800);
    client.screenshot(QStringLiteral("settings_flow_frame"));

    // The GDT import file named anew.
    const auto importFile = named(QStringLiteral("importFile"));
    ASSERT_TRUE(importFile) << client.diagnostics();
    ASSERT_TRUE(client.click(*importFile) && client.key(QStringLiteral("ctrl+a")) && client.type(QStringLiteral("FLOW.gdt")));
    ASSERT_TRUE(client.waitFor([](const UiWidget& w) { return w.name == QLatin1String("importFile") && w.label() == QLatin1String("FLOW.gdt"); }))
        << client.diagnostics();

    // Stored on the server under a name: the copy holds the new file name and
    // never the client's key.
    ASSERT_TRUE(scrollTo(QStringLiteral("Konfiguration im Netzwerk speichern"))) << client.diagnostics();
    QThread::msleep(500);
    ASSERT_TRUE(client.clickLabel(QStringLiteral("Konfiguration im Netzwerk speichern"))) << client.diagnostics();
    const auto nameField = client.waitFor([](const UiWidget& w) {
        return w.className == QLatin1String("SettingsTextField") && w.placeholder == QLatin1String("Hier eingeben...");
    });
    ASSERT_TRUE(nameField) << client.diagnostics();
    QThread::msleep(500);
    ASSERT_TRUE(client.click(*nameField) && client.type(QStringLiteral("Flowtest")));
    ASSERT_TRUE(client.waitFor([](const UiWidget& w) { return w.className == QLatin1String("SettingsTextField") && w.label() == QLatin1String("Flowtest"); }));
    ASSERT_TRUE(client.clickLabel(QStringLiteral("Speichern")));
    ASSERT_TRUE(waitUntil([&] { return storedConfigurations().contains(QStringLiteral("Flowtest")); }, 20000))
        << storedConfigurations().join(QLatin1Char(',')).toStdString();
    const QString stored =
        client.query(QStringLiteral("query c($n: String!) { loadClientConfiguration(configurationName: $n) }"),
                     {{QStringLiteral("n"), QStringLiteral("Flowtest")}})
            .value(QStringLiteral("loadClientConfiguration"))
            .toString();
    EXPECT_TRUE(stored.contains(QStringLiteral("gdt_importfile=FLOW.gdt"))) << stored.toStdString();
    EXPECT_FALSE(stored.contains(QStringLiteral("907318")));
    EXPECT_FALSE(client.requests().contains(QStringLiteral("907318")));

    // A stored configuration whose GDT file names a folder is refused with
    // its message; the client's file stays as it was.
    QThread::msleep(800);
    const QByteArray saved = config();
    ASSERT_TRUE(saved.contains("gdt_importfile=FLOW.gdt")) << saved.toStdString();
    ASSERT_TRUE(client.clickLabel(QStringLiteral("Netzwerkkonfiguration laden"))) << client.diagnostics();
    // The list is found once the dialog has grown to its size.
    ASSERT_TRUE(shown(QStringLiteral("QLabel"), QStringLiteral("Netzwerkkonfiguration laden")));
    QThread::msleep(1000);
    const auto faulty = client.waitFor([](const UiWidget& w) {
        return w.className == QLatin1String("ClientConfigurationListRow") && w.accessible == QLatin1String("Fehlerhaft");
    });
    ASSERT_TRUE(faulty) << client.diagnostics();
    ASSERT_TRUE(client.click(*faulty));
    const auto load = client.waitFor([](const UiWidget& w) { return w.label() == QLatin1String("Laden") && w.enabled; });
    client.screenshot(QStringLiteral("settings_flow_load_list"));
    ASSERT_TRUE(load) << client.diagnostics();
    ASSERT_TRUE(client.click(*load));
    ASSERT_TRUE(labelHolds(QStringLiteral("Die Einstellung gdt_importfile ist kein gültiger Dateiname"), 30000))
        << client.diagnostics();
    QThread::msleep(800);
    client.screenshot(QStringLiteral("settings_flow_refused"));
    EXPECT_EQ(config(), saved);
    // "Ok" tries a save again; a refused load is closed with the close button.
    const auto close = client.waitFor([](const UiWidget& w) { return w.className == QLatin1String("ClosePopupButton"); });
    ASSERT_TRUE(close) << client.diagnostics();
    ASSERT_TRUE(client.click(*close));
    ASSERT_TRUE(waitUntil([&] { return client.all(QStringLiteral("PelvaneDialog")).empty(); }, 20000));

    // Escape leaves the frame for the dashboard; the new name is kept.
    QThread::msleep(800);
    ASSERT_TRUE(client.key(QStringLiteral("Escape")));
    ASSERT_TRUE(waitUntil([&] { return client.all(QStringLiteral("GeneralSettings")).empty(); }, 20000)) << client.diagnostics();
    ASSERT_TRUE(client.waitFor([](const UiWidget& w) { return w.className == QLatin1String("PatientCard"); }, 20000));
    EXPECT_TRUE(config().contains("gdt_importfile=FLOW.gdt"));
    EXPECT_TRUE(client.logHas(QStringLiteral("Closing settings"), 10000));

    EXPECT_TRUE(client.closeAndEndSession()) << client.diagnostics();
}

} // namespace
