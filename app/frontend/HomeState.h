#pragma once

#include "backend/util/Logger.h"

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

// The start-up work of the home screen: the share check with its two mount
// dialogs, copying the tools that are packaged with the client into the
// working directory, unpacking a Java runtime when one is packaged, and the
// GDT folders of this run.
//
//   auto* state = new HomeState(home);        // home owns it
//   state->ensureShareMountedAndExploitUtilities();
class HomeState : public QObject {
    Q_OBJECT
public:
    // Loads a packaged asset by its name below "assets/"; empty when missing.
    using BundleLoader = std::function<QByteArray(const QString& name)>;

    struct Asset {
        QString name;
        bool unzipAfterwards = false;
    };
    // The packaged assets in the order they are copied.
    static QList<Asset> assets();
    static QString keyAsset() { return QStringLiteral("utilities/xjvtool/xjvtool.key"); }
    static QString javaPath() { return QStringLiteral("assets/utilities/runtime/bin/java"); }

    explicit HomeState(QWidget* home);

    // Tests: where the assets go (default: the application-support directory)
    // and where they come from (default: the client's bundle).
    void setWorkDirectory(const QString& dir) { _workDir = dir; }
    QString workDirectory() const;
    void setBundleLoader(BundleLoader loader) { _loader = std::move(loader); }

    QFuture<void> ensureShareMountedAndExploitUtilities();
    // Copies (or unpacks) one asset; the future completes when it is in place,
    // skipped or failed.
    QFuture<void> exploitRootbundleAsset(const QString& name, bool unzipAfterwards = false);
    QFuture<void> makeExecutable(const QString& path);
    void correctGDTPath();
    QFuture<void> showMountRequest();
    QFuture<void> showMountFinish();

    // The program and arguments that mount the share of `serverIp`, or none
    // when the address forms no URL.
    static std::optional<QStringList> mountCommand(const QString& serverIp);

    // Checks every entry name of a runtime archive: an absolute name, one with
    // a ".." component or a backslash, or a link refuses the whole archive.
    static bool safeEntryName(const QString& name);
    // Unpacks the archive into `targetDir` through a temporary folder beside
    // it; false (with a reason) when nothing was changed.
    static bool unpackArchive(const QByteArray& zip, const QString& targetDir, QString* error);

    static QString mountRequestTitle() { return QStringLiteral("Netzwerkshare konnte nicht gefunden werden!"); }
    static QString mountFinishTitle() { return QStringLiteral("Wurde der Netzwerkshare korrekt verbunden?"); }
    static QString connectButton() { return QStringLiteral("Verbindung herstellen"); }
    static QString checkButton() { return QStringLiteral("Verbindung prüfen"); }

signals:
    // The share check is over and every copy has been started.
    void startUpWorkStarted();
    // One asset's copy ended (copied, present, skipped or failed).
    void assetDone(const QString& name);

private:
    bool _copyFile(const QString& name, const QString& target, const QByteArray& bytes);
    // Starts the asset at `index` of assets() and queues the one after it.
    void _exploitFrom(qsizetype index);
    void _mount();

    Logger _log{QStringLiteral("Home")};
    QPointer<QWidget> _home;
    QString _workDir;
    BundleLoader _loader;
};
