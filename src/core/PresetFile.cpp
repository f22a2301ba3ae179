#include "PresetFile.h"

#include "core/BoundedInput.h"
#include "core/ReplaceFile.h"
#include "platform/RegularFile.h"

namespace quillarbet
{

std::unique_ptr<juce::XmlElement> readPresetFile (const juce::File& file)
{
    // Opening a pipe would wait for a writer; a folder or a device is no preset either.
    if (!isRegularFile (file))
        return nullptr;

    return readBoundedXmlFile (file, stateInputLimits);
}

bool writePresetFile (const juce::XmlElement& xml, const juce::File& file)
{
    if (file == juce::File() || file.isDirectory())
        return false;

    return replaceFileWithText (file, xml.toString());
}

} // namespace quillarbet
