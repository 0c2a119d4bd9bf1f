/*
 * Reads a microphone calibration text file of frequency and deviation columns, with an optional
 * "Sens Factor" header. It keeps the sorted curve and the sensitivity in one shared instance and
 * applies that curve to spectra. loadFromFile reads the file up to a size limit and hands the text
 * to parse. parse decides once, for the whole file, whether commas are decimal marks, then splits
 * lines into header and data. The loader then checks the sensitivity, the point count and the
 * frequency spread before sorting and installing the curve under the mutex. The path is remembered
 * in ReferenceLevels settings; loadFromSettings records why a stored file failed, and
 * reloadStoredIfBack retries it only when it was missing or not a regular file.
 */
#include "core/MicCalibration.h"

#include "core/BoundedTextFile.h"
#include "core/FileFailure.h"
#include "core/NumberText.h"
#include "core/ReferenceLevels.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
bool isHeaderLine (const juce::String& line)
{
    // Callers pass only non-empty, trimmed lines: parse skips empty lines first, and isDataLine
    // tests isNotEmpty before calling.
    const auto first = line[0];
    return first == '*' || first == '#' || first == '"' || line.startsWithIgnoreCase ("sens");
}

// "Sens Factor =-1.5dB" -> "-1.5": the text after the first "=" that follows the
// words, cut before "dB"; empty when there is no "=".
juce::String sensitivityText (const juce::String& line, int wordsAt, bool& hasEquals)
{
    // The search starts at the words, so an "=" earlier in the line is ignored. Trace "* Sens
    // Factor =-1.5dB": wordsAt is 2, the value after "=" is "-1.5dB", "dB" is found at 4, and
    // "-1.5" is returned.
    const auto fromWords = line.substring (wordsAt);
    const auto equals = fromWords.indexOfChar ('=');
    hasEquals = equals >= 0;
    auto value = hasEquals ? fromWords.substring (equals + 1).trim() : juce::String();
    // The unit is matched in any letter case, so "DB" and "db" are cut too.
    const auto unit = value.indexOfIgnoreCase ("dB");

    if (unit >= 0)
        value = value.substring (0, unit).trim();

    return value;
}
// The first two columns of a data line: the runs between " \t,;" (only " \t" when
// commas are decimal marks) that hold more than white space. Stops after two, so a
// line of a million columns costs one pass.
int firstTwoColumns (const juce::String& line, juce::String (&columns)[2], bool commaSeparates)
{
    const auto isSeparator = [commaSeparates] (juce::juce_wchar c)
    { return c == ' ' || c == '\t' || (commaSeparates && (c == ',' || c == ';')); };
    int found = 0;
    auto p = line.getCharPointer();

    while (! p.isEmpty() && found < 2)
    {
        const auto start = p;
        bool blank = true;

        // A run stays blank only if every character in it is whitespace. The empty run between two
        // adjacent separators is blank, so "20,,-1" still yields "20" and "-1".
        for (; ! p.isEmpty() && ! isSeparator (*p); ++p)
            blank = blank && juce::CharacterFunctions::isWhitespace (*p);

        if (! blank)
            columns[found++] = juce::String (start, p);

        // Steps past the separator so the next run starts after it; at the end of the line the
        // outer loop stops.
        if (! p.isEmpty())
            ++p;
    }

    return found;
}
bool isDataLine (const juce::String& line)
{
    // Used only to choose the decimal mark; parse makes its own header test.
    return line.isNotEmpty() && ! isHeaderLine (line);
}

// Whether a data line starts with a number (a line of column titles does not).
bool startsWithNumber (const juce::String& line)
{
    auto p = line.getCharPointer();
    // Accepts "12", "-.5" and "+,5"; the comma form lets decimal-comma fractions count. A lone
    // sign or "." with no digit after it does not count.
    if (*p == '-' || *p == '+')
        ++p;
    if (*p == '.' || *p == ',')
        ++p;
    return p.isDigit();
}

