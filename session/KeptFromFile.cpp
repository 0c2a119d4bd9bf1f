#include "session/KeptFromFile.h"

#include <algorithm>

namespace Session
{

void KeptFromFile::keep (const Data& file, const Marks& afterLoad)
{
    distortion = file.distortion;
    acoustics = file.acoustics;
    autoGains = file.autoGains;
    calibration = file.loopback;
    loopbackChannels.clear();
    fileRecords.clear();
    for (const auto& r : file.channels)
    {
        if (r.latency == TimeAlignmentRecord::Latency::loopback)
            loopbackChannels.push_back (r);
        fileRecords.emplace_back (r.id, CrossoverAdvice::fingerprint (r));
    }
    atLoad = afterLoad;
    distortion.fromFile = distortion.hasDistortion;
    acoustics.fromFile = acoustics.hasAcoustics;
    autoGains.fromFile = ! autoGains.trims.empty();
}

void KeptFromFile::fill (Data& record, const Marks& now) const
{
    // A result held before the load is no newer than the file's: the file's stands for the job.
    if (distortion.hasDistortion && ! (record.distortion.hasDistortion && now.distortion != atLoad.distortion))
        record.distortion = distortion;
    if (acoustics.hasAcoustics && ! (record.acoustics.hasAcoustics && now.acoustics != atLoad.acoustics))
        record.acoustics = acoustics;
    if (! autoGains.trims.empty() && ! (! record.autoGains.trims.empty() && now.autoGains != atLoad.autoGains))
        record.autoGains = autoGains;
    // The calibration goes with the delays measured on it: a delay measured after the load was
    // measured on the one in use; one the file held, on the file's.
    if (! calibration.calibrated)
        return;
    bool measuredSince = false, fromFile = false;
    for (const auto& r : record.channels)
    {
        if (r.latency != TimeAlignmentRecord::Latency::loopback)
            continue;
        const bool held = std::any_of (loopbackChannels.begin(), loopbackChannels.end(),
                                       [&r] (const TimeAlignmentRecord& f) { return sameRecord (f, r); });
        (held ? fromFile : measuredSince) = true;
    }
    if (! measuredSince && (fromFile || ! record.loopback.calibrated))
        record.loopback = calibration;
}

bool KeptFromFile::readOnlyFromFile (const Data::AutoGains& gains) const
{
    return gains.source == Data::AutoGains::Source::timeAlignment && ! gains.readFrom.empty()
        && std::all_of (gains.readFrom.begin(), gains.readFrom.end(), [this] (const auto& from)
                        { return std::find (fileRecords.begin(), fileRecords.end(), from) != fileRecords.end(); });
}

} // namespace Session
