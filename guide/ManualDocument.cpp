// The user manual as a document: typed blocks per chapter.
#include "guide/ManualPanel.h"

#include "app/PanelTable.h"
#include "guide/MenuInfo.h"

namespace
{
// Same decoding helper as in the content tables; each file keeps its own copy in an anonymous
// namespace.
juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

// Converts each literal in order into a StringArray for makeList. For example, five texts give a
// five-item list.
juce::StringArray utf8List (std::initializer_list<const char*> texts)
{
    juce::StringArray list;
    for (auto* t : texts)
        list.add (utf8 (t));
    return list;
}

using Block = ManualPanel::Block;
using Chapter = ManualPanel::Chapter;

// Each fixed chapter builder returns a title and its blocks in reading order. The chapter numbers
// 1 to 7 are written into the titles, and buildDocument numbers the generated chapters from 8 to
// follow them.
Chapter startChapter()
{
    // makeFigure only records the integer type passed in here, 0 and then 1. Which picture each
    // type shows is not chosen in this function.
    return { utf8 ("1. 시작하기"), {
        ManualPanel::makeLead (utf8 ("시작하기 -- 처음 한 번만 읽으면 되는 장")),
        ManualPanel::makeParagraph (utf8 (
            "이 프로그램은 차 안에서 실제로 나는 소리를 마이크로 재서, 지금 상태를 숫자와 그래프로 보여주고 어디를 얼마나 고쳐야 하는지 알려줍니다.\n"
            "귀로만 맞추면 할 때마다 결과가 달라지지만, 정해 둔 기준으로 재면 어제 한 작업과 오늘 한 작업을 같은 잣대로 비교할 수 있습니다.")),
        ManualPanel::makeHeading (utf8 ("준비물")),
        ManualPanel::makeList (utf8List ({
            "노트북(데비안 리눅스)과 이 프로그램.",
            "오디오 인터페이스 -- PC 소리를 차량에 넣고, 마이크 소리를 PC로 받아옵니다. 리눅스(ALSA)에서 별도 드라이버 없이 인식되는 USB 제품을 권장합니다.",
            "측정용 마이크 -- 반드시 계측용 측정 마이크를 쓰세요. 노래방 마이크나 화상회의용 마이크는 주파수 특성이 제멋대로라 측정에 쓸 수 없습니다.",
            "인터페이스 출력 → 차량 AUX/헤드유닛 입력으로 연결할 케이블.",
            "가능하면 음향 캘리브레이터(94 dB SPL) -- 절대 음압(dB SPL)을 정확히 보려면 필요합니다. 없어도 상대 비교는 가능합니다." })),
        ManualPanel::makeFigure (0),
        ManualPanel::makeHeading (utf8 ("작업 순서")),
        ManualPanel::makeParagraph (utf8 (
            "메뉴는 아래 순서대로 쓰도록 만들어져 있습니다. 뒤의 단계를 앞의 단계보다 먼저 하면, 나중에 앞 단계를 손보는 순간 "
            "그 뒤에 맞춰 둔 값이 모두 다시 틀어집니다.")),
        ManualPanel::makeFigure (1),
        ManualPanel::makeExample (utf8 (
            "처음 세팅 예시\n"
            "· Device: ALSA, 48 kHz, 버퍼 512 샘플\n"
            "· Reference Level: 출력 기준 -20 dBFS, 목표 음압 85 dB SPL, 입력 목표 -18 dBFS\n"
            "· Channels: 트위터 L/R, 미드 L/R, 서브 -- 실제로 달려 있는 것만 켜기\n"
            "· Crossover: 트위터 HPF 2.5 kHz LR24, 미드 LPF 2.5 kHz LR24, 서브 LPF 80 Hz LR24\n"
            "이 값들은 출발점일 뿐이고, 측정 결과를 보면서 차에 맞게 바꿔가는 것이 이 프로그램의 목적입니다.")),
        ManualPanel::makeNote (utf8 (
            "측정 중에는 시동·에어컨·창문을 모두 끄고, 사람도 차 밖에 있어야 합니다. 사람 한 명이 타고 내리는 것만으로도 중저역이 1~2 dB 움직입니다.")),
    } };
}

Chapter autoChapter()
{
    return { utf8 ("2. AUTO 모드로 따라 하기"), {
        ManualPanel::makeLead (utf8 ("순서를 앱이 안내합니다")),
        ManualPanel::makeParagraph (utf8 (
            "프로그램을 켜면 AUTO 모드와 수동 모드 가운데 하나를 고르는 창이 뜹니다. 수동 모드는 지금까지처럼 왼쪽 메뉴에서 "
            "원하는 측정을 골라 쓰는 방식이고, AUTO 모드는 카오디오 세팅 순서 17단계를 처음부터 끝까지 차례로 안내합니다. "
            "사이드바 맨 아래의 'Start AUTO Mode'를 누르면 언제든 다시 시작할 수 있습니다.")),
        ManualPanel::makeParagraph (utf8 (
            "순서가 중요한 이유는 단계들이 서로 기대고 있기 때문입니다. 타임 얼라인먼트가 틀린 채로 잰 응답에는 실제로는 없는 "
            "골이 생기고, 그 골을 EQ로 메우면 얼라인먼트를 바로잡는 순간 그 EQ가 오히려 틀린 값이 됩니다. 마찬가지로 크로스오버를 "
            "걸기 전에 전 대역 신호를 틀면 트위터가 그 자리에서 망가질 수 있습니다. AUTO 모드는 이 순서를 지켜 줍니다.")),
        ManualPanel::makeLead (utf8 ("단계마다 무엇이 뜨는가")),
        ManualPanel::makeParagraph (utf8 (
            "단계마다 안내 창이 열려 무엇을 하는지, 왜 하는지, 어떤 값으로 시작하면 되는지를 알려주고, 필요한 곳에는 그림도 "
            "보여줍니다. '이 화면으로 이동'을 누르면 측정할 화면으로 바로 넘어갑니다. 화면 아래에는 진행 막대가 남아 지금 단계와 "
            "마지막 판정(초록, 노랑, 빨강)을 보여주고, 그 막대의 '전체 단계' 버튼은 17단계를 한눈에 보여주며 원하는 단계로 바로 "
            "옮겨 갑니다.")),
        ManualPanel::makeLead (utf8 ("측정이 끝나면 DSP에 넣을 값을 알려줍니다")),
        ManualPanel::makeParagraph (utf8 (
            "이것이 AUTO 모드의 핵심입니다. 그래프를 보고 해석하는 대신, 프로그램이 결과를 직접 읽고 판정해서 채널 이름과 숫자로 "
            "무엇을 하라고 알려줍니다.")),
        ManualPanel::makeExample (utf8 (
            "실제로 나오는 안내 예시\n"
            "· 기준(가장 먼 유닛): 서브우퍼 중앙  --  지연 0 ms 유지\n"
            "· 프론트 좌측 트위터 : DSP 지연 2.40 ms 입력   (거리 환산 82.3 cm)\n"
            "· 프론트 좌측 미드우퍼 : 역상 -> DSP에서 이 채널의 극성을 반전(Invert)하세요\n"
            "· 프론트 우측 트위터 : DSP 게인 -2.7 dB\n"
            "· 왼쪽이 더 큽니다 -- DSP에서 왼쪽 그룹을 3.4 dB 내리세요")),
        ManualPanel::makeParagraph (utf8 (
            "필수 단계에서 판정이 빨강으로 나오면, 예를 들어 아직 역상인 채널이 있거나 마이크 입력이 없는 장치를 골랐다면, 무엇을 "
            "고쳐야 하는지 알려주고 '이 화면으로 이동'으로 그 화면에 돌려보냅니다. 고친 뒤 다시 '확인하고 다음'을 누르면 됩니다. "
            "사정이 있으면 '나중에 (필수 단계)'로 일단 넘어갈 수 있지만, 그 단계는 '전체 단계' 목록에 빨간 점으로 남으니 끝내기 "
            "전에 꼭 돌아와 마무리하세요. 필수가 아닌 단계는 '건너뛰기'로 넘어가고, 빨강이 나와도(차 안 소음이 60 dB SPL을 넘을 "
            "때처럼) 이유를 알려준 뒤 다음 단계로 갑니다.")),
        ManualPanel::makeLead (utf8 ("17단계")),
        ManualPanel::makeParagraph (utf8 (
            "1. 시작 전 -- DSP를 백지 상태로 (EQ 평탄, 지연 0, 게인 동일)\n"
            "2. 마이크와 인터페이스 선택\n"
            "3. 기준 레벨 정하기\n"
            "4. 차 안 소음 확인\n"
            "5. 시스템 구성 선택\n"
            "6. 크로스오버 먼저 걸기\n"
            "7. 마이크를 유닛 앞으로 (30 cm, 축 위)\n"
            "8. 채널별 극성 확인\n"
            "9. 유닛별 소리 확인 -- 문제가 있으면 6번으로 되돌아감\n"
            "10. 마이크를 청취 위치로 (헤드레스트 중앙, 귀 높이)\n"
            "11. 채널별 레벨 측정과 매칭\n"
            "12. 타임 얼라인먼트\n"
            "13. 크로스오버 합 확인\n"
            "14. 좌/우 비교\n"
            "15. EQ 보정\n"
            "16. 핑크노이즈로 청감 확인\n"
            "17. 최종 검증과 리포트")),
        ManualPanel::makeNote (utf8 (
            "AUTO 모드가 측정 버튼을 대신 눌러 주지는 않습니다. 어느 화면에서 무엇을 할지 알려주고, 결과를 읽고, 다음에 할 일을 "
            "말해 줄 뿐입니다. 채널을 고르고 Start를 누르는 것은 사용자의 몫입니다. 지금 무엇이 울리고 있는지는 차 안에 있는 "
            "사람만 알 수 있기 때문입니다.")),
    } };
}

Chapter micChapter()
{
    return { utf8 ("3. 마이크 설치"), {
        ManualPanel::makeLead (utf8 ("마이크를 어디에, 어떻게 두는가")),
        ManualPanel::makeParagraph (utf8 (
            "차 실내는 좁고 반사가 심해서 마이크를 10 cm만 옮겨도 그래프의 중고역이 눈에 띄게 달라집니다. 장비의 등급보다 "
            "매번 같은 자리에 같은 방법으로 마이크를 두는 것이 결과에 더 중요합니다.")),
        ManualPanel::makeFigure (2),
        ManualPanel::makeHeading (utf8 ("3점 측정")),
        ManualPanel::makeParagraph (utf8 (
            "한 자리에서 한 번만 재면 그 자리의 반사(골과 산)를 스피커의 실제 특성으로 착각하게 됩니다. 머리 위치를 중심으로 "
            "왼쪽 15 cm, 가운데, 오른쪽 15 cm에서 세 번 재고, 세 그래프에 공통으로 나타나는 것만 고치세요.")),
        ManualPanel::makeNote (utf8 (
            "한 자리에서만 깊게 파인 골은 EQ로 메울 수 없습니다. 그 자리에서 소리가 서로 상쇄되는 것이라, 에너지를 더 넣으면 "
            "같은 비율로 더 상쇄되기 때문입니다. 이런 골은 EQ가 아니라 스피커의 위치, 각도, 타임 얼라인먼트로 풉니다.")),
    } };
}

// This chapter writes its own four callouts, including "Reset to Defaults", instead of the three
// "reflevel" rows that calloutsFor would return.
Chapter levelChapter()
{
    // The labels are ASCII literals converted directly to juce::String. Only the descriptions need
    // UTF-8 decoding.
    const std::vector<ManualPanel::Callout> callouts {
        { "Play Reference Signal", utf8 ("정해둔 출력 레벨(dBFS)로 핑크노이즈를 재생합니다. 재생 중에는 EQ/크로스오버 프리뷰가 자동으로 꺼져 순수한 기준 신호가 나갑니다.") },
        { "Start Mic Monitor", utf8 ("마이크 입력 레벨 미터를 켭니다. 입력 dBFS, 피크, 클리핑 여부를 실시간으로 보여줍니다.") },
        { "Calibrate Mic", utf8 ("기준기 음압을 입력한 뒤 이 버튼을 누르면 dBFS를 dB SPL로 바꾸는 오프셋이 계산되고, SPL/Harman·RTA·Sound Meter에 한꺼번에 적용됩니다.") },
        { "Reset to Defaults", utf8 ("네 가지 기준값을 초기값(-20 dBFS / 85 dB SPL / 94 dB SPL / -18 dBFS)으로 되돌립니다.") },
    };
    // The screenshot of the "reflevel" screen comes before figure 3 and the numbered procedure.
    return { utf8 ("4. 레벨 기준 잡기"), {
        ManualPanel::makeLead (utf8 ("출력 기준과 마이크 입력 기준")),
        ManualPanel::makeParagraph (utf8 (
            "측정값은 '얼마의 레벨로 틀었고, 얼마의 감도로 받았는가'가 고정되어 있을 때만 다시 쓸 수 있습니다. "
            "\"1. Setup > Reference Level\" 화면에서 이 두 기준을 함께 정합니다.")),
        ManualPanel::makeScreenshot ("reflevel", callouts),
        ManualPanel::makeFigure (3),
        ManualPanel::makeHeading (utf8 ("순서")),
        ManualPanel::makeList (utf8List ({
            "'Play Reference Signal'로 기준 신호를 재생합니다.",
            "'Start Mic Monitor'를 켜고, 인터페이스의 입력 게인 노브로 입력 레벨을 -18 dBFS 근처에 맞춥니다.",
            "캘리브레이터가 있으면 마이크에 끼우고 기준 음압(94 dB)을 맞춘 뒤 'Calibrate Mic'을 누릅니다.",
            "다시 기준 신호를 재생하고, 화면에 표시되는 측정 SPL이 목표(예: 85 dB SPL)가 될 때까지 헤드유닛 볼륨을 올립니다.",
            "그 볼륨 위치를 사진으로 찍어두거나 적어둡니다 -- 이후 모든 측정은 이 볼륨에서 한다고 가정합니다." })),
        ManualPanel::makeExample (utf8 (
            "마이크 캘리브레이션 계산 예시\n"
            "캘리브레이터를 끼운 상태에서 입력이 -19.6 dBFS로 표시되고, 기준기 출력이 94.0 dB SPL이라면\n"
            "오프셋 = 94.0 - (-19.6) = +113.6 dB.\n"
            "이후 마이크가 -45.0 dBFS를 읽으면 실제 음압은 -45.0 + 113.6 = 68.6 dB SPL입니다.")),
        ManualPanel::makeNote (utf8 (
            "인터페이스의 입력 게인 노브를 조금이라도 돌리면 위에서 구한 오프셋은 무효가 됩니다. 게인을 바꿨다면 캘리브레이션을 "
            "다시 하세요.")),
    } };
}

Chapter graphChapter()
{
    return { utf8 ("5. 그래프 읽는 법"), {
        ManualPanel::makeLead (utf8 ("좋은 응답과 나쁜 응답")),
        ManualPanel::makeParagraph (utf8 (
            "주파수 응답 그래프는 음의 높이마다 소리가 얼마나 크게 들리는지를 보여줍니다. 왼쪽이 저음, 오른쪽이 고음이고, "
            "위로 솟은 곳은 그 대역이 너무 크게 들린다는 뜻입니다. 평평한 직선이 목표는 아닙니다. 차 안에서는 저음이 조금 "
            "올라가고 고음이 완만하게 내려가는 모양이 자연스럽게 들리며, 그 모양이 바로 Target Curve입니다.")),
        ManualPanel::makeFigure (4),
        ManualPanel::makeHeading (utf8 ("무엇부터 고칠 것인가")),
        ManualPanel::makeList (utf8List ({
            "폭이 넓은 산과 골부터 잡습니다. 폭이 1옥타브 이상으로 넓은 굴곡이 실제로 귀에 들리는 음색 차이를 만듭니다.",
            "좁고 깊은 골은 대체로 그대로 둡니다 -- 위치를 옮겨야 풀리는 문제지 EQ로 메워지지 않습니다.",
            "고역이 전체적으로 처졌다면 EQ보다 먼저 트위터 각도와 크로스오버를 확인합니다.",
            "보정은 올리기보다 내리기를 우선합니다. 올리면 그만큼 앰프 여유와 유닛 수명을 깎아먹습니다." })),
        ManualPanel::makeNote (utf8 (
            "한 번에 6 dB가 넘는 보정이 필요하다면 그건 EQ로 풀 문제가 아니라 설치(각도·위치·크로스오버·위상) 문제일 가능성이 큽니다.")),
    } };
}

Chapter crossoverChapter()
{
    return { utf8 ("6. 크로스오버 이해"), {
        ManualPanel::makeLead (utf8 ("어느 유닛에 어느 대역을 줄 것인가")),
        ManualPanel::makeParagraph (utf8 (
            "트위터에 저음을 넣으면 트위터가 망가지고, 미드레인지에 고음까지 맡기면 소리가 탁해집니다. 크로스오버는 주파수를 "
            "나눠서 각 유닛이 잘하는 대역만 재생하게 하는 필터입니다.")),
        ManualPanel::makeFigure (5),
        ManualPanel::makeExample (utf8 (
            "2웨이 + 서브 구성 예시\n"
            "· 서브: LPF 80 Hz, LR 24 dB/oct\n"
            "· 미드: HPF 80 Hz + LPF 2.5 kHz, LR 24 dB/oct\n"
            "· 트위터: HPF 2.5 kHz, LR 24 dB/oct\n"
            "인접한 두 유닛은 같은 주파수·같은 슬로프·같은 필터 타입으로 맞춰야 합쳐진 응답이 매끄럽습니다.")),
        ManualPanel::makeNote (utf8 (
            "트위터의 HPF는 제조사 권장값보다 낮추지 마세요. 슬로프를 완만하게(12 dB/oct) 두면 차단 주파수 아래로도 상당한 에너지가 그대로 흘러 들어갑니다.")),
    } };
}

Chapter timeChapter()
{
    return { utf8 ("7. 타임 얼라인먼트"), {
        ManualPanel::makeLead (utf8 ("좌우 거리 차이를 시간으로 메우기")),
        ManualPanel::makeParagraph (utf8 (
            "국내 차량은 운전석이 왼쪽에 있어서 왼쪽 스피커가 오른쪽 스피커보다 훨씬 가깝습니다. 두 스피커에서 같은 순간에 나온 "
            "소리도 귀에는 서로 다른 시간에 도착하고, 그래서 무대가 왼쪽으로 쏠립니다. 타임 얼라인먼트는 가까운 쪽 소리를 그만큼 "
            "늦춰서 두 소리가 함께 도착하게 만드는 작업입니다.")),
        ManualPanel::makeFigure (6),
        ManualPanel::makeHeading (utf8 ("이 프로그램에서 하는 방법")),
        ManualPanel::makeList (utf8List ({
            "사이드바의 \"3. Time & Phase\" 그룹에 있는 지연 계산기(\"Delay Calc\")에 스피커마다 거리를 입력하면 지연값(ms)이 바로 계산됩니다.",
            "더 정확히 하려면 3. Time & Phase > Time Alignment에서 스윕을 재생해 실제 도달 시간을 측정합니다.",
            "절대 지연시간이 필요하면 출력을 입력에 직결하고 'Calibrate Loopback'을 먼저 실행해 장비 자체의 왕복 지연을 빼냅니다.",
            "계산된 지연값을 차량 DSP의 각 채널 딜레이 항목에 입력합니다." })),
        ManualPanel::makeExample (utf8 (
            "계산 예시\n"
            "좌측 스피커까지 0.65 m, 우측 스피커까지 1.35 m일 때\n"
            "차이 = 0.70 m,  음속 343 m/s  ->  지연 = 0.70 / 343 ≈ 2.04 ms\n"
            "가까운 좌측 채널에 2.04 ms를 걸어 두 소리가 동시에 도착하게 만듭니다.")),
    } };
}

// The number is a parameter because this chapter follows the generated ones, whose count depends
// on how many panels have help.
Chapter troubleshootingChapter (int number)
{
    // For example, number 28 gives a title of "28. " followed by the decoded chapter name.
    return { juce::String (number) + ". " + utf8 ("문제 해결"), {
        ManualPanel::makeLead (utf8 ("자주 겪는 문제")),
        ManualPanel::makeHeading (utf8 ("소리가 전혀 나오지 않습니다")),
        ManualPanel::makeList (utf8List ({
            "Device에서 출력 장치가 실제로 차량에 연결된 인터페이스인지 확인합니다.",
            "헤드유닛의 입력 소스가 AUX/외부입력으로 되어 있는지 확인합니다.",
            "Reference Level에서 출력 기준이 -40 dBFS처럼 지나치게 낮게 설정되어 있지 않은지 봅니다.",
            "Live EQ나 Crossover의 Preview가 켜진 채 필터가 해당 대역을 모두 잘라내고 있지 않은지 확인합니다." })),
        ManualPanel::makeHeading (utf8 ("소리가 '따따따' 끊깁니다")),
        ManualPanel::makeParagraph (utf8 (
            "이런 끊김은 오디오 버퍼가 비는 현상(언더런)입니다. Device에서 버퍼를 512나 1024로 키우면 대부분 사라집니다. "
            "노트북이 절전 모드이거나 백그라운드에서 무거운 작업(업데이트, 파일 색인, 바이러스 검사)이 돌 때도 생기므로, "
            "측정하는 동안에는 전원 프로필을 '성능'으로 두고 다른 프로그램을 닫으세요.")),
        ManualPanel::makeHeading (utf8 ("마이크 입력이 잡히지 않습니다")),
        ManualPanel::makeList (utf8List ({
            "Device에서 입력 장치와 입력 채널이 마이크가 꽂힌 단자와 맞는지 확인합니다.",
            "콘덴서 마이크라면 인터페이스의 +48V 팬텀 전원을 켭니다.",
            "PulseAudio/PipeWire 볼륨 조절(pavucontrol)의 입력 장치 탭에서 그 입력이 음소거되어 있지 않은지, 다른 프로그램이 장치를 독점하고 있지 않은지 확인합니다.",
            "Reference Level의 'Start Mic Monitor'로 실제 입력 레벨이 움직이는지 먼저 확인합니다." })),
        ManualPanel::makeHeading (utf8 ("SPL 숫자가 실제와 다릅니다")),
        ManualPanel::makeParagraph (utf8 (
            "마이크 캘리브레이션을 하지 않았거나, 캘리브레이션한 뒤에 인터페이스의 입력 게인을 건드린 경우입니다. "
            "Reference Level에서 다시 캘리브레이션하세요. 캘리브레이터가 없으면 믿을 만한 소음계를 마이크 옆에 두고 핑크노이즈를 "
            "재생한 뒤, 소음계가 읽은 값을 기준값으로 입력합니다.")),
        ManualPanel::makeHeading (utf8 ("측정할 때마다 그래프가 달라집니다")),
        ManualPanel::makeParagraph (utf8 (
            "마이크 위치, 헤드유닛 볼륨, 입력 게인 가운데 하나가 바뀌었을 가능성이 가장 큽니다. 이 세 가지를 고정하는 것이 "
            "Reference Level 화면과 3점 측정의 목적입니다. 창문을 열었는지, 몇 사람이 타고 있는지, 시동이 걸려 있는지에 따라서도 "
            "결과가 달라집니다.")),
        ManualPanel::makeNote (utf8 (
            "장치(인터페이스)나 샘플레이트를 바꾸면 Time Alignment의 루프백 캘리브레이션과 마이크 캘리브레이션이 모두 무효가 "
            "됩니다. 측정하기 전에 둘 다 다시 하세요.")),
    } };
}
}

