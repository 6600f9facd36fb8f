/*
 * Builds a shell program that plays the scanning tool and reads back the log it keeps. install
 * puts the script and the picture from pageBytes into one file; a test then steers the run through
 * environment variables, and loggedRuns turns the logged lines into argument lists. The variables
 * belong to the whole process, so what one test sets lasts until resetEnvironment clears it.
 */
#include "support/TwainFixture.h"

#include <QBuffer>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>

QByteArray TwainFixture::pageBytes()
{
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "JPEG");
    return bytes;
}

// The script writes a page under a name ending in ".part" and then renames it, so a watcher of the
// folder does not find a half-written page under its final name. The quoted 'PAGE' mark keeps the
// shell from expanding anything in the base64 text.
QString TwainFixture::install(const QString& workDir)
{
    const QString path = QDir(workDir).filePath(QString::fromLatin1(toolPath));
    QDir().mkpath(QFileInfo(path).absolutePath());
    // A POSIX shell program; the page picture travels inside it as base64.
    const QByteArray script = QByteArray(
        "#!/bin/sh\n"
        "if [ -n \"$PELVANE_TWAIN_LOG\" ]; then\n"
        "  { echo \"argc=$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } >>\"$PELVANE_TWAIN_LOG\"\n"
        "fi\n"
        "if [ \"$#\" -ne 4 ] || [ \"$1\" != \"-c\" ]; then\n"
        "  echo 'usage: CmdTwain.exe -c <options> <quality> <output.jpg>' >&2\n"
        "  exit 2\n"
        "fi\n"
        "sleep \"${PELVANE_TWAIN_DELAY:-0}\"\n"
        "out=$4\n"
        "base=${out%.jpg}\n"
        "pages=${PELVANE_TWAIN_PAGES:-1}\n"
        "bad=${PELVANE_TWAIN_BAD_PAGE:-0}\n"
        "i=1\n"
        "while [ \"$i\" -le \"$pages\" ]; do\n"
        "  if [ \"$i\" -eq 1 ]; then f=$out; else f=${base}_p$i.jpg; fi\n"
        "  if [ \"$i\" -eq \"$bad\" ]; then\n"
        "    printf 'no picture\\n' >\"$f.part\"\n"
        "  else\n"
        "    base64 -d >\"$f.part\" <<'PAGE'\n")
        + pageBytes().toBase64() + QByteArray("\n"
        "PAGE\n"
        "  fi\n"
        "  mv \"$f.part\" \"$f\"\n"
        "  i=$((i + 1))\n"
        "done\n"
        "if [ -n \"$PELVANE_TWAIN_STDERR\" ]; then printf '%s' \"$PELVANE_TWAIN_STDERR\" >&2; fi\n"
        "exit \"${PELVANE_TWAIN_EXIT:-0}\"\n");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    file.write(script);
    file.close();
    // The file is started by its path, which needs the execute bit; a newly created file does not
    // have it.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                        | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
    return path;
}

void TwainFixture::resetEnvironment()
{
    for (const char* name : {"PELVANE_TWAIN_PAGES", "PELVANE_TWAIN_STDERR", "PELVANE_TWAIN_EXIT",
                             "PELVANE_TWAIN_DELAY", "PELVANE_TWAIN_BAD_PAGE", "PELVANE_TWAIN_LOG"})
        qunsetenv(name);
}

QList<QStringList> TwainFixture::loggedRuns(const QString& logFile)
{
    QFile file(logFile);
    QList<QStringList> runs;
    if (!file.open(QIODevice::ReadOnly))
        return runs;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines.at(i).startsWith(QStringLiteral("argc=")))
            continue;
        const int count = lines.at(i).mid(5).toInt();
        QStringList args;
        for (int k = 1; k <= count && i + k < lines.size(); ++k)
            args << lines.at(i + k);
        runs << args;
        i += count;
    }
    return runs;
}
