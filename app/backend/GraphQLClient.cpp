/*
 * Sends GraphQL operations as HTTP POST requests over a few kept connections and delivers each
 * outcome, failures included, as a GraphQLResult in a future. query() encodes the operation, then
 * answers from the cache, joins an equal request already running, or queues a new Request.
 * dispatch() gives a request its connection, and finish() settles it and starts the next one
 * waiting; the reply handler, the limit timer and the destructor all end there. A Request with a
 * null connection is a waiting one. The list, the cache and the timer are shared without locks, so
 * a client belongs to one thread.
 */
#include "GraphQLClient.h"

#include "GraphQLNumber.h"
#include "HttpConnection.h"
#include "util/Logger.h"

#include <QHash>
#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

namespace {

const Logger& queryLog()
{
    static const Logger log{QStringLiteral("Query")};
    return log;
}

// ASCII only on purpose: QChar::isLetterOrNumber() would also accept letters such as "ä", which
// neither a GraphQL name nor the host check in endpointUrl() allows.
bool isNameChar(QChar c)
{
    return c == QLatin1Char('_') || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
}

// Writes a quoted JSON string byte by byte. Bytes of multi-byte UTF-8 characters are 0x80 or above
// and pass unchanged, as JSON permits.
void writeString(QByteArray& out, const QString& text)
{
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char ch : utf8) {
        // Without the cast a byte like 0xC3 would be negative where char is signed, fall below
        // 0x20 and be escaped as a control character.
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                static const char hex[] = "0123456789abcdef";
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xf];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// Appends one variable as JSON and calls itself for lists and maps. The path grows on the way
// down, so a bad value is named exactly, as in "Variable $input.ids[2]: not an integer". On false,
// out holds a half-written value and must be thrown away, as encodeBody() does.
bool writeValue(QByteArray& out, const QVariant& value, const QString& path, QString* problem)
{
    const auto fail = [&](const QString& why) {
        if (problem)
            *problem = QStringLiteral("Variable ") + path + QStringLiteral(": ") + why;
        return false;
    };
    if (!value.isValid() || value.isNull()) {
        out += "null";
        return true;
    }
    const int type = value.userType();
    // Tested before the switch because the id of a custom type is given at run time and cannot be
    // a case label.
    if (type == qMetaTypeId<GraphQLNumber>()) {
        const auto number = value.value<GraphQLNumber>();
        if (!number.isValid())
            return fail(QStringLiteral("not an integer"));
        out += number.text().toLatin1();
        return true;
    }
    switch (type) {
    case QMetaType::Bool:
        out += value.toBool() ? "true" : "false";
        return true;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        out += QByteArray::number(value.toLongLong());
        return true;
    // Kept apart from the signed types: an unsigned value above 9223372036854775807 would turn
    // negative in toLongLong().
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
        out += QByteArray::number(value.toULongLong());
        return true;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // JSON has no notation for infinity or NaN.
        if (!std::isfinite(d))
            return fail(QStringLiteral("not a finite number"));
        // Seventeen significant digits bring every double back unchanged when read; 0.1 is written
        // as 0.10000000000000001.
        out += QByteArray::number(d, 'g', 17);
        return true;
    }
    case QMetaType::QString:
        writeString(out, value.toString());
        return true;
    case QMetaType::QStringList: {
        out += '[';
        const QStringList list = value.toStringList();
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i)
                out += ',';
            writeString(out, list.at(i));
        }
        out += ']';
        return true;
    }
    case QMetaType::QVariantList: {
        out += '[';
        const QVariantList list = value.toList();
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i)
                out += ',';
            if (!writeValue(out, list.at(i), path + QLatin1Char('[') + QString::number(i) + QLatin1Char(']'), problem))
                return false;
        }
        out += ']';
        return true;
    }
    case QMetaType::QVariantMap: {
        out += '{';
        // QVariantMap iterates in key order, so equal maps give equal bytes. The cache relies on
        // this, as it compares whole bodies.
        const QVariantMap map = value.toMap();
        bool first = true;
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!first)
                out += ',';
            first = false;
            writeString(out, it.key());
            out += ':';
            if (!writeValue(out, it.value(), path + QLatin1Char('.') + it.key(), problem))
                return false;
        }
        out += '}';
        return true;
    }
    default:
        return fail(QStringLiteral("unsupported kind ") + QString::fromLatin1(value.typeName()));
    }
}

