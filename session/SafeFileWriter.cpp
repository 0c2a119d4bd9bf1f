#include "session/SafeFileWriter.h"

namespace Session
{
namespace
{
// A file is saved into a folder the user chose: a missing one is not made up.
AtomicWrite writeBytes (const juce::File& target, const void* data, size_t size)
{
    return writeFileAtomically (target, data, size, MissingFolders::refuse);
}
} // namespace

AtomicWrite writeTextFile (const std::string& text, const juce::File& target)
{
    // Sized once, then copied line by line, or not copied at all when every line
    // already ends in CR LF: session files run to tens of megabytes.
    const auto needsCr = [&text] (size_t i) { return i == 0 || text[i - 1] != '\r'; };
    size_t added = 0;
    for (auto i = text.find ('\n'); i != std::string::npos; i = text.find ('\n', i + 1))
        added += needsCr (i) ? 1 : 0;
    if (added == 0)
        return writeBytes (target, text.data(), text.size());

    std::string withCrLf;
    withCrLf.reserve (text.size() + added);
    size_t from = 0;
    for (auto i = text.find ('\n'); i != std::string::npos; i = text.find ('\n', i + 1))
    {
        withCrLf.append (text, from, i - from);
        if (needsCr (i))
            withCrLf += '\r';
        from = i;
    }
    withCrLf.append (text, from, std::string::npos);
    return writeBytes (target, withCrLf.data(), withCrLf.size());
}

AtomicWrite writeTextFile (const juce::String& text, const juce::File& target)
{
    return writeTextFile (text.toStdString(), target);
}

juce::String saveFailedMessage (const AtomicWrite& w, const char* cannotSave, const char* hint)
{
    auto text = juce::String::fromUTF8 (cannotSave);
    const auto advice = juce::String::fromUTF8 (hint);
    // The writer's advice stays where the cause is not one the user can act on by name.
    if ((w.cause == FileFailure::unknown || w.cause == FileFailure::other) && advice.isNotEmpty())
        text << " " << advice;
    if (const auto cause = failureSentence (w.cause, FileAccess::writing, w.systemError); cause.isNotEmpty())
        text << " " << cause;
    if (w.outOfSpace())
        text << juce::String::fromUTF8 (" 공간을 비운 뒤 다시 저장하세요.");
    if (w.cause != FileFailure::unknown && w.target.existsAsFile())
        text << juce::String::fromUTF8 (" 이전 파일은 그대로 있습니다.");
    return text;
}

AtomicWrite writeBinaryFile (const juce::MemoryBlock& bytes, const juce::File& target)
{
    return writeBytes (target, bytes.getData(), bytes.getSize());
}

} // namespace Session
