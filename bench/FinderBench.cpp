// The plug-in finder over 200 bundles of fixture descriptions in ~/.vst3 (and whatever
// the system's VST3 folders hold): the time of a whole run of findMyPlugins, which walks
// the folders, reads each bundle's moduleinfo.json, writes found.json and logs its line.
// Not a test: it prints the best and the median of 50 runs and whether the best is well
// under the target of a tenth of a second.
//
// The processor is made as the standalone program makes it, in a private home folder so
// that the lists it reads and writes are not the user's.
#include "core/PluginProcessor.h"

#include "PrivateHome.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
constexpr int bundleCount = 200;
constexpr int runs = 50;
constexpr double targetSeconds = 0.1;

/** A bundle's description as a plug-in's build writes it: a controller class and an
    audio-module class, with every usual field. */
juce::String moduleInfo (int index)
{
    const auto name = juce::String (index % 4 == 0 ? "Fixture Amp " : "Fixture Effect ") + juce::String (index);
    return "{\n  \"Name\": \"" + name +
           "\",\n  \"Version\": \"1.0.0\",\n"
           "  \"Factory Info\": { \"Vendor\": \"Fixture Audio\", \"URL\": \"\", \"E-Mail\": \"\",\n"
           "    \"Flags\": { \"Unicode\": true, \"Classes Discardable\": false, \"Component Non Discardable\": false } "
           "},\n"
           "  \"Compatibility\": { \"Classes\": [] },\n"
           "  \"Classes\": [\n"
           "    { \"CID\": \"0123456789ABCDEF0123456789ABCDEF\", \"Category\": \"Audio Module Class\",\n"
           "      \"Name\": \"" +
           name +
           "\", \"Vendor\": \"Fixture Audio\", \"Version\": \"1.0.0\", \"SDKVersion\": \"VST 3.7.2\",\n"
           "      \"Sub Categories\": [ \"Fx\", \"Distortion\" ], \"Class Flags\": 1, \"Cardinality\": 2147483647 },\n"
           "    { \"CID\": \"FEDCBA9876543210FEDCBA9876543210\", \"Category\": \"Component Controller Class\",\n"
           "      \"Name\": \"" +
           name +
           " Controller\", \"Vendor\": \"Fixture Audio\", \"Version\": \"1.0.0\" }, // the editor's side\n"
           "  ],\n}\n";
}

bool makeBundles (const juce::File& folder)
{
    for (int i = 0; i < bundleCount; ++i)
    {
        // A few vendors' folders, as installers leave them.
        const auto bundle = folder.getChildFile ("Vendor " + juce::String (i % 5))
                                .getChildFile ("Plugin " + juce::String (i) + ".vst3");
        const auto resources = bundle.getChildFile ("Contents/Resources");

        if (!bundle.getChildFile ("Contents/x86_64-linux").createDirectory() || !resources.createDirectory() ||
            !resources.getChildFile ("moduleinfo.json").replaceWithText (moduleInfo (i)))
            return false;
    }

    return true;
}

int run()
{
    if (!makeBundles (juce::File ("~/.vst3")))
    {
        std::printf ("could not write the fixture bundles\n");
        return 2;
    }

    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    auto processor = std::make_unique<QuillarbetProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    std::vector<double> seconds;

    for (int i = 0; i < runs; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        processor->findMyPlugins();
        seconds.push_back (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }

    std::sort (seconds.begin(), seconds.end());
    const auto listed = processor->foundPlugins.size();
    const auto amps = std::count_if (processor->foundPlugins.begin(), processor->foundPlugins.end(),
                                     [] (const auto& e) { return e.amp; });

    std::printf ("finder over %d fixture bundles in ~/.vst3 and the system's VST3 folders: %d listed, %d amps\n",
                 bundleCount, (int)listed, (int)amps);
    std::printf ("  best %.2f ms, median %.2f ms, worst %.2f ms of %d runs\n", seconds.front() * 1e3,
                 seconds[seconds.size() / 2] * 1e3, seconds.back() * 1e3, runs);

    // "Well under": a quarter of the target at most.
    const bool met = seconds.front() < targetSeconds / 4;
    std::printf ("\nwell under a tenth of a second (best under 25 ms): %s\n", met ? "met" : "MISSED");
    return listed >= (size_t)bundleCount ? 0 : 1;
}
} // namespace

int main()
{
    const PrivateHome home ("qb_finder_bench_");
    const juce::ScopedJuceInitialiser_GUI juce;
    return run();
}