// "nan", "inf" or "infinity", signed or not, in any letter case: what the number reader
// takes for a value that is not finite.
bool isNonFiniteWord (const juce::String& column)
{
    // Any run of leading signs is dropped, so "--inf" counts too.
    const auto word = column.trimCharactersAtStart ("+-");
    return word.equalsIgnoreCase ("nan") || word.equalsIgnoreCase ("inf") || word.equalsIgnoreCase ("infinity");
}

// Moves past an optional sign and a run of digits; false when there are no digits.
bool skipSignedDigits (juce::String::CharPointerType& p)
{
    // The pointer is moved past a sign even when false is returned; every caller gives up on
    // false, so where it stops does not matter.
    if (*p == '-' || *p == '+')
        ++p;
    if (! p.isDigit())
        return false;
    while (p.isDigit())
        ++p;
    return true;
}

// "20,0\t-1,5": numbers with a decimal comma (or none), separated by blanks or tabs only.
// One pass over the line, however many columns it has.
bool holdsDecimalCommaNumbers (const juce::String& line, bool& sawComma)
{
    int numbers = 0;
    // Each pass reads one number. Trace "20,0\t-1,5": 20, comma, 0, tab; then -1, comma, 5, end,
    // giving two numbers and true with sawComma set. "20.0 1" fails at the ".".
    for (auto p = line.getCharPointer();; ++numbers)
    {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (p.isEmpty())
            return numbers >= 2;
        if (! skipSignedDigits (p))
            return false;
        if (*p == ',')
        {
            ++p;
            // A sign after the comma is refused, so "1,-2" is not read as one decimal number.
            if (*p == '-' || *p == '+' || ! skipSignedDigits (p))
                return false;
            sawComma = true;
        }
        // The ++p moves past the 'e', so the exponent's sign and digits are read as a signed run.
        if ((*p == 'e' || *p == 'E') && ! skipSignedDigits (++p))
            return false;
        if (! (p.isEmpty() || *p == ' ' || *p == '\t'))
            return false;
    }
}

// A file whose every numeric data line holds decimal-comma numbers separated by blanks
// or tabs is read with the comma as the decimal mark; any other file keeps the comma
// as a column separator.
bool usesDecimalCommas (const juce::StringArray& lines)
{
    // sawComma is never reset, so a comma on any one line is enough. The result is true only if
    // one was seen: a file of whole numbers only, or one with no numeric lines, keeps commas as
    // separators.
    bool sawComma = false;
    for (const auto& rawLine : lines)
    {
        const auto line = rawLine.trim();
        // Header lines and lines not starting with a number, such as column titles, are not
        // checked. One numeric line in another form makes the whole file use commas as separators.
        if (isDataLine (line) && startsWithNumber (line) && ! holdsDecimalCommaNumbers (line, sawComma))
            return false;
    }
    return sawComma;
}
} // namespace

MicCalibration::MicCalibration (ReferenceLevels& s) : settings (s) {}

MicCalibration& MicCalibration::getInstance()
{
    // Built on first call around the ReferenceLevels instance, which it keeps by reference as
    // settings.
    static MicCalibration instance (ReferenceLevels::getInstance());
    return instance;
}

juce::String MicCalibration::fileNotFoundMessage()
{
    return juce::String::fromUTF8 ("파일을 찾을 수 없습니다.");
}

juce::String MicCalibration::fileTooLargeMessage()
{
    // The limit is shown in whole MB, rounded down by integer division.
    return juce::String::fromUTF8 ("보정 파일이 너무 큽니다 (최대 ") + juce::String (maxFileBytes / (1024 * 1024))
         + juce::String::fromUTF8 (" MB). 마이크 보정 파일이 맞는지 확인하세요.");
}

juce::String MicCalibration::notARegularFileMessage()
{
    return juce::String::fromUTF8 ("보정 파일로 일반 파일을 선택하세요. 폴더, 장치, 파이프는 읽을 수 없습니다.");
}

