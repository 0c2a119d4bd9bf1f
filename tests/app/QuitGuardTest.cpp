#include <gtest/gtest.h>

#include "app/QuitGuard.h"

#include <optional>

using Unsaved = Session::Unsaved;

namespace
{
juce::String ko (const char* text) { return juce::String::fromUTF8 (text); }

/** A measured speaker not yet saved: a session can be saved. */
Unsaved measuredWork() { return { {}, true, true }; }

/** A guard whose question, quit and save are counted; the question's answer is kept to be
    given later, as the real message box does. */
struct GuardRig
{
    GuardRig()
    {
        guard.unsavedWork = [this] { return unsaved; };
        guard.ask = [this] (const Unsaved& work, std::function<void (QuitGuard::Answer)> answer)
        {
            ++asked;
            askedAbout = work;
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

    Unsaved unsaved;
    std::optional<Unsaved> askedAbout;
    bool canAsk = true;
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
        r.unsaved = c.unsaved ? measuredWork() : Unsaved();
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
    r.unsaved = measuredWork();
    r.guard.request();
    r.guard.request();
    EXPECT_EQ (r.asked, 1);
    r.answer (QuitGuard::Answer::stay);
    EXPECT_EQ (r.quits, 0);

    r.guard.request();
    EXPECT_EQ (r.asked, 2);
    r.unsaved = {};      // saved meanwhile: the answer still decides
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
        guard.unsavedWork = [] { return measuredWork(); };
        guard.ask = [&pending] (const Unsaved&, std::function<void (QuitGuard::Answer)> a) { pending = std::move (a); return true; };
        guard.quit = [&quits] { ++quits; };
        guard.request();
    }
    ASSERT_TRUE (pending != nullptr);
    pending (QuitGuard::Answer::quit);
    EXPECT_EQ (quits, 0);
}

// The question offers only what can be done: with nothing measured a session save would be
// refused, so it names the typed texts a quit loses and offers "종료" and "취소"; with a
// result it offers "저장하기" first, as before. The guard asks it over the work it was given.
TEST (QuitGuard, QuestionOffersOnlyWhatCanBeDone)
{
    using A = QuitGuard::Answer;
    using B = QuitGuard::Question::Button;
    const auto withSave = ko ("저장하지 않은 측정 결과나 작업 정보(메모)가 있습니다.\n"
                              "종료하면 저장하지 않은 내용은 사라집니다. 종료하시겠습니까?");
    const std::vector<B> saveQuitStay { { ko ("저장하기"), A::save }, { ko ("종료"), A::quit }, { ko ("취소"), A::stay } };
    const std::vector<B> quitStay { { ko ("종료"), A::quit }, { ko ("취소"), A::stay } };
    struct Case { const char* what; Unsaved unsaved; juce::String message; std::vector<B> buttons; };
    const Case cases[] = {
        { "a job title typed, nothing measured", { { ko ("작업 제목") }, false, false },
          ko ("측정 결과가 없어 세션을 저장할 수 없습니다.\n종료하면 입력한 작업 정보(작업 제목)는 사라집니다. 종료하시겠습니까?"),
          quitStay },
        { "every job text typed, nothing measured", { { ko ("작업 제목"), ko ("차량"), ko ("측정자"), ko ("메모") }, false, false },
          ko ("측정 결과가 없어 세션을 저장할 수 없습니다.\n"
              "종료하면 입력한 작업 정보(작업 제목, 차량, 측정자, 메모)는 사라집니다. 종료하시겠습니까?"),
          quitStay },
        { "a speaker measured", measuredWork(), withSave, saveQuitStay },
        { "a speaker measured, notes typed", { { ko ("메모") }, true, true }, withSave, saveQuitStay },
        { "a title typed, only a distortion sweep measured", { { ko ("작업 제목") }, false, true }, withSave, saveQuitStay },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto q = QuitGuard::questionFor (c.unsaved);
        EXPECT_EQ (q.title, ko ("프로그램 종료"));
        EXPECT_EQ (q.message, c.message);
        EXPECT_EQ (q.buttons, c.buttons);

        GuardRig r;
        r.unsaved = c.unsaved;
        r.guard.request();
        ASSERT_TRUE (r.askedAbout.has_value());
        EXPECT_EQ (*r.askedAbout, c.unsaved);
    }
}
