/*
 * Turns the bytes of a connection into one reply, whatever pieces they come in. feed() adds them
 * to _in and runs parse(), a loop over _phase: the head leads through parseHead() to a counted
 * body, a body that runs until close, or chunks, where size line and data alternate until a zero
 * size leads to the trailers. _pos marks how far _in is consumed, so a phase that lacks bytes just
 * returns and resumes there at the next feed(). complete() and fail() leave State::Reading, which
 * stops the loop; only reset() makes the reader ready again.
 */
#include "HttpReplyReader.h"

#include <QByteArrayList>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// Folds only A to Z in the input, so `lowerName` must be given in lower case.
bool equalsIgnoringCase(const char* begin, qsizetype size, const char* lowerName)
{
    qsizetype i = 0;
    for (; i < size && lowerName[i]; ++i) {
        char c = begin[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerName[i])
            return false;
    }
    // Both must end together: "clos" and "closed" do not match "close".
    return i == size && lowerName[i] == '\0';
}

QByteArray trimmed(const char* begin, const char* end)
{
    while (begin < end && (*begin == ' ' || *begin == '\t'))
        ++begin;
    while (end > begin && (end[-1] == ' ' || end[-1] == '\t'))
        --end;
    return QByteArray(begin, end - begin);
}

// A list of tokens ("keep-alive, Upgrade") holds `token`, in any case.
bool hasToken(const QByteArray& list, const char* token)
{
    for (const QByteArray& part : list.split(',')) {
        const QByteArray t = part.trimmed();
        if (equalsIgnoringCase(t.constData(), t.size(), token))
            return true;
    }
    return false;
}

