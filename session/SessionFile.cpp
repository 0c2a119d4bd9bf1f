#include "session/SessionFile.h"

#include "core/BoundedTextFile.h"
#include "core/FileFailure.h"
#include "core/NumberText.h"
#include "session/JsonText.h"
#include "session/SafeFileWriter.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <set>
#include <tuple>
#include <utility>

namespace Session
{
namespace
{
const char* const notFoundMessage = "파일을 찾을 수 없습니다.";
const char* const notSessionMessage = "측정 파일 형식이 아닙니다.";
const char* const emptyMessage = "세션 파일이 비어 있습니다.";
const char* const cannotSaveMessage = "파일을 저장할 수 없습니다.";
const char* const checkPathMessage = "경로와 쓰기 권한을 확인하세요.";

// Texts of the system in the source are UTF-8; juce::String would read a bare char* as ASCII.
juce::String ko (const char* s) { return juce::String::fromUTF8 (s); }

juce::String utf8 (std::string_view s) { return juce::String::fromUTF8 (s.data(), (int) s.size()); }

// A file that is there but cannot be opened or read: its cause, in the words every reader uses.
juce::String unreadableMessage (const juce::File& file, int systemError)
{
    const auto cause = classifyReadFailure (systemError, pathFactsOf (file));
    const auto sentence = failureSentence (cause, FileAccess::reading, systemErrorText (systemError));
    return ko ("파일을 읽을 수 없습니다.") + (sentence.isEmpty() ? juce::String() : " " + sentence);
}

//==============================================================================
// Conversions of a member to the field's type, as juce::var converts between types.
// A missing member or null gives the default.

double numberFromText (std::string_view s)
{
    auto b = s.data();
    const auto e = b + s.size();
    while (b < e && (*b == ' ' || *b == '\t' || *b == '\n' || *b == '\r'))
        ++b;
    double d = 0.0;
    const auto r = std::from_chars (b, e, d);
    if (r.ec == std::errc::result_out_of_range)
        return std::numeric_limits<double>::infinity();
    return r.ec == std::errc() ? d : 0.0;
}

double toNumber (const JsonValue* v, double fallback)
{
    if (v == nullptr)
        return fallback;
    switch (v->type)
    {
        case JsonValue::Type::null:    return fallback;
        case JsonValue::Type::number:  return v->number;
        case JsonValue::Type::boolean: return v->flag ? 1.0 : 0.0;
        case JsonValue::Type::string:  return numberFromText (v->string());
        default:                       return 0.0;
    }
}

bool toBool (const JsonValue* v, bool fallback)
{
    if (v == nullptr || v->type == JsonValue::Type::null)
        return fallback;
    if (v->type == JsonValue::Type::boolean)
        return v->flag;
    if (v->type == JsonValue::Type::string)
        return numberFromText (v->string()) != 0.0 || utf8 (v->string()).trim().equalsIgnoreCase ("true");
    return toNumber (v, 0.0) != 0.0;
}

juce::String toText (const JsonValue* v, const juce::String& fallback = {})
{
    if (v == nullptr || v->type == JsonValue::Type::null)
        return fallback;
    switch (v->type)
    {
        case JsonValue::Type::string:  return utf8 (v->string());
        case JsonValue::Type::boolean: return v->flag ? "1" : "0";
        case JsonValue::Type::number:
            if (v->integral && std::abs (v->number) < 9.0e15)
                return juce::String ((juce::int64) v->number);
            return juce::String (JsonWriter::formatNumber (v->number));
        default:                       return {};
    }
}

//==============================================================================
// Curve text: the floats' little-endian bytes as Base64, encoded from and decoded
// into the list's own memory.

/** The little-endian bytes of a curve's floats: the list's own memory on a
    little-endian machine, a swapped copy elsewhere. */
struct CurveBytes
{
    explicit CurveBytes (const std::vector<float>& values)
    {
#if JUCE_BIG_ENDIAN
        swapped.resize (values.size());
        for (size_t i = 0; i < values.size(); ++i)
        {
            std::memcpy (&swapped[i], &values[i], 4);
            swapped[i] = juce::ByteOrder::swap (swapped[i]);
        }
        data = swapped.data();
#else
        data = values.data();
#endif
        size = 4 * values.size();
    }

    const void* data;
    size_t size;
#if JUCE_BIG_ENDIAN
    std::vector<juce::uint32> swapped;
#endif
};

void writeCurve (JsonWriter& w, const std::vector<float>& values)
{
    const CurveBytes bytes (values);
    w.base64 (bytes.data, bytes.size);
}

std::vector<float> curveFromBase64 (const char* text, size_t size, bool* rejected = nullptr)
{
    if (size == 0)
        return {};
    std::vector<float> out ((3 * (size / 4) + 3) / 4);
    const auto bytes = decodeBase64 (text, size, out.data());
    if (rejected != nullptr)
        *rejected = bytes < 0;
    if (bytes < 0)
        return {};
    out.resize ((size_t) bytes / 4); // up to three trailing bytes are dropped
#if JUCE_BIG_ENDIAN
    for (auto& x : out)
    {
        juce::uint32 bits;
        std::memcpy (&bits, &x, 4);
        bits = juce::ByteOrder::swap (bits);
        std::memcpy (&x, &bits, 4);
    }
#endif
    return out;
}

/** The file's names of a distortion point's use. */
constexpr std::pair<DistortionPointUse, const char*> pointUseNames[] = { { DistortionPointUse::summarised, "judged" },
                                                                         { DistortionPointUse::weakFundamental, "weakFundamental" },
                                                                         { DistortionPointUse::fadingIn, "fadingIn" } };

const char* pointUseName (DistortionPointUse use)
{
    for (const auto& [u, name] : pointUseNames)
        if (u == use)
            return name;
    return pointUseNames[0].second;
}

/** The uses of a distortion sweep's points; none (every point judged, as an older file reads)
    unless the list names one known use per frequency. */
std::vector<DistortionPointUse> pointUseOf (const JsonValue* v, size_t points)
{
    if (v == nullptr || v->type != JsonValue::Type::array || v->items.size() != points)
        return {};
    std::vector<DistortionPointUse> uses;
    uses.reserve (points);
    for (const auto& item : v->items)
    {
        const auto name = item.type == JsonValue::Type::string ? item.string() : std::string_view();
        const auto known = std::find_if (std::begin (pointUseNames), std::end (pointUseNames),
                                         [name] (const auto& n) { return name == n.second; });
        if (known == std::end (pointUseNames))
            return {};
        uses.push_back (known->first);
    }
    return uses;
}

/** A set-up's sample counts under their keys in the file, each with the least it may be. */
struct SetupCount
{
    const char* key;
    int DeviceSetup::*member;
    int least;
};
constexpr SetupCount setupCounts[] = { { "bufferSize", &DeviceSetup::bufferSize, DeviceSetup::leastBufferSize },
                                       { "inputLatency", &DeviceSetup::inputLatency, DeviceSetup::leastLatency },
                                       { "outputLatency", &DeviceSetup::outputLatency, DeviceSetup::leastLatency } };

/** Why a sample count of a set-up cannot be kept, in the same words for the writer and the reader. */
juce::String sampleCountProblem (const juce::String& path, const juce::String& value, int least)
{
    return path + ": " + value + ko ("는 ") + juce::String (least) + "~" + juce::String (maxSetupSamples)
         + ko (" 샘플 범위의 정수가 아닙니다");
}

/** Collects the first problem of the part of a document being read. */
struct Reader
{
    juce::String problem;

