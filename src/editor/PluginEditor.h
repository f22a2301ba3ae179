#pragma once

#include "editor/PageBrowser.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>
#include <vector>

class QuillarbetProcessor;

/** The plug-in's editor: nothing but the web view that shows the embedded page, sized
    from the width the user last chose (`ui_w` in the state) at the page's 1600 x 1900
    aspect ratio, between 400 x 475 and 1600 x 1900.

    It fills the processor's onSlotPluginChanging (closing the hosted plug-in's window
    before the plug-in is replaced) and, in the standalone program, calls the standalone
    hooks. Created by QuillarbetProcessor::createEditor, owned and deleted by the host or
    the standalone window. Message thread only; it takes no lock of its own. */
class QuillarbetEditor : public juce::AudioProcessorEditor, public juce::Timer
{
  public:
    explicit QuillarbetEditor (QuillarbetProcessor& processor);
    ~QuillarbetEditor() override;

    /** The web view fills the editor; from the first resize after opening, the width is
        stored as `ui_w`. */
    void resized() override;

    /** Every 33 ms. */
    void timerCallback() override;

    class PluginWindow;

    /** Saves the known plug-in list when it changes, once the editor's timer has set
        the processor. */
    class Saver : public juce::ChangeListener
    {
      public:
        void changeListenerCallback (juce::ChangeBroadcaster*) override;

        QuillarbetProcessor* processor = nullptr;
    };

    /** The web view, for the tests and the native functions. */
    quillarbet::PageBrowser& getBrowser() noexcept { return browser; }

    //==============================================================================
    // The amp slot's native windows and menu (SlotWindows.cpp). Message thread.

    /** Shows the hosted plug-in's editor (its own, or a generic one) in a window beside
        the panel, reusing the window while it shows the same plug-in; nothing for an
        empty slot. */
    void openPluginWindow();

    /** The slot's pop-up menu at the mouse: the recent effects, all known effects by
        maker, show, bypass, remove and Find Plugins. */
    void showSlotMenu();

    /** The slot menu over the effect list (the known list's types that are no
        instrument, slotMenuEffects): its item ids are those applySlotMenuChoice takes. */
    juce::PopupMenu makeSlotMenu (const juce::Array<juce::PluginDescription>& effects) const;
    juce::Array<juce::PluginDescription> slotMenuEffects() const;

    /** Carries out a result of the slot menu, whose effect list was `effects`. */
    void applySlotMenuChoice (int result, const juce::Array<juce::PluginDescription>& effects);

    /** Opens (again) the Find Plugins window over the known plug-in list; from then on
        every change of the list rewrites plugins.xml. */
    void openFindPluginsWindow();

    /** The windows as they stand, for the tests: null when there is none. */
    juce::DocumentWindow* getPluginWindow() const noexcept;
    juce::DocumentWindow* getFindPluginsWindow() const noexcept;

    /** Opens the file dialog of "Add a Plugin File"; the chosen file is examined and
        loaded when it closes (addPluginFile). The dialog is the program's own, so a test
        finds it among the desktop's windows. */
    void choosePluginFile();

  private:
    /** Closes the hosted plug-in's editor window, when one is open. */
    void dropPluginWindow();

    // The page's native functions (NativeFunctions.cpp). Message thread.
    quillarbet::WebBridge::Options withNativeFunctions (quillarbet::WebBridge::Options options);
    const juce::Array<juce::RangedAudioParameter*>& rangedParameters() const noexcept { return ranged; }
    juce::var buildPanelState();
    void handleSetParam (const quillarbet::WebBridge::NativeFunctionArgs& args);
    void handleGesture (const quillarbet::WebBridge::NativeFunctionArgs& args);
    void handleSetUi (const quillarbet::WebBridge::NativeFunctionArgs& args);
    void handleSetDiag (const quillarbet::WebBridge::NativeFunctionArgs& args);
    juce::var handleMidi (const quillarbet::WebBridge::NativeFunctionArgs& args);
    juce::var handleMods (const quillarbet::WebBridge::NativeFunctionArgs& args);
    juce::var handlePreset (const quillarbet::WebBridge::NativeFunctionArgs& args);
    juce::var handlePlugins (const quillarbet::WebBridge::NativeFunctionArgs& args);
    juce::var handleSlot (const quillarbet::WebBridge::NativeFunctionArgs& args);

    // The amp slot's side of the native functions (SlotFunctions.cpp). Message thread.
    /** Loads a plug-in of the known list or the finder's list by its id: empty on
        success (the window opens), else the sentence for the user. Only a plug-in of
        the known list or a file inside the plug-in folders is ever examined or loaded. */
    juce::String loadPluginById (const juce::String& id);

    /** Examines the file chosen in the finished chooser in a child process and loads its
        first effect; tells the page. Nothing when the dialog was cancelled. */
    void addPluginFile (const juce::FileChooser& chooser);

    // What the page is told of the parts that report a state (PanelStates.cpp).
    juce::var midiLearnState() const;
    juce::var slotState() const;
    juce::var presetState (bool withList) const;
    juce::var pluginsState() const;

    // Events to the page (PageEvents.cpp). Message thread.
    void sendSlotEvent();
    void sendPluginsEvent (const juce::String& error);
    void emitEvent (const juce::Identifier& eventId, const juce::var& payload);

    /** The diagnostics (Diagnostics.cpp), on every tick once the page is ready: every
        third call reads the processor's statistics, logs a "PROBLEM: " line when blocks
        ran late or a stage restarted since the last look, and while diagnosticsOn sends
        the `diag` event and logs a summary at most once a second. Allocates nothing
        while the switch is off and nothing went wrong. Message thread. */
    void updateDiagnostics();

    juce::LookAndFeel_V4 lookAndFeel;
    std::unique_ptr<PluginWindow> pluginWindow;
    std::unique_ptr<PluginWindow> findPluginsWindow;
    int slotCountSeen = -1;
    int modsCountSeen = -1;
    int midiCountSeen = -1;
    int drawerCountSeen = 0;
    juce::String learnTargetSeen;
    std::unique_ptr<juce::FileChooser> fileChooser;
    Saver saver;
    int presetCountSeen = -1;
    bool presetEditedSeen = false;
    QuillarbetProcessor& processorRef;
    const juce::Array<juce::RangedAudioParameter*> ranged; // the processor's, in its order: fixed for its life
    int meterHold = 0;
    std::vector<float> sentValues;
    juce::Array<juce::AudioProcessorParameter*> openGestures;
    bool pageReady = false;
    bool sized = false;
    bool diagnosticsOn = false;
    int diagTickCount = 0;
    int tickCount = 0;
    int lastLateBlocks = 0, lastRestarts = 0;
    int64_t lastCpuNanosUsed = 0, lastCpuNanosAvailable = 0;
    int64_t lastStageCpuNanos[4]{};
    double lastDiagLogMs = 0.0;
    quillarbet::PageBrowser browser; // last: destroyed first

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuillarbetEditor)
};