juce::String MicCalibration::unreadableMessage (const juce::File& file, int systemError)
{
    const auto cause = classifyReadFailure (systemError, pathFactsOf (file));
    // The cause is judged from the system error code together with facts about the path.
    const auto sentence = failureSentence (cause, FileAccess::reading, systemErrorText (systemError));
    // Only when neither the system nor the path tells why does the old advice stand in.
    return juce::String::fromUTF8 ("보정 파일을 읽을 수 없습니다. ")
         + (sentence.isNotEmpty() ? sentence : juce::String::fromUTF8 ("파일의 읽기 권한을 확인하세요."));
}

juce::String MicCalibration::invalidTextMessage (juce::int64 byteOffset)
{
    return juce::String::fromUTF8 ("보정 파일이 올바른 UTF-8 텍스트가 아닙니다 (")
         + juce::String (byteOffset + 1)
         + juce::String::fromUTF8 ("번째 바이트). 마이크 보정 파일이 맞는지 확인하세요.");
}

juce::String MicCalibration::nulCharacterMessage (juce::int64 byteOffset)
{
    return juce::String::fromUTF8 ("보정 파일에 NUL 문자가 있습니다 (")
         + juce::String (byteOffset + 1)
         + juce::String::fromUTF8 ("번째 바이트). 마이크 보정 파일이 맞는지 확인하세요.");
}

juce::String MicCalibration::pathNotRememberedMessage (const juce::String& reason)
{
    return juce::String::fromUTF8 ("보정 파일은 불러왔지만 설정에 경로를 저장하지 못해 다음 실행 때는 다시 선택해야 합니다. ")
         + reason;
}

juce::String MicCalibration::sensitivityNotANumberMessage (const juce::String& text)
{
    constexpr int longestShown = 40;
    // Only the first 40 characters are shown, with an ellipsis, so a long non-number does not
    // flood the message.
    const auto shown = text.length() > longestShown ? text.substring (0, longestShown) + juce::String::fromUTF8 ("…") : text;
    return juce::String::fromUTF8 ("보정 파일의 감도(Sens Factor) 값이 숫자가 아닙니다 (\"") + shown
         + juce::String::fromUTF8 ("\"). 마이크 보정 파일이 맞는지 확인하세요.");
}

juce::String MicCalibration::implausibleSensitivityMessage (double sensitivityDb)
{
    // The allowed bound is shown truncated to whole dB.
    return juce::String::fromUTF8 ("보정 파일의 감도(Sens Factor) ") + juce::String (sensitivityDb)
         + juce::String::fromUTF8 (" dB는 마이크 보정 값으로 볼 수 없습니다 (±")
         + juce::String ((int) maxSensitivityDb)
         + juce::String::fromUTF8 (" dB 안이어야 합니다). 마이크 보정 파일이 맞는지 확인하세요.");
}

namespace
{
juce::String plausibleRangesText()
{
    // The upper frequency limit is shown in whole kHz, truncated.
    return juce::String::fromUTF8 ("주파수 ") + juce::String ((int) MicCalibration::minFrequencyHz) + " Hz ~ "
         + juce::String ((int) (MicCalibration::maxFrequencyHz / 1000.0f))
         + juce::String::fromUTF8 (" kHz, 편차 ±") + juce::String ((int) MicCalibration::maxDeviationDb) + " dB";
}
} // namespace

juce::String MicCalibration::implausiblePointsMessage (int lines, int firstLine)
{
    return juce::String::fromUTF8 ("보정 데이터 ") + juce::String (lines)
         + juce::String::fromUTF8 ("줄이 마이크 보정으로 볼 수 있는 범위(") + plausibleRangesText()
         + juce::String::fromUTF8 (")를 벗어나거나 숫자가 아니어서 보정 곡선을 만들 수 없습니다 (처음은 ") + juce::String (firstLine)
         + juce::String::fromUTF8 ("번째 줄). 마이크 보정 파일이 맞는지 확인하세요.");
}

