#pragma once

#include "backend/XJVContainer.h"
#include "backend/util/Logger.h"
#include "helpers/DoneDialog.h"

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <stdexcept>

// Hands loaded files to the programs the system has registered for them:
// each file is written into the client's folder "data/external" under a
// fresh name and opened through the URL-launcher layer. Made anew for every
// use; the caller hands in the containers (e.g. those of the selected files,
// loaded one after another) and keeps the opener alive until the future ends.
class ImageOpener : public QObject {
    Q_OBJECT
public:
    // Why one file could not be opened; ends the run.
    class OpenFailed : public std::runtime_error {
    public:
        explicit OpenFailed(const QString& message);
        QString message() const { return QString::fromUtf8(what()); }
    };

    explicit ImageOpener(QWidget* context, QObject* parent = nullptr);

    // Empties the temporary folder, then opens every container in list order,
    // one after another, and shows the done dialog. An empty list shows only
    // the no-selection notice. A file that cannot be opened ends the run with
    // a German message naming it; the future then fails with OpenFailed.
    QFuture<void> openAll(const QList<XJVContainer>& containers);

    // Writes the content into the temporary folder under a new name with the
    // extension (without dot) and asks the system to open it; fails with
    // OpenFailed when that is not possible. Nothing is replaced.
    QFuture<void> openImage(const QByteArray& content, const QString& extension);

    // Deletes the temporary folder with everything in it (at once); a failure
    // is only logged.
    static void clearTemp();

    // The working directory + "/data/external".
    static QString tempDir();

    // How long the done dialog stays before it closes itself (1750 ms).
    void setFinishedDialogDelay(int ms) { _finishedDelayMs = ms; }
    // The clock of the file names, in ms since the epoch (tests fix it).
    void setClock(std::function<qint64()> clock) { _clock = std::move(clock); }

private:
    struct Run;

    void _loadAllImages(const std::shared_ptr<Run>& run, int index);
    void _finishedDialog();
    void _noSelectionDialog();
    void _showError(const QString& fileName);
    QString _writeUniqueFile(const QByteArray& content, const QString& extension, QString* error) const;

    QPointer<QWidget> _context;
    Logger _log{QStringLiteral("ImageOpener")};
    int _finishedDelayMs = DoneDialog::kCloseAfterMs;
    std::function<qint64()> _clock;
};
