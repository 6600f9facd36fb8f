#pragma once

#include "platform/PluginRegistry.h"


class DeviceInformation : public PlatformLayer {
public:
    static constexpr const char* registrationKey = "DeviceInformationPlugin";
    // Registered under its key; the client calls nothing of it.
};
