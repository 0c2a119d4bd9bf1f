#include <gtest/gtest.h>

#include "app/QuitGuard.h"

#include <optional>

namespace
{
/** A guard whose question, quit and save are counted; the question's answer is kept to be
    given later, as the real message box does. */
struct GuardRig
{
    GuardRig()
    {
        guard.hasUnsavedWork = [this] { return unsaved; };
        guard.ask = [this] (std::function<void (QuitGuard::Answer)> answer)
        {
            ++asked;
            pending = std::move (answer);
            return canAsk;
        };
        guard.quit = [this] { ++quits; };
        guard.save = [this] { ++saves; };
    }

    void answer (QuitGuard::Answer a)
    {
        ASSERT_TRUE (pending != nullptr) << "no question is open";
        auto callback = std::exchange (pending, nullptr);
        callback (a);
    }

    bool unsaved = false, canAsk = true;
    int asked = 0, quits = 0, saves = 0;
    std::function<void (QuitGuard::Answer)> pending;
    QuitGuard guard;
};
} // namespace

TEST (QuitGuard, QuitsAtOnceOrAsksAndFollowsTheAnswer)
{
    using A = QuitGuard::Answer;
    struct Case { const char* what; bool unsaved, canAsk; std::optional<A> answer; int asked, quits, saves; };
    const Case cases[] = {
        { "nothing unsaved: quits without a question", false, true, std::nullopt, 0, 1, 0 },
        { "unsaved, answered quit anyway",              true,  true, A::quit,      1, 1, 0 },
        { "unsaved, answered cancel: stays",            true,  true, A::stay,      1, 0, 0 },
        { "unsaved, answered save: stays to save",      true,  true, A::save,      1, 0, 1 },
        { "unsaved, no display to ask on",              true,  false, std::nullopt, 1, 1, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        GuardRig r;
        r.unsaved = c.unsaved;
        r.canAsk = c.canAsk;
        r.guard.request();
        if (c.answer.has_value())
        {
            EXPECT_TRUE (r.guard.isAsking());
            EXPECT_EQ (r.quits, 0) << "nothing happens before the answer";
            r.answer (*c.answer);
        }
        EXPECT_FALSE (r.guard.isAsking());
        EXPECT_EQ (r.asked, c.asked);
        EXPECT_EQ (r.quits, c.quits);
        EXPECT_EQ (r.saves, c.saves);
    }
}

// The window manager can repeat its request (a second Alt+F4) while the question is open:
// one question, and after "취소" the next request asks again.
TEST (QuitGuard, OneQuestionAtATime)
{
    GuardRig r;
    r.unsaved = true;
    r.guard.request();
    r.guard.request();
    EXPECT_EQ (r.asked, 1);
    r.answer (QuitGuard::Answer::stay);
    EXPECT_EQ (r.quits, 0);

    r.guard.request();
    EXPECT_EQ (r.asked, 2);
    r.unsaved = false;   // saved meanwhile: the answer still decides
    r.answer (QuitGuard::Answer::quit);
    EXPECT_EQ (r.quits, 1);
}

// An answer that comes after the window (and its guard) went does nothing.
TEST (QuitGuard, AnswerAfterTheGuardIsGoneDoesNothing)
{
    int quits = 0;
    std::function<void (QuitGuard::Answer)> pending;
    {
        QuitGuard guard;
        guard.hasUnsavedWork = [] { return true; };
        guard.ask = [&pending] (std::function<void (QuitGuard::Answer)> a) { pending = std::move (a); return true; };
        guard.quit = [&quits] { ++quits; };
        guard.request();
    }
    ASSERT_TRUE (pending != nullptr);
    pending (QuitGuard::Answer::quit);
    EXPECT_EQ (quits, 0);
}
