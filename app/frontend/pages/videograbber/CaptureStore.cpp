/*
 * Tracks capture files from their reserved name until they are imported or deleted. reserveName()
 * gives the name; a still is then written by storeStill(), while a video is recorded at
 * videoPath() and checked by finishVideo(). Both enter the path in _mine and write the side file
 * last, undoing the capture if that fails. markStored() and close() delete through
 * removeCapture(), which also clears the entry in _mine. recover() fills _mine and _reserved again
 * from the side files found on disk.
 */
#include "frontend/pages/videograbber/CaptureStore.h"

#include "helpers/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

CaptureStore::CaptureStore(QString workDirectory, QString server, Patient patient)
    : _workDirectory(std::move(workDirectory)), _server(std::move(server)), _patient(std::move(patient))
{
}

CaptureStore::~CaptureStore()
{
    // Captures not yet stored are also deleted when the owner never called close() itself.
    close();
}

QString CaptureStore::folder() const
{
    return QDir(_workDirectory).filePath(QStringLiteral("data/videograbber/") + QString::number(_patient.id));
}

QString CaptureStore::reserveName(qint64 ms)
{
    const QDir dir(folder());
    const QString base = QStringLiteral("vg_") + QString::number(ms);
    // Tries "vg_1000", then "vg_1000_2", "vg_1000_3" and so on. _reserved has to be asked as well
    // as the folder, because a name may be handed out long before its file exists.
    for (int n = 1;; ++n) {
        const QString name = n == 1 ? base : base + QStringLiteral("_") + QString::number(n);
        if (_reserved.contains(name))
            continue;
        // The pattern accepts any extension, so a still and a video never share a base name. The
        // dot must follow the name directly, so "vg_1000_2.jpg" does not block "vg_1000".
        const QStringList taken = dir.exists() ? dir.entryList({name + QStringLiteral(".*")}, QDir::Files) : QStringList();
        if (!taken.isEmpty())
            continue;
        _reserved.insert(name);
        return name;
    }
}

QString CaptureStore::videoPath(const QString& name) const
{
    return QDir(folder()).filePath(name + QStringLiteral(".mp4"));
}