// Stricter than toLongLong(), which would also take a sign or surrounding blanks.
bool isDigits(const QByteArray& text)
{
    if (text.isEmpty())
        return false;
    for (const char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

void HttpReplyReader::reset()
{
    _state = State::Reading;
    _in.clear();
    _pos = 0;
    _scanFrom = 0;
    _phase = Phase::Head;
    _status = 0;
    _keepAlive = true;
    _leftover = false;
    _anyByte = false;
    _remaining = 0;
    _body.clear();
    _error.clear();
}

HttpReplyReader::State HttpReplyReader::feed(QByteArray bytes)
{
    if (bytes.isEmpty())
        return _state;
    // Bytes after the end are dropped; only the fact that they came is noted.
    if (_state == State::Complete) {
        _leftover = true;
        return _state;
    }
    if (_state == State::Failed)
        return _state;
    _anyByte = true;
    // With nothing pending, the buffer is taken over instead of copied.
    if (_in.isEmpty() && _pos == 0)
        _in = std::move(bytes);
    else
        _in += bytes;
    parse();
    return _state;
}

HttpReplyReader::State HttpReplyReader::closed()
{
    if (_state != State::Reading)
        return _state;
    // Only here can a body without a stated length succeed. A counted body that is one byte short
    // fails, as does a close before the head.
    if (_phase == Phase::UntilClose)
        complete();
    else
        fail(QStringLiteral("The connection closed before the reply was complete"));
    return _state;
}

void HttpReplyReader::complete()
{
    _state = State::Complete;
    // Must be worked out before _in and _pos are cleared.
    _leftover = _pos < _in.size();
    _in.clear();
    _pos = 0;
}

// Drops the partial body but leaves _status as parseHead() set it, so a failure shows in the
// state, not in the status.
void HttpReplyReader::fail(const QString& why)
{
    _state = State::Failed;
    _error = why;
    _in.clear();
    _pos = 0;
    _body.clear();
}

// Moves up to _remaining bytes into _body; true once none are missing. With 10 remaining and 4
// available it takes 4 and returns false; if 8 come next, it takes 6, and the other 2 stay in _in
// from _pos on.
bool HttpReplyReader::takeBody(qsizetype available)
{
    const qint64 take = std::min<qint64>(_remaining, available);
    if (_body.isEmpty() && _pos == 0 && take == available) {
        _body = std::move(_in); // the whole read buffer is body: no copy
        _in.clear();
    } else {
        _body.append(_in.constData() + _pos, take);
        _pos += take;
    }
    _remaining -= take;
    // Bytes still missing means that all of _in was taken, so it can be cleared.
    if (_remaining > 0) {
        _in.clear();
        _pos = 0;
        return false;
    }
    return true;
}

void HttpReplyReader::parse()
{
    while (_state == State::Reading) {
        const qsizetype available = _in.size() - _pos;
        switch (_phase) {
        case Phase::Head: {
            const qsizetype end = _in.indexOf("\r\n\r\n", std::max(_pos, _scanFrom));
            if (end < 0) {
                // Up to three bytes may be the start of the head's end.
                if (available > MaxHeadBytes + 3) {
                    fail(QStringLiteral("The server's reply head is too long"));
                    return;
                }
                // The search resumes three bytes back, since "\r\n\r" may stand at the end of _in
                // and its "\n" come with the next read. A long head in small pieces is thus not
                // searched from its start each time.
                _scanFrom = std::max(_pos, _in.size() - 3);
                return;
            }
            if (end - _pos > MaxHeadBytes) {
                fail(QStringLiteral("The server's reply head is too long"));
                return;
            }
            // On false, fail() has already been called. After an interim reply the phase is still
            // Head, and the loop reads the next head.
            if (!parseHead(end))
                return;
            break;
        }
        case Phase::Length:
            if (takeBody(available))
                complete();
            return;
        case Phase::UntilClose:
            _body.append(_in.constData() + _pos, available);
            _in.clear();
            _pos = 0;
            return;
        case Phase::ChunkSize: {
            const qsizetype lineEnd = _in.indexOf("\r\n", _pos);
            if (lineEnd < 0) {
                // The last byte may be the "\r" of the line end: 1025 bytes can still hold a line
                // of 1024, 1026 cannot.
                if (available > MaxChunkLine + 1)
                    fail(QStringLiteral("The server's chunk size line is malformed"));
                return;
            }
            if (lineEnd - _pos > MaxChunkLine) {
                fail(QStringLiteral("The server's chunk size line is malformed"));
                return;
            }
            qsizetype sizeEnd = _pos;
            while (sizeEnd < lineEnd && _in.at(sizeEnd) != ';' && _in.at(sizeEnd) != ' ' && _in.at(sizeEnd) != '\t')
                ++sizeEnd;
            bool ok = false;
            const QByteArray digits(_in.constData() + _pos, sizeEnd - _pos);
            // Fifteen hex digits are 60 bits and fit a qint64. For "1a;x=y" the digits are "1a",
            // so the size is 26; an empty size leaves `ok` false.
            const qint64 size = digits.size() <= 15 ? digits.toLongLong(&ok, 16) : -1;
            if (!ok || size < 0 || digits.startsWith('+') || digits.startsWith('-')) {
                fail(QStringLiteral("The server's chunk size line is malformed"));
                return;
            }
            _pos = lineEnd + 2;
            if (size == 0) {
                _phase = Phase::Trailers;
            } else {
                _remaining = size;
                _phase = Phase::ChunkData;
            }
            break;
        }
        case Phase::ChunkData: {
            // _remaining is 0 here when the data came earlier without its closing "\r\n"; then
            // only that line end is awaited.
            if (_remaining > 0 && !takeBody(available))
                return;
            // Counted anew, because takeBody() has changed _in or _pos since `available` was set.
            if (_in.size() - _pos < 2)
                return;
            if (_in.at(_pos) != '\r' || _in.at(_pos + 1) != '\n') {
                fail(QStringLiteral("The server's chunked reply is malformed"));
                return;
            }
            _pos += 2;
            _phase = Phase::ChunkSize;
            break;
        }
        case Phase::Trailers: {
            const qsizetype lineEnd = _in.indexOf("\r\n", _pos);
            if (lineEnd < 0) {
                if (available > MaxHeadBytes + 1)
                    fail(QStringLiteral("The server's reply trailer is too long"));
                return;
            }
            if (lineEnd - _pos > MaxHeadBytes) {
                fail(QStringLiteral("The server's reply trailer is too long"));
                return;
            }
            // An empty line ends the reply; other trailer lines are skipped unread. Without
            // trailers, "0\r\n\r\n" gives that empty line at once.
            const bool last = lineEnd == _pos;
            _pos = lineEnd + 2;
            if (last) {
                complete();
                return;
            }
            break;
        }
        }
    }
}

// `headEnd` is the index of the closing "\r\n\r\n", so the last line ends at `end` without its own
// "\r\n". The pointers go into _in, which must stay unchanged while they are used.
bool HttpReplyReader::parseHead(qsizetype headEnd)
{
    const char* const head = _in.constData() + _pos;
    const char* const end = _in.constData() + headEnd;
    const char* lineEnd = head;
    while (lineEnd < end && *lineEnd != '\r')
        ++lineEnd;
    // "HTTP/1.x NNN reason"
    const qsizetype statusSize = lineEnd - head;
    // The size test comes first, as it keeps the indexes up to 11 inside the line. "HTTP/1.1 200"
    // without a reason is just long enough.
    if (statusSize < 12 || std::memcmp(head, "HTTP/1.", 7) != 0 || head[8] != ' ' || head[9] < '1' || head[9] > '9'
        || head[10] < '0' || head[10] > '9' || head[11] < '0' || head[11] > '9' || (statusSize > 12 && head[12] != ' ')) {
        fail(QStringLiteral("The server's reply is not HTTP"));
        return false;
    }
    const int status = (head[9] - '0') * 100 + (head[10] - '0') * 10 + (head[11] - '0');
    if (head[7] < '0' || head[7] > '9') {
        fail(QStringLiteral("The server's reply is not HTTP"));
        return false;
    }
    const bool http10 = head[7] == '0';

    // -1 means that no Content-Length was seen, which keeps a stated 0 apart.
    qint64 length = -1;
    bool chunked = false;
    bool close = http10;
    const char* line = lineEnd;
    while (line < end) {
        // Every line ends in "\r\n"; a lone "\r" is not a line end.
        if (end - line < 2 || line[1] != '\n') {
            fail(QStringLiteral("The server's reply has a malformed header field"));
            return false;
        }
        line += 2; // past "\r\n"
        const char* next = line;
        while (next < end && *next != '\r')
            ++next;
        const char* colon = line;
        while (colon < next && *colon != ':')
            ++colon;
        if (colon == next || colon == line) {
            fail(QStringLiteral("The server's reply has a malformed header field"));
            return false;
        }
        const qsizetype nameSize = colon - line;
        if (equalsIgnoringCase(line, nameSize, "content-length")) {
            const QByteArray value = trimmed(colon + 1, next);
            bool ok = false;
            // Eighteen digits cannot overflow a qint64. A repeated field passes only with the same
            // value.
            const qint64 n = isDigits(value) && value.size() <= 18 ? value.toLongLong(&ok) : -1;
            if (!ok || (length >= 0 && n != length)) {
                fail(QStringLiteral("The server's reply has an invalid Content-Length"));
                return false;
            }
            length = n;
        } else if (equalsIgnoringCase(line, nameSize, "transfer-encoding")) {
            const QByteArray value = trimmed(colon + 1, next);
            if (hasToken(value, "chunked"))
                chunked = true;
        } else if (equalsIgnoringCase(line, nameSize, "connection")) {
            const QByteArray value = trimmed(colon + 1, next);
            if (hasToken(value, "close"))
                close = true;
            else if (http10 && hasToken(value, "keep-alive"))
                close = false;
        }
        line = next;
    }
    _pos = headEnd + 4;
    _scanFrom = _pos;

    // The fields of an interim head are discarded. 101 counts as the final reply.
    if (status >= 100 && status < 200 && status != 101) {
        // An interim reply ("100 Continue"); the real one follows.
        return true;
    }
    _status = status;
    _keepAlive = !close;
    // These have no body, even when a length is stated; waiting for one would stall the reply.
    if (status == 204 || status == 304) {
        _phase = Phase::Length;
        _remaining = 0;
    } else if (chunked) {
        // Chunked wins over a Content-Length in the same head.
        _phase = Phase::ChunkSize;
    } else if (length >= 0) {
        _phase = Phase::Length;
        _remaining = length;
    } else {
        _phase = Phase::UntilClose;
        _keepAlive = false;
    }
    // An empty _in with _pos at 0 lets the next read be moved in, and from there into _body,
    // without a copy.
    if (_phase == Phase::Length && _pos == _in.size()) {
        _in.clear();
        _pos = 0;
    }
    return true;
}