// The operation text with its typenames, as a JSON string. Operation texts
// are the builders' fixed texts, so each is rewritten once per thread.
const QByteArray& queryJson(const QString& text)
{
    // One table per thread needs no lock. The returned reference points into the table and may not
    // outlive the next call, which can clear or rehash it; encodeBody() copies the bytes at once.
    thread_local QHash<QString, QByteArray> known;
    const auto it = known.constFind(text);
    if (it != known.cend())
        return *it;
    if (known.size() >= 512) // texts made on the fly: do not grow without end
        known.clear();
    QByteArray json;
    writeString(json, GraphQLClient::withTypename(text));
    return *known.insert(text, json);
}

GraphQLResult failure(GraphQLError::Kind kind, const QString& message, int status = 0)
{
    return GraphQLResult::failure({kind, message, {}, status});
}

// Clients whose last owner let go while a request ran, released from the
// event loop. The posted call holds none of them: an event still pending when
// the application ends is destroyed inside Qt's event list lock, where a
// client's deleter (deleteLater) would wait for that lock for ever. What the
// event loop did not release goes with the application's post routines.
std::vector<std::shared_ptr<GraphQLClient>>& lateReleases()
{
    static std::vector<std::shared_ptr<GraphQLClient>> clients;
    return clients;
}

void releaseLater(std::shared_ptr<GraphQLClient> client)
{
    static const bool hooked = [] {
        // Registered once, at the first late release. Clients still in the list when the
        // application object goes are freed there.
        qAddPostRoutine([] { std::vector<std::shared_ptr<GraphQLClient>>().swap(lateReleases()); });
        return true;
    }();
    (void)hooked;
    std::vector<std::shared_ptr<GraphQLClient>>& clients = lateReleases();
    // A list that is not empty already has its timer pending, so one timer serves all clients
    // added until it fires. The swap empties the list before the clients are destroyed; a release
    // caused by one of their destructors then finds an empty list and sets a new timer.
    if (clients.empty())
        QTimer::singleShot(0, [] { std::vector<std::shared_ptr<GraphQLClient>>().swap(lateReleases()); });
    clients.push_back(std::move(client));
}

} // namespace

// Prepares the part of the HTTP head that is the same for each request. It stops right after
// "Content-Length: ", so query() only adds the number, the blank line and the body. The endpoint
// needs an explicit port, which endpointUrl() sets, since QUrl reports a missing one as -1.
GraphQLClient::GraphQLClient(std::optional<QUrl> endpoint, QString apiKey, QObject* parent)
    : QObject(parent), _endpoint(std::move(endpoint)), _apiKey(std::move(apiKey))
{
    if (!_endpoint)
        return;
    const QByteArray key = _apiKey.toUtf8();
    // A line break would end the header line early and turn the rest of the key into further
    // header text. The problem is kept, and query() then refuses each request with it.
    if (key.contains('\r') || key.contains('\n') || key.contains('\0')) {
        _headProblem = QStringLiteral("The API key is not a valid header value");
        return;
    }
    const QByteArray host = _endpoint->host(QUrl::FullyEncoded).toLatin1();
    QByteArray path = _endpoint->path(QUrl::FullyEncoded).toLatin1();
    if (path.isEmpty())
        path = "/";
    // QUrl returns an IPv6 host without brackets, but the Host header needs them before the port:
    // "::1" with port 8080 becomes "[::1]:8080".
    _head = "POST " + path + " HTTP/1.1\r\nHost: " + (host.contains(':') ? '[' + host + ']' : host) + ':'
        + QByteArray::number(_endpoint->port()) + "\r\nContent-Type: application/json; charset=utf-8\r\nAccept: */*"
        + "\r\nx-api-key: " + key + "\r\nConnection: keep-alive\r\nContent-Length: ";
}