//==============================================================================
ManualPanel::Block ManualPanel::makeLead (const juce::String& text)      { Block b; b.kind = lead; b.text = text; return b; }
// Each factory sets the kind and the one payload field that kind uses, text here; the other fields
// keep Block's defaults.
ManualPanel::Block ManualPanel::makeHeading (const juce::String& text)   { Block b; b.kind = heading; b.text = text; return b; }
ManualPanel::Block ManualPanel::makeParagraph (const juce::String& text) { Block b; b.kind = paragraph; b.text = text; return b; }
ManualPanel::Block ManualPanel::makeNote (const juce::String& text)      { Block b; b.kind = note; b.text = text; return b; }
ManualPanel::Block ManualPanel::makeExample (const juce::String& text)   { Block b; b.kind = example; b.text = text; return b; }
// A list block carries its lines in items and leaves text empty.
ManualPanel::Block ManualPanel::makeList (const juce::StringArray& items) { Block b; b.kind = list; b.items = items; return b; }
// A figure block stores only the integer type.
ManualPanel::Block ManualPanel::makeFigure (int type)                    { Block b; b.kind = figure; b.figure = type; return b; }

// A screenshot block names the screen to picture by panelId and takes ownership of the callout
// vector by moving it in.
ManualPanel::Block ManualPanel::makeScreenshot (const juce::String& panelId, std::vector<Callout> callouts)
{
    Block b;
    b.kind = screenshot;
    b.panelId = panelId;
    b.callouts = std::move (callouts);
    return b;
}

