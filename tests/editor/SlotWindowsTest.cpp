// The amp slot's native windows on a real (virtual) screen, beside the editor of the
// standalone program's processor, with the tests' own plug-ins: the hosted plug-in's
// window, the slot menu, the Find Plugins window and the Add a Plugin File dialog, which
// the test works as a user would (a path in its file name box, then Open or Cancel). Run
// under tests/support/with-xvfb, with the slot tests' main: a private home, and this
// program as its own plug-in scan child. Screenshots go to QB_SLOT_SHOTS (default: the
// working folder).

#include "../slot/SlotRig.h"

#include "../support/FindChild.h"
#include "editor/PluginEditor.h"
#include "slot/PluginId.h"

namespace
{
using quillarbet::test::findChild;

const juce::String findMine = juce::String::fromUTF8 ("Find My Plugins\xe2\x80\xa6");
const juce::String findNew = juce::String::fromUTF8 ("Find New Plugins\xe2\x80\xa6");

/** A processor (the standalone program's unless told) with its editor on the screen, its
    page loaded. */
struct SlotEditor
{
    explicit SlotEditor (juce::AudioProcessor::WrapperType wrapper = juce::AudioProcessor::wrapperType_Standalone)
        : processor (makeProcessor (wrapper))
    {
        const auto mark = slotTestLogFile().getSize(); // this editor's page, not an earlier one's
        editor.reset (dynamic_cast<QuillarbetEditor*> (processor->createEditor()));
        editor->setTopLeftPosition (20, 20);
        editor->addToDesktop (0);
        editor->setVisible (true);
        // The editor's timer hands the list saver its processor once the page is up.
        EXPECT_TRUE (pumpUntil (
            [mark] { return linesSince (slotTestLogFile(), mark).joinIntoString ("\n").contains ("panel drawn"); },
            60000));
        pumpMessagesFor (200);
    }

    ~SlotEditor()
    {
        editor.reset();
        processor->unloadSlotPlugin();
    }

    juce::String load (const juce::File& bundle) { return processor->loadSlotPlugin (describe (bundle)); }

    std::unique_ptr<QuillarbetProcessor> processor;
    std::unique_ptr<QuillarbetEditor> editor;
};

void screenshot (const juce::String& name, int settleMs = 600)
{
    pumpMessagesFor (settleMs);
    auto folder = juce::SystemStats::getEnvironmentVariable ("QB_SLOT_SHOTS", {});
    const auto file = (folder.isEmpty() ? juce::File::getCurrentWorkingDirectory() : juce::File (folder))
                          .getChildFile ("slot_" + name + ".png");
    juce::ChildProcess import;
    ASSERT_TRUE (import.start (juce::StringArray{"import", "-window", "root", file.getFullPathName()}));
    ASSERT_TRUE (import.waitForProcessToFinish (20000));
    EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
}

template <typename Type> juce::Array<Type*> windowsOf()
{
    juce::Array<Type*> found;

    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* window = dynamic_cast<Type*> (juce::TopLevelWindow::getTopLevelWindow (i)))
            found.add (window);

    return found;
}

/** The menu line by line: headers "# text", separators "--", items "id text" with "✓ "
    before a ticked one, sub-menus "> text" followed by their items indented. */
juce::StringArray describeMenu (const juce::PopupMenu& menu, const juce::String& indent = {})
{
    juce::StringArray lines;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        if (item.isSectionHeader)
            lines.add (indent + "# " + item.text);
        else if (item.isSeparator)
            lines.add (indent + "--");
        else if (item.subMenu != nullptr)
        {
            lines.add (indent + "> " + item.text);
            lines.addArray (describeMenu (*item.subMenu, indent + "  "));
        }
        else
            lines.add (indent + (item.isTicked ? juce::String::fromUTF8 ("\xe2\x9c\x93 ") : "") +
                       (indent.isEmpty() ? juce::String (item.itemID) + " " : "") + item.text);
    }

    return lines;
}