// Settles what is still open, so no caller is left with a future that never finishes. A running
// request of a client owned by a shared_ptr keeps that client alive, so open requests are met here
// only when the client is owned in another way.
GraphQLClient::~GraphQLClient()
{
    // Set first: finish() looks for waiting requests to start, and dispatch() must refuse them now
    // that the connections go.
    _closing = true;
    _connections.clear(); // closes them; none calls back
    _sessionConnections.clear();
    while (!_requests.empty()) {
        // The connection was destroyed just above, so the pointer must not be used again.
        _requests.front().connection = nullptr;
        finish(_requests.begin(), failure(GraphQLError::Kind::Transport, QStringLiteral("The client was closed")));
    }
}

int GraphQLClient::connectionsOpened() const
{
    int n = 0;
    for (const auto& c : _connections)
        n += c->connectionsOpened();
    for (const auto& c : _sessionConnections)
        n += c->connectionsOpened();
    return n;
}

// Builds the server address from what was typed into the settings, or gives none and logs why.
// Blanks around host and port are dropped, so " 8080 " is accepted, while "80a", "0" and "70000"
// are refused.
std::optional<QUrl> GraphQLClient::endpointUrl(const QString& host, const QString& port, const QString& path)
{
    bool portOk = false;
    const int portNumber = port.trimmed().toInt(&portOk);
    if (!portOk || portNumber < 1 || portNumber > 65535) {
        queryLog().warning(QStringLiteral("Refused server port '") + port + QStringLiteral("': not a port from 1 to 65535"));
        return std::nullopt;
    }
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    const QString trimmedHost = host.trimmed();
    // Host names and IPv4/IPv6 addresses only: no user info, path or port in the host.
    const bool plainName = !trimmedHost.isEmpty()
        && std::all_of(trimmedHost.cbegin(), trimmedHost.cend(), [](QChar c) {
               return isNameChar(c) || c == QLatin1Char('.') || c == QLatin1Char('-');
           });
    QHostAddress address;
    // An IPv6 address such as "::1" fails the character check because of its colons and is
    // accepted here instead.
    if (!plainName && !address.setAddress(trimmedHost)) {
        queryLog().warning(QStringLiteral("Refused server address '") + host + QStringLiteral("'"));
        return std::nullopt;
    }
    url.setHost(trimmedHost, QUrl::StrictMode);
    url.setPort(portNumber);
    url.setPath(path);
    // The character check does not look at the form of a name, so QUrl, in strict mode, has the
    // last word.
    if (!url.isValid() || url.host().isEmpty()) {
        queryLog().warning(QStringLiteral("Refused server address '") + host + QStringLiteral("'"));
        return std::nullopt;
    }
    return url;
}

