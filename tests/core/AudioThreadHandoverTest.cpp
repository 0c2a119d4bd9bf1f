#include "core/AudioThreadHandover.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
// Counts the live objects of its kind, so a test sees what was freed.
struct Tracked
{
    explicit Tracked (int v) : value (v) { ++alive; }
    Tracked (Tracked&& o) noexcept : value (o.value), carried (o.carried) { ++alive; }
    ~Tracked() { --alive; }
    int value;
    int carried = -1;
    static inline int alive = 0;
};

const auto carryValue = [] (Tracked& next, const Tracked& previous) { next.carried = previous.value; };
} // namespace

TEST (AudioThreadHandover, TheNewestOfferWinsAndTakesOverFromThePreviousObject)
{
    {
        AudioThreadHandover<Tracked> handover;
        EXPECT_EQ (handover.acquire (carryValue), nullptr) << "nothing before the first offer";

        handover.publish (Tracked (1));
        auto* first = handover.acquire (carryValue);
        ASSERT_NE (first, nullptr);
        EXPECT_EQ (first->value, 1);
        EXPECT_EQ (first->carried, -1) << "no previous object to carry from";
        EXPECT_EQ (handover.acquire (carryValue), first) << "no new offer: the same object";

        handover.publish (Tracked (2));
        handover.publish (Tracked (3));   // replaces 2, never seen by the audio side
        EXPECT_EQ (Tracked::alive, 2);
        auto* third = handover.acquire (carryValue);
        EXPECT_EQ (third->value, 3);
        EXPECT_EQ (third->carried, 1);

        // The object let go (1) is freed by the next offer, not by the audio side.
        EXPECT_EQ (Tracked::alive, 2);
        handover.publish (Tracked (4));
        EXPECT_EQ (Tracked::alive, 2);
    }
    EXPECT_EQ (Tracked::alive, 0);
}

TEST (AudioThreadHandover, TakingAnOfferAllocatesAndFreesNothing)
{
    AudioThreadHandover<std::vector<float>> handover;
    const auto keepNothing = [] (std::vector<float>&, const std::vector<float>&) {};
    for (int i = 1; i < 20; ++i)
    {
        handover.publish (std::vector<float> ((size_t) i * 100, (float) i));
        ScopedAllocationCounter allocations;
        auto* taken = handover.acquire (keepNothing);
        handover.acquire (keepNothing);
        EXPECT_EQ (allocations.count(), 0);
        ASSERT_EQ (taken->size(), (size_t) i * 100);
    }
}

// One thread offers while another takes and reads: every object read is whole (ASan
// catches one freed under the reader), and one take after the last offer finds it.
TEST (AudioThreadHandover, AnOfferingAndATakingThreadNeverShareAnObject)
{
    AudioThreadHandover<std::vector<int>> handover;
    constexpr int offers = 3000;
    std::atomic<bool> done { false };
    int lastSeen = -1;
    bool wholeEveryTime = true;

    std::thread audio ([&]
    {
        const auto keep = [] (std::vector<int>& next, const std::vector<int>& previous)
        {
            if (! next.empty() && ! previous.empty())
                next.back() = previous.front();   // writes into the new object only
        };
        const auto read = [&]
        {
            if (auto* v = handover.acquire (keep))
            {
                const int id = v->front();
                for (size_t i = 0; i + 1 < v->size(); ++i)
                    wholeEveryTime = wholeEveryTime && (*v)[i] == id;
                lastSeen = id;
            }
        };
        while (! done.load())
            read();
        read();   // the last offer, once the other side has finished
    });

    for (int i = 0; i < offers; ++i)
        handover.publish (std::vector<int> ((size_t) (2 + i % 50), i));
    done.store (true);
    audio.join();

    EXPECT_TRUE (wholeEveryTime);
    EXPECT_EQ (lastSeen, offers - 1);
}
