#pragma once

// JUCE's standalone holder and window, as its standalone wrapper defines them. Only the
// standalone program's own files include this.
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace quillarbet
{

/** The standalone holder that exists now (JUCE finds it through its window on the
    desktop), or null before the window is built and after it has gone. Message thread. */
inline juce::StandalonePluginHolder* findStandaloneHolder()
{
    return juce::StandalonePluginHolder::getInstance();
}

} // namespace quillarbet
