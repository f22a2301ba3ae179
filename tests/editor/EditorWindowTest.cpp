// The editor on a real (virtual) screen. Run under tests/support/with-xvfb; the screen's
// height and the size the editor must open at come from the environment
// (QB_TEST_EXPECT_SIZE, e.g. "960x1140").

#include "core/PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "editor/StandaloneHooks.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// The processor is declared first so that it is destroyed last: the editor goes while its
// processor still exists.
struct OpenEditor
{
    QuillarbetProcessor processor;
    std::unique_ptr<QuillarbetEditor> editor;

    // Kept apart from construction so that a test can set state or callbacks on the processor
    // before the editor reads them. It returns void because ASSERT_NE can't be used in a
    // constructor.
    void open()
    {
        editor.reset (dynamic_cast<QuillarbetEditor*> (processor.createEditor()));
        ASSERT_NE (editor, nullptr);
    }
};

// Without the variable this equals juce::File(), which the opening test rules out before it
// deletes the file.
juce::File logFile()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("QB_GUI_LOG", {}));
}

juce::String logText()
{
    return logFile().loadFileAsString();
}

TEST (EditorWindow, OpensAtTheSizeTheScreenAllows)
{
    const auto expected = juce::SystemStats::getEnvironmentVariable ("QB_TEST_EXPECT_SIZE", {});
    ASSERT_TRUE (expected.contains ("x")) << "run with QB_TEST_EXPECT_SIZE";
    ASSERT_NE (logFile(), juce::File()) << "run with QB_GUI_LOG";
    // An old log could hold the same line from an earlier opening, so the file starts afresh.
    logFile().deleteFile();

    OpenEditor rig;
    rig.open();

    EXPECT_EQ (juce::String (rig.editor->getWidth()) + "x" + juce::String (rig.editor->getHeight()), expected);
    // The log writes the size with spaces, so 960x1140 is looked for as "editor opened at 960 x
    // 1140".
    EXPECT_TRUE (logText().contains ("editor opened at " + expected.replace ("x", " x ") + "\r\n")) << logText();

    // Opening stores nothing.
    EXPECT_FALSE (rig.processor.parameters.state.hasProperty ("ui_w"));
    EXPECT_EQ (rig.editor->getBrowser().getBounds(), rig.editor->getLocalBounds());
}

// A stored 200 is raised to 533 for the opening only. The property keeps 200 until a resize
// replaces it, so opening a project doesn't alter its state.
TEST (EditorWindow, StoredWidthIsUsedAndEveryResizeStoresIt)
{
    OpenEditor rig;
    rig.processor.parameters.state.setProperty ("ui_w", 200, nullptr);
    rig.open();

    EXPECT_EQ (rig.editor->getWidth(), 533);
    EXPECT_EQ (rig.editor->getHeight(), 632);
    EXPECT_EQ ((int)rig.processor.parameters.state.getProperty ("ui_w"), 200);

    rig.editor->setSize (700, 831);
    EXPECT_EQ ((int)rig.processor.parameters.state.getProperty ("ui_w"), 700);
    EXPECT_EQ (rig.editor->getBrowser().getBounds(), rig.editor->getLocalBounds());
}

// The smallest and largest sizes have the fixed ratio themselves (475 / 400 = 1900 / 1600 =
// 1.1875), so either limit can be reached without bending the frame. The minimum of 400 lies below
// the 533 that a stored width is raised to.
TEST (EditorWindow, ResizesKeepTheFrameRatioWithinLimits)
{
    OpenEditor rig;
    rig.open();

    auto* constrainer = rig.editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 1600.0 / 1900.0);
    EXPECT_EQ (constrainer->getMinimumWidth(), 400);
    EXPECT_EQ (constrainer->getMinimumHeight(), 475);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1600);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1900);
    EXPECT_TRUE (rig.editor->isResizable());
}

// Colours are looked up through the editor's own look and feel, as full ARGB values with an opaque
// alpha; a mismatch prints the colour id.
TEST (EditorWindow, PopupMenusUseTheEditorColours)
{
    OpenEditor rig;
    rig.open();

    const std::pair<int, juce::uint32> colours[] = {
        {juce::PopupMenu::backgroundColourId, 0xff1b1c1f},
        {juce::PopupMenu::textColourId, 0xffd8dbe0},
        {juce::PopupMenu::headerTextColourId, 0xff8b8e94},
        {juce::PopupMenu::highlightedBackgroundColourId, 0xff2f6fd6},
        {juce::PopupMenu::highlightedTextColourId, 0xffffffff},
    };

    for (const auto& [id, argb] : colours)
        EXPECT_EQ (rig.editor->getLookAndFeel().findColour (id).getARGB(), argb) << id;
}

TEST (EditorWindow, SlotCallbackLivesWithTheEditor)
{
    OpenEditor rig;
    // Set before the editor opens, so the null at the end shows that closing the editor clears the
    // callback, not that there never was one.
    rig.processor.onSlotPluginChanging = [] {};
    rig.open();

    ASSERT_TRUE (rig.processor.onSlotPluginChanging != nullptr);
    rig.processor.onSlotPluginChanging(); // no plug-in window open: nothing happens

    // The processor outlives the editor here; a callback still set after this would reach into a
    // destroyed editor.
    rig.editor.reset();
    EXPECT_TRUE (rig.processor.onSlotPluginChanging == nullptr);
}

// Asks the browser directly whether it would load an address, without loading it: true lets it
// through, false refuses it. Addresses below the page's root pass, with or without a query.
TEST (EditorWindow, TheViewGoesNowhereButThePage)
{
    OpenEditor rig;
    rig.open();

    auto& browser = rig.editor->getBrowser();
    const auto root = browser.getResourceProviderRoot();
    ASSERT_TRUE (root.startsWith ("http://127.0.0.1:")) << root;

    EXPECT_TRUE (browser.pageAboutToLoad (root));
    EXPECT_TRUE (browser.pageAboutToLoad (root + "app.js?v=2"));
    // Cutting off the last slash, then all that follows the slash before it, gives the address one
    // level above the root. It is refused although the root itself begins with it.
    EXPECT_FALSE (browser.pageAboutToLoad (
        root.upToLastOccurrenceOf ("/", false, false).upToLastOccurrenceOf ("/", true, false)));
    EXPECT_FALSE (browser.pageAboutToLoad ("https://example.com/"));
    EXPECT_FALSE (browser.pageAboutToLoad ("data:text/plain,error"));
}

// At namespace scope, so the hooks can count without capturing anything.
int hookCalls = 0;

TEST (EditorWindow, PluginCallsNoStandaloneHook)
{
    // The hooks are shared by the whole process, so they are put back afterwards; otherwise later
    // tests would call these counters.
    const auto saved = standaloneHooks;
    standaloneHooks.startHook = [] { ++hookCalls; };
    standaloneHooks.stopHook = [] (juce::AudioProcessorEditor*) { ++hookCalls; };
    standaloneHooks.unmuteInputHook = [] { ++hookCalls; };

    {
        // The inner scope destroys editor and processor while the counting hooks are still in
        // place, so a call made on closing would count too.
        OpenEditor rig;
        ASSERT_NE (rig.processor.wrapperType, juce::AudioProcessor::wrapperType_Standalone);
        rig.open();
    }

    standaloneHooks = saved;
    EXPECT_EQ (hookCalls, 0);
}

} // namespace
