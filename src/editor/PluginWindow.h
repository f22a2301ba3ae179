#pragma once

#include "editor/PluginEditor.h"

/** A window of the amp slot beside the panel: the hosted plug-in's own editor, or the
    Find Plugins list. Black, with the close button only, under the system's title bar;
    its close button hides it, so that showing it again brings back the same editor. */
class QuillarbetEditor::PluginWindow final : public juce::DocumentWindow
{
  public:
    explicit PluginWindow (const juce::String& name)
        : juce::DocumentWindow (name, juce::Colour (0xff000000), juce::DocumentWindow::closeButton, true)
    {
        setUsingNativeTitleBar (true);
    }

    void closeButtonPressed() override { setVisible (false); }
};
