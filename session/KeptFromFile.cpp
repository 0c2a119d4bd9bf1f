#include "session/KeptFromFile.h"

namespace Session
{

void KeptFromFile::keep (const Data& file, const Marks& afterLoad)
{
    distortion = file.distortion;
    acoustics = file.acoustics;
    autoGains = file.autoGains;
    calibration = file.loopback;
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
    // The file's calibration belongs to its own set-up: the file keeps it unless the one in use
    // (this run's) is for that same set-up, as far as the file's is known.
    using Difference = LoopbackCalibration::Difference;
    if (const auto d = record.loopback.differenceFrom (calibration.setup);
        calibration.calibrated && d != Difference::none && d != Difference::setupNotKnown)
        record.loopback = calibration;
}

} // namespace Session
