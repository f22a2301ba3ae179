/*
 * Sets up and takes down the editor around the web view. The constructor sizes the editor, loads
 * the page, runs the standalone hooks, links itself to the processor and starts the timer; the
 * destructor cuts those links while the members still exist. The width outlives the editor in the
 * processor's state: the constructor reads ui_w and resized writes it back.
 */
#include "editor/PluginEditor.h"

#include "core/Log.h"
#include "core/PluginProcessor.h"
#include "editor/EditorSizing.h"
#include "editor/PluginWindow.h"
#include "editor/ResourceProvider.h"
#include "editor/StandaloneHooks.h"

using namespace quillarbet;

namespace
{
// The page's own background (style.css): the view shows it from the start, not white.
constexpr juce::uint32 pageBackground = 0xff2a1d14;

juce::WebBrowserComponent::Options browserOptions()
{
    // JUCE 7's Linux view has one back end and no data-folder option.
    const auto options = juce::WebBrowserComponent::Options{}.withKeepPageLoadedWhenBrowserIsHidden();
    return options.withPageBackgroundColour (juce::Colour (pageBackground));
}

WebBridge::Options bridgeOptions()
{
    return WebBridge::Options{}
        .withNativeIntegrationEnabled()
        .withResourceProvider (serveResource)
        .withLogFunction ([] (const juce::String& line) { writeLogLine (line); });
}

bool isStandalone (const juce::AudioProcessor& processor) noexcept
{
    return processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
}

// Keeps the processor's order but leaves out parameters without a range, so an index here can
// differ from the processor's own.
juce::Array<juce::RangedAudioParameter*> rangedParametersOf (const juce::AudioProcessor& processor)
{
    juce::Array<juce::RangedAudioParameter*> ranged;

    for (auto* parameter : processor.getParameters())
        if (auto* withRange = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            ranged.add (withRange);

    return ranged;
}

std::optional<int> mainDisplayUserAreaHeight()
{
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return display->userArea.getHeight();

    return std::nullopt;
}
} // namespace

// The browser is the last member, so withNativeFunctions, a member call in its initialiser, finds
// the other members already built.
QuillarbetEditor::QuillarbetEditor (QuillarbetProcessor& processor)
    : juce::AudioProcessorEditor (processor), processorRef (processor), ranged (rangedParametersOf (processor)),
      browser (browserOptions(), withNativeFunctions (bridgeOptions()))
{
    addAndMakeVisible (browser);
    setResizable (true, true);

    // Before any width is stored, ui_w is a void var, and without a display the height is nullopt;
    // startingWidth gets both as they are.
    const int width =
        editorSize::startingWidth (processorRef.parameters.state.getProperty ("ui_w"), mainDisplayUserAreaHeight());

    getConstrainer()->setFixedAspectRatio ((double)editorSize::frameWidth / editorSize::frameHeight);
    setResizeLimits (editorSize::minimumWidth, editorSize::minimumHeight, editorSize::frameWidth,
                     editorSize::frameHeight);
    setSize (width, editorSize::heightForWidth (width));
    // Set only after setSize, so the resized call it causes doesn't replace the stored width with
    // the starting one.
    sized = true;

    writeLogLine ("editor opened at " + juce::String (getWidth()) + " x " + juce::String (getHeight()));

    browser.goToURL (browser.getResourceProviderRoot());

    if (isStandalone (processorRef))
    {
        if (standaloneHooks.unmuteInputHook != nullptr)
            standaloneHooks.unmuteInputHook();

        if (standaloneHooks.startHook != nullptr)
        {
            // An editor closed before the message arrives has already run the stop hook.
            juce::MessageManager::callAsync (
                [editor = juce::Component::SafePointer<QuillarbetEditor> (this)]
                {
                    // The hook is read again when the message runs, as it may have changed since
                    // the call was posted.
                    if (editor != nullptr && standaloneHooks.startHook != nullptr)
                        standaloneHooks.startHook();
                });
        }
    }

    lookAndFeel.setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff1b1c1f));
    lookAndFeel.setColour (juce::PopupMenu::textColourId, juce::Colour (0xffd8dbe0));
    lookAndFeel.setColour (juce::PopupMenu::headerTextColourId, juce::Colour (0xff8b8e94));
    lookAndFeel.setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff2f6fd6));
    lookAndFeel.setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xffffffff));
    setLookAndFeel (&lookAndFeel);

    // The lambda holds a bare this, so the destructor has to clear it before the editor is gone.
    processorRef.onSlotPluginChanging = [this] { dropPluginWindow(); };

    startTimer (33);
}

QuillarbetEditor::~QuillarbetEditor()
{
    // Runs first, while the editor it is handed is still whole.
    if (isStandalone (processorRef) && standaloneHooks.stopHook != nullptr)
        standaloneHooks.stopHook (this);

    // The look and feel is a member and goes before the component base class, which must not point
    // to it by then.
    setLookAndFeel (nullptr);
    stopTimer();
    processorRef.onSlotPluginChanging = nullptr;
    // Does no harm when the Find Plugins window was never opened and the saver never added.
    processorRef.knownPlugins.removeChangeListener (&saver);
    pluginWindow.reset();
    findPluginsWindow.reset();

    // No change gesture the page began may stay open at the host.
    for (auto* parameter : openGestures)
        parameter->endChangeGesture();

    openGestures.clear();
}

void QuillarbetEditor::resized()
{
    browser.setBounds (0, 0, getWidth(), getHeight());

    // No undo manager is passed: a resize is not a step to undo.
    if (sized)
        processorRef.parameters.state.setProperty ("ui_w", getWidth(), nullptr);
}

void QuillarbetEditor::dropPluginWindow()
{
    pluginWindow.reset();
}
