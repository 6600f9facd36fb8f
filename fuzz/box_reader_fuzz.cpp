// The first byte of an input picks the mode (see withFixedChecksums), the
// rest is the file. Feeds arbitrary bytes to the box frame reader, and as a ".hive" file to a
// box being opened. Neither may crash; whatever is read must write back.

#include "backend/Patient.h"
#include "platform/boxes/Box.h"
#include "platform/boxes/BoxAdapterRegistry.h"
#include "platform/boxes/BoxError.h"
#include "platform/boxes/BoxFrameCodec.h"
#include "platform/boxes/BoxStore.h"
#include "platform/boxes/PatientAdapter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {
const BoxAdapterRegistry& adapters()
{
    static BoxAdapterRegistry registry = [] {
        BoxAdapterRegistry r;
        r.add(std::make_shared<PatientAdapter>());
        return r;
    }();
    return registry;
}

bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.typeId() == QMetaType::Double && b.typeId() == QMetaType::Double && std::isnan(a.toDouble()))
        return std::isnan(b.toDouble());
    if (a.metaType() == QMetaType::fromType<Patient>())
        return b.metaType() == a.metaType() && a.value<Patient>() == b.value<Patient>();
    return a == b;
}

void checkReader(const char* data, qint64 size)
{
    BoxFrameCodec::ReadResult result;
    try {
        result = BoxFrameCodec::read(data, size, adapters());
    } catch (const BoxError&) {
        return;
    }
    if (result.validLength < 0 || result.validLength > size || result.damaged != (result.validLength < size))
        std::abort();
    qint64 expectedOffset = 0;
    for (const BoxFrame& frame : result.frames) {
        if (frame.offset != expectedOffset || frame.length < 8)
            std::abort();
        expectedOffset += frame.length;

        // What was read writes back and reads again as the same entry.
        // Invalid UTF-8 in a text key reads with replacement characters and
        // may then be too long to be written as a key again.
        if (!frame.key.isInteger() && frame.key.textValue().toUtf8().size() > 255)
            continue;
        QByteArray again;
        BoxFrameCodec::encode(again, frame.key, frame.deleted ? nullptr : &frame.value, adapters());
        const BoxFrameCodec::ReadResult back = BoxFrameCodec::read(again.constData(), again.size(), adapters());
        if (back.frames.size() != 1 || back.damaged || !(back.frames[0].key == frame.key)
            || back.frames[0].deleted != frame.deleted)
            std::abort();
        if (!frame.deleted && !sameValue(frame.value, back.frames[0].value))
            std::abort();
    }
    if (expectedOffset != result.validLength)
        std::abort();
}

void checkOpening(const char* data, qint64 size)
{
    static QTemporaryDir dir;
    static bool setUp = [] {
        BoxStore::instance().setDirectory(dir.path());
        BoxStore::instance().registerDefaultAdapters();
        return true;
    }();
    (void)setUp;
    const QString hive = QDir(dir.path()).filePath(QStringLiteral("fuzz.hive"));
    {
        QFile f(hive);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        f.write(data, size);
    }
    try {
        Box* box = BoxStore::instance().openBox(QStringLiteral("fuzz"));
        const int before = box->length();
        box->put(QStringLiteral("fuzz_probe"), true);
        BoxStore::instance().closeAll();
        box = BoxStore::instance().openBox(QStringLiteral("fuzz"));
        if (box->get(QStringLiteral("fuzz_probe")) != QVariant(true) || box->length() < 1
            || box->length() > before + 1)
            std::abort();
    } catch (const BoxError&) {
    }
    BoxStore::instance().closeAll();
}

// Random bytes seldom carry a right checksum, so half of the inputs get the
// checksums of their frames set right before reading, to reach the key and
// value readers behind them.
QByteArray withFixedChecksums(const char* data, qint64 size)
{
    QByteArray bytes(data, qsizetype(size));
    qint64 offset = 0;
    while (size - offset >= 8) {
        const quint32 length = qFromLittleEndian<quint32>(bytes.constData() + offset);
        if (length < 8 || qint64(length) > size - offset)
            break;
        qToLittleEndian(BoxFrameCodec::crc32(bytes.constData() + offset, length - 4),
                        bytes.data() + offset + length - 4);
        offset += length;
    }
    return bytes;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const char* bytes = reinterpret_cast<const char*>(data) + 1;
    const qint64 length = qint64(size) - 1;
    const QByteArray input = (data[0] & 1) ? withFixedChecksums(bytes, length) : QByteArray(bytes, qsizetype(length));
    checkReader(input.constData(), input.size());
    checkOpening(input.constData(), input.size());
    return 0;
}