// Turns a help body into blocks. A blank line closes the open list and paragraph. A line starting
// with '[' opens a section: its bracket text becomes a heading, unless it starts with "[팁]", which
// turns the following paragraphs into notes until the next '[' line. Lines of the form "1) text"
// gather into a list, except inside a tip. Any other line joins the open paragraph. Traced
// example: "[Use] connect first", "1) on", "2) measure", "[팁] go slowly" yields heading "Use",
// paragraph "connect first", list {on, measure} and note "go slowly".
std::vector<ManualPanel::Block> ManualPanel::parseInfoBody (const juce::String& body)
{
    std::vector<Block> blocks;
    juce::String pending;
    juce::StringArray items;
    bool inTip = false;

    // A list block is emitted only when items were collected; items are then reset either way.
    auto flushList = [&]
    {
        if (! items.isEmpty())
            blocks.push_back (makeList (items));
        items.clear();
    };
    // The pending text is trimmed, and text that is only whitespace is dropped. The caller picks
    // the kind, so a paragraph written under a tip becomes a note.
    auto flushParagraph = [&] (int kind)
    {
        const auto text = pending.trim();
        if (text.isNotEmpty())
        {
            Block b;
            b.kind = kind;
            b.text = text;
            blocks.push_back (b);
        }
        pending.clear();
    };

    juce::StringArray lines;
    lines.addLines (body);   // line feeds, carriage returns or both
    for (const auto& line : lines)
    {
        // Lines are trimmed first, so indentation never changes how a line is classed.
        const auto s = line.trim();
        // The kind follows inTip, which a blank line does not reset; only the next '[' line ends a
        // tip.
        if (s.isEmpty())
        {
            flushList();
            flushParagraph (inTip ? note : paragraph);
        }
        else if (s.startsWith ("["))
        {
            // Open text is flushed before inTip changes, so it keeps the kind of the section it
            // was written in.
            flushList();
            flushParagraph (inTip ? note : paragraph);
            inTip = s.startsWith (juce::String::fromUTF8 ("[팁]"));
            // close is -1 when the line has no ']'. In that case the whole line, stripped of
            // brackets, becomes the heading, and no trailing text is taken.
            const int close = s.indexOfChar (']');
            if (! inTip)
            {
                // removeCharacters strips every remaining bracket. For example, the prefix
                // "[Setup" becomes "Setup".
                const auto label = (close >= 0 ? s.substring (0, close) : s).removeCharacters ("[]");
                blocks.push_back (makeHeading (label));
            }
            if (close >= 0)
            {
                const auto rest = s.substring (close + 1).trim();
                // The trailing text becomes the start of the next paragraph; pending is empty here
                // because it was just flushed.
                if (rest.isNotEmpty())
                    pending = rest;
            }
        }
        else if (! inTip && s.length() >= 3 && juce::CharacterFunctions::isDigit (s[0]) && s[1] == ')')
        {
            // A list item closes the open paragraph but keeps the list going. The kind is always
            // paragraph because this branch is never taken inside a tip.
            flushParagraph (paragraph);
            // An item is a line of at least three characters whose first is a digit and whose
            // second is ')'. Its text is what follows the first ')', trimmed. For example, "2)
            // measure" becomes "measure".
            items.add (s.substring (s.indexOfChar (')') + 1).trim());
        }
        else
        {
            // A plain line ends any list. Consecutive plain lines are joined with line feeds into
            // one paragraph.
            flushList();
            pending = pending.isEmpty() ? s : pending + "\n" + s;
        }
    }
    // The end of input flushes the open list and paragraph just as a blank line does.
    flushList();
    flushParagraph (inTip ? note : paragraph);
    return blocks;
}

