#pragma once

#include <QString>

#include <stdexcept>

// A server reply that cannot be read into a record: names the field.
class ReplyReadError : public std::runtime_error {
public:
    ReplyReadError(const QString& field, const QString& problem);

    const QString& field() const { return _field; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    QString _field;
};
