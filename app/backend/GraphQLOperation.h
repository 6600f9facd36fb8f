#pragma once

#include <QString>
#include <QVariantMap>

// One server operation as QueryStorage builds it: the operation text, its
// variables, the endpoint it goes to and how the transport may treat it.
// Values of the variables are QString, bool, int, qint64, double,
// GraphQLNumber, QVariantMap, QVariantList or a null QVariant.
class GraphQLOperation {
public:
    enum class Endpoint { Internal, Admin };
    // Whether the server changes state when it handles the operation. Only a
    // read-only operation may be sent again after a kept-alive connection
    // dropped it; one with an effect goes out at most once. An operation that
    // does not say counts as having an effect.
    enum class Effect { ReadOnly, Changes };
    // Cached: an identical operation answered without error in this run is
    // answered again from the client's cache and not sent.
    enum class Policy { NetworkOnly, CacheFirst };
    // Session: sent at once on a connection of its own, never queued behind
    // other requests (the heartbeat and the end of the session).
    enum class Lane { Shared, Session };

    GraphQLOperation() = default;
    GraphQLOperation(QString name, QString text, QVariantMap variables = {},
                     Endpoint endpoint = Endpoint::Internal);

    bool readOnly() const { return effect == Effect::ReadOnly; }

    QString name;      // the operation's name in its text (for logs)
    QString text;      // the GraphQL document
    QVariantMap variables;
    Endpoint endpoint = Endpoint::Internal;
    Effect effect = Effect::Changes;
    Policy policy = Policy::NetworkOnly;
    Lane lane = Lane::Shared;
};
