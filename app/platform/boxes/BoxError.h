#pragma once

#include <QString>

#include <stdexcept>

// Every failure of the box store: a box that cannot be opened, read or
// written. The message is English and, where a file is involved, names it.
class BoxError : public std::runtime_error {
public:
    explicit BoxError(const QString& message);
    QString message() const;
};
