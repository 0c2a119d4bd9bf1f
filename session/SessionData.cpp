/*
 * Equality, exchange and the has-a-result test for the session record. Each nested block compares
 * its own figures, and Data::operator== joins them with the job texts, the levels and the channel
 * records. A field added to Data or to a block must also be added to the matching operator== and
 * to swap. Otherwise copies that differ in it compare equal, and a swap leaves it behind.
 */
#include "session/SessionData.h"

#include <algorithm>
#include <utility>

namespace Session
{

bool Data::Distortion::operator== (const Distortion& o) const
{
    // fromFile is not compared, so a block read from a file equals the same figures measured in
    // this run.
    return hasDistortion == o.hasDistortion && distortionChannel == o.distortionChannel
        && distortionFreqs == o.distortionFreqs && thdPct == o.thdPct && rubBuzzPct == o.rubBuzzPct
        && worstThdPct == o.worstThdPct && worstThdHz == o.worstThdHz && worstRubPct == o.worstRubPct
        && worstRubHz == o.worstRubHz && noiseFloorPct == o.noiseFloorPct && pointUse == o.pointUse;
}

bool Data::Acoustics::operator== (const Acoustics& o) const
{
    return hasAcoustics == o.hasAcoustics && edtMs == o.edtMs && t20Ms == o.t20Ms && t30Ms == o.t30Ms
        && c50Db == o.c50Db && c80Db == o.c80Db && d50Pct == o.d50Pct && tsMs == o.tsMs && sti == o.sti
        && bandCentres == o.bandCentres && bandT20Ms == o.bandT20Ms;
}

bool Data::LevelTrim::operator== (const LevelTrim& o) const
{
    return id == o.id && name == o.name && db == o.db && subwoofer == o.subwoofer && allOutputs == o.allOutputs;
}

bool Data::AutoGains::operator== (const AutoGains& o) const
{
    // Only the trims, their source and readFrom take part; fromFile does not.
    return trims == o.trims && source == o.source && readFrom == o.readFrom;
}

bool sameRecord (const TimeAlignmentRecord& a, const TimeAlignmentRecord& b)
{
    // Used by Data::operator== through std::equal to compare the channel lists record by record.
    return a.id == b.id && a.name == b.name && a.colour == b.colour && a.ir == b.ir && a.magDb == b.magDb
        && a.phaseDeg == b.phaseDeg && a.noiseDb == b.noiseDb && a.sampleRate == b.sampleRate && a.delayMs == b.delayMs
        && a.snrDb == b.snrDb && a.polarityPositive == b.polarityPositive
        && a.polarityCertain == b.polarityCertain && a.normOffsetDb == b.normOffsetDb && a.outputIndex == b.outputIndex
        && a.latency == b.latency;
}

void Data::swap (Data& o) noexcept
{
    using std::swap;
    title.swapWith (o.title);
    vehicle.swapWith (o.vehicle);
    engineer.swapWith (o.engineer);
    notes.swapWith (o.notes);
    createdAt.swapWith (o.createdAt);
    swap (outputRefDBFS, o.outputRefDBFS);
    swap (targetSPL, o.targetSPL);
    swap (inputTargetDBFS, o.inputTargetDBFS);
    swap (micCalOffset, o.micCalOffset);
    swap (micCalibrated, o.micCalibrated);
    micCalFile.swapWith (o.micCalFile);
    swap (channels, o.channels);
    swap (loopback, o.loopback);
    swap (distortion, o.distortion);
    swap (acoustics, o.acoustics);
    swap (autoGains, o.autoGains);
    swap (crossover, o.crossover);
    app.swapWith (o.app);
}

bool holdsResult (const Data& d)
{
    // Loopback calibration, crossover advice or job texts alone do not count: a record holding
    // only those has nothing to save.
    return ! d.channels.empty() || d.distortion.hasDistortion || d.acoustics.hasAcoustics || ! d.autoGains.trims.empty();
}

bool Data::operator== (const Data& o) const
{
    // The four-iterator std::equal also compares lengths, so channel lists of different sizes are
    // unequal rather than read past the shorter one.
    return title == o.title && vehicle == o.vehicle && engineer == o.engineer && notes == o.notes
        && std::equal (channels.begin(), channels.end(), o.channels.begin(), o.channels.end(), sameRecord)
        && loopback == o.loopback
        && createdAt == o.createdAt && outputRefDBFS == o.outputRefDBFS && targetSPL == o.targetSPL
        && inputTargetDBFS == o.inputTargetDBFS && micCalOffset == o.micCalOffset
        && micCalibrated == o.micCalibrated && micCalFile == o.micCalFile
        && distortion == o.distortion && acoustics == o.acoustics && autoGains == o.autoGains
        && crossover == o.crossover && app == o.app;
}

} // namespace Session
