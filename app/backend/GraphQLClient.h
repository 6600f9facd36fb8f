#pragma once

#include "GraphQLOperation.h"
#include "GraphQLResult.h"

#include <QByteArray>
#include <QFuture>
#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

// GraphQL over HTTP to one endpoint of the practice server. Every request is
// a POST with the headers "Content-Type", "Accept" and "x-api-key"; no cache,
// redirects are not followed, and a real timer aborts a request that runs out
// of time. Results are delivered on the thread that owns the client (the UI
// thread).
class GraphQLClient : public QObject {
    Q_OBJECT
public:
    static constexpr int DefaultTimeoutMs = 5000;

    // An endpoint that is absent (invalid address) makes every request fail.
    GraphQLClient(std::optional<QUrl> endpoint, QString apiKey, QObject* parent = nullptr);

    // "http://" + host + ":" + port + path, or none (with a log line) when the
    // host is not a valid host name or address or the port is not 1-65535.
    static std::optional<QUrl> endpointUrl(const QString& host, const QString& port, const QString& path);

    // Sends the operation; timeoutMs <= 0 takes the client's default limit.
    QFuture<GraphQLResult> query(const GraphQLOperation& operation, int timeoutMs = 0);

    void setDefaultTimeout(int ms) { _defaultTimeoutMs = ms; }
    int defaultTimeout() const { return _defaultTimeoutMs; }
    const std::optional<QUrl>& endpoint() const { return _endpoint; }
    // Requests sent and not yet finished.
    int pendingRequests() const { return _pending; }

    // The document with "__typename" added at the start of every selection
    // set that does not begin with it.
    static QString withTypename(const QString& document);
    // The JSON body {"operationName":null,"variables":{...},"query":"..."};
    // none, with the reason in `problem`, when a variable cannot be written.
    static std::optional<QByteArray> encodeBody(const GraphQLOperation& operation, QString* problem = nullptr);
    // Reads an HTTP reply (status 0: none came) into a result.
    static GraphQLResult readReply(int httpStatus, const QByteArray& body);

private:
    std::optional<QUrl> _endpoint;
    QString _apiKey;
    QNetworkAccessManager _network;
    int _defaultTimeoutMs = DefaultTimeoutMs;
    int _pending = 0;
};