juce::String MicCalibration::implausiblePointsSkippedMessage (int lines, int firstLine)
{
    return juce::String::fromUTF8 ("범위(") + plausibleRangesText() + juce::String::fromUTF8 (")를 벗어나거나 숫자가 아닌 보정 데이터 ")
         + juce::String (lines) + juce::String::fromUTF8 ("줄은 쓰지 않았습니다 (처음은 ") + juce::String (firstLine)
         + juce::String::fromUTF8 ("번째 줄).");
}

juce::String MicCalibration::tooFewPointsMessage (int points, int implausibleLines, int firstImplausibleLine)
{
    auto text = juce::String::fromUTF8 ("쓸 수 있는 보정 데이터가 ") + juce::String (points)
              + juce::String::fromUTF8 ("점뿐이라 보정 곡선을 만들 수 없습니다 (") + juce::String (minimumPoints)
              + juce::String::fromUTF8 ("점 이상 있어야 합니다). ");
    // The refused lines are named so the user sees why so few points remain.
    if (implausibleLines > 0)
        text << implausiblePointsSkippedMessage (implausibleLines, firstImplausibleLine) << " ";
    return text + juce::String::fromUTF8 ("마이크 보정 파일이 맞는지 확인하세요.");
}

juce::String MicCalibration::storedFileMissingMessage (const juce::String& path)
{
    return juce::String::fromUTF8 ("저장해 둔 마이크 보정 파일을 찾을 수 없어 보정 곡선 없이 측정합니다: ") + path
         + juce::String::fromUTF8 (" -- 파일이 든 USB 메모리 등을 연결하면 다시 불러옵니다.");
}

juce::String MicCalibration::storedFileFailedMessage (const juce::String& path, const juce::String& reason)
{
    return juce::String::fromUTF8 ("저장해 둔 마이크 보정 파일을 불러오지 못해 보정 곡선 없이 측정합니다: ") + path + " -- "
         + reason;
}

juce::String MicCalibration::oneFrequencyMessage (float frequency, int points)
{
    return juce::String::fromUTF8 ("보정 데이터의 ") + juce::String (points)
         + juce::String::fromUTF8 ("점이 모두 같은 주파수(") + juce::String (frequency)
         + juce::String::fromUTF8 (" Hz)에 있어 보정 곡선을 만들 수 없습니다. 서로 다른 주파수가 두 개 이상 있어야 합니다.");
}

juce::String MicCalibration::noDataMessage()
{
    return juce::String::fromUTF8 ("보정 데이터를 읽지 못했습니다. '주파수  dB' 두 열로 된 마이크 보정 파일인지 확인하세요.");
}

