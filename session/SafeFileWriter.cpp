#include "session/SafeFileWriter.h"

namespace Session
{
namespace
{
// A file is saved into a folder the user chose: a missing one is not made up.
AtomicWrite writeBytes (const juce::File& target, const void* data, size_t size)
{
    if (! target.getParentDirectory().isDirectory())
    {
        AtomicWrite refused;
        refused.target = target;
        return refused;
    }
    return writeFileAtomically (target, data, size);
}
} // namespace

AtomicWrite writeTextFile (const std::string& text, const juce::File& target)
{
    std::string withCrLf;
    withCrLf.reserve (text.size() + text.size() / 32);
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            withCrLf += '\r';
        withCrLf += text[i];
    }
    return writeBytes (target, withCrLf.data(), withCrLf.size());
}

AtomicWrite writeTextFile (const juce::String& text, const juce::File& target)
{
    return writeTextFile (text.toStdString(), target);
}

AtomicWrite writeBinaryFile (const juce::MemoryBlock& bytes, const juce::File& target)
{
    return writeBytes (target, bytes.getData(), bytes.getSize());
}

} // namespace Session
