#pragma once

#include <cstdlib>

namespace quillarbet::test
{
/** With no DISPLAY set, X falls back to display :0, which may be another test's private
    screen that goes away mid-run and takes this program with it. Point it at a display
    number no server listens on instead; a test that wants a screen sets DISPLAY itself
    (tests/support/with-xvfb). Call first thing in main. */
inline void avoidForeignDisplays()
{
    const char* display = std::getenv ("DISPLAY");

    if (display == nullptr || *display == '\0')
        setenv ("DISPLAY", ":65000", 1);
}
} // namespace quillarbet::test
