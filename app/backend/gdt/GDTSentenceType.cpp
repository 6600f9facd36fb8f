#include "backend/gdt/GDTSentenceType.h"