// Copies the document and puts __typename first into each selection set that does not start with
// it. "{ items { id } }" becomes "{ __typename items { __typename id } }". Comments and strings
// are copied whole, so braces and parentheses in them do not count.
QString GraphQLClient::withTypename(const QString& document)
{
    static const QString typename_ = QStringLiteral("__typename");
    QString out;
    out.reserve(document.size() + 64);
    const qsizetype n = document.size();
    int parenDepth = 0;
    qsizetype i = 0;
    while (i < n) {
        const QChar c = document.at(i);
        if (c == QLatin1Char('#')) { // comment up to the end of the line
            const qsizetype end = document.indexOf(QLatin1Char('\n'), i);
            const qsizetype stop = end < 0 ? n : end;
            out += QStringView(document).mid(i, stop - i);
            i = stop;
            continue;
        }
        if (c == QLatin1Char('"')) {
            qsizetype j = i;
            // Looked for before the plain string, because """ would otherwise read as an empty
            // string followed by an opening quote. Within a block string the four characters \"""
            // are an escape and do not end it.
            if (document.mid(i, 3) == QLatin1String("\"\"\"")) { // block string
                j = i + 3;
                while (j < n && document.mid(j, 3) != QLatin1String("\"\"\""))
                    j += document.mid(j, 4) == QLatin1String("\\\"\"\"") ? 4 : 1;
                j = std::min(n, j + 3);
            } else {
                j = i + 1;
                while (j < n && document.at(j) != QLatin1Char('"') && document.at(j) != QLatin1Char('\n'))
                    j += document.at(j) == QLatin1Char('\\') ? 2 : 1;
                // A backslash skips two characters and may step past the end of the text, so the
                // position is held at n.
                j = std::min(n, j + 1);
            }
            out += QStringView(document).mid(i, j - i);
            i = j;
            continue;
        }
        out += c;
        ++i;
        // Braces inside parentheses are object values of arguments or variable defaults, as in
        // "(filter: {a: 1})", and a field name there would break the syntax.
        if (c == QLatin1Char('('))
            ++parenDepth;
        else if (c == QLatin1Char(')'))
            parenDepth = std::max(0, parenDepth - 1);
        else if (c == QLatin1Char('{') && parenDepth == 0) {
            // Commas count as blanks in GraphQL, so they are skipped as well.
            qsizetype k = i;
            while (k < n && (document.at(k).isSpace() || document.at(k) == QLatin1Char(',')))
                ++k;
            // The character after the name is checked too, so that a field called "__typenameX" is
            // not taken for it.
            const bool has = document.mid(k, typename_.size()) == typename_
                && (k + typename_.size() >= n || !isNameChar(document.at(k + typename_.size())));
            if (!has)
                out += QLatin1Char(' ') + typename_;
        }
    }
    return out;
}

// Makes the request body, or none with the reason in problem. Variable a = 1 and the text "{ id }"
// give {"operationName":null,"variables":{"a":1},"query":"{ __typename id }"}. The bytes also
// serve as the cache key, so an operation with other variables is another entry.
std::optional<QByteArray> GraphQLClient::encodeBody(const GraphQLOperation& operation, QString* problem)
{
    QByteArray body;
    body.reserve(operation.text.size() + 128);
    body += "{\"operationName\":null,\"variables\":{";
    bool first = true;
    for (auto it = operation.variables.cbegin(); it != operation.variables.cend(); ++it) {
        if (!first)
            body += ',';
        first = false;
        writeString(body, it.key());
        body += ':';
        if (!writeValue(body, it.value(), QLatin1Char('$') + it.key(), problem))
            return std::nullopt;
    }
    body += "},\"query\":";
    body += queryJson(operation.text);
    body += '}';
    return body;
}

// Sorts a reply into success or one kind of error; the order of the checks decides which. GraphQL
// errors come before the HTTP status, so a 400 with {"errors":[{"message":"x"}]} is reported as
// "x" and not as a bare status.
GraphQLResult GraphQLClient::readReply(int httpStatus, const QByteArray& body)
{
    const bool statusOk = httpStatus >= 200 && httpStatus < 300;
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        // An unreadable body with an error status, such as a proxy's HTML page for a 502, is
        // reported by its status, which says more than the parse failure.
        if (!statusOk)
            return GraphQLResult::failure({GraphQLError::Kind::Http,
                                           QStringLiteral("Server answered with HTTP status ") + QString::number(httpStatus),
                                           {}, httpStatus});
        return GraphQLResult::failure({GraphQLError::Kind::NotJson, QStringLiteral("Server reply is not a JSON object"),
                                       {}, httpStatus});
    }
    const QJsonObject reply = doc.object();
    const QJsonValue errors = reply.value(QStringLiteral("errors"));
    // An empty errors array counts as no error. With a filled one the reply is a failure even if
    // it also carries data, and that data is dropped.
    if (errors.isArray() && !errors.toArray().isEmpty()) {
        QStringList messages;
        for (const QJsonValue& e : errors.toArray()) {
            const QJsonValue m = e.toObject().value(QStringLiteral("message"));
            // An error without a text message is shown as compact JSON, so the entry "bad" appears
            // as ["bad"].
            messages << (m.isString() ? m.toString()
                                      : QString::fromUtf8(QJsonDocument(QJsonArray{e}).toJson(QJsonDocument::Compact)));
        }
        return GraphQLResult::failure({GraphQLError::Kind::GraphQL, messages.join(QStringLiteral("; ")), messages, httpStatus});
    }
    if (!statusOk)
        return GraphQLResult::failure({GraphQLError::Kind::Http,
                                       QStringLiteral("Server answered with HTTP status ") + QString::number(httpStatus),
                                       {}, httpStatus});
    const QJsonValue data = reply.value(QStringLiteral("data"));
    // Also reached by "data": null, which is not an object.
    if (!data.isObject())
        return GraphQLResult::failure({GraphQLError::Kind::NoData, QStringLiteral("Server reply carries no data"), {}, httpStatus});
    return GraphQLResult::success(data.toObject());
}

