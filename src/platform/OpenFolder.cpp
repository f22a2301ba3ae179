#include "OpenFolder.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace quillarbet
{

bool openFolderInFileManager (const juce::File& folder)
{
    if (!folder.isDirectory())
        return false;

#if JUCE_WINDOWS
    return folder.startAsProcess();
#else
    // JUCE's child process is reaped only when asked whether it still runs; the openers
    // are kept until then so that none lingers as a zombie.
    static std::vector<std::unique_ptr<juce::ChildProcess>> openers;

    openers.erase (std::remove_if (openers.begin(), openers.end(), [] (auto& opener) { return !opener->isRunning(); }),
                   openers.end());

    auto opener = std::make_unique<juce::ChildProcess>();

    if (!opener->start (juce::StringArray{"xdg-open", folder.getFullPathName()}, 0))
        return false;

    openers.push_back (std::move (opener));
    return true;
#endif
}

} // namespace quillarbet