//==============================================================================
MicCalibration::Parsed MicCalibration::parse (const juce::String& text)
{
    Parsed result;
    juce::StringArray lines;
    // Lines are split once; the decimal mark is decided for the whole file before any line is
    // read.
    lines.addLines (text);
    const bool decimalCommas = usesDecimalCommas (lines);
    // Every comma becomes a dot only in decimal-comma files. This is applied to the sensitivity
    // value and to both columns.
    const auto decimalText = [decimalCommas] (const juce::String& t) { return decimalCommas ? t.replaceCharacter (',', '.') : t; };

    for (int lineIndex = 0; lineIndex < lines.size(); ++lineIndex)
    {
        const auto line = lines[lineIndex].trim();

        if (line.isEmpty())
            continue;

        if (isHeaderLine (line))
        {
            // Every "Sens Factor" header overwrites the fields, so the last one in the file wins.
            const auto wordsAt = line.indexOfIgnoreCase ("Sens Factor");

            if (wordsAt >= 0)
            {
                // Without an "=" the header gives 0; after one, anything but a number is refused
                // as a number out of range is: "nan" or "abc" is no sensitivity of 0 dB.
                bool hasEquals = false;
                result.sensitivityText = sensitivityText (decimalText (line), wordsAt, hasEquals);
                // Traces: "Sens Factor =abc" has an "=" but no number, so it is not a number and
                // not plausible. A bare "Sens Factor" counts as the number 0 and is plausible.
                result.sensitivityIsNumber = ! hasEquals || startsWithNumber (result.sensitivityText);
                result.sensitivityRead = hasEquals && result.sensitivityIsNumber ? readLeadingDouble (result.sensitivityText) : 0.0;
                result.sensitivityPlausible = result.sensitivityIsNumber && std::abs (result.sensitivityRead) <= (double) maxSensitivityDb;
                result.sensitivity = result.sensitivityPlausible ? (float) result.sensitivityRead : 0.0f;
                result.sensitivityFound = true;
            }

            continue;
        }

        juce::String columns[2];

        // In decimal-comma files only blanks and tabs separate columns. A line with fewer than two
        // columns is skipped without being counted as implausible.
        if (firstTwoColumns (line, columns, ! decimalCommas) < 2)
            continue;

        const auto frequency = (float) readLeadingDouble (decimalText (columns[0]));
        const auto deviation = (float) readLeadingDouble (decimalText (columns[1]));

        // Written so that NaN fails both tests.
        if (frequency >= minFrequencyHz && frequency < maxFrequencyHz && std::abs (deviation) <= maxDeviationDb)
        {
            result.frequencies.push_back (frequency);
            // The correction is the negated deviation: a microphone that reads 2 dB high at a
            // frequency gets -2 dB there.
            result.corrections.push_back (-deviation);
        }
        else if (startsWithNumber (columns[0]) || isNonFiniteWord (columns[0]))
        {
            // Numbers, but none a microphone's calibration holds; a line of column titles is not counted.
            if (result.implausibleLines++ == 0)
                result.firstImplausibleLine = lineIndex + 1;
        }
    }

    return result;
}

juce::String MicCalibration::describe (const std::vector<float>& sortedFrequencies)
{
    if (sortedFrequencies.empty())
        return {};

    const auto lowest = sortedFrequencies.front();
    const auto highest = sortedFrequencies.back();

    // Example: points from 20 Hz to 20 kHz with 300 entries give "20Hz ~ " and then the top in kHz
    // with one decimal, followed by the count. A top below 1000 Hz stays in whole Hz.
    auto text = juce::String ((long long) std::llround (lowest)) + "Hz ~ ";

    if (highest < 1000.0f)
        text << juce::String ((long long) std::llround (highest)) << "Hz";
    else
        text << formatDecimals (highest / 1000.0, 1) << "kHz";

    text << juce::String::fromUTF8 ("  \xc2\xb7  ")
         << juce::String ((int) sortedFrequencies.size())
         << juce::String::fromUTF8 ("점");
    return text;
}

