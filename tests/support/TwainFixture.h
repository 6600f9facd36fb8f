#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The TWAIN tool of the tests: a small program placed at the tool's path
// "assets/utilities/twain/cmdtwain/CmdTwain.exe" of a working directory. It
// takes exactly the four arguments of a scan ("-c", the options, the
// quality, the output path); anything else ends it with exit code 2. It
// writes its pages as JPEG files into the output folder (page 1 at the given
// path, page n beside it as "<name>_p<n>.jpg", so the name order is the page
// order for up to nine pages) and ends.
//
// Its behaviour comes from the environment of the run (set them before the
// scan starts; the client's children inherit it):
//   PELVANE_TWAIN_PAGES     pages written (1)
//   PELVANE_TWAIN_STDERR    text written to standard error (none)
//   PELVANE_TWAIN_EXIT      exit code (0)
//   PELVANE_TWAIN_DELAY     seconds to wait before the pages are written (0)
//   PELVANE_TWAIN_BAD_PAGE  the number of a page written as text, not JPEG (none)
//   PELVANE_TWAIN_LOG       file that gets one line per argument, after a
//                           line "argc=<n>", for every run
class TwainFixture {
public:
    // Writes the program below `workDir` and returns its path.
    static QString install(const QString& workDir);
    // Clears the environment variables above.
    static void resetEnvironment();
    // The arguments of every run logged to `logFile`, one list per run.
    static QList<QStringList> loggedRuns(const QString& logFile);
    // The picture the pages hold (a JPEG, 40 x 30).
    static QByteArray pageBytes();

    static constexpr const char* toolPath = "assets/utilities/twain/cmdtwain/CmdTwain.exe";
};
