// The reference-level settings file: read from disk through the bounded reader,
// parsed, limited; and the parser's own round trip through its writer.
#include "core/BoundedTextFile.h"
#include "core/ReferenceLevels.h"
#include "core/SettingsText.h"
#include "tests/fuzz/FuzzCheck.h"

#include <cmath>
#include <sys/mman.h>
#include <unistd.h>

namespace
{
// An in-memory file, reached by path like any other, so no input waits for a disk.
const juce::File& scratchFile (int& fd)
{
    static const int memory = ::memfd_create ("velq_fuzz_settings", MFD_CLOEXEC);
    static const juce::File file ("/proc/self/fd/" + juce::String (memory));
    fd = memory;
    return file;
}

// Within the range its control shows, and on the control's step.
bool within (float v, const ReferenceLevels::ValueRange& r)
{
    return v >= r.min && v <= r.max && (r.step <= 0.0f || r.limit (v) == v);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    int fd = -1;
    const auto& file = scratchFile (fd);
    FUZZ_CHECK (fd >= 0 && ::ftruncate (fd, 0) == 0);
    FUZZ_CHECK (size == 0 || ::pwrite (fd, data, size, 0) == (ssize_t) size);

    const ReferenceLevels levels (file);
    FUZZ_CHECK (within (levels.outputRefDBFS.load(), ReferenceLevels::outputRefRange));
    FUZZ_CHECK (within (levels.targetSPL.load(), ReferenceLevels::targetSplRange));
    FUZZ_CHECK (within (levels.micRefSPL.load(), ReferenceLevels::micRefRange));
    FUZZ_CHECK (within (levels.micCalOffset.load(), ReferenceLevels::micCalOffsetRange));
    FUZZ_CHECK (within (levels.inputTargetDBFS.load(), ReferenceLevels::inputTargetRange));
    (void) levels.getMicCalPath();

    const auto decoded = decodeStrictText (data, size);
    if (decoded.result != BoundedReadResult::ok)
        return 0;

    SettingsText::Entries entries, again;
    if (! SettingsText::parse (decoded.text, entries))
    {
        FUZZ_CHECK (entries.empty());
        return 0;
    }

    FUZZ_CHECK (SettingsText::parse (SettingsText::write (entries), again));
    FUZZ_CHECK (again == entries);

    for (const auto& [key, value] : entries)
    {
        double number = 0.0;
        juce::int64 integer = 0;
        if (SettingsText::parseNumber (value, number))
            FUZZ_CHECK (! std::isnan (number));
        SettingsText::parseInteger (value, integer);
    }
    return 0;
}
