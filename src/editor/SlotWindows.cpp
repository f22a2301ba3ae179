// The amp slot's native windows beside the panel: the hosted plug-in's own editor, the
// slot's pop-up menu and the Find Plugins window over the known plug-in list.

#include "editor/PluginWindow.h"

#include "core/AppData.h"
#include "core/Log.h"
#include "core/PluginProcessor.h"
#include "slot/PluginId.h"

namespace
{
// Results of the slot menu. 0 is kept free, as JUCE returns it for a dismissed menu. From
// firstRecentItem on, the id carries an index into the effect list; the items of the full plug-in
// list get their ids from KnownPluginList.
enum SlotMenuItem
{
    showItem = 2,
    bypassItem = 3,
    removeItem = 4,
    findItem = 5,
    firstRecentItem = 1000
};

constexpr int pluginWindowGap = 12; // pixels between the panel and the plug-in's window
constexpr int findListWidth = 720, findListHeight = 520, findWindowHeight = 560;
} // namespace

void QuillarbetEditor::Saver::changeListenerCallback (juce::ChangeBroadcaster*)
{
    if (processor != nullptr)
        processor->savePluginList();
}

// The close button only hides the window, so this can return one that is not visible.
juce::DocumentWindow* QuillarbetEditor::getPluginWindow() const noexcept
{
    return pluginWindow.get();
}

juce::DocumentWindow* QuillarbetEditor::getFindPluginsWindow() const noexcept
{
    return findPluginsWindow.get();
}

void QuillarbetEditor::openPluginWindow()
{
    auto* instance = processorRef.slotPlugin.get();

    if (instance == nullptr)
        return;

    // The name alone tells whether the window fits the plug-in. A newly loaded plug-in of the same
    // name would pass, so the code that loads or removes one drops the window first.
    if (pluginWindow == nullptr || pluginWindow->getName() != instance->getName())
    {
        // The old window owns its editor and deletes it here, before another one is made.
        pluginWindow.reset();
        auto window = std::make_unique<PluginWindow> (instance->getName());
        juce::Component* content = instance->createEditorIfNeeded();

        // A plug-in without an editor of its own returns null and gets JUCE's generic one.
        if (content == nullptr)
            content = new juce::GenericAudioProcessorEditor (*instance);

        // The window now owns the content and, with true, takes its size from it.
        window->setContentOwned (content, true);
        window->setResizable (true, false);
        const auto panel = getScreenBounds();
        // A panel with its right edge at 900 puts the window at 912, level with the panel's top.
        window->setTopLeftPosition (panel.getRight() + pluginWindowGap, panel.getY());
        pluginWindow = std::move (window);
    }

    pluginWindow->setVisible (true);
    pluginWindow->toFront (true);
}

juce::PopupMenu QuillarbetEditor::makeSlotMenu (const juce::Array<juce::PluginDescription>& effects) const
{
    juce::PopupMenu menu;
    const auto hosted = processorRef.getSlotPluginName();

    if (effects.isEmpty())
    {
        menu.addSectionHeader ("Amp or effect after the pedal");
        menu.addItem (findItem, juce::String::fromUTF8 ("Find My Plugins\xe2\x80\xa6"));
        return menu;
    }

    juce::PopupMenu all;
    const auto* instance = processorRef.slotPlugin.get();
    // The identifier lets JUCE tick the hosted plug-in in the list; an empty one ticks nothing.
    juce::KnownPluginList::addToMenu (all, effects, juce::KnownPluginList::sortByManufacturer,
                                      instance != nullptr ? instance->getPluginDescription().createIdentifierString()
                                                          : juce::String());

    menu.addSectionHeader (hosted.isNotEmpty() ? "After the pedal" : "After the pedal: nothing yet");
    bool anyRecent = false;

    // Follows the order of the recent ids. An id that no effect has is skipped, and the break
    // lists an effect once even if two share its id.
    for (const auto& id : processorRef.recentPluginIds)
    {
        for (int i = 0; i < effects.size(); ++i)
        {
            if (quillarbet::makePluginId (effects.getReference (i)) == id)
            {
                const auto& name = effects.getReference (i).name;
                // The id holds the place in effects, not among the recent ones: the effect at
                // index 7 gets 1007, whatever its row.
                menu.addItem (firstRecentItem + i, name, true, hosted.isNotEmpty() && name == hosted);
                anyRecent = true;
                break;
            }
        }
    }

    if (anyRecent)
        menu.addSeparator();

    menu.addSubMenu (anyRecent ? "All Plugins" : "Choose an Amp or Effect", all);

    if (hosted.isNotEmpty())
    {
        menu.addSeparator();
        menu.addItem (showItem, "Show " + hosted);
        menu.addItem (bypassItem, "Bypass", true, processorRef.slotBypassed.load());
        menu.addItem (removeItem, "Remove " + hosted);
    }

    menu.addSeparator();
    menu.addItem (findItem, juce::String::fromUTF8 ("Find New Plugins\xe2\x80\xa6"));
    return menu;
}

