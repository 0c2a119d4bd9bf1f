// Calibration files: the strict decoder, then the line parser and the summary.
#include "core/BoundedTextFile.h"
#include "core/MicCalibration.h"
#include "tests/fuzz/FuzzCheck.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// Inputs larger than the calibration size limit are dropped before decoding, so every check below
// runs only on sizes the decoder is meant to accept.
extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if ((juce::int64) size > MicCalibration::maxFileBytes)
        return 0;

    const auto decoded = decodeStrictText (data, size);
    // The decoder must report a bad offset exactly when it fails, and that offset must point
    // inside the input.
    FUZZ_CHECK ((decoded.result == BoundedReadResult::ok) == (decoded.badOffset < 0));
    FUZZ_CHECK (decoded.badOffset < (juce::int64) size);
    if (decoded.result != BoundedReadResult::ok)
        return 0;

    // Plain UTF-8 comes back byte for byte.
    const bool utf16 = size >= 2 && ((data[0] == 0xff && data[1] == 0xfe) || (data[0] == 0xfe && data[1] == 0xff));
    // A three-byte UTF-8 byte order mark is skipped in the comparison; input starting with either
    // UTF-16 mark is converted, so it cannot match byte for byte. For example, a 10-byte file with
    // the mark must decode to the 7 bytes after it.
    const size_t mark = ! utf16 && size >= 3 && data[0] == 0xef && data[1] == 0xbb && data[2] == 0xbf ? 3 : 0;
    if (! utf16)
        FUZZ_CHECK (decoded.text.getNumBytesAsUTF8() == size - mark
                    && std::memcmp (decoded.text.toRawUTF8(), data + mark, size - mark) == 0);

    // Whatever the parser keeps must pair each frequency with one correction, stay within the
    // sensitivity, frequency and deviation bounds, and count implausible lines only together with
    // a first implausible line.
    auto parsed = MicCalibration::parse (decoded.text);
    FUZZ_CHECK (parsed.frequencies.size() == parsed.corrections.size());
    FUZZ_CHECK (std::abs (parsed.sensitivity) <= MicCalibration::maxSensitivityDb);
    FUZZ_CHECK (parsed.sensitivityPlausible || parsed.sensitivity == 0.0f);
    FUZZ_CHECK (parsed.sensitivityIsNumber || ! parsed.sensitivityPlausible);
    FUZZ_CHECK ((parsed.implausibleLines > 0) == (parsed.firstImplausibleLine > 0));
    for (size_t i = 0; i < parsed.frequencies.size(); ++i)
    {
        FUZZ_CHECK (parsed.frequencies[i] >= MicCalibration::minFrequencyHz
                    && parsed.frequencies[i] < MicCalibration::maxFrequencyHz);
        FUZZ_CHECK (std::abs (parsed.corrections[i]) <= MicCalibration::maxDeviationDb);
    }

    // The frequencies are sorted before describe sees them; an empty list must give an empty
    // description and a non-empty list a non-empty one.
    std::sort (parsed.frequencies.begin(), parsed.frequencies.end());
    const auto description = MicCalibration::describe (parsed.frequencies);
    FUZZ_CHECK (parsed.frequencies.empty() == description.isEmpty());
    return 0;
}
