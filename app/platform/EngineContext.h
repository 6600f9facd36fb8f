#pragma once

#include "platform/PluginRegistry.h"


class EngineContext : public PlatformLayer {
public:
    static constexpr const char* registrationKey = "EngineContextPlugin";
    // Registered under its key; the client calls nothing of it.
};
