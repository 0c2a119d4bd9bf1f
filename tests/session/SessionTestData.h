#pragma once

#include "session/SessionData.h"
#include "support/Polling.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>
#include <limits>
#include <string>

namespace velq::test
{
/** The time a test's report is made at: pinned, so two renders of one report agree
    whatever the clock does between them. */
inline juce::Time reportTime() { return juce::Time (2026, 11, 13, 11, 41, 59, 500, true); }

/** A distortion sweep's record whose worst THD is worstThdPct. */
inline Session::Data::Distortion sweep (float worstThdPct)
{
    Session::Data::Distortion d;
    d.hasDistortion = true;
    d.distortionChannel = "Out: 1";
    d.distortionFreqs = { 100.0f, 1000.0f };
    d.thdPct = { worstThdPct, 0.1f };
    d.rubBuzzPct = { 0.01f, 0.01f };
    d.worstThdPct = worstThdPct;
    return d;
}

/** Runs a command (no shell) and returns its exit code and output, -1 when it did not start. */
struct ToolRun
{
    int exitCode = -1;
    juce::String output;
};

inline ToolRun runTool (const juce::StringArray& args)
{
    juce::ChildProcess process;
    ToolRun run;
    if (! process.start (args, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        run.output = "could not start " + args[0];
        return run;
    }
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (velq::test::hungAfterMs);
    run.exitCode = (int) process.getExitCode();
    return run;
}

// Checks an HTML file with Python's html.parser: tags outside the report's own set,
// event attributes, unbalanced tags; prints the images (alt, PNG size), the title,
// the heading, the notes and the job line.
inline const char* const htmlCheck = R"PY(
import sys, base64, struct
from html.parser import HTMLParser
allowed = {'html','head','meta','title','style','body','h1','h2','div','table','tr','th','td','p','img'}
void = {'meta','img'}
class P(HTMLParser):
    def __init__(s):
        super().__init__(convert_charrefs=True); s.stack=[]; s.imgs=[]; s.bad=[]; s.text={}
    def handle_starttag(s, tag, attrs):
        if tag not in allowed: s.bad.append(tag)
        s.bad += [tag + '.' + k for k, v in attrs if k.startswith('on')]
        if tag == 'img': s.imgs.append(dict(attrs))
        if tag not in void: s.stack.append((tag, dict(attrs).get('class')))
    def handle_endtag(s, tag):
        if not s.stack or s.stack[-1][0] != tag: s.bad.append('unbalanced ' + tag); return
        s.stack.pop()
    def handle_data(s, d):
        if s.stack:
            t, c = s.stack[-1]
            key = c if c in ('notes', 'meta') else t
            if key in ('title', 'h1', 'notes', 'meta'): s.text[key] = s.text.get(key, '') + d
p = P(); p.feed(open(sys.argv[1], encoding='utf-8').read()); p.close()
if p.stack: p.bad.append('unclosed')
print('bad:' + ','.join(p.bad))
for i in p.imgs:
    src = i['src']; assert src.startswith('data:image/png;base64,'), src[:40]
    b = base64.b64decode(src.split(',', 1)[1], validate=True)
    assert b[:8] == b'\x89PNG\r\n\x1a\n'
    w, h = struct.unpack('>II', b[16:24]); print('img:%s:%d:%d' % (i['alt'], w, h))
print('title:' + p.text.get('title', '').replace('\n', '|'))
print('h1:' + p.text.get('h1', '').replace('\n', '|'))
print('notes:' + p.text.get('notes', '').replace('\r\n', '|').replace('\n', '|'))
print('meta:' + p.text.get('meta', ''))
)PY";

// Reads an HTML report with Python's html.parser and prints the text of its headings and table
// cells, one a line, each after its tag ("h2:", "th:", "td:").
inline const char* const htmlCells = R"PY(
import sys
from html.parser import HTMLParser
class P(HTMLParser):
    def __init__(s): super().__init__(); s.tag = None; s.out = []
    def handle_starttag(s, tag, attrs): s.tag = tag
    def handle_data(s, d):
        if s.tag in ('h2', 'th', 'td') and d.strip(): s.out.append(s.tag + ':' + d.strip())
p = P(); p.feed(open(sys.argv[1], encoding='utf-8').read()); print('\n'.join(p.out))
)PY";

