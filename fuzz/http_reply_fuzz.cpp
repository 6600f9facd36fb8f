// Feeds arbitrary bytes to the HTTP reply reader of the server connection:
// status line, header fields, Content-Length, chunked and close-delimited
// bodies, interim replies. The first byte sets how the rest is cut into
// reads; the reply read in pieces must be the reply read at once.
#include "backend/HttpReplyReader.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>

namespace {

struct Outcome {
    HttpReplyReader::State beforeClose;
    HttpReplyReader::State afterClose;
    int status;
    bool keepAlive;
    bool leftover;
    QByteArray body;
};

Outcome read(const QByteArray& bytes, qsizetype step)
{
    HttpReplyReader reader;
    for (qsizetype at = 0; at < bytes.size(); at += step)
        reader.feed(bytes.mid(at, step));
    Outcome o{};
    o.beforeClose = reader.state();
    o.afterClose = reader.closed();
    o.status = reader.status();
    o.keepAlive = reader.keepAlive();
    o.leftover = reader.leftover();
    o.body = reader.takeBody();
    if (o.afterClose == HttpReplyReader::State::Reading)
        __builtin_trap(); // the end of the connection always decides
    if (o.afterClose == HttpReplyReader::State::Failed && (reader.error().isEmpty() || !o.body.isEmpty()))
        __builtin_trap();
    if (o.afterClose == HttpReplyReader::State::Complete
        && (o.status < 100 || o.status > 999 || o.body.size() > bytes.size()))
        __builtin_trap();
    return o;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype step = data[0] % 32 + 1;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const Outcome whole = read(bytes, bytes.size() + 1);
    const Outcome pieces = read(bytes, step);
    if (whole.beforeClose != pieces.beforeClose || whole.afterClose != pieces.afterClose
        || whole.status != pieces.status || whole.body != pieces.body || whole.leftover != pieces.leftover
        || (whole.afterClose == HttpReplyReader::State::Complete && whole.keepAlive != pieces.keepAlive))
        __builtin_trap();
    return 0;
}
