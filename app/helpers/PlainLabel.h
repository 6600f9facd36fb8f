#pragma once

#include "helpers/Config.h"

#include <QString>

class QLabel;
class QWidget;

// A label in a text style that shows its text as plain text, never as rich
// text: names, comments and paths from outside are shown as they are.
QLabel* plainLabel(const QString& text, const TextStyle& style, QWidget* parent = nullptr);
