/*
 * Tests the display by really connecting to it through the X11 library, loaded at run time, and
 * turns any failure into one line of text.
 */
#include "standalone/platform/DisplayCheck.h"

juce::String findDisplayProblem()
{
    const juce::String opening{"Quillarbet needs a display to show its window: "};
    const auto name = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});

    if (name.isEmpty())
        return opening + "DISPLAY is not set.";

    // The library that JUCE itself loads at run time for its windows.
    juce::DynamicLibrary x11;
    using OpenDisplay = void* (*)(const char*);
    using CloseDisplay = int (*) (void*);

    // A missing library, a missing function and a refused connection all fall through to the last
    // message, for example: cannot open DISPLAY ":5".
    if (x11.open ("libX11.so.6"))
    {
        const auto openDisplay = reinterpret_cast<OpenDisplay> (x11.getFunction ("XOpenDisplay"));
        const auto closeDisplay = reinterpret_cast<CloseDisplay> (x11.getFunction ("XCloseDisplay"));

        if (openDisplay != nullptr && closeDisplay != nullptr)
        {
            if (auto* display = openDisplay (name.toRawUTF8()))
            {
                // Must come before the return, where x11 goes out of scope and unloads the
                // library.
                closeDisplay (display);
                return {};
            }
        }
    }

    return opening + "cannot open DISPLAY " + name.quoted() + ".";
}
