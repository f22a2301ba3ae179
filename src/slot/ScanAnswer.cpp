/*
 * Passes plug-in descriptions from a scan child to its parent through an XML file. The writer and
 * the reader share scanAnswerTag as the root's name. The reader checks each description against
 * the request and appends the matches, so what `results` already held stays.
 */
#include "slot/ScanAnswer.h"

#include "core/BoundedInput.h"
#include "core/ReplaceFile.h"

namespace quillarbet
{

namespace
{
    bool isSameFile (const juce::String& described, const juce::String& asked)
    {
        // As juce::File, two paths are compared by the platform's rule for upper and lower case.
        // Both must be absolute first, since juce::File expects a full path.
        if (juce::File::isAbsolutePath (described) && juce::File::isAbsolutePath (asked))
            return juce::File (described) == juce::File (asked);

        return described == asked;
    }
} // namespace

bool writeScanAnswer (const juce::File& file, const juce::OwnedArray<juce::PluginDescription>& types)
{
    juce::XmlElement answer (scanAnswerTag);

    // The answer takes ownership of each released child element and frees it.
    for (const auto* type : types)
        if (type != nullptr)
            answer.addChildElement (type->createXml().release());

    return replaceFileWithText (file, answer.toString());
}

void readScanAnswer (const juce::File& file, const juce::String& formatName, const juce::String& fileOrIdentifier,
                     juce::OwnedArray<juce::PluginDescription>& results)
{
    const auto answer = readBoundedXmlFile (file, listInputLimits);

    if (answer == nullptr || !answer->hasTagName (scanAnswerTag))
        return;

    // The child ran a plug-in's code: whatever else it wrote is not taken.
    for (const auto* element : answer->getChildIterator())
    {
        // Held by the unique_ptr until it passes the tests, so a rejected description is freed at
        // the end of its round.
        auto type = std::make_unique<juce::PluginDescription>();

        if (type->loadFromXml (*element) && type->pluginFormatName == formatName &&
            isSameFile (type->fileOrIdentifier, fileOrIdentifier))
            results.add (type.release());
    }
}

} // namespace quillarbet
