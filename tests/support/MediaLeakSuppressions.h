#pragma once

// Include in exactly one source of a test program that runs the real media
// stack: the leak checker then leaves out what the PulseAudio client, GLib
// and GStreamer's formatted strings keep until the process ends. Leaks of
// our own code are still reported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libpulse.so\n"
           "leak:libglib-2.0.so\n"
           "leak:__vasprintf_internal\n";
}