/** The id JUCE's plug-in menu gives the type of that name. */
int pluginMenuId (const juce::PopupMenu& menu, const juce::String& name)
{
    for (juce::PopupMenu::MenuItemIterator it (menu, true); it.next();)
        if (it.getItem().subMenu == nullptr && it.getItem().text == name && it.getItem().itemID >= 0x324503f4)
            return it.getItem().itemID;

    return 0;
}

juce::FileChooserDialogBox* openFileDialog (SlotEditor& rig)
{
    rig.editor->choosePluginFile();
    juce::FileChooserDialogBox* dialog = nullptr;
    pumpUntil (
        [&]
        {
            const auto dialogs = windowsOf<juce::FileChooserDialogBox>();
            dialog = dialogs.isEmpty() ? nullptr : dialogs.getFirst();
            return dialog != nullptr && dialog->isShowing();
        },
        10000);
    return dialog;
}

void press (juce::Component& dialog, const juce::String& buttonText)
{
    auto* button = findChild<juce::TextButton> (dialog, [&] (auto& b) { return b.getButtonText() == buttonText; });
    ASSERT_NE (button, nullptr) << buttonText;
    button->triggerClick();
}

/** Picks the path in the dialog as a user who types it does, then presses Open; returns
    the log lines of the file's examination. */
juce::StringArray addFile (SlotEditor& rig, const juce::File& file)
{
    const auto mark = slotTestLogFile().getSize();
    auto* dialog = openFileDialog (rig);

    if (dialog == nullptr)
    {
        ADD_FAILURE() << "no file dialog";
        return {};
    }

    auto* browser = findChild<juce::FileBrowserComponent> (*dialog);
    EXPECT_NE (browser, nullptr);

    if (browser != nullptr)
        browser->setFileName (file.getFullPathName());

    press (*dialog, "Open");
    pumpUntil ([&] { return linesSince (slotTestLogFile(), mark).joinIntoString ("\n").contains ("plugin file: "); },
               90000);
    return linesSince (slotTestLogFile(), mark);
}

/** The bundle's path without the build's "/../.." at its end. */
juce::File resolved (const juce::File& bundle)
{
    juce::StringArray parts;

    for (const auto& part : juce::StringArray::fromTokens (bundle.getFullPathName(), "/", {}))
    {
        if (part == "..")
            parts.remove (parts.size() - 1);
        else if (part.isNotEmpty() && part != ".")
            parts.add (part);
    }

    return juce::File ("/" + parts.joinIntoString ("/"));
}
} // namespace

