/*
 * Turns the mode into text, "normal" for anything but scanner.
 */
#include "frontend/pages/importmanager/Runmode.h"

QString runmodeName(Runmode mode)
{
    return mode == Runmode::scanner ? QStringLiteral("scanner") : QStringLiteral("normal");
}
