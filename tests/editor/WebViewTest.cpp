// JUCE's web view as the build patches it, on a virtual screen (tests/support/with-xvfb).

#include "MessagePump.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <gtest/gtest.h>

#include <memory>

namespace
{

// The web view's child asks the message thread about every navigation; a host whose
// message thread is busy elsewhere may close the view while such a question waits.
TEST (WebView, ClosesWhileAQuestionFromTheViewWaits)
{
    auto browser = std::make_unique<juce::WebBrowserComponent>();
    browser->setSize (200, 200);
    browser->goToURL ("data:text/html,<p>page</p>");

    juce::Thread::sleep (3000); // the message thread handles nothing meanwhile

    const auto started = juce::Time::getMillisecondCounter();
    browser.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 10000u);

    // The question, delivered after the view has gone, must do nothing.
    pumpMessagesFor (500);
}

} // namespace