//==============================================================================
bool MicCalibration::loadFromFile (const juce::File& file, juce::String& error)
{
    // Every read failure returns its own message before anything is changed, so the curve already
    // loaded stays in use.
    const auto read = readBoundedTextFile (file, maxFileBytes);

    switch (read.result)
    {
        case BoundedReadResult::notFound:        error = fileNotFoundMessage(); return false;
        case BoundedReadResult::notARegularFile: error = notARegularFileMessage(); return false;
        case BoundedReadResult::unreadable:      error = unreadableMessage (file, read.systemErrorCode); return false;
        case BoundedReadResult::tooLarge:        error = fileTooLargeMessage(); return false;
        case BoundedReadResult::invalidText:     error = invalidTextMessage (read.badOffset); return false;
        case BoundedReadResult::containsNul:     error = nulCharacterMessage (read.badOffset); return false;
        case BoundedReadResult::ok:              break;
    }

    auto parsed = parse (read.text);

    // The sensitivity is checked first, so a bad header refuses the file even when its data lines
    // are sound.
    if (! parsed.sensitivityPlausible)
    {
        error = parsed.sensitivityIsNumber ? implausibleSensitivityMessage (parsed.sensitivityRead)
                                           : sensitivityNotANumberMessage (parsed.sensitivityText);
        return false;
    }

    if (const auto points = (int) parsed.frequencies.size(); points < minimumPoints)
    {
        // Which message is chosen: one usable point gives tooFewPoints; none usable but some
        // refused gives implausiblePoints; no number lines at all give noData.
        error = points > 0                   ? tooFewPointsMessage (points, parsed.implausibleLines, parsed.firstImplausibleLine)
              : parsed.implausibleLines > 0 ? implausiblePointsMessage (parsed.implausibleLines, parsed.firstImplausibleLine)
                                            : noDataMessage();
        return false;
    }

    std::vector<size_t> order (parsed.frequencies.size());
    std::iota (order.begin(), order.end(), size_t { 0 });
    // Indices are sorted so each correction stays with its frequency. Equal frequencies keep their
    // file order and are all kept.
    std::stable_sort (order.begin(), order.end(),
                      [&] (size_t a, size_t b) { return parsed.frequencies[a] < parsed.frequencies[b]; });

    std::vector<float> sortedFrequencies, sortedCorrections;
    sortedFrequencies.reserve (order.size());
    sortedCorrections.reserve (order.size());

    for (auto index : order)
    {
        sortedFrequencies.push_back (parsed.frequencies[index]);
        sortedCorrections.push_back (parsed.corrections[index]);
    }

    // Points all at one frequency make no curve: the correction could not vary.
    if (sortedFrequencies.front() == sortedFrequencies.back())
    {
        error = oneFrequencyMessage (sortedFrequencies.front(), (int) sortedFrequencies.size());
        return false;
    }

    const auto fullPath = file.getFullPathName();
    auto newDescription = describe (sortedFrequencies);

    {
        // All fields change under one lock, so a reader never sees one file's curve with another
        // file's path or sensitivity.
        const std::lock_guard<std::mutex> lock (mutex);
        frequencies = std::move (sortedFrequencies);
        corrections = std::move (sortedCorrections);
        path = fullPath;
        sensitivity = parsed.sensitivity;
        sensitivityFound = parsed.sensitivityFound;
        descriptionText = std::move (newDescription);
    }

    // Outside the lock: the settings write touches the disk. The curve is in
    // use either way; the user is told when it will not come back next start.
    error.clear();
    // A successful load ends any earlier stored-file problem.
    storedProblem.clear();
    storedMayReturn = false;

    if (parsed.implausibleLines > 0)
        error = implausiblePointsSkippedMessage (parsed.implausibleLines, parsed.firstImplausibleLine);

    // A failed settings write does not undo the load. The method still returns true with a message
    // in error, so callers must read error even on success.
    if (! settings.setMicCalPath (fullPath))
        error = (error.isNotEmpty() ? error + " " : juce::String()) + pathNotRememberedMessage (settings.getLastError());

    return true;
}

bool MicCalibration::loadFromSettings()
{
    const auto stored = settings.getMicCalPath();
    storedProblem.clear();
    storedMayReturn = false;

    // An empty stored path means no calibration was chosen, which is not a failure.
    if (stored.isEmpty())
        return true;

    // The path stays stored whatever happens: a missing stick today is there tomorrow.
    juce::String error;
    // On success loadFromFile writes the same path back to settings.
    if (loadFromFile (juce::File (stored), error))
        return true;

    // Missing-file and non-regular-file failures are told apart from the rest by their message
    // text. Only those two mark the file as one that may come back.
    storedMayReturn = error == fileNotFoundMessage() || error == notARegularFileMessage();
    storedProblem = storedMayReturn ? storedFileMissingMessage (stored) : storedFileFailedMessage (stored, error);
    return false;
}