// Refusals come back as finished futures, so a caller handles them the same way as a failed
// request. The checks run before a Request is made, which means a refused operation never takes a
// place in the queue.
QFuture<GraphQLResult> GraphQLClient::query(const GraphQLOperation& operation, int timeoutMs,
                                            std::function<void()> written)
{
    // Wraps a result that is known at once; a cache hit below uses it as well.
    const auto refused = [](GraphQLResult result) {
        QPromise<GraphQLResult> promise;
        QFuture<GraphQLResult> future = promise.future();
        promise.start();
        promise.addResult(std::move(result));
        promise.finish();
        return future;
    };
    if (!_endpoint)
        return refused(failure(GraphQLError::Kind::InvalidRequest, QStringLiteral("No valid server address")));
    if (!_headProblem.isEmpty()) {
        queryLog().warning(QStringLiteral("Refused to send ") + operation.name + QStringLiteral(": ") + _headProblem);
        return refused(failure(GraphQLError::Kind::InvalidRequest, _headProblem));
    }
    QString problem;
    const std::optional<QByteArray> body = encodeBody(operation, &problem);
    if (!body) {
        queryLog().warning(QStringLiteral("Refused to send ") + operation.name + QStringLiteral(": ") + problem);
        return refused(failure(GraphQLError::Kind::InvalidRequest, problem));
    }

    const bool cacheFirst = operation.policy == GraphQLOperation::Policy::CacheFirst;
    if (cacheFirst) {
        const auto cached = _cache.constFind(*body);
        if (cached != _cache.cend())
            return refused(*cached);
        const auto inFlight = _cacheInFlight.constFind(*body);
        // An equal request is already running, so this caller only gets a future of its own, which
        // finish() fills with the same result. Its timeout and written callback play no part; the
        // running request's limit holds for both.
        if (inFlight != _cacheInFlight.cend()) {
            QPromise<GraphQLResult>& follower = (*inFlight)->followers.emplace_back();
            follower.start();
            return follower.future();
        }
    }

    // A std::list keeps iterators valid while other requests come and go. The reply handler and
    // _cacheInFlight both hold such an iterator until finish() erases the request.
    Request& request = _requests.emplace_back();
    const auto it = std::prev(_requests.end());
    request.promise.start();
    // Taken before dispatch(), which may finish and erase the request before it returns; request
    // and it must not be used after that call.
    QFuture<GraphQLResult> future = request.promise.future();
    const QByteArray length = QByteArray::number(body->size());
    request.wire.reserve(_head.size() + length.size() + 4 + body->size());
    request.wire += _head;
    request.wire += length;
    request.wire += "\r\n\r\n";
    request.wire += *body;
    request.limitMs = timeoutMs > 0 ? timeoutMs : _defaultTimeoutMs;
    request.effect = operation.effect;
    request.lane = operation.lane;
    request.written = std::move(written);
    // Keeps the client alive until the reply is in, even if its owner lets go. For a client not
    // held by a shared_ptr, lock() yields null, where shared_from_this() would throw.
    request.keepAlive = weak_from_this().lock();
    if (cacheFirst) {
        // Set for cacheable requests only. An encoded body is never empty, so finish() can take an
        // empty key to mean "not cached".
        request.cacheKey = *body;
        _cacheInFlight.insert(request.cacheKey, it);
    }
    // Requests of the shared lane keep their order: a new one waits while others do.
    if (request.lane == GraphQLOperation::Lane::Session || waitingRequests() == 1)
        dispatch(it);
    return future;
}

