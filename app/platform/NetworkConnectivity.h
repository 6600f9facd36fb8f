#pragma once

#include "platform/PluginRegistry.h"


class NetworkConnectivity : public PlatformLayer {
public:
    static constexpr const char* registrationKey = "NetworkConnectivityPlugin";
    // Registered under its key; the client calls nothing of it.
};
