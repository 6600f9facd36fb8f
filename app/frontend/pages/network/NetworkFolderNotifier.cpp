#include "frontend/pages/network/NetworkFolderNotifier.h"