// Id, timestamp and size are stored as text, which keeps 64-bit values exact where a JSON double
// would be exact only up to 2^53. recover() compares id and size in the same text form.
QByteArray CaptureStore::sideFile(const Capture& capture) const
{
    QJsonObject o;
    o.insert(QStringLiteral("server"), _server);
    o.insert(QStringLiteral("patientId"), QString::number(_patient.id));
    o.insert(QStringLiteral("firstname"), _patient.firstname);
    o.insert(QStringLiteral("lastname"), _patient.lastname);
    o.insert(QStringLiteral("birthday"), _patient.birthday);
    o.insert(QStringLiteral("name"), capture.name);
    o.insert(QStringLiteral("extension"), capture.extension);
    o.insert(QStringLiteral("timestamp"), QString::number(capture.timestamp));
    o.insert(QStringLiteral("size"), QString::number(capture.bytes.size()));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

bool CaptureStore::writeSideFile(const Capture& capture, QString* error)
{
    return AtomicFile::write(capture.path + sideFileSuffix(), sideFile(capture), std::nullopt, error);
}

std::optional<CaptureStore::Capture> CaptureStore::storeStill(const QString& name, qint64 timestamp,
                                                              const QByteArray& jpeg, QString* error)
{
    if (_closed) {
        if (error)
            *error = QStringLiteral("the page was left");
        return std::nullopt;
    }
    if (!QDir().mkpath(folder())) {
        if (error)
            *error = QStringLiteral("cannot create ") + folder();
        return std::nullopt;
    }
    Capture c{name, QStringLiteral("jpg"), QDir(folder()).filePath(name + QStringLiteral(".jpg")), timestamp, jpeg};
    // The name was free when it was reserved, but a file may have appeared since; it is refused,
    // not overwritten.
    if (QFileInfo::exists(c.path)) {
        if (error)
            *error = c.path + QStringLiteral(" exists already");
        return std::nullopt;
    }
    if (!AtomicFile::write(c.path, jpeg, std::nullopt, error))
        return std::nullopt;
    _mine.insert(c.path);
    // Without its side file recover() would not take the still back, so a failure here removes the
    // picture again.
    if (!writeSideFile(c, error)) {
        removeCapture(c.path);
        return std::nullopt;
    }
    return c;
}

// Walks from box to box by their sizes and accepts the file only if the last box ends exactly at
// `size`. With ftyp of 24, moov of 100 and mdat of 876 bytes the walk stops at 24, 124 and 1000,
// which is whole for size 1000. Cut to 900 bytes, the mdat box would reach past the end and the
// file is rejected.
bool CaptureStore::isWholeMp4(const QByteArray& data, qint64 size, const QString& path)
{
    Q_UNUSED(path);
    // Top-level boxes: 32-bit size (1: 64-bit size follows, 0: to the end), type.
    bool ftyp = false, moov = false;
    qint64 at = 0;
    bool first = true;
    while (at + 8 <= data.size()) {
        const auto* p = reinterpret_cast<const uchar*>(data.constData() + at);
        qint64 boxSize = (qint64(p[0]) << 24) | (qint64(p[1]) << 16) | (qint64(p[2]) << 8) | qint64(p[3]);
        const QByteArray type = data.mid(at + 4, 4);
        if (boxSize == 1) {
            if (at + 16 > data.size())
                return false;
            // The 64-bit size stands big-endian in the 8 bytes after the type, hence the check for
            // 16 readable bytes above.
            boxSize = 0;
            for (int i = 0; i < 8; ++i)
                boxSize = (boxSize << 8) | qint64(uchar(data.at(at + 8 + i)));
        } else if (boxSize == 0) {
            boxSize = size - at;
        }
        // A size below the 8 bytes of the header would make the walk stand still or go backwards.
        if (boxSize < 8 || at + boxSize > size)
            return false;
        if (first && type != "ftyp")
            return false;
        first = false;
        ftyp = ftyp || type == "ftyp";
        moov = moov || type == "moov";
        at += boxSize;
    }
    return ftyp && moov && at == size;
}

bool CaptureStore::isWholeMp4File(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    return isWholeMp4(f.readAll(), f.size(), path);
}

std::optional<CaptureStore::Capture> CaptureStore::finishVideo(const QString& name, qint64 timestamp, QString* error)
{
    const QString path = videoPath(name);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("no recorded file at ") + path;
        return std::nullopt;
    }
    // The whole video is held in memory, since the returned Capture carries its bytes.
    const QByteArray bytes = f.readAll();
    f.close();
    if (!isWholeMp4(bytes, bytes.size(), path)) {
        if (error)
            *error = QStringLiteral("the recorded file is no whole MP4 (ftyp and moov): ") + path;
        QFile::remove(path);
        return std::nullopt;
    }
    // close() has already gone through _mine, so a video finishing after it must be deleted here
    // or it would stay on disk.
    if (_closed) {
        discard(path);
        if (error)
            *error = QStringLiteral("the page was left");
        return std::nullopt;
    }
    Capture c{name, QStringLiteral("mp4"), path, timestamp, bytes};
    _mine.insert(path);
    if (!writeSideFile(c, error)) {
        removeCapture(path);
        return std::nullopt;
    }
    return c;
}

void CaptureStore::removeCapture(const QString& path)
{
    // The side file goes first: if the run ends between the two steps, the capture left behind has
    // no side file, and recover() logs it instead of taking it back.
    QFile::remove(path + sideFileSuffix());
    QFile::remove(path);
    _mine.remove(path);
}

void CaptureStore::markStored(const QString& path)
{
    // Paths that are not in _mine are ignored, so a repeated call or one after close() deletes
    // nothing.
    if (_mine.contains(path))
        removeCapture(path);
}

void CaptureStore::close()
{
    if (_closed)
        return;
    _closed = true;
    // Iterates over a copy, because removeCapture() takes entries out of _mine during the loop.
    const QSet<QString> left = _mine;
    for (const QString& path : left)
        removeCapture(path);
    if (!left.isEmpty())
        _log.info(QStringLiteral("Deleted ") + QString::number(left.size())
                  + QStringLiteral(" capture(s) that were not imported"));
    QDir().rmdir(folder()); // only when empty
}

