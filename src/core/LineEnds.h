#pragma once

#include <juce_core/juce_core.h>

namespace quillarbet
{

/** The text with every line feed that has no carriage return before it written as
    CR LF; CR LF pairs and lone CRs stay as they are. Any thread. */
juce::String withCrLf (const juce::String& text);

} // namespace quillarbet