// Reads a CSV file with Python's csv module and prints its rows as JSON.
inline const char* const csvRead = R"PY(
import csv, json, sys
with open(sys.argv[1], encoding='utf-8-sig', newline='') as f:
    print(json.dumps(list(csv.reader(f)), ensure_ascii=False))
)PY";

/** An RGB image of one colour. */
inline juce::Image filled (int w, int h, juce::Colour colour)
{
    juce::Image image (juce::Image::RGB, w, h, true);
    image.clear (image.getBounds(), colour);
    return image;
}

inline juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

/** The file's bytes; empty when it cannot be read. */
inline std::string bytesOf (const juce::File& f)
{
    juce::MemoryBlock m;
    f.loadFileAsData (m);
    return std::string (static_cast<const char*> (m.getData()), m.getSize());
}

/** A record with every block filled, Korean job texts and odd values: an empty
    curve, float extremes, a THD list shorter than its frequency list, long notes. */
inline Session::Data filledRecord()
{
    Session::Data d;
    d.title = utf8 ("쏘나타 DN8 \"프론트 스테이지\" <튜닝>");
    d.vehicle = utf8 ("현대 쏘나타 2021");
    d.engineer = utf8 ("김민준");
    juce::String notes = utf8 ("첫 줄\n둘째 줄\r\n탭\t백슬래시\\ 종 \a 끝\n");
    while (notes.length() < 60000)
        notes += utf8 ("긴 메모 0123456789 ");
    d.notes = notes;
    d.outputRefDBFS = -20.0f;
    d.targetSPL = 85.5f;
    d.inputTargetDBFS = -0.1f;
    d.micCalOffset = 114.25f;
    d.micCalibrated = true;
    d.micCalFile = utf8 ("umik-1 교정.txt");

    TimeAlignmentRecord a;
    a.id = "fl_tw";
    a.name = utf8 ("앞 왼쪽 트위터");
    a.colour = 0x00ffffff;
    a.ir = { 1.0f, -0.5f, std::numeric_limits<float>::denorm_min(), -0.0f, std::numeric_limits<float>::max() };
    a.magDb = { 0.1f, -3.0f, 1.0e-7f, 123456.789f };
    a.phaseDeg = { 180.0f, -179.99f, 0.0f, 1.0e30f };
    a.sampleRate = 44100.5;
    a.delayMs = 3.4567f;
    a.snrDb = 61.2f;
    a.polarityPositive = false;
    a.polarityCertain = true;
    a.normOffsetDb = -37.25f;

    TimeAlignmentRecord b;
    b.id = "sub_l";
    b.name = "Sub, \"L\"";
    b.colour = 0xff30d158;
    b.sampleRate = 96000.0;
    b.delayMs = -0.25f;
    b.snrDb = 0.0f;
    b.polarityPositive = true;
    b.polarityCertain = false;
    d.channels = { a, b };

    auto& x = d.distortion;
    x.hasDistortion = true;
    x.distortionChannel = "Out: 3";
    x.distortionFreqs = { 24.0f, 100.5f, 1000.0f, 19999.9f };
    x.thdPct = { 1.5f, 0.25f };
    x.rubBuzzPct = {};
    x.worstThdPct = 1.5f;
    x.worstThdHz = 24.0f;
    x.worstRubPct = 0.01f;
    x.worstRubHz = 3150.0f;
    x.noiseFloorPct = 0.003f;

    auto& r = d.acoustics;
    r.hasAcoustics = true;
    r.edtMs = 45.0f;
    r.t20Ms = 80.5f;
    r.t30Ms = 95.25f;
    r.c50Db = 12.0f;
    r.c80Db = -1.0e-3f;
    r.d50Pct = 94.0f;
    r.tsMs = 8.75f;
    r.sti = 0.81f;
    r.bandCentres = { 63.0f, 125.0f, 1000.0f, 16000.0f };
    r.bandT20Ms = { 120.0f, 90.0f };
    d.app = "0.3.0";
    return d;
}
/** A record with one measured speaker: every save and report has something to write. */
inline Session::Data oneSpeaker()
{
    Session::Data d;
    d.channels.resize (1);
    d.channels[0].id = "fl_tw";
    d.channels[0].name = "Front L";
    return d;
}

} // namespace velq::test
