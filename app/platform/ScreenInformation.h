#pragma once

#include "platform/PluginRegistry.h"


class ScreenInformation : public PlatformLayer {
public:
    static constexpr const char* registrationKey = "ScreenInformationPlugin";
    // Registered under its key; the client calls nothing of it.
};
