#include "standalone/StartHooks.h"

#include "core/Log.h"
#include "standalone/AudioSettings.h"
#include "standalone/StandaloneHolder.h"

namespace quillarbet
{

namespace
{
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
