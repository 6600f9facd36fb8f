#pragma once

#include "backend/util/Logger.h"
#include "frontend/pages/importmanager/ScannerOptions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class QObject;

// One run of the TWAIN tool for the scanner panel, and what it leaves in the
// scan output folder.
//
// - One run at a time in the whole client: a start while a run is going is
//   refused with a German notice (two runs would read each other's
//   half-written pages).
// - Files already lying in the output folder when a run starts are not
//   taken in: they are moved to the folder "defekt" with a German notice.
// - The tool runs through the ProcessRunner with its four arguments; a tool
//   that cannot start gives a SEVERE line and a German notice, and nothing
//   is taken in. Error output is logged; any exit code goes on.
// - The pages are taken in name order, each read whole and then deleted; a
//   page that is no JPEG is moved to "defekt" with a German notice.
// - The run belongs to its page (`context`): when the page has gone by the
//   tool's end, nothing is taken in and nothing is deleted (the pages are
//   moved aside by the next run).
class ScanRun {
public:
    struct Paths {
        QString tool;         // absolute
        QString outputFolder; // absolute
        QString defektFolder; // absolute
    };
    struct Hooks {
        std::function<void(QVariantMap)> addItem;
        std::function<void(const QString& germanText)> notice;
        // The run ended; not called once the page is gone.
        std::function<void()> finished;
    };

    static constexpr const char* toolPath = "assets/utilities/twain/cmdtwain/CmdTwain.exe";
    static constexpr const char* outputFolderPath = "assets/utilities/twain/exams";
    static constexpr const char* defektFolderPath = "assets/utilities/twain/defekt";

    // The scanner's paths under the working directory, the tool at `tool`
    // (relative to it unless absolute).
    static Paths pathsFor(const QString& tool = QString::fromLatin1(toolPath));

    // False (with the busy notice) while another run is going.
    static bool start(QObject* context, const ScannerOptions& options, const Paths& paths, Hooks hooks,
                      const Logger& log);
    static bool running();

    // outputFolder + "/IMG" + epoch ms + ".jpg".
    static QString outputFile(const QString& outputFolder);
    // The files of the folder (no sub-folders), in name order, absolute.
    static QStringList pagesInOrder(const QString& folder);
    static bool isJpeg(const QByteArray& bytes);
    // Moves a file into `folder` without replacing anything there; the new
    // path, or empty when it could not be moved.
    static QString moveAside(const QString& path, const QString& folder);
    // The record of one page.
    static QVariantMap pageRecord(const QString& path, const QByteArray& bytes);

    static QString busyText();
    static QString cannotStartText();
    static QString leftoverText(const QStringList& names);
    static QString badPageText(const QString& name, bool moved);

private:
    static void _takeIn(const Paths& paths, const Hooks& hooks, const Logger& log);
};