juce::String MicCalibration::storedFileProblem() const
{
    return storedProblem;
}

bool MicCalibration::reloadStoredIfBack()
{
    // A quick existence check comes first, so polling does not re-read a file that is still
    // absent.
    if (! storedMayReturn || ! juce::File (settings.getMicCalPath()).existsAsFile())
        return false;

    return loadFromSettings();
}

bool MicCalibration::clear()
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        frequencies.clear();
        corrections.clear();
        path.clear();
        descriptionText.clear();
        sensitivity = 0.0f;
        sensitivityFound = false;
    }

    storedProblem.clear();
    storedMayReturn = false;
    // The in-memory curve is cleared even if forgetting the path in settings fails; the return
    // value reports only that write.
    return settings.setMicCalPath ({});
}

//==============================================================================
void MicCalibration::applyToSpectrum (std::vector<float>& magnitudesDb, double sampleRate) const
{
    const auto n = magnitudesDb.size();

    if (n < 2 || ! (sampleRate > 0.0))
        return;

    // One lock for the whole spectrum, not one per bin.
    const std::lock_guard<std::mutex> lock (mutex);
    if (frequencies.size() < 2)
        return;

    // Bin i of the n magnitudes lies at i * fs / (2n) Hz, spanning 0 to Nyquist. For example, n =
    // 1024 at 48 kHz gives 23.4375 Hz per bin.
    const double binHz = sampleRate / (2.0 * (double) n);

    for (size_t i = 1; i < n; ++i)
        magnitudesDb[i] += correctionLocked ((float) ((double) i * binHz));

    // The 0 Hz bin takes bin 1's corrected value rather than its own, since ln 0 cannot be
    // interpolated along.
    magnitudesDb[0] = magnitudesDb[1];
}

float MicCalibration::correctionAt (float frequencyHz) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return correctionLocked (frequencyHz);
}

float MicCalibration::correctionLocked (float frequencyHz) const
{
    // The caller must hold mutex. Because lower_bound returns the first point at or above f, and f
    // lies strictly between the ends, frequencies[k - 1] < frequencies[k]. Duplicate frequencies
    // therefore never give a zero divisor.
    const auto count = frequencies.size();

    if (count < 2)
        return 0.0f;

    // Written so that NaN gets the first correction. At or below the lowest point the first
    // correction holds, and at or above the highest the last one holds.
    if (! (frequencyHz > frequencies.front()))
        return corrections.front();

    if (frequencyHz >= frequencies.back())
        return corrections.back();

    const auto k = (size_t) (std::lower_bound (frequencies.begin(), frequencies.end(), frequencyHz) - frequencies.begin());
    const double lnF  = std::log ((double) frequencyHz);
    const double lnLo = std::log ((double) frequencies[k - 1]);
    const double lnHi = std::log ((double) frequencies[k]);
    const double c0 = corrections[k - 1], c1 = corrections[k];
    // Linear along ln f. Example: points 100 Hz at -1 dB and 1000 Hz at +1 dB give about 0 dB at
    // 316 Hz, halfway in ln f.
    return (float) (c0 + (lnF - lnLo) / (lnHi - lnLo) * (c1 - c0));
}

bool MicCalibration::isLoaded() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    // A curve needs at least two points; loadFromFile never installs fewer, and clear leaves none.
    return frequencies.size() >= 2;
}

juce::String MicCalibration::fileName() const
{
    const std::lock_guard<std::mutex> lock (mutex);

    if (path.isEmpty())
        return {};

    const juce::File file (path);
    // Empty once the file has vanished from disk, even though its curve stays loaded.
    return file.existsAsFile() ? file.getFileName() : juce::String();
}

juce::String MicCalibration::description() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return descriptionText;
}

float MicCalibration::sensitivityDb() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return sensitivity;
}

bool MicCalibration::hasSensitivity() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return sensitivityFound;
}
