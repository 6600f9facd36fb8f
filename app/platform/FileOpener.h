#pragma once

#include "platform/PluginRegistry.h"


class FileOpener : public PlatformLayer {
public:
    static constexpr const char* registrationKey = "FileOpenerPlugin";
    // Registered under its key; the client calls nothing of it.
};
