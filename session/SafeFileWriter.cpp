#include "session/SafeFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

namespace Session
{
namespace
{
// The bytes must be on the disk before the rename makes them the target, or a
// power cut right after a save could leave an empty file in place of the old one.
bool syncToDisk (const juce::File& file)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync (fd) == 0;
    ::close (fd);
    return ok;
}

bool replaceThroughTemporary (const juce::File& target, const std::function<bool (juce::OutputStream&)>& write)
{
    if (target.getFullPathName().isEmpty() || target.isDirectory())
        return false;

    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);
    bool written = false;
    {
        juce::FileOutputStream out (temp.getFile(), 16384);
        if (! out.openedOk())
            return false;
        written = write (out);
        out.flush();
        written = written && out.getStatus().wasOk();
    }
    return written && syncToDisk (temp.getFile()) && temp.overwriteTargetFileWithTemporary();
}
} // namespace

bool writeTextFile (const juce::String& text, const juce::File& target)
{
    return replaceThroughTemporary (target, [&text] (juce::OutputStream& out)
                                    { return out.writeText (text, false, false, "\r\n"); });
}

bool writeBinaryFile (const juce::MemoryBlock& bytes, const juce::File& target)
{
    return replaceThroughTemporary (target, [&bytes] (juce::OutputStream& out)
                                    { return out.write (bytes.getData(), bytes.getSize()); });
}

} // namespace Session