juce::Array<juce::PluginDescription> QuillarbetEditor::slotMenuEffects() const
{
    juce::Array<juce::PluginDescription> effects;

    for (const auto& type : processorRef.knownPlugins.getTypes())
        if (!type.isInstrument)
            effects.add (type);

    return effects;
}

void QuillarbetEditor::showSlotMenu()
{
    // A menu at the mouse needs a screen to find the mouse on.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return;

    // The menu ids are indexes into this list, so the callback keeps its own copy: the known list
    // may change while the menu is open. The safe pointer covers an editor closed in that time.
    const auto effects = slotMenuEffects();
    makeSlotMenu (effects).showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (this).withMousePosition(),
        [editor = juce::Component::SafePointer<QuillarbetEditor> (this), effects] (int result)
        {
            if (editor != nullptr)
                editor->applySlotMenuChoice (result, effects);
        });
}

void QuillarbetEditor::applySlotMenuChoice (int result, const juce::Array<juce::PluginDescription>& effects)
{
    if (result == showItem)
    {
        openPluginWindow();
    }
    else if (result == bypassItem)
    {
        processorRef.slotBypassed.store (!processorRef.slotBypassed.load());
    }
    else if (result == removeItem)
    {
        // The window holds the plug-in's editor, which must be deleted before the plug-in itself.
        pluginWindow.reset();
        processorRef.unloadSlotPlugin();
    }
    else if (result == findItem)
    {
        openFindPluginsWindow();
    }
    else if (result != 0)
    {
        // With 3 effects, 1000 to 1002 are recent items and give 0 to 2. Any other id is looked up
        // by KnownPluginList, which returns -1 for one it doesn't know; the range check below then
        // drops it.
        const int index = result >= firstRecentItem && result < firstRecentItem + effects.size()
                              ? result - firstRecentItem
                              : juce::KnownPluginList::getIndexChosenByMenu (effects, result);

        if (index >= 0 && index < effects.size())
        {
            const auto& chosen = effects.getReference (index);

            // Choosing the hosted plug-in again shows its window instead of loading it anew, which
            // keeps its settings. The slot hasn't changed, so no event is sent.
            if (chosen.name == processorRef.getSlotPluginName())
            {
                openPluginWindow();
                return;
            }

            pluginWindow.reset();
            // An empty string means the plug-in was loaded; anything else is the text for the
            // user.
            const auto error = processorRef.loadSlotPlugin (chosen);
            quillarbet::writeLogLine ("slot: " + (error.isNotEmpty() ? error : "loaded " + chosen.name));

            if (error.isEmpty())
                openPluginWindow();
            else
                juce::AlertWindow::showAsync (juce::MessageBoxOptions()
                                                  .withIconType (juce::MessageBoxIconType::WarningIcon)
                                                  .withTitle ("Couldn't open " + chosen.name)
                                                  .withMessage (error)
                                                  .withButton ("OK"),
                                              nullptr);
        }
    }

    // Also reached after a dismissed menu or a failed load, so the page is told the slot's state
    // then too.
    sendSlotEvent();
}

void QuillarbetEditor::openFindPluginsWindow()
{
    findPluginsWindow.reset();
    auto window = std::make_unique<PluginWindow> ("Find Plugins");

    // JUCE writes the file being scanned here, so a file that brought a scan down is
    // refused by the next one.
    const auto listFile = quillarbet::getPluginListFile();
    // Without a list file there is no folder for it, and the empty File turns this record off.
    const auto pedal = listFile == juce::File() ? juce::File() : listFile.getSiblingFile ("scan_in_progress.txt");

    auto list = std::make_unique<juce::PluginListComponent> (processorRef.formatManager, processorRef.knownPlugins,
                                                             pedal, nullptr);
    list->setSize (findListWidth, findListHeight);
    // release hands the list to the window, which deletes it.
    window->setContentOwned (list.release(), true);
    window->setResizable (true, false);
    // Replaces the size taken from the list: the window becomes 720 x 560, 40 higher than the list
    // was made.
    window->centreAroundComponent (this, findListWidth, findWindowHeight);
    window->setVisible (true);
    findPluginsWindow = std::move (window);

    // JUCE keeps a listener only once, so opening the window again doesn't save twice. The saver
    // stays registered after the window is hidden, until the editor's destructor removes it.
    processorRef.knownPlugins.addChangeListener (&saver);
}