    /** The problem found since the last call, and a fresh start for the next part. */
    juce::String take() { return std::exchange (problem, {}); }

    float toFloat (const JsonValue* v, float fallback, const juce::String& path)
    {
        const double d = toNumber (v, fallback);
        if (! std::isfinite (d) || std::abs (d) > (double) std::numeric_limits<float>::max())
        {
            if (problem.isEmpty())
                problem = path + ": " + toText (v) + ko (" 값이 허용 범위를 벗어납니다");
            return fallback;
        }
        return (float) d;
    }

    /** A count of samples of a device set-up: a whole number from least up to
        maxSetupSamples, or DeviceSetup::notKnown where the file keeps none. */
    int toSampleCount (const JsonValue* v, int least, const juce::String& path)
    {
        if (v == nullptr || v->type == JsonValue::Type::null)
            return DeviceSetup::notKnown;
        const double d = v->type == JsonValue::Type::number ? v->number : std::numeric_limits<double>::quiet_NaN();
        if (d == std::floor (d) && d >= least && d <= maxSetupSamples)
            return (int) d;
        if (problem.isEmpty())
            problem = sampleCountProblem (path, toText (v), least);
        return DeviceSetup::notKnown;
    }

    std::vector<float> toFloats (const JsonValue* v, const juce::String& path)
    {
        std::vector<float> out;
        if (v == nullptr || v->type != JsonValue::Type::array)
            return out;
        out.reserve (v->items.size());
        for (size_t i = 0; i < v->items.size(); ++i)
            out.push_back (toFloat (&v->items[i], 0.0f, path + "[" + juce::String ((juce::int64) i) + "]"));
        return out;
    }

