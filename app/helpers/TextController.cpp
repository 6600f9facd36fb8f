/*
 * Holds the text and emits textChanged only when setText brings a different value.
 */
#include "helpers/TextController.h"

TextController::TextController(QString text, QObject* parent) : QObject(parent), _text(std::move(text)) {}

void TextController::setText(const QString& text)
{
    if (text == _text)
        return;
    _text = text;
    emit textChanged(_text);
}
