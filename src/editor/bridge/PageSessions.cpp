/*
 * Keeps a table of page sessions and puts a page's numbered calls back into order before running
 * them. submit stores a call under its number, and dispatchInOrder runs the unbroken stretch that
 * starts at next; skipStalledGaps moves next past a number that has not come. The table is only
 * touched under lock, which dispatchInOrder expects its caller to hold.
 */
#include "PageSessions.h"

#include "platform/SystemRandom.h"

namespace quillarbet
{

juce::String PageSessions::open()
{
    uint8_t bytes[8]{};

    if (!fillWithSystemRandom (bytes, sizeof (bytes)))
        return {};

    const auto id = juce::String::toHexString (bytes, (int)sizeof (bytes), 0);
    const auto now = juce::Time::getMillisecondCounter();
    const juce::ScopedLock scope (lock);

    while (sessions.size() >= maxSessions)
    {
        auto oldest = sessions.begin();

        for (auto i = sessions.begin(); i != sessions.end(); ++i)
            if (now - i->second.lastUsedMs > now - oldest->second.lastUsedMs)
                oldest = i;

        // Erasing a session also drops its waiting calls undispatched, and a later submit for that
        // id gets unknown.
        sessions.erase (oldest);
    }

    sessions[id].lastUsedMs = now;
    return id;
}

bool PageSessions::exists (const juce::String& id) const
{
    const juce::ScopedLock scope (lock);
    return sessions.count (id) != 0;
}

PageSessions::Admission PageSessions::submit (const juce::String& id, uint32_t sequence, std::function<void()> dispatch)
{
    const juce::ScopedLock scope (lock);
    const auto found = sessions.find (id);

    if (found == sessions.end())
        return Admission::unknown;

    auto& session = found->second;
    const auto now = juce::Time::getMillisecondCounter();
    session.lastUsedMs = now;

    if (sequence < session.next || session.waiting.count (sequence) != 0)
        return Admission::late;

    if (session.waiting.size() >= maxWaitingCalls)
        return Admission::full;

    // The gap clock starts with the first held call; later arrivals behind the same gap do not
    // restart it.
    if (session.waiting.empty())
        session.waitingSinceMs = now;

    session.waiting.emplace (sequence, std::move (dispatch));
    dispatchInOrder (session);
    return Admission::accepted;
}

// With next at 3 and calls 4, 5 and 7 waiting, the arrival of 3 runs 3, 4 and 5 and leaves next at
// 6, so 7 stays held.
void PageSessions::dispatchInOrder (Session& session)
{
    for (auto first = session.waiting.begin(); first != session.waiting.end() && first->first == session.next;
         first = session.waiting.begin())
    {
        auto dispatch = std::move (first->second);
        session.waiting.erase (first);
        ++session.next;

        if (dispatch != nullptr)
            dispatch();

        // Calls still held now wait for a different number, which gets a full gap time of its own.
        session.waitingSinceMs = juce::Time::getMillisecondCounter();
    }
}

void PageSessions::skipStalledGaps (int gapMs)
{
    const auto now = juce::Time::getMillisecondCounter();
    const juce::ScopedLock scope (lock);

    for (auto& entry : sessions)
    {
        auto& session = entry.second;

        if (!session.waiting.empty() && now - session.waitingSinceMs > (juce::uint32)gapMs)
        {
            // With next at 3 and 5 the lowest waiting, 3 and 4 are given up: next becomes 5, and
            // submit refuses either of them as late from then on.
            session.next = session.waiting.begin()->first;
            dispatchInOrder (session);
        }
    }
}

void PageSessions::markReady (const juce::String& id)
{
    const juce::ScopedLock scope (lock);
    const auto found = sessions.find (id);

    if (found != sessions.end())
        found->second.ready = true;
}

bool PageSessions::isReady (const juce::String& id) const
{
    const juce::ScopedLock scope (lock);
    const auto found = sessions.find (id);
    return found != sessions.end() && found->second.ready;
}

void PageSessions::clear()
{
    const juce::ScopedLock scope (lock);
    sessions.clear();
}

} // namespace quillarbet
