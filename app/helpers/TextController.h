#pragma once

#include <QObject>
#include <QString>

// The text of a settings text field, owned by the page that shows the field:
// it outlives the field (a dialog closed and opened again shows the same
// text) and the page fills it with the current value.
class TextController : public QObject {
    Q_OBJECT
public:
    explicit TextController(QString text = {}, QObject* parent = nullptr);

    const QString& text() const { return _text; }
    void setText(const QString& text);

signals:
    void textChanged(const QString& text);

private:
    QString _text;
};
