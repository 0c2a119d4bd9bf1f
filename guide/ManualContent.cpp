// The manual's screen examples and picture callouts, per panel id.
#include "guide/ManualPanel.h"

namespace
{
// The table texts contain non-ASCII characters, so they are decoded explicitly as UTF-8 rather
// than passed to juce::String as plain char pointers.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// One example paragraph is stored per panel id. The id is matched exactly against the panel id
// passed to exampleFor.
struct ExampleRow { const char* id; const char* text; };

// exampleFor returns the first row whose id matches, so a later row with the same id would never
// be shown. Panels absent from the table get no example.
const ExampleRow exampleRows[] = {
    { "device", "권장 예시) 드라이버 ALSA, 샘플레이트 48 kHz, 버퍼 512 샘플.\n"
                "JACK 서버를 쓰는 중이면 JACK을 고르되, 끊기면 버퍼를 512~1024로 키워 끊김을 막습니다." },
    { "xover", "2웨이 예시) 트위터 HPF 2.5 kHz LR24 / 미드 LPF 2.5 kHz LR24 -- 두 채널의 슬로프와 타입을 같게 맞추는 것이 핵심입니다." },
    { "levelmatch", "예시) 기준을 미드 L로 잡았을 때 트위터 L이 +3.2 dB로 나오면, 차량 DSP에서 트위터 L 게인을 3.2 dB 내려 맞춥니다." },
    { "sweep", "예시) 좌측 도어 4.21 ms, 우측 도어 6.25 ms로 측정되면 차이는 2.04 ms입니다. 가까운 좌측에 2.04 ms 딜레이를 넣습니다." },
    { "rta", "예시) 1/12 옥타브 스무딩 + Average를 켜고 20초쯤 지켜보면, 실제 대역 균형과 순간적인 노이즈를 구분해서 볼 수 있습니다." },
    { "spl", "예시) 85 dB SPL 기준에서 Harman 점수가 62점이면, Target Curve 대비 편차가 큰 대역부터 Live EQ로 3~4 dB씩 손보며 점수 변화를 봅니다." },
    { "distortion", "예시) 250 Hz에서 THD 8%, Rub&Buzz 3%가 나왔다면 유닛 자체보다 도어 트림 떨림일 가능성이 큽니다. "
                    "Pink Noise로 250 Hz 부근을 계속 재생하면서 트림을 손으로 눌러 확인하세요." },
    { "xoveralign", "예시) 미드와 트위터를 각각 측정한 뒤 Auto Align을 누르면 '트위터에 지연 0.42 ms + 극성 그대로' 같은 결과가 나옵니다. "
                    "그 값을 차량 DSP의 트위터 채널에 입력하면 됩니다." },
    { "session", "예시) 작업 전에 한 번, 작업 후에 한 번 저장해 두면 두 파일의 표를 나란히 놓고 무엇이 얼마나 좋아졌는지 고객에게 숫자로 보여줄 수 있습니다." },
    { "liveeq", "예시) 3.2 kHz가 +6 dB로 솟아 있으면 해당 밴드를 -4 dB 내리고, 나머지는 그대로 둔 채 점수와 귀로 확인합니다. "
                "한 번에 여러 밴드를 크게 움직이지 않습니다." },
};

// A panel may have several callout rows, and they are returned in table order. For example,
// "session" yields five callouts and "thd" yields one.
struct CalloutRow { const char* id; const char* label; const char* description; };

// Labels are the buttons' texts on the live screens, compared byte for byte.
const CalloutRow calloutRows[] = {
    { "device", "Enable Loopback (Level Monitor)", "재생 신호를 디지털로 되받아 레벨을 감시합니다." },
    { "device", "Monitor Loopback", "루프백 모니터링을 시작/정지합니다." },
    { "channels", "All ON", "차량의 모든 채널을 한 번에 켭니다." },
    { "channels", "All OFF", "전부 끈 뒤 실제 장착된 것만 골라 켤 때 씁니다." },
    { "xover", "+ EQ Band", "선택한 채널에 PEQ 밴드를 추가합니다." },
    { "xover", "Preview", "지금 그린 필터를 실제 재생음에 적용해 귀로 확인합니다." },
    { "xover", "Reset", "이 채널의 필터 설정을 초기화합니다." },
    { "reflevel", "Play Reference Signal", "기준 레벨로 핑크노이즈를 재생합니다." },
    { "reflevel", "Start Mic Monitor", "마이크 입력 레벨 미터를 켭니다." },
    { "reflevel", "Calibrate Mic", "dBFS를 dB SPL로 바꾸는 오프셋을 계산합니다." },
    { "levelmatch", "Start Mic", "마이크 입력을 켜 채널별 레벨 측정을 시작합니다." },
    { "levelmatch", "Clear", "저장된 측정값과 기준 채널 지정을 지웁니다." },
    { "pinknoise", "Start", "핑크노이즈를 재생하며 스펙트럼을 측정합니다." },
    { "pinknoise", "Snapshot", "누른 뒤 5초 동안의 소리를 평균한 곡선을 저장해 다음 측정과 겹쳐 봅니다." },
    { "sweep", "Calibrate Loopback", "장비 자체의 왕복 지연을 먼저 빼내 절대 지연을 정확히 만듭니다." },
    { "sweep", "All ON", "모든 측정 채널을 그래프에 표시합니다." },
    { "scope", "Math", "두 채널의 합/차 파형을 봅니다." },
    { "scope", "Cursor", "커서로 시간·전압 차이를 읽습니다." },
    { "scope", "Persist", "잔상을 남겨 파형의 흔들림을 봅니다." },
    { "soundmeter", "Stop", "프로그램 시작부터 돌고 있는 측정을 멈추거나(Start) 다시 시작합니다." },
    { "soundmeter", "calibrate...", "마이크에 씌운 교정기의 94 dB 톤으로 오프셋을 잡습니다. 교정기의 고른 톤이 아니면 들린 소리를 알려 주고 받지 않습니다." },
    { "soundmeter", "STORE", "현재 측정을 저장해 비교합니다." },
    { "rta", "Play", "핑크노이즈를 재생하며 실시간 스펙트럼을 봅니다." },
    { "rta", "Peak Hold", "각 대역의 최대값을 남깁니다." },
    { "rta", "Average", "여러 프레임을 평균해 곡선을 안정시킵니다." },
    { "rta", "Calibrate", "교정기의 고른 톤으로 이 화면의 표시를 dB SPL로 바꿉니다. 다른 소리는 받지 않습니다." },
    { "waterfall", "Refresh", "Time Alignment에서 측정한 데이터를 다시 불러옵니다." },
    { "target", "Apply Curve", "선택한 목표 곡선을 RTA·Live EQ·EQ Recommend에 적용합니다." },
    { "spl", "Start", "핑크노이즈를 재생하며 음압과 Harman 점수를 측정합니다." },
    { "spl", "Calibrate", "교정기의 고른 톤을 기준 SPL로 받아 보정합니다. 다른 소리는 받지 않습니다." },
    { "spl", "Transfer Fn", "단일 마이크 FFT 대신 전달함수(H1) 곡선으로 전환합니다." },
    { "liveeq", "Play", "소스를 재생합니다." },
    { "liveeq", "EQ: OFF", "눌러서 켜야 보정이 실제 소리에 적용됩니다." },
    { "liveeq", "Auto EQ", "목표 곡선에 맞춰 31밴드를 자동 계산합니다." },
    { "liveeq", "Xover", "크로스오버 필터 곡선을 겹쳐 봅니다." },
    { "acoustics", "Start", "실내 음향 파라미터 측정을 시작합니다." },
    { "thd", "Start", "왜율(THD/IMD) 측정을 시작합니다." },
    { "impedance", "Measure", "스피커 임피던스 측정을 시작합니다." },
    { "delay_calc", "Calculate", "입력한 거리로 채널별 지연값을 계산합니다." },
    { "delay_calc", "Copy", "계산 결과를 클립보드로 복사합니다." },
    { "eq_recommend", "Auto Calc EQ", "측정 결과와 목표 곡선을 비교해 보정안을 만듭니다." },
    { "eq_recommend", "Apply", "만들어진 보정안을 Live EQ에 넣습니다." },
    { "distortion", "Start Sweep", "스윕 한 번으로 전 대역 왜율(THD·Rub&Buzz)을 측정합니다." },
    { "xoveralign", "Auto Align", "지연과 극성을 모두 시도해 합이 최대가 되는 조합을 찾습니다." },
    { "xoveralign", "채널 새로고침", "Time Alignment에서 측정한 채널 목록을 다시 읽어옵니다." },
    { "session", "리포트 미리보기", "저장될 문서를 페이지 단위로 먼저 보고, 그 창에서 바로 PDF/HTML로 저장합니다." },
    { "session", "PDF로 저장...", "A4 세로 규격 PDF를 바로 만듭니다. 미리보기 화면이 그대로 들어갑니다." },
    { "session", "세션 저장...", "측정 전체를 .velq 파일 하나로 저장합니다." },
    { "session", "세션 불러오기...", "저장해 둔 측정을 그대로 복원합니다." },
    { "session", "HTML 리포트 만들기...", "같은 내용을 html 파일 하나로 만듭니다." },
};
}

// Linear search over the example table. It returns an empty string when no row matches, and
// buildDocument takes that to mean no example block.
juce::String ManualPanel::exampleFor (const juce::String& panelId)
{
    for (const auto& row : exampleRows)
        if (panelId == row.id)
            return utf8 (row.text);
    return {};
}

// Gathers every row whose id equals panelId, keeping table order. For example, "rta" gives Play,
// Peak Hold, Average and Calibrate. An unknown id gives an empty vector.
std::vector<ManualPanel::Callout> ManualPanel::calloutsFor (const juce::String& panelId)
{
    std::vector<Callout> callouts;
    for (const auto& row : calloutRows)
        if (panelId == row.id)
            callouts.emplace_back (utf8 (row.label), utf8 (row.description));
    return callouts;
}
