#pragma once

#include <QString>

class QWidget;

// The building blocks of the video grabber's columns: a bar with a bold
// title and a white card with rounded corners around some content.
class GrabberSection {
public:
    static QWidget* bar(const QString& title);
    static QWidget* card(QWidget* content);
    static QWidget* divider();
};