// Unlike removeCapture() this leaves _mine alone, as a late capture was never entered there.
void CaptureStore::discard(const QString& path)
{
    QFile::remove(path + sideFileSuffix());
    QFile::remove(path);
}

// Works in two passes: the first goes through the side files and takes back the captures that pass
// each check, the second only logs files that have no side file.
QList<CaptureStore::Capture> CaptureStore::recover()
{
    QList<Capture> out;
    const QDir dir(folder());
    if (!dir.exists())
        return out;
    QSet<QString> taken;
    const QStringList sides = dir.entryList({QStringLiteral("*") + sideFileSuffix()}, QDir::Files, QDir::Name);
    for (const QString& side : sides) {
        const QString sidePath = dir.filePath(side);
        QFile f(sidePath);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // A side file that does not parse gives an empty object. Its patientId then reads as empty
        // text, which equals no number, so the capture counts as foreign and stays.
        const QJsonObject o = QJsonDocument::fromJson(f.read(64 * 1024)).object();
        f.close();
        const QString path = sidePath.left(sidePath.size() - sideFileSuffix().size());
        // Captures already owned by this opening are skipped, so a second call does not return
        // them again.
        if (_mine.contains(path))
            continue;
        auto s = [&](const char* key) { return o.value(QLatin1String(key)).toString(); };
        const bool same = s("server") == _server && s("patientId") == QString::number(_patient.id)
                          && s("firstname") == _patient.firstname && s("lastname") == _patient.lastname
                          && s("birthday") == _patient.birthday;
        if (!same) {
            _log.warning(QStringLiteral("Left capture ") + path + QStringLiteral(" belongs to another server or patient, left untouched"));
            continue;
        }
        const QString extension = s("extension");
        const QString name = s("name");
        const QFileInfo info(path);
        // The side file must describe the file it lies beside: for "vg_1000.jpg.capture" the name
        // has to be "vg_1000" and the extension "jpg".
        if ((extension != QLatin1String("jpg") && extension != QLatin1String("mp4")) || info.fileName() != name + QLatin1Char('.') + extension) {
            _log.warning(QStringLiteral("Left capture ") + path + QStringLiteral(" has a side file that does not match it, left untouched"));
            continue;
        }
        QFile capture(path);
        if (!capture.open(QIODevice::ReadOnly)) {
            _log.warning(QStringLiteral("Left capture side file without its capture: ") + sidePath);
            continue;
        }
        const QByteArray bytes = capture.readAll();
        // The byte count must match the one noted when the side file was written. A JPEG must also
        // begin with its start marker FF D8 and end with its end marker FF D9.
        const bool whole = QString::number(bytes.size()) == s("size")
                           && (extension == QLatin1String("mp4") ? isWholeMp4(bytes, bytes.size(), path)
                                                                 : bytes.startsWith("\xFF\xD8") && bytes.endsWith("\xFF\xD9"));
        if (!whole) {
            _log.warning(QStringLiteral("Left capture ") + path + QStringLiteral(" is not whole, left untouched"));
            continue;
        }
        taken.insert(path);
        _mine.insert(path);
        // Keeps reserveName() from handing out this name again, even after the file was imported
        // and deleted.
        _reserved.insert(name);
        out << Capture{name, extension, path, s("timestamp").toLongLong(), bytes};
    }
    for (const QString& file : dir.entryList(QDir::Files)) {
        const QString path = dir.filePath(file);
        if (file.endsWith(sideFileSuffix()) || taken.contains(path) || _mine.contains(path))
            continue;
        if (!QFileInfo::exists(path + sideFileSuffix()))
            _log.warning(QStringLiteral("Left file in the capture folder, left untouched: ") + path);
    }
    // The listing was sorted by name, which is not time order: as text "vg_999" comes after
    // "vg_1000".
    std::sort(out.begin(), out.end(), [](const Capture& a, const Capture& b) { return a.timestamp < b.timestamp; });
    return out;
}
