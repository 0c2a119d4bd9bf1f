#pragma once

#include "session/SessionPanel.h"
#include "support/Polling.h"

#include <gtest/gtest.h>

namespace velq::test
{
/** Drives the screen's running session save or load to its end as its timer would:
    waits for the job's thread in short bounded steps, polling in between, and
    fails the test when the job counts as hung. Nothing running: returns at once. */
inline bool finishFileJob (SessionPanel& panel)
{
    const bool ended = waitUntil ([&panel] { return ! panel.isFileJobRunning(); }, [&panel]
    {
        panel.getFileJob().waitUntilDone (100);
        panel.pollFileJob();
    });
    if (! ended)
        ADD_FAILURE() << "the session file job did not end within " << hungAfterSeconds << " s";
    return ended;
}
} // namespace velq::test
