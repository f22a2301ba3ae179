// The plug-in's web view program: the plug-in starts it beside itself and talks to it
// over two pipes, so that the page never runs inside a fork of the host.
#include <juce_gui_extra/juce_gui_extra.h>

namespace juce
{
int juce_gtkWebkitMain (int argc, const char* argv[]);
}

int main (int argc, const char* argv[])
{
    return juce::juce_gtkWebkitMain (argc, argv);
}
