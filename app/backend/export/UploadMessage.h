#pragma once

#include <QObject>
#include <QString>

// The text of a running upload that its progress dialog shows; the caller
// creates it and may follow it too.
class UploadMessage : public QObject {
    Q_OBJECT
public:
    explicit UploadMessage(QObject* parent = nullptr) : QObject(parent) {}

    const QString& text() const { return _text; }
    void setText(const QString& text)
    {
        if (text == _text)
            return;
        _text = text;
        emit textChanged(_text);
    }

signals:
    void textChanged(const QString& text);

private:
    QString _text;
};