TEST (SlotWindows, ThePluginsWindowSitsBesideThePanelAndCloseOnlyHidesIt)
{
    SlotEditor rig;
    rig.editor->openPluginWindow();
    EXPECT_EQ (rig.editor->getPluginWindow(), nullptr) << "an empty slot shows nothing";

    ASSERT_EQ (rig.load (bundles::amp), "");
    EXPECT_EQ (rig.editor->getPluginWindow(), nullptr);
    rig.editor->openPluginWindow();
    auto* window = rig.editor->getPluginWindow();
    ASSERT_NE (window, nullptr);
    pumpMessagesFor (300);

    EXPECT_EQ (window->getName(), "QbTestAmp");
    EXPECT_TRUE (window->isShowing());
    EXPECT_TRUE (window->isUsingNativeTitleBar());
    EXPECT_EQ (window->getBackgroundColour(), juce::Colour (0xff000000));
    const auto flags = window->getPeer() != nullptr ? window->getPeer()->getStyleFlags() : 0;
    EXPECT_EQ (flags & juce::ComponentPeer::windowHasMinimiseButton, 0);
    EXPECT_EQ (flags & juce::ComponentPeer::windowHasMaximiseButton, 0);
    EXPECT_NE (flags & juce::ComponentPeer::windowHasCloseButton, 0);
    EXPECT_TRUE (window->isResizable());
    EXPECT_EQ (window->getScreenX(), rig.editor->getScreenBounds().getRight() + 12);
    EXPECT_EQ (window->getScreenY(), rig.editor->getScreenY());

    auto* content = dynamic_cast<juce::AudioProcessorEditor*> (window->getContentComponent());
    ASSERT_NE (content, nullptr);
    EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (content), nullptr) << "its own editor";
    EXPECT_EQ (window->getContentComponent()->getBounds().getWidth(), window->getWidth());
    screenshot ("amp_window");

    // Closed, then shown again: the same window with the same editor.
    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    EXPECT_EQ (rig.editor->getPluginWindow(), window);
    rig.editor->openPluginWindow();
    EXPECT_EQ (rig.editor->getPluginWindow(), window);
    EXPECT_EQ (window->getContentComponent(), content);
    EXPECT_TRUE (window->isVisible());

    // Another plug-in: the window goes with the one it showed; one without an editor of
    // its own gets the generic one.
    ASSERT_EQ (rig.load (bundles::mono), "");
    EXPECT_EQ (rig.editor->getPluginWindow(), nullptr);
    rig.editor->openPluginWindow();
    ASSERT_NE (rig.editor->getPluginWindow(), nullptr);
    EXPECT_EQ (rig.editor->getPluginWindow()->getName(), "QbTestMono");
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (rig.editor->getPluginWindow()->getContentComponent()),
               nullptr);
    screenshot ("generic_window");

    rig.processor->unloadSlotPlugin();
    EXPECT_EQ (rig.editor->getPluginWindow(), nullptr);
}

