#include "standalone/StartHooks.h"

#include "core/Log.h"
#include "standalone/AudioSelfTest.h"
#include "standalone/AudioSettings.h"
#include "standalone/MidiWatch.h"
#include "standalone/StandaloneHolder.h"

#include <memory>

namespace quillarbet
{

namespace
{
    // JUCE's MIDI inputs, switched on in the holder's device manager and remembered in
    // its settings; the holder is looked up afresh at every check.
    struct HolderMidiPorts final : MidiInputPorts
    {
        juce::Array<juce::MidiDeviceInfo> available() override { return juce::MidiInput::getAvailableDevices(); }

        void switchOn (const juce::String& identifier) override
        {
            if (auto* holder = findStandaloneHolder())
                holder->deviceManager.setMidiInputDeviceEnabled (identifier, true);
        }

        juce::PropertySet* settings() override
        {
            auto* holder = findStandaloneHolder();
            return holder != nullptr ? holder->settings.get() : nullptr;
        }
    };

    HolderMidiPorts holderMidiPorts;
    std::unique_ptr<MidiWatch> midiWatchInstance;
    std::unique_ptr<AudioTest> audioTestInstance;

    // JUCE's window draws its own title bar with an "Options" menu; the page has its own
    // settings, so the window goes under the system's title bar with the editor's size.
    void fitUnderNativeTitleBar (juce::StandaloneFilterWindow& window)
    {
        for (auto* child : window.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child);
                button != nullptr && button->getButtonText() == "Options")
                button->setVisible (false);

        if (window.isUsingNativeTitleBar())
            return;

        auto* content = window.getContentComponent();
        const int width = content != nullptr ? content->getWidth() : 0;
        const int height = content != nullptr ? content->getHeight() : 0;

        window.setUsingNativeTitleBar (true);

        if (width > 0 && height > 0)
        {
            const auto border = window.getContentComponentBorder();
            window.setBounds (window.getX(), window.getY(), width + border.getLeftAndRight(),
                              height + border.getTopAndBottom());
        }
    }

    void chooseFirstGuitarInput (juce::StandalonePluginHolder& holder)
    {
        auto& deviceManager = holder.deviceManager;
        auto setup = deviceManager.getAudioDeviceSetup();
        auto* device = deviceManager.getCurrentAudioDevice();

        // Once the setup names its own inputs (from here, the sheet or the saved
        // settings), they stay as they are.
        if (!setup.useDefaultInputChannels || device == nullptr)
            return;

        pickGuitarInput (setup, device, "s:0");
        deviceManager.setAudioDeviceSetup (setup, true);
        writeLogLine ("audio: guitar on Input 1 alone (first choice)");
    }
} // namespace

void startHook()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<juce::StandaloneFilterWindow*> (desktop.getComponent (i)))
            fitUnderNativeTitleBar (*window);

    if (auto* holder = findStandaloneHolder())
        chooseFirstGuitarInput (*holder);

    // A second editor's start (before the first one's stop) keeps what is running.
    if (audioTestInstance == nullptr && juce::SystemStats::getEnvironmentVariable ("QB_AUDIO_TEST", {}).isNotEmpty())
    {
        audioTestInstance = std::make_unique<AudioTest>();
        audioTestInstance->startTimer (AudioTest::periodMs);
    }

    if (midiWatchInstance == nullptr)
    {
        midiWatchInstance = std::make_unique<MidiWatch> (holderMidiPorts);
        midiWatchInstance->start();
    }
}

void stopHook (juce::AudioProcessorEditor*)
{
    midiWatchInstance.reset();
    audioTestInstance.reset();
}

void unmuteInputHook()
{
    if (auto* holder = findStandaloneHolder())
        holder->getMuteInputValue() = false;
}

void showAudioSettingsHook()
{
    if (auto* holder = findStandaloneHolder())
        holder->showAudioSettingsDialog();
}

} // namespace quillarbet