int GraphQLClient::waitingRequests() const
{
    return static_cast<int>(std::count_if(_requests.cbegin(), _requests.cend(),
                                          [](const Request& r) { return r.connection == nullptr; }));
}

// Picks an idle connection in the wanted state, else the first idle one, and opens another only
// when all are busy. Null means that MaxConnections are in use and the request has to wait.
HttpConnection* GraphQLClient::sharedConnection(GraphQLOperation::Effect effect)
{
    HttpConnection* chosen = nullptr;
    for (const auto& c : _connections) {
        if (c->busy())
            continue;
        // A request with an effect takes a connection that is known to be
        // alive; one that only reads takes any open one.
        if (effect == GraphQLOperation::Effect::Changes ? c->fresh() : c->connected())
            return c.get();
        if (!chosen)
            chosen = c.get();
    }
    if (!chosen && _connections.size() < static_cast<size_t>(MaxConnections)) {
        _connections.push_back(std::make_unique<HttpConnection>(_endpoint->host(), static_cast<quint16>(_endpoint->port())));
        chosen = _connections.back().get();
    }
    return chosen;
}

// A list of its own, so that a session request is not held up when long requests occupy the shared
// connections.
HttpConnection* GraphQLClient::sessionConnection()
{
    for (const auto& c : _sessionConnections) {
        if (!c->busy())
            return c.get();
    }
    // Beats do not overlap (3 s limit, 5 s period): this stays at one or two.
    _sessionConnections.push_back(
        std::make_unique<HttpConnection>(_endpoint->host(), static_cast<quint16>(_endpoint->port())));
    return _sessionConnections.back().get();
}

// Starts a waiting request. False means it still waits. After true the iterator may already be
// invalid, since a request can finish inside send().
bool GraphQLClient::dispatch(RequestList::iterator request)
{
    if (_closing)
        return false;
    HttpConnection* chosen =
        request->lane == GraphQLOperation::Lane::Session ? sessionConnection() : sharedConnection(request->effect);
    if (!chosen)
        return false; // waits for a connection to come free
    // Marks the request as running before any callback is made; otherwise a query() or finish()
    // called from there would count it as waiting and could dispatch it twice.
    request->connection = chosen;
    // The limit runs from here: the time spent waiting for a connection does not count.
    request->deadline = QDeadlineTimer(request->limitMs, Qt::PreciseTimer);
    armLimitTimer(request->deadline);
    // Told before the bytes go: a connection that fails at once finishes
    // the request inside send(), and the request is gone after it.
    if (request->written) {
        // Moved out first, so that the callback runs once and does not depend on the request still
        // existing when it returns.
        const std::function<void()> written = std::move(request->written);
        request->written = nullptr;
        written();
    }
    // A request that changes something is never sent again, as the server may have carried it out
    // although the reply was lost.
    const HttpConnection::Resend resend = request->effect == GraphQLOperation::Effect::ReadOnly
        ? HttpConnection::Resend::Allowed
        : HttpConnection::Resend::Never;
    chosen->send(request->wire, [this, request](HttpConnection::Reply&& reply) {
        request->connection = nullptr;
        // Status 0 stands for no HTTP reply at all, so the connection's own error text is passed
        // on.
        if (reply.status == 0) {
            finish(request, failure(GraphQLError::Kind::Transport, reply.error));
        } else if (reply.status >= 300 && reply.status < 400) {
            finish(request, failure(GraphQLError::Kind::Redirect,
                                    QStringLiteral("Server answered with a redirect (HTTP ") + QString::number(reply.status)
                                        + QStringLiteral("), not followed"),
                                    reply.status));
        } else {
            finish(request, readReply(reply.status, reply.body));
        }
    }, resend);
    return true;
}