TEST (SlotWindows, TheSlotMenuOffersTheKnownEffectsAndTheSlotsActions)
{
    SlotEditor rig;
    auto& known = rig.processor->knownPlugins;
    known.clear();
    ASSERT_EQ (rig.load (bundles::amp), "");

    // No known effects: only the header and Find My Plugins, also with a plug-in hosted.
    EXPECT_EQ (describeMenu (rig.editor->makeSlotMenu (rig.editor->slotMenuEffects())),
               juce::StringArray ("# Amp or effect after the pedal", "5 " + findMine));

    for (const auto& bundle : {bundles::amp, bundles::synth, bundles::mono})
        known.addType (describe (bundle));

    const auto effects = rig.editor->slotMenuEffects();
    ASSERT_EQ (effects.size(), 2) << "no instrument";
    const int ampIndex = effects[0].name == "QbTestAmp" ? 0 : 1;
    const auto menu = rig.editor->makeSlotMenu (effects);
    const auto tick = juce::String::fromUTF8 ("\xe2\x9c\x93 ");
    const auto recentLine = tick + juce::String (1000 + ampIndex) + " QbTestAmp";
    const juce::StringArray expected{"# After the pedal",
                                     recentLine,
                                     "--",
                                     "> All Plugins",
                                     "  > Harrowgleam",
                                     "    " + tick + "QbTestAmp",
                                     "    QbTestMono",
                                     "--",
                                     "2 Show QbTestAmp",
                                     "3 Bypass",
                                     "4 Remove QbTestAmp",
                                     "--",
                                     "5 " + findNew};
    // The recent list holds the mono effect too when an earlier test loaded it.
    auto lines = describeMenu (menu);
    lines.removeString (juce::String (1000 + (1 - ampIndex)) + " QbTestMono");
    EXPECT_EQ (lines, expected) << describeMenu (menu).joinIntoString ("\n");

    // The hosted plug-in chosen again: its window, and no change.
    const int changes = rig.processor->slotChangeCount.load();
    rig.editor->applySlotMenuChoice (1000 + ampIndex, effects);
    EXPECT_EQ (rig.processor->slotChangeCount.load(), changes);
    ASSERT_NE (rig.editor->getPluginWindow(), nullptr);
    EXPECT_TRUE (rig.editor->getPluginWindow()->isVisible());

    // Another from JUCE's part of the menu loads in its place and shows its window.
    rig.editor->applySlotMenuChoice (pluginMenuId (menu, "QbTestMono"), effects);
    EXPECT_EQ (rig.processor->getSlotPluginName(), "QbTestMono");
    ASSERT_NE (rig.editor->getPluginWindow(), nullptr);
    EXPECT_EQ (rig.editor->getPluginWindow()->getName(), "QbTestMono");
    EXPECT_TRUE (slotTestLogFile().loadFileAsString().contains ("slot: loaded QbTestMono"));
    EXPECT_EQ (describeMenu (rig.editor->makeSlotMenu (effects))[0], "# After the pedal");
    EXPECT_EQ (rig.processor->recentPluginIds[0], quillarbet::makePluginId (describe (bundles::mono)));

    rig.editor->applySlotMenuChoice (3, effects);
    EXPECT_TRUE (rig.processor->slotBypassed.load());
    EXPECT_TRUE (describeMenu (rig.editor->makeSlotMenu (effects)).contains (tick + "3 Bypass"));
    rig.editor->applySlotMenuChoice (3, effects);
    EXPECT_FALSE (rig.processor->slotBypassed.load());

    // The menu itself, at the mouse.
    // A menu closes when the program loses the focus (the screenshot holds the message
    // thread, so nothing closes it meanwhile).
    // The panel's keyboard focus is in its web view, another process's window: the
    // plug-in's window has it here.
    auto* focus = rig.editor->getPluginWindow();
    focus->toFront (true);
    focus->setWantsKeyboardFocus (true);
    focus->grabKeyboardFocus();
    pumpMessagesFor (100);
    rig.editor->showSlotMenu();
    screenshot ("menu", 150);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    pumpMessagesFor (200);

    rig.editor->applySlotMenuChoice (4, effects);
    EXPECT_EQ (rig.processor->getSlotPluginName(), "");
    EXPECT_EQ (rig.editor->getPluginWindow(), nullptr);
    EXPECT_EQ (describeMenu (rig.editor->makeSlotMenu (effects))[0], "# After the pedal: nothing yet");

    // A load that fails: an alert names the plug-in, the slot keeps what it held.
    ASSERT_EQ (rig.load (bundles::amp), "");
    known.addType (describe (bundles::wide));
    const auto withWide = rig.editor->slotMenuEffects();
    rig.editor->applySlotMenuChoice (pluginMenuId (rig.editor->makeSlotMenu (withWide), "QbTestWide"), withWide);
    EXPECT_EQ (rig.processor->getSlotPluginName(), "QbTestAmp");
    juce::AlertWindow* alert = nullptr;
    pumpUntil (
        [&]
        {
            const auto alerts = windowsOf<juce::AlertWindow>();
            alert = alerts.isEmpty() ? nullptr : alerts.getFirst();
            return alert != nullptr;
        },
        5000);
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Couldn't open QbTestWide");
    EXPECT_TRUE (slotTestLogFile().loadFileAsString().contains (
        "slot: QbTestWide wants 10 inputs and 2 outputs, which the slot can't feed"));
    EXPECT_EQ (alert->getNumButtons(), 1);
    screenshot ("alert");
    press (*alert, "OK");
    pumpMessagesFor (200);
    known.clear();
}

