#pragma once

#include "session/SessionPanel.h"

#include <gtest/gtest.h>

namespace velq::test
{
/** Drives the screen's running session save or load to its end as its timer would:
    waits for the job's thread in short bounded steps, polling in between, and
    fails the test when it has not ended within the bound. Nothing running: returns at once. */
inline bool finishFileJob (SessionPanel& panel, int boundMs = 120000)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) boundMs;
    while (panel.isFileJobRunning())
    {
        if (juce::Time::getMillisecondCounter() > until)
        {
            ADD_FAILURE() << "the session file job did not end within " << boundMs << " ms";
            return false;
        }
        panel.getFileJob().waitUntilDone (100);
        panel.pollFileJob();
    }
    return true;
}
} // namespace velq::test
