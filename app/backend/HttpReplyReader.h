#pragma once

#include <QByteArray>
#include <QString>

#include <utility>

// Reads one HTTP/1.x reply from the bytes of a connection as they come in,
// without a socket: the status line, the header fields, and a body with
// Content-Length, chunked, or delimited by the end of the connection.
// Interim 1xx replies are skipped. Whatever a server sends ends in a reply or
// in a failure with its reason; no input reads past the buffer or grows
// without bound (the head and each trailer line are limited to MaxHeadBytes).
// How the bytes are cut into reads does not change the outcome.
class HttpReplyReader {
public:
    enum class State { Reading, Complete, Failed };

    // The largest head (status line and header fields) accepted.
    static constexpr qsizetype MaxHeadBytes = 256 * 1024;
    // The longest chunk size line (with its extensions) accepted.
    static constexpr qsizetype MaxChunkLine = 1024;

    // Takes the bytes that came in; returns the state after reading them.
    // Bytes after a complete reply are kept as leftover; after a failure,
    // nothing more is read.
    State feed(QByteArray bytes);
    // The connection ended: a body delimited by the end is complete,
    // anything else unfinished fails.
    State closed();
    // Ready for the next reply.
    void reset();

    State state() const { return _state; }
    // Status of the reply (0 until its head is read).
    int status() const { return _status; }
    // Whether the connection may carry another request after this reply.
    bool keepAlive() const { return _keepAlive; }
    // Bytes beyond the complete reply came (never asked for: no pipelining).
    bool leftover() const { return _leftover; }
    // No byte of the reply has come yet.
    bool nothingRead() const { return !_anyByte; }
    // The body ends with the connection.
    bool untilClose() const { return _phase == Phase::UntilClose; }
    const QString& error() const { return _error; }
    // The decoded body (chunks joined); moved out.
    QByteArray takeBody() { return std::move(_body); }

private:
    enum class Phase { Head, Length, UntilClose, ChunkSize, ChunkData, Trailers };

    void parse();
    bool parseHead(qsizetype headEnd);
    bool takeBody(qsizetype available);
    void complete();
    void fail(const QString& why);

    State _state = State::Reading;
    QByteArray _in;
    qsizetype _pos = 0;      // first byte of _in not consumed
    qsizetype _scanFrom = 0; // where to look for the end of the head
    Phase _phase = Phase::Head;
    int _status = 0;
    bool _keepAlive = true;
    bool _leftover = false;
    bool _anyByte = false;
    qint64 _remaining = 0;
    QByteArray _body;
    QString _error;
};