// Ends a request in a fixed order: take what is needed out of it, update the cache, erase it,
// start the next ones, and only then fulfil the promises. Continuations may run inside
// promise.finish() and call query() again, so by then the list and the cache must be in their
// final state.
void GraphQLClient::finish(RequestList::iterator request, GraphQLResult result)
{
    QPromise<GraphQLResult> promise = std::move(request->promise);
    std::list<QPromise<GraphQLResult>> followers = std::move(request->followers);
    if (!request->cacheKey.isEmpty()) {
        _cacheInFlight.remove(request->cacheKey);
        // Failures are not cached, so the next equal query goes to the server again.
        if (result.ok())
            _cache.insert(request->cacheKey, result);
    }
    // Released last: the owner may have let go of the client while the request ran.
    const std::shared_ptr<GraphQLClient> keepAlive = std::move(request->keepAlive);
    _requests.erase(request);
    // The waiting requests in their order, as long as connections are free.
    // Searched afresh each time: a request may finish inside dispatch().
    for (;;) {
        // Only the first waiting request is tried. If it gets no connection, those behind it wait
        // too, which keeps the order.
        const auto waiting = std::find_if(_requests.begin(), _requests.end(),
                                          [](const Request& r) { return r.connection == nullptr; });
        if (waiting == _requests.end() || !dispatch(waiting))
            break;
    }
    if (_requests.empty()) {
        _limitTimer.stop();
        // Forever lies behind each real deadline, so the next request arms the timer in any case.
        _limitArmedFor = QDeadlineTimer(QDeadlineTimer::Forever);
    }
    for (QPromise<GraphQLResult>& follower : followers) {
        // Followers get copies; the original result is moved into the first caller's promise only
        // after them.
        follower.addResult(result);
        follower.finish();
    }
    promise.addResult(std::move(result));
    promise.finish();
    // The last owner let go while the request ran: the client goes from the
    // event loop, not from inside the reply handler of its own connection.
    if (keepAlive && keepAlive.use_count() == 1)
        releaseLater(keepAlive);
}

// One timer serves all running requests and is set for the earliest deadline. Armed for 10 s, it
// stays as it is for a request limited to 30 s and is moved forward for one limited to 3 s.
void GraphQLClient::armLimitTimer(const QDeadlineTimer& deadline)
{
    if (_limitTimer.isActive() && !(deadline < _limitArmedFor))
        return;
    _limitArmedFor = deadline;
    _limitTimer.start(static_cast<int>(std::max<qint64>(0, deadline.remainingTime())), Qt::PreciseTimer, this);
}

// Ends the requests whose time is up and sets the timer for the others. It may fire with nothing
// expired, since a request that was answered in time leaves its deadline armed; the loop then just
// arms the next one.
void GraphQLClient::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != _limitTimer.timerId()) {
        QObject::timerEvent(event);
        return;
    }
    _limitTimer.stop();
    // Cleared before the loop, so that the first armLimitTimer() call sets the timer and later
    // calls can only bring it forward.
    _limitArmedFor = QDeadlineTimer(QDeadlineTimer::Forever);
    // Gathered first and finished afterwards, because finish() erases from the list this loop
    // walks through and starts waiting requests in it.
    std::vector<RequestList::iterator> expired;
    for (auto it = _requests.begin(); it != _requests.end(); ++it) {
        if (!it->connection)
            continue; // waiting: its limit has not started
        if (it->deadline.hasExpired())
            expired.push_back(it);
        else
            armLimitTimer(it->deadline);
    }
    for (const auto it : expired) {
        // Aborted before finish(), which hands connections to waiting requests.
        if (it->connection)
            it->connection->abort(); // closes the connection; the request is over
        it->connection = nullptr;
        finish(it, failure(GraphQLError::Kind::Timeout,
                           QStringLiteral("No answer within ") + QString::number(it->limitMs) + QStringLiteral(" ms")));
    }
}