// The list is built once, on first call, by walking panelHeaderTable up to its row with a null id.
// The "manual" screen is skipped so the manual has no chapter about itself.
const juce::StringArray& ManualPanel::chapterPanelIds()
{
    // Every screen of the sidebar in its order, but the manual itself.
    static const juce::StringArray ids = []
    {
        juce::StringArray list;
        for (const auto* row = panelHeaderTable; row->id != nullptr; ++row)
            if (juce::String (row->id) != "manual")
                list.add (row->id);
        return list;
    }();
    return ids;
}

// The document is seven fixed chapters, then one chapter per sidebar screen that has menu info,
// numbered on from 8, and last the troubleshooting chapter. For example, if 20 screens have info,
// they become chapters 8 to 27 and troubleshooting is 28.
std::vector<ManualPanel::Chapter> ManualPanel::buildDocument()
{
    std::vector<Chapter> document { startChapter(), autoChapter(), micChapter(), levelChapter(),
                                    graphChapter(), crossoverChapter(), timeChapter() };

    int number = 8;
    for (const auto& id : chapterPanelIds())
    {
        const auto* info = findMenuInfo (id);
        if (info == nullptr)
            continue;   // a screen without help gets no chapter and uses no number

        // The chapter is titled with the menu info's title, and that title is repeated as the
        // lead.
        Chapter chapter { juce::String (number) + ". " + info->title, {} };
        chapter.blocks.push_back (makeLead (info->title));
        // Every generated chapter gets a screenshot, even when calloutsFor returns no callouts for
        // the screen.
        chapter.blocks.push_back (makeScreenshot (id, calloutsFor (id)));
        // The parsed help body follows the screenshot, its blocks moved in order.
        for (auto& block : parseInfoBody (info->body))
            chapter.blocks.push_back (std::move (block));
        // The example, when the screen has one, is always the chapter's last block.
        const auto exampleText = exampleFor (id);
        if (exampleText.isNotEmpty())
            chapter.blocks.push_back (makeExample (exampleText));
        document.push_back (std::move (chapter));
        // The number advances only for chapters actually added, so the numbering has no gaps.
        ++number;
    }

    // number is now one past the last generated chapter, or 8 when no screen has info.
    document.push_back (troubleshootingChapter (number));
    return document;
}