TEST (SlotWindows, FindPluginsIsOneWindowAndItsChangesAreSaved)
{
    SlotEditor rig;
    auto& known = rig.processor->knownPlugins;
    known.clear();
    known.addType (describe (bundles::amp));
    known.addType (describe (bundles::mono));

    rig.editor->openFindPluginsWindow();
    rig.editor->openFindPluginsWindow();
    pumpMessagesFor (300);

    int shown = 0;

    for (auto* window : windowsOf<juce::DocumentWindow>())
        if (window->getName() == "Find Plugins")
            ++shown;

    EXPECT_EQ (shown, 1);
    auto* window = rig.editor->getFindPluginsWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_TRUE (window->isShowing());
    EXPECT_NE (dynamic_cast<juce::PluginListComponent*> (window->getContentComponent()), nullptr);
    EXPECT_EQ (window->getContentComponent()->getWidth(), 720);
    EXPECT_LE (window->getBounds().getCentre().getDistanceFrom (rig.editor->getScreenBounds().getCentre()), 2);
    EXPECT_TRUE (window->isResizable());
    screenshot ("find_plugins");

    // A change of the list from here on rewrites plugins.xml.
    known.removeType (describe (bundles::amp));
    pumpMessagesFor (300);
    const auto saved = quillarbet::getPluginListFile().loadFileAsString();
    EXPECT_TRUE (saved.contains ("QbTestMono"));
    EXPECT_FALSE (saved.contains ("QbTestAmp"));

    window->closeButtonPressed();
    EXPECT_EQ (rig.editor->getFindPluginsWindow(), window);
    EXPECT_FALSE (window->isVisible());
    known.clear();
}

TEST (SlotWindows, AddAPluginFileExaminesTheChosenFileInAChildProcess)
{
    SlotEditor rig;
    auto& known = rig.processor->knownPlugins;
    known.clear();

    // Cancelled: nothing examined, nothing logged.
    const auto mark = slotTestLogFile().getSize();
    auto* dialog = openFileDialog (rig);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Choose a plugin");
    screenshot ("file_dialog");
    press (*dialog, "Cancel");
    pumpMessagesFor (500);
    EXPECT_FALSE (linesSince (slotTestLogFile(), mark).joinIntoString ("\n").contains ("plugin file"));
    EXPECT_EQ (known.getNumTypes(), 0);

    // An effect outside the plug-in folders: examined, known, saved and loaded.
    const auto mono = resolved (bundles::mono);
    auto lines = addFile (rig, mono);
    EXPECT_TRUE (lines.joinIntoString ("\n").contains ("plugin file: " + mono.getFullPathName() + " loaded"))
        << lines.joinIntoString ("\n");
    EXPECT_EQ (rig.processor->getSlotPluginName(), "QbTestMono");
    ASSERT_NE (rig.editor->getPluginWindow(), nullptr);
    EXPECT_TRUE (rig.editor->getPluginWindow()->isVisible());
    EXPECT_EQ (known.getNumTypes(), 1);
    EXPECT_TRUE (quillarbet::getPluginListFile().loadFileAsString().contains (mono.getFullPathName()));

    // A file whose examination crashes, and one of instruments only: the sentence, this
    // process unharmed; the instrument stays known.
    for (const auto& bundle : {resolved (bundles::crash), resolved (bundles::synth)})
    {
        lines = addFile (rig, bundle);
        EXPECT_TRUE (lines.joinIntoString ("\n").contains ("plugin file: " + bundle.getFullPathName() +
                                                           " - Quillarbet couldn't find a plugin it can use in " +
                                                           bundle.getFileName() + "."))
            << lines.joinIntoString ("\n");
        EXPECT_EQ (rig.processor->getSlotPluginName(), "QbTestMono");
    }

    EXPECT_EQ (known.getNumTypes(), 2);
    EXPECT_TRUE (quillarbet::getPluginListFile().loadFileAsString().contains ("QbTestSynth"));
    known.clear();
}

TEST (SlotWindows, InThePlugInTheMenuOnlyFindsAndAFileFindsNoFormat)
{
    SlotEditor rig (juce::AudioProcessor::wrapperType_VST3);
    EXPECT_EQ (describeMenu (rig.editor->makeSlotMenu (rig.editor->slotMenuEffects())),
               juce::StringArray ("# Amp or effect after the pedal", "5 " + findMine));

    const auto mono = resolved (bundles::mono);
    const auto lines = addFile (rig, mono).joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("plugin file: " + mono.getFullPathName() +
                                 " - Quillarbet couldn't find a plugin it can use in QbTestMono.vst3."))
        << lines;
    EXPECT_EQ (rig.processor->getSlotPluginName(), "");
    EXPECT_EQ (rig.processor->knownPlugins.getNumTypes(), 0);
}