    /** The curve of a text; a text that is not Base64 is a problem, or, when unreadable is
        given, only sets it. */
    std::vector<float> toCurve (const JsonValue* v, const juce::String& path, bool* unreadable = nullptr)
    {
        // A string is decoded where it lies; another type goes through its text.
        const bool isString = v != nullptr && v->type == JsonValue::Type::string;
        const auto converted = isString ? std::string() : toText (v).toStdString();
        const auto text = isString ? v->string() : std::string_view (converted);
        // Checked before decoding, so that no text makes a curve longer than a measurement can.
        if (text.size() > base64Length (4 * maxCurveLength))
        {
            if (problem.isEmpty())
                problem = path + ko (": 값이 ") + juce::String ((juce::int64) maxCurveLength) + ko ("개를 넘습니다");
            return {};
        }
        bool rejected = false;
        auto curve = curveFromBase64 (text.data(), text.size(), &rejected);
        if (rejected && unreadable != nullptr)
            *unreadable = true;
        else if (rejected && problem.isEmpty())
            problem = path + ko (": Base64 형식이 아닙니다");
        return curve;
    }
};

// Every member name the reader looks up, at any level. Members of other names are
// checked as JSON and dropped: keys this version does not know cost no memory.
bool isSessionKey (std::string_view name)
{
    static constexpr std::string_view keys[] = {
        "format", "app", "createdAt", "title", "vehicle", "engineer", "notes",
        "reference", "outputRefDBFS", "targetSPL", "inputTargetDBFS", "micCalOffset", "micCalibrated", "micCalFile",
        "channels", "id", "name", "colour", "sampleRate", "delayMs", "snrDb", "polarityPositive", "polarityCertain",
        "ir", "magDb", "phaseDeg", "noiseDb", "normOffsetDb", "outputIndex", "timingBasis", "loopback", "ms", "device",
        "bufferSize", "inputLatency", "outputLatency",
        "distortion", "channelName", "freqs", "thdPct", "rubBuzzPct", "worstThdPct", "worstThdHz", "worstRubPct",
        "worstRubHz", "noiseFloorPct", "pointUse",
        "acoustics", "edtMs", "t20Ms", "t30Ms", "c50Db", "c80Db", "d50Pct", "tsMs", "sti", "bandCentres", "bandT20Ms",
        "autoGains", "gainDb", "subwooferLevelDb", "allOutputs", "autoGainsSource", "autoGainsReadFrom", "fingerprint",
        "crossoverAdvice", "aId", "aName", "bId", "bName", "offsetMs", "invertB", "bandLoHz", "bandHiHz",
        "aFingerprint", "bFingerprint", "aDelayMs", "bDelayMs",
    };
    return std::find (std::begin (keys), std::end (keys), name) != std::end (keys);
}

// Why a document was not read: a limit passed is named with its value.
juce::String unreadDocumentMessage (JsonFailure failure)
{
    switch (failure)
    {
        case JsonFailure::tooDeep:
            return ko ("측정 파일을 읽지 않았습니다: 목록과 객체의 중첩이 한도인 ") + juce::String (maxNesting)
                 + ko ("단계를 넘습니다.");
        case JsonFailure::tooManyValues:
            return ko ("측정 파일을 읽지 않았습니다: 읽을 값(숫자, 문자열, 목록, 객체)이 한도인 ")
                 + juce::String ((juce::int64) maxValues) + ko ("개를 넘습니다.");
        case JsonFailure::none:
        case JsonFailure::malformed:
            break;
    }
    return ko (notSessionMessage);
}

juce::String tooLong (const char* key, int limit)
{
    return juce::String (key) + ko (": 글자 수가 ") + juce::String (limit) + ko ("자를 넘습니다");
}

bool allFinite (const std::vector<float>& v)
{
    // By the exponent bits and without an early exit, so the compiler checks many
    // values at once: curves hold hundreds of thousands.
    juce::uint32 notFinite = 0;
    for (auto x : v)
    {
        juce::uint32 bits;
        std::memcpy (&bits, &x, 4);
        notFinite |= (juce::uint32) ((bits & 0x7f800000u) == 0x7f800000u);
    }
    return notFinite == 0;
}

juce::String curveProblem (const std::vector<float>& curve, const juce::String& path)
{
    if (curve.size() > maxCurveLength)
        return path + ko (": 값이 ") + juce::String ((juce::int64) maxCurveLength) + ko ("개를 넘습니다");
    if (! allFinite (curve))
        return path + ko (": 유한하지 않은 값이 있습니다");
    return {};
}

juce::String listProblem (const std::vector<float>& list, const juce::String& path)
{
    return allFinite (list) ? juce::String() : path + ko (": 유한하지 않은 값이 있습니다");
}

/** A record's noise estimate as stored (base64 floats), or nothing where it cannot be one for a
    magnitude of `bins` values: another type, an empty or broken text, another length, or a
    level no reading holds (the analysis's own floor, -300 dB less its references, lies far
    above lowestNoiseDb). damaged says the key held something that is not an estimate. */
std::vector<float> noiseEstimateOf (const JsonValue* v, size_t bins, bool& damaged)
{
    constexpr float lowestNoiseDb = -1000.0f;
    damaged = false;
    if (v == nullptr)
        return {};
    damaged = true;
    if (v->type != JsonValue::Type::string || v->string().size() > base64Length (4 * bins) + 4)
        return {};
    bool rejected = false;
    auto curve = curveFromBase64 (v->string().data(), v->string().size(), &rejected);
    if (rejected || curve.size() != bins || bins == 0 || ! allFinite (curve)
        || std::any_of (curve.begin(), curve.end(), [] (float x)
                        { return x > TimeAlignmentRecord::maxImportLevelDb || x < lowestNoiseDb; }))
        return {};
    damaged = false;
    return curve;
}
} // namespace

//==============================================================================
juce::String floatsToBase64 (const std::vector<float>& values)
{
    const CurveBytes bytes (values);
    std::string text;
    appendBase64 (text, bytes.data, bytes.size);
    return juce::String (text);
}

std::vector<float> floatsFromBase64 (const juce::String& text)
{
    return curveFromBase64 (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

//==============================================================================
namespace
{
juce::String textProblem (const juce::String& text, const char* key)
{
    return text.length() > maxTextLength ? tooLong (key, maxTextLength) : juce::String();
}

juce::String channelProblem (const TimeAlignmentRecord& c, const juce::String& path)
{
    if (c.id.length() > maxTextLength || c.name.length() > maxTextLength)
        return path + ko (": id나 name의 글자 수가 ") + juce::String (maxTextLength) + ko ("자를 넘습니다");
    if (! std::isfinite (c.sampleRate) || c.sampleRate < TimeAlignmentRecord::minSampleRate
        || c.sampleRate > TimeAlignmentRecord::maxSampleRate)
        return path + ".sampleRate: " + formatAsRead (c.sampleRate) + ko (" Hz는 ")
             + juce::String ((int) TimeAlignmentRecord::minSampleRate) + "~" + juce::String ((int) TimeAlignmentRecord::maxSampleRate)
             + ko (" Hz 범위를 벗어납니다");
    for (const auto& [key, curve] : { std::pair<const char*, const std::vector<float>*> { "ir", &c.ir },
                                      { "magDb", &c.magDb }, { "phaseDeg", &c.phaseDeg }, { "noiseDb", &c.noiseDb } })
        if (auto p = curveProblem (*curve, path + "." + key); p.isNotEmpty())
            return p;
    if (c.magDb.size() != c.phaseDeg.size())
        return path + ": magDb(" + juce::String ((juce::int64) c.magDb.size()) + ko ("개)와 phaseDeg(")
             + juce::String ((juce::int64) c.phaseDeg.size()) + ko ("개)의 길이가 다릅니다");
    if (! std::isfinite (c.delayMs) || ! std::isfinite (c.snrDb) || ! std::isfinite (c.normOffsetDb))
        return path + ko (": 유한하지 않은 값이 있습니다");
    return {};
}

juce::String distortionProblem (const Data::Distortion& dist)
{
    if (auto p = textProblem (dist.distortionChannel, "distortion.channelName"); p.isNotEmpty())
        return p;
    for (const auto& [key, list] : { std::pair<const char*, const std::vector<float>*> { "distortion.freqs", &dist.distortionFreqs },
                                     { "distortion.thdPct", &dist.thdPct }, { "distortion.rubBuzzPct", &dist.rubBuzzPct } })
        if (auto p = listProblem (*list, key); p.isNotEmpty())
            return p;
    return {};
}

juce::String acousticsProblem (const Data::Acoustics& a)
{
    for (const auto& [key, list] : { std::pair<const char*, const std::vector<float>*> { "acoustics.bandCentres", &a.bandCentres },
                                     { "acoustics.bandT20Ms", &a.bandT20Ms } })
        if (auto p = listProblem (*list, key); p.isNotEmpty())
            return p;
    return {};
}

juce::String autoGainsProblem (const Data::AutoGains& gains)
{
    // One line per channel of the table at most, as AUTO gives them.
    if (gains.trims.size() > TimeAlignmentRecord::channelTable().size())
        return ko ("autoGains: 줄이 ") + juce::String ((int) TimeAlignmentRecord::channelTable().size()) + ko ("개를 넘습니다");
    for (size_t i = 0; i < gains.trims.size(); ++i)
    {
        const auto& t = gains.trims[i];
        const auto path = "autoGains[" + juce::String ((juce::int64) i) + "]";
        if (t.id.length() > maxTextLength || t.name.length() > maxTextLength)
            return path + ko (": id나 name의 글자 수가 ") + juce::String (maxTextLength) + ko ("자를 넘습니다");
        if (! std::isfinite (t.db) || std::abs (t.db) > TimeAlignmentRecord::maxImportLevelDb)
            return path + ": " + formatAsRead (t.db) + ko (" dB는 허용 범위를 벗어납니다");
    }
    for (size_t i = 0; i < gains.readFrom.size(); ++i)
        if (gains.readFrom[i].first.length() > maxTextLength)
            return "autoGainsReadFrom[" + juce::String ((juce::int64) i) + "]" + ko (": id의 글자 수가 ") + juce::String (maxTextLength)
                 + ko ("자를 넘습니다");
    return {};
}

// Where a set of trims was read, as the file names it; notSaid is not written.
const char* sourceText (Data::AutoGains::Source source)
{
    switch (source)
    {
        case Data::AutoGains::Source::levelMatch:    return "levelMatch";
        case Data::AutoGains::Source::timeAlignment: return "timeAlignment";
        case Data::AutoGains::Source::notSaid:       break;
    }
    return nullptr;
}

// A pair of the crossover-alignment advice: the figures one Auto Align can give.
juce::String crossoverPairProblem (const CrossoverAdvice::Pair& p, const juce::String& path)
{
    if (p.aId.isEmpty() || p.bId.isEmpty() || p.aId == p.bId)
        return path + ko (": 두 채널의 id가 비었거나 같습니다");
    for (const auto* text : { &p.aId, &p.aName, &p.bId, &p.bName })
        if (text->length() > maxTextLength)
            return path + ko (": id나 name의 글자 수가 ") + juce::String (maxTextLength) + ko ("자를 넘습니다");
    for (const auto& [ms, key] : { std::pair<float, const char*> { p.offsetMs, ".offsetMs: " }, { p.aDelayMs, ".aDelayMs: " },
                                   { p.bDelayMs, ".bDelayMs: " } })
        if (! std::isfinite (ms) || std::abs (ms) > TimeAlignmentRecord::maxImportDelayMs)
            return path + key + formatAsRead (ms) + ko (" ms는 허용 범위를 벗어납니다");
    if (! std::isfinite (p.gainDb) || std::abs (p.gainDb) > TimeAlignmentRecord::maxImportLevelDb)
        return path + ".gainDb: " + formatAsRead (p.gainDb) + ko (" dB는 허용 범위를 벗어납니다");
    const auto nyquist = (float) (TimeAlignmentRecord::maxSampleRate / 2.0);
    if (! std::isfinite (p.bandLo) || ! std::isfinite (p.bandHi) || p.bandLo < 0.0f || p.bandLo > p.bandHi || p.bandHi > nyquist)
        return path + ": " + formatAsRead (p.bandLo) + "~" + formatAsRead (p.bandHi) + ko (" Hz는 겹침 대역이 될 수 없습니다");
    return {};
}

// One pair per channel it moves, at most, as the advice keeps them.
size_t maxCrossoverPairs() { return TimeAlignmentRecord::channelTable().size(); }

juce::String tooManyPairs()
{
    return ko ("crossoverAdvice: 쌍이 ") + juce::String ((juce::int64) maxCrossoverPairs()) + ko ("개를 넘습니다");
}

juce::String crossoverProblem (const CrossoverAdvice& advice)
{
    if (advice.pairs().size() > maxCrossoverPairs())
        return tooManyPairs();
    for (size_t i = 0; i < advice.pairs().size(); ++i)
        if (auto p = crossoverPairProblem (advice.pairs()[i], "crossoverAdvice[" + juce::String ((juce::int64) i) + "]");
            p.isNotEmpty())
            return p;
    return {};
}

// A fingerprint as 16 hex digits: a JSON number (a double) cannot hold 64 bits.
juce::String fingerprintText (juce::uint64 print)
{
    return juce::String::toHexString ((juce::int64) print).paddedLeft ('0', 16);
}

bool fingerprintFromText (const JsonValue* v, juce::uint64& print)
{
    if (v == nullptr || v->type != JsonValue::Type::string)
        return false;
    const auto text = v->string();
    if (text.size() != 16 || ! std::all_of (text.begin(), text.end(), [] (char c) { return std::isxdigit ((unsigned char) c) != 0; }))
        return false;
    print = (juce::uint64) utf8 (text).getHexValue64();
    return true;
}

// The job texts of the record, with their keys in the file.
template <typename Record>
auto jobTexts (Record& d)
{
    using Text = decltype (&d.app);
    return std::array<std::pair<const char*, Text>, 6> { { { "app", &d.app }, { "createdAt", &d.createdAt },
                                                           { "title", &d.title }, { "vehicle", &d.vehicle },
                                                           { "engineer", &d.engineer },
                                                           { "reference.micCalFile", &d.micCalFile } } };
}

juce::String channelPath (size_t index)
{
    return "channels[" + juce::String ((juce::int64) index) + "]";
}

// A record's timing basis as the file names it; unknown is not written.
const char* basisText (TimeAlignmentRecord::Latency latency)
{
    switch (latency)
    {
        case TimeAlignmentRecord::Latency::loopback: return "loopback";
        case TimeAlignmentRecord::Latency::driver:   return "driver";
        case TimeAlignmentRecord::Latency::unknown:  break;
    }
    return nullptr;
}

juce::String loopbackProblem (const LoopbackCalibration& cal)
{
    if (! cal.calibrated)
        return {};
    const auto& setup = cal.setup;
    if (setup.deviceName.length() > maxTextLength)
        return tooLong ("loopback.device", maxTextLength);
    if (! std::isfinite (setup.sampleRate) || setup.sampleRate < TimeAlignmentRecord::minSampleRate
        || setup.sampleRate > TimeAlignmentRecord::maxSampleRate)
        return "loopback.sampleRate: " + formatAsRead (setup.sampleRate) + ko (" Hz는 ")
             + juce::String ((int) TimeAlignmentRecord::minSampleRate) + "~" + juce::String ((int) TimeAlignmentRecord::maxSampleRate)
             + ko (" Hz 범위를 벗어납니다");
    // A wire's arrival lies no later than the latest arrival measured.
    if (! std::isfinite (cal.ms) || cal.ms < 0.0f || cal.ms > TimeAlignmentRecord::maxImportDelayMs)
        return "loopback.ms: " + formatAsRead (cal.ms) + ko (" ms는 측정으로 나올 수 있는 범위(0~")
             + juce::String ((int) TimeAlignmentRecord::maxImportDelayMs) + ko (" ms)를 벗어납니다");
    // Not known is kept as such: the calibration is then used on no set-up.
    for (const auto& c : setupCounts)
        if (const int count = setup.*c.member; count != DeviceSetup::notKnown && DeviceSetup::kept (count, c.least) != count)
            return sampleCountProblem ("loopback." + juce::String (c.key), juce::String (count), c.least);
    return {};
}
} // namespace

juce::String findProblem (const Data& d)
{
    for (const auto& [key, text] : jobTexts (d))
        if (auto p = textProblem (*text, key); p.isNotEmpty())
            return p;
    if (d.notes.length() > maxNotesLength)
        return tooLong ("notes", maxNotesLength);

    for (size_t i = 0; i < d.channels.size(); ++i)
        if (auto p = channelProblem (d.channels[i], channelPath (i)); p.isNotEmpty())
            return p;
    if (auto p = loopbackProblem (d.loopback); p.isNotEmpty())
        return p;
    if (auto p = distortionProblem (d.distortion); p.isNotEmpty())
        return p;
    if (auto p = autoGainsProblem (d.autoGains); p.isNotEmpty())
        return p;
    if (auto p = crossoverProblem (d.crossover); p.isNotEmpty())
        return p;
    return acousticsProblem (d.acoustics);
}

//==============================================================================
namespace
{
// Room for the whole document, so that it is built without growing: the curves'
// Base64, every text as if escaped throughout, and the layout and numbers.
size_t documentBytes (const Data& d)
{
    const auto text = [] (const juce::String& s) { return 6 * s.getNumBytesAsUTF8() + 8; };
    size_t bytes = 4096 + text (d.app) + text (d.title) + text (d.vehicle) + text (d.engineer) + text (d.notes)
                 + text (d.micCalFile) + text (d.distortion.distortionChannel) + text (d.loopback.setup.deviceName);
    for (const auto& c : d.channels)
        bytes += 512 + text (c.id) + text (c.name) + base64Length (4 * c.ir.size()) + base64Length (4 * c.magDb.size())
               + base64Length (4 * c.phaseDeg.size()) + base64Length (4 * c.noiseDb.size());
    for (const auto* list : { &d.distortion.distortionFreqs, &d.distortion.thdPct, &d.distortion.rubBuzzPct,
                              &d.acoustics.bandCentres, &d.acoustics.bandT20Ms })
        bytes += 40 * list->size();
    bytes += 40 * d.distortion.pointUse.size();
    for (const auto& t : d.autoGains.trims)
        bytes += 160 + text (t.id) + text (t.name);
    for (const auto& from : d.autoGains.readFrom)
        bytes += 80 + text (from.first);
    for (const auto& p : d.crossover.pairs())
        bytes += 400 + text (p.aId) + text (p.aName) + text (p.bId) + text (p.bName);
    return bytes;
}
// The document with the given line end: the file's own CR LF when saving, so the
// text needs no second copy on its way to the disk.
std::string document (const Data& d, const juce::String& createdAt, std::string_view lineEnd, const Progress& progress)
{
    JsonWriter w (lineEnd);
    w.reserve (documentBytes (d));
    w.beginObject();
    w.key ("format");    w.integer (1);
    w.key ("app");       w.string (d.app);
    w.key ("createdAt"); w.string (createdAt);
    w.key ("title");     w.string (d.title);
    w.key ("vehicle");   w.string (d.vehicle);
    w.key ("engineer");  w.string (d.engineer);
    w.key ("notes");     w.string (d.notes);

    w.key ("reference");
    w.beginObject();
    w.key ("outputRefDBFS");   w.number (d.outputRefDBFS);
    w.key ("targetSPL");       w.number (d.targetSPL);
    w.key ("inputTargetDBFS"); w.number (d.inputTargetDBFS);
    w.key ("micCalOffset");    w.number (d.micCalOffset);
    w.key ("micCalibrated");   w.boolean (d.micCalibrated);
    w.key ("micCalFile");      w.string (d.micCalFile);
    w.endObject();

    w.key ("channels");
    w.beginArray();
    for (size_t i = 0; i < d.channels.size(); ++i)
    {
        const auto& c = d.channels[i];
        w.beginObject();
        w.key ("id");               w.string (c.id);
        w.key ("name");             w.string (c.name);
        w.key ("colour");           w.string (juce::String::toHexString (c.colour));
        w.key ("sampleRate");       w.number (c.sampleRate);
        w.key ("delayMs");          w.number (c.delayMs);
        w.key ("snrDb");            w.number (c.snrDb);
        w.key ("polarityPositive"); w.boolean (c.polarityPositive);
        w.key ("polarityCertain");  w.boolean (c.polarityCertain);
        w.key ("ir");               writeCurve (w, c.ir);
        w.key ("magDb");            writeCurve (w, c.magDb);
        w.key ("phaseDeg");         writeCurve (w, c.phaseDeg);
        // What the noise alone reads, so a reloaded reading is still kept clear of it; older readers skip the key.
        if (! c.noiseDb.empty())
        {
            w.key ("noiseDb");      writeCurve (w, c.noiseDb);
        }
        // The level taken out by the 0 dB normalisation: without it channels
        // could no longer be compared or summed at their measured levels.
        w.key ("normOffsetDb");     w.number (c.normOffsetDb);
        // Which output the sweep played on (-1: all at once); older readers skip the key.
        if (c.outputIndex != TimeAlignmentRecord::unknownOutput)
        {
            w.key ("outputIndex");  w.number (c.outputIndex);
        }
        // What the delay's latency correction was, so delays measured after a load are
        // compared on the same basis; older readers skip the key.
        if (const auto* basis = basisText (c.latency))
        {
            w.key ("timingBasis");  w.string (basis);
        }
        w.endObject();
        if (progress != nullptr)
            progress ((float) (i + 1) / (float) d.channels.size());
    }
    w.endArray();

    // The calibration behind the delays of the "loopback" basis, brought back on load.
    if (const auto& cal = d.loopback; cal.calibrated)
    {
        w.key ("loopback");
        w.beginObject();
        w.key ("ms");         w.number (cal.ms);
        w.key ("sampleRate"); w.number (cal.setup.sampleRate);
        w.key ("device");     w.string (cal.setup.deviceName);
        // The rest of the set-up it holds for; older readers skip these keys.
        for (const auto& c : setupCounts)
            if (const int count = cal.setup.*c.member; count != DeviceSetup::notKnown)
            {
                w.key (c.key);
                w.integer (count);
            }
        w.endObject();
    }

    if (const auto& x = d.distortion; x.hasDistortion)
    {
        w.key ("distortion");
        w.beginObject();
        w.key ("channelName");   w.string (x.distortionChannel);
        w.key ("freqs");         w.numberArray (x.distortionFreqs);
        w.key ("thdPct");        w.numberArray (x.thdPct);
        w.key ("rubBuzzPct");    w.numberArray (x.rubBuzzPct);
        w.key ("worstThdPct");   w.number (x.worstThdPct);
        w.key ("worstThdHz");    w.number (x.worstThdHz);
        w.key ("worstRubPct");   w.number (x.worstRubPct);
        w.key ("worstRubHz");    w.number (x.worstRubHz);
        w.key ("noiseFloorPct"); w.number (x.noiseFloorPct);
        // Only where known: a record without it writes what it always did.
        if (! x.pointUse.empty())
        {
            w.key ("pointUse");
            w.beginArray();
            for (const auto use : x.pointUse)
                w.string (pointUseName (use));
            w.endArray();
        }
        w.endObject();
    }

    if (const auto& a = d.acoustics; a.hasAcoustics)
    {
        w.key ("acoustics");
        w.beginObject();
        w.key ("edtMs");       w.number (a.edtMs);
        w.key ("t20Ms");       w.number (a.t20Ms);
        w.key ("t30Ms");       w.number (a.t30Ms);
        w.key ("c50Db");       w.number (a.c50Db);
        w.key ("c80Db");       w.number (a.c80Db);
        w.key ("d50Pct");      w.number (a.d50Pct);
        w.key ("tsMs");        w.number (a.tsMs);
        w.key ("sti");         w.number (a.sti);
        w.key ("bandCentres"); w.numberArray (a.bandCentres);
        w.key ("bandT20Ms");   w.numberArray (a.bandT20Ms);
        w.endObject();
    }

    // The level trims AUTO told the installer to enter; older readers skip the key.
    if (const auto& trims = d.autoGains.trims; ! trims.empty())
    {
        w.key ("autoGains");
        w.beginArray();
        for (const auto& t : trims)
        {
            w.beginObject();
            w.key ("id");   w.string (t.id);
            w.key ("name"); w.string (t.name);
            w.key (t.subwoofer ? "subwooferLevelDb" : "gainDb"); w.number (t.db);
            w.key ("allOutputs"); w.boolean (t.allOutputs);
            w.endObject();
        }
        w.endArray();
        // Where the trims were read and from which records, so a load ties them to those records
        // as this run does; older readers skip these keys.
        if (const auto* source = sourceText (d.autoGains.source))
        {
            w.key ("autoGainsSource"); w.string (source);
        }
        w.key ("autoGainsReadFrom");
        w.beginArray();
        for (const auto& [id, print] : d.autoGains.readFrom)
        {
            w.beginObject();
            w.key ("id");          w.string (id);
            w.key ("fingerprint"); w.string (fingerprintText (print));
            w.endObject();
        }
        w.endArray();
    }

    // Crossover Align's pairs, with the measurements each was found on; older readers skip the key.
    if (const auto& pairs = d.crossover.pairs(); ! pairs.empty())
    {
        w.key ("crossoverAdvice");
        w.beginArray();
        for (const auto& p : pairs)
        {
            w.beginObject();
            w.key ("aId");          w.string (p.aId);
            w.key ("aName");        w.string (p.aName);
            w.key ("bId");          w.string (p.bId);
            w.key ("bName");        w.string (p.bName);
            w.key ("offsetMs");     w.number (p.offsetMs);
            w.key ("invertB");      w.boolean (p.invertB);
            w.key ("gainDb");       w.number (p.gainDb);
            w.key ("bandLoHz");     w.number (p.bandLo);
            w.key ("bandHiHz");     w.number (p.bandHi);
            w.key ("aFingerprint"); w.string (fingerprintText (p.aPrint));
            w.key ("bFingerprint"); w.string (fingerprintText (p.bPrint));
            if (p.delaysKnown)
            {
                w.key ("aDelayMs"); w.number (p.aDelayMs);
                w.key ("bDelayMs"); w.number (p.bDelayMs);
            }
            w.endObject();
        }
        w.endArray();
    }
    w.endObject();
    return w.take();
}
} // namespace

std::string toDocument (const Data& d, const juce::String& createdAt, const Progress& progress)
{
    return document (d, createdAt, "\n", progress);
}

juce::int64 maxFileBytes()
{
    // Base64 of n floats, and a text of the longest length written as JSON escapes.
    const auto base64 = [] (size_t floats) { return (juce::int64) (4 * ((4 * floats + 2) / 3)); };
    const auto text = [] (int characters) { return (juce::int64) characters * 6; };
    const auto bins = TimeAlignmentRecord::maxCurveLength (maxJobSampleRate);
    const auto channel = 2 * base64 (bins) + base64 (TimeAlignmentRecord::maxImpulseLength (maxJobSampleRate))
                       + 2 * text (maxTextLength) + 4096;
    const auto job = (juce::int64) TimeAlignmentRecord::channelTable().size() * channel + text (maxNotesLength)
                   + 8 * text (maxTextLength) + (1 << 20);
    constexpr juce::int64 megabyte = 1024 * 1024;
    return (job + megabyte - 1) / megabyte * megabyte;
}

bool save (const Data& record, const juce::File& target, juce::String& error, const Progress& progress)
{
    // A file that the reader would refuse is not written: the job would look saved
    // and be lost at the next load.
    if (const auto problem = findProblem (record); problem.isNotEmpty())
    {
        error = ko ("파일을 저장할 수 없습니다 (") + problem + ").";
        return false;
    }
    // Building the text and writing it take about the same time.
    const auto text = document (record, juce::Time::getCurrentTime().toISO8601 (true), "\r\n",
                                [&progress] (float f) { if (progress != nullptr) progress (0.5f * f); });
    if (const auto bytes = (juce::int64) text.size(); bytes > maxFileBytes())
    {
        constexpr juce::int64 megabyte = 1024 * 1024;
        error = ko ("세션이 너무 커서 저장하지 않았습니다: ") + juce::String ((bytes + megabyte - 1) / megabyte)
              + ko (" MB로, 세션 파일의 한도 ") + juce::String (maxFileBytes() / megabyte)
              + ko (" MB(가장 긴 스윕으로 ") + juce::String ((int) TimeAlignmentRecord::channelTable().size())
              + ko ("개 채널을 ") + juce::String ((int) (maxJobSampleRate / 1000)) + ko (" kHz까지 측정한 크기)를 넘습니다.");
        return false;
    }
    const auto written = writeTextFile (text, target);
    if (progress != nullptr)
        progress (1.0f);
    if (! succeeded (written))
    {
        error = saveFailedMessage (written, cannotSaveMessage, checkPathMessage);
        return false;
    }
    return true;
}

//==============================================================================
namespace
{
/** One pair of the advice as the file gives it: every member present with its own type (no
    figure is made up for one missing), then the figures an Auto Align can give. Empty when whole. */
juce::String readCrossoverPair (const JsonValue& v, const juce::String& path, CrossoverAdvice::Pair& p, bool& holdsDelays)
{
    if (v.type != JsonValue::Type::object)
        return path + ko (": 객체 형식이 아닙니다");
    for (const auto& [text, key] : { std::pair<juce::String*, const char*> { &p.aId, "aId" }, { &p.aName, "aName" },
                                     { &p.bId, "bId" }, { &p.bName, "bName" } })
    {
        const auto* t = v.find (key);
        if (t == nullptr || t->type != JsonValue::Type::string)
            return path + "." + key + ko (": 문자열이 아닙니다");
        *text = utf8 (t->string());
    }
    for (const auto& [number, key] : { std::pair<float*, const char*> { &p.offsetMs, "offsetMs" }, { &p.gainDb, "gainDb" },
                                       { &p.bandLo, "bandLoHz" }, { &p.bandHi, "bandHiHz" } })
    {
        const auto* n = v.find (key);
        if (n == nullptr || n->type != JsonValue::Type::number)
            return path + "." + key + ko (": 숫자가 아닙니다");
        if (! std::isfinite (n->number) || std::abs (n->number) > (double) std::numeric_limits<float>::max())
            return path + "." + key + ": " + toText (n) + ko (" 값이 허용 범위를 벗어납니다");
        *number = (float) n->number;
    }
    const auto* invert = v.find ("invertB");
    if (invert == nullptr || invert->type != JsonValue::Type::boolean)
        return path + ko (".invertB: 참/거짓 값이 아닙니다");
    p.invertB = invert->flag;
    for (const auto& [print, key] : { std::pair<juce::uint64*, const char*> { &p.aPrint, "aFingerprint" },
                                      { &p.bPrint, "bFingerprint" } })
        if (! fingerprintFromText (v.find (key), *print))
            return path + "." + key + ko (": 16자리 16진수가 아닙니다");
    // The delays it was found on; a file of an earlier version holds none, and its prints hold them.
    const auto* aDelay = v.find ("aDelayMs");
    const auto* bDelay = v.find ("bDelayMs");
    holdsDelays = aDelay != nullptr || bDelay != nullptr;
    p.delaysKnown = holdsDelays;
    if (holdsDelays)
        for (const auto& [number, n, key] : { std::tuple<float*, const JsonValue*, const char*> { &p.aDelayMs, aDelay, "aDelayMs" },
                                              { &p.bDelayMs, bDelay, "bDelayMs" } })
        {
            if (n == nullptr || n->type != JsonValue::Type::number)
                return path + "." + key + ko (": 숫자가 아닙니다");
            if (! std::isfinite (n->number) || std::abs (n->number) > (double) std::numeric_limits<float>::max())
                return path + "." + key + ": " + toText (n) + ko (" 값이 허용 범위를 벗어납니다");
            *number = (float) n->number;
        }
    return crossoverPairProblem (p, path);
}

/** A pair of an earlier version's file: its prints hold each channel's delay. One that matches a
    record read with it is that record's measurement, found at that record's delay. */
void takePrintsWithoutDelays (CrossoverAdvice::Pair& p, const std::vector<TimeAlignmentRecord>& records)
{
    int found = 0;
    for (const auto& [id, print, delay] : { std::tuple<const juce::String*, juce::uint64*, float*> { &p.aId, &p.aPrint, &p.aDelayMs },
                                            { &p.bId, &p.bPrint, &p.bDelayMs } })
        for (const auto& r : records)
            if (r.id == *id && CrossoverAdvice::fingerprintWithDelay (r) == *print)
            {
                *print = CrossoverAdvice::fingerprint (r);
                *delay = r.delayMs;
                ++found;
                break;
            }
    p.delaysKnown = found == 2;
}

/** The advice's pairs in the file's order. A pair that is not whole is left out and named, as is
    one a later pair replaces (the program never writes such); a list longer than any advice is
    left out whole. */
template <typename LeaveOut>
void readCrossoverAdvice (const JsonValue& list, const std::vector<TimeAlignmentRecord>& records, CrossoverAdvice& advice,
                          const LeaveOut& leaveOut)
{
    if (list.type != JsonValue::Type::array)
        return leaveOut (ko ("crossoverAdvice: 목록 형식이 아닙니다"));
    if (list.items.size() > maxCrossoverPairs())
        return leaveOut (tooManyPairs());
    for (size_t i = 0; i < list.items.size(); ++i)
    {
        const auto path = "crossoverAdvice[" + juce::String ((juce::int64) i) + "]";
        CrossoverAdvice::Pair p;
        bool holdsDelays = false;
        if (const auto problem = readCrossoverPair (list.items[i], path, p, holdsDelays); problem.isNotEmpty())
        {
            leaveOut (problem);
            continue;
        }
        if (! holdsDelays)
            takePrintsWithoutDelays (p, records);
        for (const auto& gone : advice.add (p))
            leaveOut (path + ko (": 앞의 ") + (gone.aName + " + " + gone.bName).substring (0, 120) + ko (" 쌍을 대신하므로 그 쌍은 뺐습니다"));
    }
}
} // namespace

bool loadFromText (Data& record, const char* text, size_t size, juce::String& error, LoadNotes* notes,
                   const Progress& progress)
{
    // Parsing takes about a third of the time; the curves are decoded after it.
    const auto report = [&progress] (float f) { if (progress != nullptr) progress (f); };
    // Nothing but blanks is an empty file, not a damaged one.
    if (std::all_of (text, text + size, [] (char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }))
    {
        error = ko (emptyMessage);
        return false;
    }

    JsonValue doc;
    std::string parseError;
    auto failure = JsonFailure::none;
    if (! parseJson (text, size, doc, parseError, { maxNesting, maxValues }, JsonStrings::borrowed, isSessionKey, &failure)
        || doc.type != JsonValue::Type::object)
    {
        error = unreadDocumentMessage (failure);
        return false;
    }

    report (0.3f);

    // The format is quoted as the file gives it: 2.5 is not called 2, nor 1.5 read as 1.
    if (const auto* format = doc.find ("format"); toNumber (format, 0.0) != 1.0)
    {
        const auto shown = format == nullptr ? juce::String ("0") : toText (format).substring (0, 60);
        error = ko ("이 버전에서 열 수 없는 측정 파일입니다 (형식 ") + shown + ").";
        return false;
    }

    // Every session written holds its channel list, empty or not: without one the
    // file cannot say what was measured, and loading it would only empty the screens.
    const auto* list = doc.find ("channels");
    if (list == nullptr || list->type != JsonValue::Type::array)
    {
        error = ko (list == nullptr ? "채널 목록(channels)이 없는 파일이라 불러오지 않았습니다."
                                    : "채널 목록(channels)이 목록 형식이 아니라서 불러오지 않았습니다.");
        return false;
    }

    // A broken value inside the document costs only its own part: a text or level
    // goes back to its default, a channel or a result block is left out, and each
    // is named.
    SkipList left;
    const auto leaveOut = [&left] (const juce::String& problem) { left.add (problem); };

    Data d;
    Reader r;
    // A result block is kept whole or left out whole.
    const auto keepOrLeaveOut = [&r, &leaveOut] (auto& block, auto check)
    {
        auto problem = r.take();
        if (problem.isEmpty())
            problem = check (block);
        if (problem.isNotEmpty())
        {
            block = {};
            leaveOut (problem);
        }
    };
    d.app = toText (doc.find ("app"));
    d.createdAt = toText (doc.find ("createdAt"));
    d.title = toText (doc.find ("title"));
    d.vehicle = toText (doc.find ("vehicle"));
    d.engineer = toText (doc.find ("engineer"));
    d.notes = toText (doc.find ("notes"));

    if (const auto* ref = doc.find ("reference"); ref != nullptr && ref->type == JsonValue::Type::object)
    {
        for (const auto& [field, key] : { std::pair<float*, const char*> { &d.outputRefDBFS, "outputRefDBFS" },
                                          { &d.targetSPL, "targetSPL" }, { &d.inputTargetDBFS, "inputTargetDBFS" },
                                          { &d.micCalOffset, "micCalOffset" } })
        {
            *field = r.toFloat (ref->find (key), 0.0f, juce::String ("reference.") + key);
            if (auto p = r.take(); p.isNotEmpty())
                leaveOut (p);
        }
        d.micCalibrated = toBool (ref->find ("micCalibrated"), false);
        d.micCalFile = toText (ref->find ("micCalFile"));
    }

    for (const auto& [key, text] : jobTexts (d))
        if (auto p = textProblem (*text, key); p.isNotEmpty())
        {
            text->clear();
            leaveOut (p);
        }
    if (d.notes.length() > maxNotesLength)
    {
        d.notes.clear();
        leaveOut (tooLong ("notes", maxNotesLength));
    }

    d.channels.reserve (list->items.size());
    std::set<juce::String> ids;
    for (size_t i = 0; i < list->items.size(); ++i)
    {
        const auto& v = list->items[i];
        const auto path = channelPath (i);
        TimeAlignmentRecord c;
        c.id = toText (v.find ("id"));
        c.name = toText (v.find ("name"));
        c.colour = (juce::uint32) toText (v.find ("colour"), "ffffffff").getHexValue32();
        c.sampleRate = toNumber (v.find ("sampleRate"), 48000.0); // checked with the rest below
        const auto* delay = v.find ("delayMs");
        const bool delayGiven = delay != nullptr && delay->type == JsonValue::Type::number;
        if (delayGiven)
            c.delayMs = r.toFloat (delay, 0.0f, path + ".delayMs");
        c.snrDb = r.toFloat (v.find ("snrDb"), 0.0f, path + ".snrDb");
        c.polarityPositive = toBool (v.find ("polarityPositive"), true);
        c.polarityCertain = toBool (v.find ("polarityCertain"), true);
        bool irUnreadable = false;
        c.ir = r.toCurve (v.find ("ir"), path + ".ir", &irUnreadable);
        c.magDb = r.toCurve (v.find ("magDb"), path + ".magDb");
        c.phaseDeg = r.toCurve (v.find ("phaseDeg"), path + ".phaseDeg");
        bool noiseDamaged = false;
        c.noiseDb = noiseEstimateOf (v.find ("noiseDb"), c.magDb.size(), noiseDamaged);
        c.normOffsetDb = r.toFloat (v.find ("normOffsetDb"), 0.0f, path + ".normOffsetDb");
        const float output = r.toFloat (v.find ("outputIndex"), (float) TimeAlignmentRecord::unknownOutput, path + ".outputIndex");
        c.outputIndex = output == std::floor (output) && output >= -1.0f && output <= 255.0f ? (int) output
                                                                                             : TimeAlignmentRecord::unknownOutput;
        // A basis this version does not know leaves the delay's basis unknown, as in an older file.
        const auto* basisValue = v.find ("timingBasis");
        const auto basis = toText (basisValue);
        for (auto latency : { TimeAlignmentRecord::Latency::loopback, TimeAlignmentRecord::Latency::driver })
            if (basis == basisText (latency))
                c.latency = latency;
        const bool basisUnknown = basisValue != nullptr && basisValue->type != JsonValue::Type::null
                               && c.latency == TimeAlignmentRecord::Latency::unknown;

        auto problem = r.take();
        if (problem.isEmpty())
            problem = channelProblem (c, path);
        // The delay is what the installer dials in: one the file does not give as a number is
        // none, never 0 ms.
        if (problem.isEmpty() && ! delayGiven)
            problem = path + ko (".delayMs: 숫자가 아닙니다");
        // A channel has one result: a second record of it would silently replace the first.
        if (problem.isEmpty() && c.id.isNotEmpty() && ! ids.insert (c.id).second)
            problem = path + ko (": 같은 채널(id \"") + c.id.substring (0, 60) + ko ("\")의 기록이 앞에 있습니다");
        report (0.3f + 0.7f * (float) (i + 1) / (float) list->items.size());
        // Named by what the user sees of it, when that is readable.
        const auto shown = (c.name.isNotEmpty() ? c.name : c.id).substring (0, 60);
        const auto named = [&shown] (const juce::String& p) { return shown.isEmpty() ? p : "\"" + shown + "\" " + p; };
        if (problem.isEmpty())
        {
            // A damaged impulse costs only itself: the channel's delay and curves still hold.
            if (irUnreadable)
                leaveOut (named (path + ko (".ir: Base64 형식이 아니어서 임펄스 응답 없이 불러왔습니다")));
            // A damaged noise estimate costs only itself: the record reads as one made before estimates.
            if (noiseDamaged)
                leaveOut (named (path + ko (".noiseDb: 이 기록의 잡음 추정으로 읽을 수 없어 잡음 추정 없이 불러왔습니다")));
            if (basisUnknown)
                leaveOut (named (path + ".timingBasis: \"" + basis.substring (0, 60)
                                 + ko ("\"는 알 수 없는 기준이라 지연의 시간 기준 없이 불러왔습니다")));
            d.channels.push_back (std::move (c));
            continue;
        }
        leaveOut (named (problem));
    }
    // The room reserved for the records left out is given back: a file of many unusable
    // records must not cost their memory for as long as the record lives.
    d.channels.shrink_to_fit();

    if (const auto* x = doc.find ("loopback"); x != nullptr && x->type == JsonValue::Type::object)
    {
        auto& cal = d.loopback;
        cal.calibrated = true;
        // A calibration without its value is none: no 0 ms is made up for it.
        cal.ms = r.toFloat (x->find ("ms"), std::numeric_limits<float>::quiet_NaN(), "loopback.ms");
        cal.setup.sampleRate = toNumber (x->find ("sampleRate"), 0.0);
        cal.setup.deviceName = toText (x->find ("device"));
        // An older file keeps no buffer size or reported latency: such a calibration is kept
        // and shown, but matches no set-up, since its own is not known in full.
        for (const auto& c : setupCounts)
            cal.setup.*c.member = r.toSampleCount (x->find (c.key), c.least, "loopback." + juce::String (c.key));
        keepOrLeaveOut (cal, loopbackProblem);
    }

    if (const auto* x = doc.find ("distortion"); x != nullptr && x->type == JsonValue::Type::object)
    {
        auto& dist = d.distortion;
        dist.hasDistortion = true;
        dist.distortionChannel = toText (x->find ("channelName"));
        dist.distortionFreqs = r.toFloats (x->find ("freqs"), "distortion.freqs");
        dist.thdPct = r.toFloats (x->find ("thdPct"), "distortion.thdPct");
        dist.rubBuzzPct = r.toFloats (x->find ("rubBuzzPct"), "distortion.rubBuzzPct");
        dist.worstThdPct = r.toFloat (x->find ("worstThdPct"), 0.0f, "distortion.worstThdPct");
        dist.worstThdHz = r.toFloat (x->find ("worstThdHz"), 0.0f, "distortion.worstThdHz");
        dist.worstRubPct = r.toFloat (x->find ("worstRubPct"), 0.0f, "distortion.worstRubPct");
        dist.worstRubHz = r.toFloat (x->find ("worstRubHz"), 0.0f, "distortion.worstRubHz");
        dist.noiseFloorPct = r.toFloat (x->find ("noiseFloorPct"), 0.0f, "distortion.noiseFloorPct");
        dist.pointUse = pointUseOf (x->find ("pointUse"), dist.distortionFreqs.size());
        keepOrLeaveOut (dist, distortionProblem);
    }

    if (const auto* x = doc.find ("acoustics"); x != nullptr && x->type == JsonValue::Type::object)
    {
        auto& a = d.acoustics;
        a.hasAcoustics = true;
        a.edtMs = r.toFloat (x->find ("edtMs"), 0.0f, "acoustics.edtMs");
        a.t20Ms = r.toFloat (x->find ("t20Ms"), 0.0f, "acoustics.t20Ms");
        a.t30Ms = r.toFloat (x->find ("t30Ms"), 0.0f, "acoustics.t30Ms");
        a.c50Db = r.toFloat (x->find ("c50Db"), 0.0f, "acoustics.c50Db");
        a.c80Db = r.toFloat (x->find ("c80Db"), 0.0f, "acoustics.c80Db");
        a.d50Pct = r.toFloat (x->find ("d50Pct"), 0.0f, "acoustics.d50Pct");
        a.tsMs = r.toFloat (x->find ("tsMs"), 0.0f, "acoustics.tsMs");
        a.sti = r.toFloat (x->find ("sti"), 0.0f, "acoustics.sti");
        a.bandCentres = r.toFloats (x->find ("bandCentres"), "acoustics.bandCentres");
        a.bandT20Ms = r.toFloats (x->find ("bandT20Ms"), "acoustics.bandT20Ms");
        keepOrLeaveOut (a, acousticsProblem);
    }

    if (const auto* x = doc.find ("autoGains"); x != nullptr && x->type == JsonValue::Type::array)
    {
        auto& gains = d.autoGains;
        for (size_t i = 0; i < x->items.size() && r.problem.isEmpty(); ++i)
        {
            const auto& v = x->items[i];
            const auto path = "autoGains[" + juce::String ((juce::int64) i) + "]";
            Data::LevelTrim t;
            t.id = toText (v.find ("id"));
            t.name = toText (v.find ("name"));
            const auto* gain = v.find ("gainDb");
            const auto* sub = v.find ("subwooferLevelDb");
            t.subwoofer = gain == nullptr && sub != nullptr;
            if (gain == nullptr && sub == nullptr && r.problem.isEmpty())
                r.problem = path + ko (": gainDb도 subwooferLevelDb도 없습니다");
            t.db = r.toFloat (t.subwoofer ? sub : gain, 0.0f, path + (t.subwoofer ? ".subwooferLevelDb" : ".gainDb"));
            t.allOutputs = toBool (v.find ("allOutputs"), false);
            gains.trims.push_back (std::move (t));
        }
        const auto source = toText (doc.find ("autoGainsSource"));
        for (auto said : { Data::AutoGains::Source::levelMatch, Data::AutoGains::Source::timeAlignment })
            if (source == sourceText (said))
                gains.source = said;
        const auto* from = doc.find ("autoGainsReadFrom");
        if (from != nullptr && from->type != JsonValue::Type::array && r.problem.isEmpty())
            r.problem = ko ("autoGainsReadFrom: 목록 형식이 아닙니다");
        for (size_t i = 0; from != nullptr && from->type == JsonValue::Type::array && i < from->items.size() && r.problem.isEmpty(); ++i)
        {
            const auto& v = from->items[i];
            const auto path = "autoGainsReadFrom[" + juce::String ((juce::int64) i) + "]";
            const auto* id = v.find ("id");
            juce::uint64 print = 0;
            if (v.type != JsonValue::Type::object)
                r.problem = path + ko (": 객체 형식이 아닙니다");
            else if (id == nullptr || id->type != JsonValue::Type::string)
                r.problem = path + ko (".id: 문자열이 아닙니다");
            else if (! fingerprintFromText (v.find ("fingerprint"), print))
                r.problem = path + ko (".fingerprint: 16자리 16진수가 아닙니다");
            else
                gains.readFrom.emplace_back (utf8 (id->string()), print);
        }
        // A file that does not say which records the trims were read from ties them to every
        // record it holds: any of those cleared or measured again leaves them standing on nothing.
        if (from == nullptr && gains.source != Data::AutoGains::Source::levelMatch)
            for (const auto& c : d.channels)
                gains.readFrom.emplace_back (c.id, CrossoverAdvice::fingerprint (c));
        keepOrLeaveOut (gains, autoGainsProblem);
    }

    if (const auto* x = doc.find ("crossoverAdvice"); x != nullptr)
        readCrossoverAdvice (*x, d.channels, d.crossover, leaveOut);

    record.swap (d);
    if (notes != nullptr)
    {
        notes->skipped = std::move (left);
        notes->channelsInFile = (int) list->items.size();
    }
    report (1.0f);
    return true;
}

bool load (Data& record, const juce::File& file, juce::String& error, LoadNotes* notes, const Progress& progress)
{
    const auto read = readBoundedUtf8File (file, maxFileBytes());
    switch (read.result)
    {
        case BoundedReadResult::ok:
            break;
        case BoundedReadResult::notFound:
            error = ko (notFoundMessage);
            return false;
        case BoundedReadResult::tooLarge:
            error = ko ("파일이 너무 큽니다 (최대 ") + juce::String (maxFileBytes() / (1024 * 1024)) + " MB).";
            return false;
        case BoundedReadResult::notARegularFile:
        case BoundedReadResult::unreadable:
            error = unreadableMessage (file, read.systemErrorCode);
            return false;
        default:
            error = ko (notSessionMessage);
            return false;
    }
    return loadFromText (record, read.text.data(), read.text.size(), error, notes, progress);
}

} // namespace Session
