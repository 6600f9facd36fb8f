#pragma once

#include <QString>

#include <stdexcept>

// Every failure of the box store: a box that cannot be opened, read or
// written. The message is English and, where a file is involved, names it.
class BoxError : public std::runtime_error {
public:
    enum class Kind {
        Failure,
        // The box is held open by another process.
        Locked,
    };

    explicit BoxError(const QString& message, Kind kind = Kind::Failure);
    QString message() const;
    Kind kind() const { return _kind; }

private:
    Kind _kind;
};
