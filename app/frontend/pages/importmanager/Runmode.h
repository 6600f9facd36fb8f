#pragma once

#include <QString>

// The import page's mode: files and folders (left-bar item "Importmanager")
// or the TWAIN scanner (left-bar item "TWAIN Scanner").
enum class Runmode { normal, scanner };

// "normal" or "scanner".
QString runmodeName(Runmode mode);
