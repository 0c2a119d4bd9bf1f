#pragma once

#include "session/SessionData.h"

namespace Session
{

/** What a loaded session file holds that no screen takes back (the distortion sweep, the room
    acoustics, AUTO's level trims, and its loopback calibration where the delays saved were
    measured on it): kept for every record assembled after the load, marked as from the file,
    each until a new result replaces it. The file's own record of them is what a save writes back. */
class KeptFromFile
{
public:
    /** The results a record is assembled from, each by the number of the result (0: none; a new
        result has a new number). */
    struct Marks
    {
        int distortion = 0, acoustics = 0, autoGains = 0;
    };

    /** At a load: the file's record (its channels as the time-alignment screen took them), and
        the marks as the load leaves the screens. Replaces whatever an earlier load kept. */
    void keep (const Data& file, const Marks& afterLoad);

    /** Puts what is kept into a record assembled from the results now (marked so): a section the
        file held stays unless a result newer than the load has replaced it. The loopback
        calibration saved is the one the saved delays were measured on: the one in use (the
        record's) where a delay on the loopback basis was measured after the load, the file's
        where every such delay is the file's own; with none, the one in use, or the file's
        where none is in use. */
    void fill (Data& record, const Marks& now) const;

    /** Whether trims were read only from records the file held as they were (no level reading
        of this run): such trims replace none that stand. */
    bool readOnlyFromFile (const Data::AutoGains&) const;

private:
    Data::Distortion distortion;
    Data::Acoustics acoustics;
    Data::AutoGains autoGains;
    LoopbackCalibration calibration;
    std::vector<TimeAlignmentRecord> loopbackChannels;   // the file's delays on its calibration
    std::vector<std::pair<juce::String, juce::uint64>> fileRecords; // the file's records (id, fingerprint)
    Marks atLoad;
};

} // namespace Session
