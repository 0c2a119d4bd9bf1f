/*
 * Builds the fixed table of guided tuning steps from Korean instruction texts and finds a step by
 * its id. Each body is a UTF-8 literal held by pointer. makeSteps pairs each body with its id,
 * title, screen, required flag, check kind, figure and back target. steps() builds the table once,
 * on its first call, and returns the same reference after that. The row order is both the order
 * the guide walks the steps and the index findStep returns.
 */
#include "guide/AutoFlow.h"

// The 17 steps of the guided tuning, in the order an installer works through a car.
// Bodies are plain text: paragraphs split by an empty line, "· " items, "★"/"※" notes.

namespace
{
// Text of the first step, which asks for EQ flat, delays at 0 ms, equal gains and the crossovers
// left as they are. Its check kind is none, so evaluate has nothing to measure for it.
const char* const prepBody =
    "측정은 DSP가 아무것도 하지 않는 상태에서 시작해야 합니다. 예전 세팅이 살아 있으면 지금부터 재는 값은 전부 '스피커 + 예전 세팅'의 결과라서, 무엇을 고쳐야 하는지 알 수 없습니다.\n"
    "\n"
    "차량 DSP의 튜닝 프로그램에서 아래를 먼저 해 두세요.\n"
    "· 모든 채널의 EQ를 평탄(0 dB)하게\n"
    "· 모든 채널의 딜레이를 0 ms로\n"
    "· 모든 채널의 게인(레벨)을 같은 값으로\n"
    "· 자동 보정, 자동 타임 얼라인먼트 기능은 끄기\n"
    "· 크로스오버는 그대로 둡니다 — 특히 트위터 HPF는 절대 풀지 마세요\n"
    "\n"
    "★ 지금 DSP 상태를 다른 이름으로 저장해 두면, 작업이 꼬였을 때 언제든 그 자리로 돌아갈 수 있습니다.";

// Text of the device step, judged by the device check. Choosing the 'Virtual Vehicle' driver lets
// every later measurement be practised without a car.
const char* const deviceBody =
    "측정 마이크가 꽂힌 오디오 인터페이스를 고릅니다.\n"
    "\n"
    "· 드라이버 형식: JACK 서버가 돌고 있으면 JACK, 아니면 ALSA를 고릅니다. 장비 없이 연습할 때는 'Virtual Vehicle'(가상 차량)을 고르면 모든 측정을 그대로 해 볼 수 있습니다\n"
    "· 버퍼는 512~1024 샘플 — 소리가 끊기면 더 키웁니다\n"
    "· 샘플레이트는 48 kHz 권장, 차량 DSP와 같은 값이면 더 좋습니다\n"
    "· 입력 채널은 마이크가 꽂힌 입력으로 맞춥니다\n"
    "· 콘덴서 마이크라면 인터페이스의 48 V 팬텀 전원을 켭니다\n"
    "\n"
    "※ 출력은 반드시 차로 들어가는 경로(인터페이스 출력 → 헤드유닛/DSP)여야 합니다. 노트북 내장 스피커가 출력으로 잡혀 있으면 차가 아니라 노트북을 재게 됩니다.";

// Text of the reference step. Its row is the only one that sets figure 3 (inputLevelFigure)
// together with hasFigure true. That makes it the step where the input-level figure is drawn and
// where evaluate's calibration note about turning the gain applies.
const char* const refLevelBody =
    "출력 기준과 마이크 감도를 먼저 정합니다. 이게 없으면 뒤에서 보는 dB는 전부 그날만 통하는 상대값이라, 다른 날 잰 값과 비교할 수 없습니다.\n"
    "\n"
    "· 출력 기준은 -20 dBFS를 권장합니다. 음악 피크를 받아 줄 헤드룸이 20 dB 남습니다\n"
    "· 캘리브레이터(1 kHz / 94 dB SPL)를 마이크에 끼우고 'Calibrate' 버튼을 눌러 마이크를 보정합니다\n"
    "· 마이크와 함께 온 보정 파일이 있으면 불러오세요. 마이크 자체의 주파수 편차가 빠집니다\n"
    "\n"
    "※ 캘리브레이터가 없으면 절대 SPL은 포기합니다. 그래도 레벨 매칭, 타임 얼라인먼트, EQ는 상대값만으로 정확하게 할 수 있습니다.";

// The three seconds asked for here match minNoiseSeconds. The dB SPL bands in the text are
// guidance for the reader; the verdict itself comes from evaluate's noise check on
// Snapshot.noiseDbSpl.
const char* const noiseBody =
    "측정값은 신호가 소음보다 충분히 클 때만 믿을 수 있습니다. 먼저 차 안이 얼마나 조용한지 봅니다.\n"
    "\n"
    "· 시동, 에어컨, 오디오를 모두 끄고 문을 전부 닫습니다\n"
    "· 마이크를 청취 위치 근처에 둡니다. Sound Meter는 이 화면에서 이미 재고 있습니다(버튼이 'Stop'으로 보입니다). 버튼이 'Start'로 보이면 눌러서 켜세요\n"
    "· 3초 넘게 그대로 둔 뒤 아래 '확인하고 다음'을 누르면, 이 단계에 들어온 뒤로 잰 소음의 평균으로 판정합니다\n"
    "· 40 dB SPL 이하면 좋은 조건, 50 dB 이하면 측정 가능, 60 dB를 넘으면 값을 믿기 어렵습니다\n"
    "\n"
    "※ dB SPL로 판정하려면 앞 단계에서 마이크를 보정해 두어야 합니다. 보정이 없으면 판정 대신 보정부터 하라는 안내가 나옵니다.\n"
    "\n"
    "★ 시끄러우면 지하 주차장처럼 조용한 곳으로 옮기세요. 비 오는 날, 에어컨 실외기 옆, 공회전하는 차 옆은 피합니다. 여기서 아낀 시간은 뒤의 모든 단계에서 몇 배로 돌아옵니다.";

// The channels switched on here become Snapshot.activeChannelIds, which every later per-channel
// check judges.
const char* const channelsBody =
    "이 차에 실제로 달린 유닛만 켭니다. 여기서 켠 채널이 이후 모든 단계에서 측정하는 대상입니다.\n"
    "\n"
    "· 예: 프론트 3웨이 + 서브라면 좌/우 트위터, 미드레인지, 미드우퍼와 서브우퍼를 켭니다\n"
    "\n"
    "★ DSP의 출력 번호와 거기 물린 유닛을 종이에 적어 두세요. '어느 채널을 몇 dB' 같은 안내가 나왔을 때 바로 입력할 수 있습니다.";

// Starting crossover values per unit type. The crossover check counts active channels that carry a
// filter, so a filter on a switched-off channel does not help this step pass.
const char* const xoverBody =
    "소리를 내기 전에 크로스오버부터 겁니다. 풀레인지 신호가 트위터에 들어가면 한 번에 나갈 수 있습니다.\n"
    "\n"
    "시작점은 아래 값으로 잡고, 측정한 뒤에 다듬습니다.\n"
    "· 트위터: HPF 2.5~3.5 kHz, LR 24 dB/oct\n"
    "· 미드레인지: HPF 300~500 Hz, LPF 2.5~3.5 kHz, LR 24\n"
    "· 미드우퍼: HPF 60~80 Hz, LPF 300~500 Hz, LR 24\n"
    "· 서브우퍼: LPF 60~80 Hz, LR 24\n"
    "\n"
    "★ 맞닿는 두 유닛은 주파수, 슬로프, 타입을 똑같이 맞춥니다.\n"
    "\n"
    "※ 같은 값을 차량 DSP에도 넣으세요. 이 화면은 미리 들어 보는 용도이고, 실제 필터는 차 안의 DSP가 겁니다.";

// Text of an unchecked step placed before polarity and unitcheck, the two near-field steps it
// describes.
const char* const micNearBody =
    "다음 두 단계는 유닛을 하나씩 따로 확인합니다. 반사음이 섞이지 않도록 가까이에서 잽니다.\n"
    "\n"
    "· 마이크는 유닛 정면 30 cm, 축 위에 둡니다\n"
    "· 트위터는 돔 정중앙을 겨냥합니다\n"
    "· 마이크 스탠드를 쓰고, 손으로 들지 않습니다\n"
    "· 마이크와 케이블이 대시보드, 시트, 노트북에 닿지 않게 합니다\n"
    "\n"
    "※ 닿아 있으면 구조를 타고 오는 진동이 그대로 실려 결과가 틀어집니다.";

// Text of the polarity step. It names the result labels normal, inverted and undecidable, with
// what to do for each.
const char* const polarityBody =
    "채널마다 스윕을 재생해서 임펄스의 첫 피크가 위(+)를 향하는지 봅니다.\n"
    "\n"
    "· 결과표의 '극성'이 정상으로 나오면 통과입니다\n"
    "· '역상'이면 DSP에서 그 채널의 극성을 반전(Invert / Phase 180°)하고 다시 잽니다\n"
    "· '판정 불가'는 신호가 소음에 묻혔다는 뜻입니다. 출력을 올리거나 소음을 줄이고 다시 잽니다\n"
    "\n"
    "★ 역상인 채널은 대개 스피커 선의 +와 -가 바뀌어 있습니다. DSP에서 뒤집는 것보다 배선을 바로잡는 편이 낫습니다. DSP를 초기화하면 반전 설정은 사라지기 때문입니다.";

// The button named at the end of this text is the guide's third button. It appears only because
// this step's row sets backTo to "xover".
const char* const unitCheckBody =
    "채널마다 스윕을 재생해서 유닛이 무리 없이 소리를 내는지 확인합니다.\n"
    "\n"
    "· 자기 대역 안 어딘가에서 THD가 가파르게 치솟는지\n"
    "· 딸깍거림, 바람 소리, 부르르 떨리는 잡음(Rub & Buzz)이 있는지\n"
    "· 트위터에서 저음이나 중음이 들리면 HPF가 너무 낮거나 슬로프가 너무 완만한 것입니다\n"
    "\n"
    "그래프만 보지 말고 차 안에서 귀로도 들어 보세요. 그래프에 안 잡히는 트림 떨림은 귀로 찾습니다.\n"
    "\n"
    "★ 문제가 있으면 아래 '크로스오버로 돌아가기'를 눌러 크로스오버 주파수를 올리거나 슬로프를 가파르게 한 뒤 이 단계를 다시 합니다. 문제가 없으면 다음 채널로 넘어갑니다.";

// Unchecked step that moves the microphone to the driver's seat before levelmatch, timealign and
// the later listening-position steps.
const char* const micSeatBody =
    "여기서부터는 운전자가 실제로 듣는 소리를 잽니다. 마이크를 옮기세요.\n"
    "\n"
    "· 운전석 헤드레스트 한가운데, 앉았을 때의 귀 높이\n"
    "· 무지향 측정 마이크는 천장을 향하게 두는 것이 기본입니다. 정면을 향해도 되지만, 한 번 정한 방향은 끝까지 바꾸지 않습니다\n"
    "· 문은 모두 닫고, 에어컨과 시동은 끄고, 차 안의 사람은 되도록 적게\n"
    "\n"
    "★ 모든 단계가 끝날 때까지 마이크는 그 자리에 둡니다. 몇 cm만 움직여도 앞에서 잰 값과 비교할 수 없게 됩니다.";

// Text of the level-match step. It explains choosing each channel's output and why the louder unit
// is turned down rather than the quieter one raised; the trims come from levelTrims.
const char* const levelMatchBody =
    "채널을 하나씩 재생하며 청취 위치에서 레벨을 재고, 유닛 사이의 크기를 맞춥니다.\n"
    "\n"
    "· 채널마다 'Out:'에서 그 스피커가 연결된 출력 번호를 고른 뒤 'Play'를 누릅니다. 'Out: All'로 재면 모든 스피커가 함께 울려서 어느 채널이든 같은 값이 나옵니다\n"
    "· 스피커의 출력을 이미 아는 채널(Virtual Vehicle의 스피커, 극성 확인에서 출력을 골라 잰 채널)은 'Play'가 그 출력을 알아서 고릅니다\n"
    "· 큰 쪽을 내려서 맞춥니다. 작은 쪽을 올리지 않습니다\n"
    "· 올리면 헤드룸이 줄고 왜곡이 늘어납니다\n"
    "\n"
    "★ 측정이 끝나면 채널마다 DSP에 넣을 값을 시스템이 계산해 줍니다.";

// Text of the time-alignment step. It tells the reader to keep the farthest unit at 0 ms and delay
// the others, which is how timeAlignmentValues lists the values.
const char* const timeAlignBody =
    "가장 먼 유닛을 기준(지연 0)으로 두고, 가까운 유닛에 지연을 걸어 모든 소리가 귀에 동시에 도착하게 합니다.\n"
    "\n"
    "· 채널마다 스윕으로 잽니다. 순서는 상관없습니다\n"
    "· 시스템이 가장 먼 채널을 기준으로 잡고 나머지 채널마다 '추가 지연'을 알려 줍니다\n"
    "· 그 값을 DSP에 넣고 한 번 더 재서 도달 시간이 모두 맞는지 확인합니다\n"
    "\n"
    "★ 스윕으로 한 번, RTA 화면의 Transfer Function(핑크노이즈)으로 한 번 교차 확인하세요. 두 값이 비슷하면 믿어도 되고, 크게 다르면 마이크가 움직였거나 차 안이 시끄러운 것입니다.\n"
    "\n"
    "※ 타임 얼라인먼트는 EQ보다 먼저 합니다. 시간이 안 맞은 응답에는 실제로 없는 딥이 생기고, 거기에 맞춘 EQ는 다시 해야 합니다.";

// The crossover-sum step has check kind none in its row, so it is never graded even though its
// screen exists.
const char* const xoverSumBody =
    "하나씩 재면 멀쩡한 유닛도 합쳐 놓으면 크로스오버 부근에 구멍이 날 수 있습니다. 두 유닛의 위상 관계 때문인데, 개별 응답에서는 보이지 않습니다.\n"
    "\n"
    "· 맞닿은 두 채널(예: 트위터 + 미드레인지)을 고르고 'Auto Align'을 누릅니다\n"
    "· 서브우퍼와 미드우퍼 조합은 꼭 확인하세요. 서브는 보통 트렁크에 있어 앞쪽 유닛과 멀기 때문에, 차에서 가장 흔한 구멍이 여기서 생깁니다\n"
    "· 지연과 극성의 모든 조합을 시도해 가장 매끄러운 결과를 알려 줍니다\n"
    "· 극성은 극성 확인에서 역상으로 나온 채널을 바로잡은 상태를 기준으로 합니다\n"
    "· 오른쪽 표의 채널별 합계(타임 얼라인먼트 지연 + 정합)를 DSP에 넣고 다시 확인합니다. 서브우퍼와 맞춘 쌍은 서브우퍼를 뺀 모든 채널을 함께 옮깁니다\n"
    "\n"
    "※ 반드시 타임 얼라인먼트 다음에 합니다. 그 전에는 시간 기준 자체가 틀려 있습니다.";

// The order asked for here, left snapshot first and then right, is the order the left/right check
// reads Snapshot.pinkSnapshots in. L/R Level groups, when saved, take precedence in the text's own
// description.
const char* const leftRightBody =
    "여기서는 유닛 하나가 아니라 한쪽 전체를 봅니다. 귀에 들리는 것은 합쳐진 소리이기 때문입니다. 곡선은 이 Pink Noise 화면에서 재생하고 저장합니다. 이 화면은 핑크노이즈를 모든 출력으로 내보내므로, 한쪽만 소리 나게 하는 것은 DSP에서 합니다.\n"
    "\n"
    "1) DSP에서 오른쪽 채널을 모두 뮤트하고, 'Start'로 핑크노이즈를 재생해 왼쪽(트위터, 미드, 미드우퍼)만 울립니다. 곡선이 안정되면 'Snapshot'을 누르고 5초 동안 그대로 둡니다. 그동안의 소리를 평균해 저장합니다.\n"
    "2) 반대로 왼쪽을 뮤트하고 오른쪽만 울려 'Snapshot'으로 한 번 더 저장합니다.\n"
    "3) 두 스냅샷이 같은 그래프에 겹쳐 보입니다. 이 단계의 판정은 마지막 두 스냅샷을 왼쪽, 오른쪽 순서로 대역마다 비교합니다 (L/R Level에 좌/우 그룹을 저장했다면 그 레벨을 비교합니다).\n"
    "\n"
    "· 좌우가 3 dB 넘게 차이 나는 대역은 레벨, 위치, 반사 중 하나가 원인입니다\n"
    "· 운전석 쪽이 가까워서 더 크게 나오는 것은 정상입니다. 그래서 레벨과 지연을 먼저 맞춘 것입니다\n"
    "· 좌우 레벨만 빨리 보려면 L/R Level 화면을 쓰세요. 앞 왼쪽/오른쪽 같은 그룹마다 'Out:'에서 그 그룹의 출력 번호를 먼저 고르고 'Play'를 누르면, 그 출력으로만 핑크노이즈를 내고 레벨을 저장해 나란히 보여 줍니다. 'Out: All'로 잰 레벨은 모든 스피커가 함께 울린 값이라 좌/우 비교가 되지 않습니다\n"
    "\n"
    "★ 좁고 깊은 딥(1/6 옥타브보다 좁고 6 dB 이상 깊은 것)은 EQ로 메우지 마세요. 반사로 상쇄된 자리라 올려도 채워지지 않습니다. 넓고 완만한 차이만 EQ 대상입니다.";

// The EQ step is required but carries check kind none, so completionMessage has no verdict to hold
// against it.
const char* const eqBody =
    "목표 곡선을 고르고 보정안을 만듭니다.\n"
    "\n"
    "· 먼저 Target Curve에서 목표를 고릅니다. 차 안에서는 보통 저역이 완만하게 올라가고 고역이 살짝 내려가는 곡선을 씁니다\n"
    "· EQ Recommend가 측정값과 목표를 비교해 보정안을 만들고, 'Apply'를 누르면 Live EQ에 들어갑니다\n"
    "· 왼쪽과 오른쪽은 따로 보정하고, 양쪽에 공통인 문제는 마지막에 다룹니다\n"
    "· 넓은 피크는 깎고, 좁은 딥은 그대로 둡니다\n"
    "· 부스트는 되도록 +3 dB 안에서 합니다. 그보다 더 필요하면 유닛 위치나 크로스오버를 다시 봅니다\n"
    "\n"
    "※ 밴드마다 주파수, 게인, Q를 DSP에 그대로 옮겨 적으세요. 이 프로그램의 EQ는 미리 들어 보는 용도입니다.";

// Unchecked listening step that opens the live EQ screen.
const char* const listenBody =
    "핑크노이즈를 틀고 귀로 들어 봅니다. 측정이 놓친 것을 귀가 잡아냅니다.\n"
    "\n"
    "· 소리의 중심(이미지)이 대시보드 한가운데에 맺히는지 — 아니라면 타임 얼라인먼트나 좌/우 레벨을 다시 봅니다\n"
    "· 튀어나오거나 거슬리는 대역이 있는지\n"
    "· 머리를 좌우로 돌렸을 때 음색이 크게 변하는지\n"
    "\n"
    "★ 거슬리는 대역은 Live EQ에서 먼저 시험해 보고, 확인된 값만 DSP로 옮깁니다.";

// Last step, which points to the session screen for saving and the PDF report.
const char* const verifyBody =
    "결과를 남깁니다.\n"
    "\n"
    "· Distortion Sweep을 한 번 더 돌려 EQ 뒤에 왜율이 늘지 않았는지 봅니다. 크게 부스트한 곳은 여기서 드러납니다\n"
    "· SPL / Harman에서 응답이 목표 곡선에 얼마나 가까운지 확인합니다\n"
    "· Save & Report에서 세션을 저장하고 PDF 리포트를 만듭니다\n"
    "\n"
    "★ 작업 전에 저장한 세션이 있으면 나란히 놓고 비교할 수 있습니다. 그 차이가 오늘 한 일입니다.";

// Row fields follow Step's order: id, title, panelId, body, required, check, figure, hasFigure,
// backTo. The CheckKind enumerators convert implicitly to the int check field. An empty panelId
// makes the guide's primary button read "확인했습니다" instead of offering to open a screen.
std::vector<AutoFlow::Step> makeSteps()
{
    using namespace AutoFlow;
    // Exactly 17 rows, 10 of them required. The only backTo value, "xover", has to equal an
    // existing id, since it names the step the third button returns to.
    return {
        { "prep",       "시작 전 — DSP를 백지 상태로", "",             prepBody,       true,  none,          0, false, nullptr },
        { "device",     "마이크와 인터페이스 선택",     "device",       deviceBody,     true,  device,        0, true,  nullptr },
        { "reflevel",   "기준 레벨 정하기",             "reflevel",     refLevelBody,   true,  reference,     3, true,  nullptr },
        { "noise",      "차 안 소음 확인",              "soundmeter",   noiseBody,      false, noise,         3, false, nullptr },
        { "channels",   "시스템 구성 선택",             "channels",     channelsBody,   true,  channels,      2, false, nullptr },
        { "xover",      "크로스오버 먼저 걸기",         "xover",        xoverBody,      true,  crossover,     5, true,  nullptr },
        { "mic_near",   "마이크를 유닛 앞으로",         "",             micNearBody,    false, none,          7, true,  nullptr },
        { "polarity",   "채널별 극성 확인",             "sweep",        polarityBody,   true,  polarity,      6, false, nullptr },
        { "unitcheck",  "유닛별 소리 확인",             "distortion",   unitCheckBody,  true,  unitCheck,     5, false, "xover" },
        { "mic_seat",   "마이크를 청취 위치로",         "",             micSeatBody,    false, none,          2, true,  nullptr },
        { "levelmatch", "채널별 레벨 측정과 매칭",      "levelmatch",   levelMatchBody, true,  levelMatch,    3, false, nullptr },
        { "timealign",  "타임 얼라인먼트",              "sweep",        timeAlignBody,  true,  timeAlignment, 6, true,  nullptr },
        { "xoversum",   "크로스오버 합 확인",           "xoveralign",   xoverSumBody,   false, none,          5, true,  nullptr },
        { "leftright",  "좌/우 비교",                   "pinknoise",    leftRightBody,  false, leftRight,     4, true,  nullptr },
        { "eq",         "EQ 보정",                      "eq_recommend", eqBody,         true,  none,          4, false, nullptr },
        { "listen",     "핑크노이즈로 청감 확인",       "liveeq",       listenBody,     false, none,          4, false, nullptr },
        { "verify",     "최종 검증과 리포트",           "session",      verifyBody,     false, none,          1, false, nullptr },
    };
}
} // namespace

// Callers may keep the returned reference and Step pointers, because the table is never rebuilt or
// changed after it is made.
const std::vector<AutoFlow::Step>& AutoFlow::steps()
{
    // A function-local static is initialised once, on first use; C++11 makes that initialisation
    // thread-safe.
    static const std::vector<Step> table = makeSteps();
    return table;
}

// Linear scan comparing juce::String values, which is case-sensitive. For example
// findStep("xover") returns 5, while findStep("Xover") and an empty id both return -1 because no
// row matches.
int AutoFlow::findStep (const juce::String& id)
{
    const auto& table = steps();
    for (size_t i = 0; i < table.size(); ++i)
        if (id == juce::String (table[i].id))
            return (int) i;
    return -1;
}
