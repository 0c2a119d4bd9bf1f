#pragma once

#include <atomic>
#include <utility>

/** Hands whole objects (filter designs with their states, say) from one setter thread to
    the audio thread without a lock. The setter builds and frees every object; the audio
    thread only swaps pointers, so it never allocates, frees or waits.

    The newest offer always wins: an offer the audio thread has not taken yet is replaced
    (and freed) by the next one. The objects the audio thread lets go pile up on a
    lock-free list until the setter's next offer (or the destructor) frees them. */
template <typename T>
class AudioThreadHandover
{
public:
    AudioThreadHandover() = default;

    ~AudioThreadHandover()
    {
        delete active;
        delete pending.exchange (nullptr);
        freeReleased();
    }

    /** Setter thread (one at a time, never the audio thread): offers the next object. */
    void publish (T next)
    {
        freeReleased();
        delete pending.exchange (new Node { std::move (next), nullptr }, std::memory_order_acq_rel);
    }

    /** Audio thread: takes the newest offer, if any, first calling carry (newObject,
        previousObject) when there was a previous one. Returns the object in use, null
        before the first offer. */
    template <typename Carry>
    T* acquire (Carry&& carry) noexcept
    {
        if (pending.load (std::memory_order_relaxed) != nullptr)
        {
            if (auto* next = pending.exchange (nullptr, std::memory_order_acq_rel))
            {
                if (active != nullptr)
                {
                    carry (next->object, std::as_const (active->object));
                    active->nextReleased = released.load (std::memory_order_relaxed);
                    while (! released.compare_exchange_weak (active->nextReleased, active,
                                                             std::memory_order_release, std::memory_order_relaxed))
                    {
                    }
                }
                active = next;
            }
        }
        return active != nullptr ? &active->object : nullptr;
    }

private:
    struct Node
    {
        T object;
        Node* nextReleased;
    };

    void freeReleased()
    {
        for (auto* n = released.exchange (nullptr, std::memory_order_acquire); n != nullptr;)
            delete std::exchange (n, n->nextReleased);
    }

    Node* active = nullptr;                  // audio thread only
    std::atomic<Node*> pending { nullptr };  // the newest offer not yet taken
    std::atomic<Node*> released { nullptr }; // let go by the audio thread, freed by the setter

    AudioThreadHandover (const AudioThreadHandover&) = delete;
    AudioThreadHandover& operator= (const AudioThreadHandover&) = delete;
};
