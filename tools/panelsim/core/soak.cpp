// The soak: a long run of both generations in virtual time against an
// emulated modem that behaves as modules do and fails as they fail. Messages
// go in turn through the server pipeline (flag-chained and error-word
// plug-ins) and through the chain; event masks, alarm masks, texts,
// recipients and settings change at random. The modem answers ERROR, stays
// silent, answers late (a prompt later than the time-out leaves it waiting for
// PDU text for ever), answers garbage, restarts (with its start-up lines),
// answers line noise for a command it did not carry out, sends unsolicited
// lines before, after or instead of an answer and at any tick, splits its
// answers, takes up to 60 s for a +CMGS or sends it later than the time-out,
// rings and hangs up while a PDU waits for the network, puts 0xFF and a NUL
// before a result, restarts into text mode, answers an Esc's OK late and may
// take the LF of "AT+CMGS=<n>\r\n" into the PDU; the host places answers
// whole once complete or as they arrive, in turn.
//
// Every raised send must end with every recipient holding the message
// exactly once, or with a result code (server) or an error text (chain) that
// says why; a send that meets a healthy modem (nothing harmful armed, every
// answer within the time-out) must deliver, also right after a fault;
// anything else is a violation. The heap must stay flat. The generator is
// seeded: a run repeats exactly with its --seed.
#include "panelsim/soak.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/chain.h"
#include "host/files.h"
#include "host/layout.h"
#include "host/modem.h"
#include "host/panel.h"
#include "host/plugin.h"
#include "host/server_pipeline.h"
#include "host/workdir.h"
#include "macro/codes.h"

// Under ASan the heap is the sanitizer's allocator; elsewhere glibc's.
#if defined(__SANITIZE_ADDRESS__)
#define SOAK_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_SANITIZER_HEAP 1
#endif
#endif
#if defined(SOAK_SANITIZER_HEAP)
// The sanitizer runtime's count (sanitizer/allocator_interface.h, which not
// every compiler installs).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#elif defined(__GLIBC__)
#include <malloc.h>
#endif

namespace panelsim {
namespace {

namespace reg = host::reg;

// ---- Repeatable randomness ---------------------------------------------------

// SplitMix64: the same numbers from the same seed on every system.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 .. n-1
  std::uint32_t Below(std::uint32_t n) {
    return n == 0 ? 0 : static_cast<std::uint32_t>(Next() % n);
  }
  bool Chance(std::uint32_t percent) { return Below(100) < percent; }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[Below(static_cast<std::uint32_t>(items.size()))];
  }

 private:
  std::uint64_t state_;
};

// ---- The heap ------------------------------------------------------------------

// Bytes allocated now, or -1 where the system does not say.
long long HeapInUse() {
#if defined(SOAK_SANITIZER_HEAP)
  return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#elif defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 33))
  return static_cast<long long>(mallinfo2().uordblks);
#else
  return -1;
#endif
}

// ---- Texts and numbers ---------------------------------------------------------

const std::vector<std::string> kTitles = {"Boiler house 2", "Котельная №2",     "Pump station", "",
                                          "Насосная",       "Substation 110kV", "Цех 5"};
const std::vector<std::string> kEvents = {"Pressure high",   "Давление выше нормы",
                                          "Flame out",       "Пламя погасло",
                                          "Pump 3 stopped",  "Насос 3 остановлен",
                                          "Gas leak",        "Утечка газа",
                                          "Door open",       "",
                                          "Temperature low", "Температура низкая",
                                          "Power failure",   "Нет питания 380В",
                                          "Level high",      "Уровень высокий"};

std::string Digits(Random& r, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('0' + r.Below(10)));
  return s;
}

std::u16string Ascii16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::u16string First20(const std::string& utf8) { return host::Utf8ToUcs2(utf8).substr(0, 20); }

// ---- Faults ----------------------------------------------------------------------

const std::vector<std::string_view> kUnsolicited(std::begin(host::kUnsolicitedLines),
                                                 std::end(host::kUnsolicitedLines));
const std::vector<std::string_view> kCallLines(std::begin(host::kCallStateLines),
                                               std::end(host::kCallStateLines));

const std::vector<std::string> kFaultTargets = {"",        "AT",      "ATE0",  "AT+CMGF",
                                                "AT+CSCS", "AT+CMGS", "<PDU>", "<PDU>"};

// Ticks an answer may take beyond its own delay and still count as within
// the reply time-out: the reader looks once a call, a call is a tick.
constexpr std::uint32_t kTimeOutMargin = 20;
// Ticks between messages at most spent waiting for what is still on its way.
constexpr int kMaxDrainTicks = 20000;

// What one message meets, and whether the modem is healthy for it: nothing
// armed that keeps an answer from coming within the time-out.
struct MessagePlan {
  std::vector<std::string> kinds;  // "error", "slow +CMGS", "placement: so far" ...
  bool healthy = true;
};

// A send's end as the soak judges it.
enum class Outcome { NoSend, Delivered, Failed, Violation };

class Soak {
 public:
  Soak(const SoakOptions& o, const SoakObserver& observer)
      : o_(o), observer_(observer), random_(o.seed) {}

  bool Load(std::string* error);
  SoakReport Run();

 private:
  enum Generation { ServerFlags, ServerWord, Chain };

  MessagePlan Prepare(host::ModemLink& link, host::Panel& panel, std::uint32_t timeoutTicks);
  void Violation(long message, const std::string& what);
  Outcome ServerMessage(long message, Generation g, const MessagePlan& plan);
  Outcome ChainMessage(long message, const MessagePlan& plan);
  void NewServerSettings();
  void NewRecipe();
  bool Delivered(const host::EmulatedModem& modem, const std::vector<std::string>& numbers,
                 const std::u16string& text, std::string* why);
  // A healthy modem that did not get a message that had to go.
  Outcome Undelivered(long message, Generation g, const MessagePlan& plan, const std::string& end,
                      const host::ModemLink& link);

  void Say(const std::string& line) {
    if (observer_.say) observer_.say(line);
  }

  SoakOptions o_;
  const SoakObserver& observer_;
  Random random_;
  host::WorkDir work_;
  host::Panel serverPanel_;
  host::Panel chainPanel_;
  host::ModemLink serverLink_;
  host::ModemLink chainLink_;
  std::unique_ptr<host::ServerPipeline> flags_;
  std::unique_ptr<host::ServerPipeline> word_;
  std::unique_ptr<host::Plugin> encoder_;
  std::unique_ptr<host::ChainDispatcher> chain_;
  host::ServerSettings settings_;
  std::uint16_t chainTimeout_ = 60;
  std::uint16_t lastServerResult_ = 0;  // LW 6007 after the last server message
  std::vector<std::string> chainNumbers_;
  SoakTally tally_[3];
  // The server's, the chain's modem met a fault since its last delivery
  bool afterFault_[2] = {false, false};
  std::map<std::string, SoakKindTally> kinds_;
  int restartAt_ = -1;  // call after which the modem restarts, -1: none
  int calls_ = 0;
  std::uint32_t ticksPerCall_ = 1;
  bool mustGo_ = false;  // the message just sent met a healthy modem and had something to send
};

bool Soak::Load(std::string* error) {
  flags_ = std::make_unique<host::ServerPipeline>(o_.plugins, host::ServerChain::FlagChained);
  word_ = std::make_unique<host::ServerPipeline>(o_.plugins, host::ServerChain::ErrorWordOnly);
  if (!flags_->Load(error) || !word_->Load(error)) return false;
  encoder_ =
      host::Plugin::Load(o_.plugins + "/" + host::PluginFileName("link_encode_number"), error);
  if (!encoder_) return false;
  chain_ = std::make_unique<host::ChainDispatcher>(chainPanel_);
  if (!chain_->AttachChain(o_.plugins, error)) return false;
  // A restart at a chosen call, wherever the message is.
  // The panel's scan cycle: a call every tick, or every few ticks (the
  // pipeline's own tick after each call included).
  auto restart = [this](host::ModemLink& link, host::Panel& panel) {
    if (ticksPerCall_ > 1) link.Tick(panel, ticksPerCall_ - 1);
    if (++calls_ == restartAt_) link.modem.Restart();
  };
  flags_->onCall = [this, restart](const std::string&, host::Panel& panel) {
    restart(serverLink_, panel);
  };
  word_->onCall = flags_->onCall;
  chain_->onCall = [this, restart](int) {
    chainLink_.AfterCall(chainPanel_);
    chainLink_.Tick(chainPanel_);
    restart(chainLink_, chainPanel_);
  };
  chain_->values.replyTimeout = chainTimeout_;
  serverLink_.pduTimeout = o_.pduTimeout;
  chainLink_.pduTimeout = o_.pduTimeout;
  return true;
}

void Soak::Violation(long message, const std::string& what) {
  Say("VIOLATION in message " + std::to_string(message) + " (seed " + std::to_string(o_.seed) +
      "): " + what + "\n");
}

// Readies the link and the modem for the next message and arms what it is
// to meet. What is still on its way from the last message arrives first, as
// it would in the minutes between two alarms.
MessagePlan Soak::Prepare(host::ModemLink& link, host::Panel& panel, std::uint32_t timeoutTicks) {
  MessagePlan plan;
  for (int i = 0; i < kMaxDrainTicks && link.AnswerPending(); ++i) link.Tick(panel);
  link.modem.faults.clear();
  restartAt_ = -1;
  calls_ = 0;
  auto add = [&plan](std::string kind, bool harmful) {
    if (std::find(plan.kinds.begin(), plan.kinds.end(), kind) == plan.kinds.end())
      plan.kinds.push_back(std::move(kind));
    if (harmful) plan.healthy = false;
  };

  ticksPerCall_ = random_.Chance(30) ? 1 : 2 + random_.Below(4);
  link.placement =
      random_.Chance(50) ? host::AnswerPlacement::WholeAnswer : host::AnswerPlacement::SoFar;
  add(link.placement == host::AnswerPlacement::WholeAnswer ? "placement: the whole answer"
                                                           : "placement: what arrived so far",
      false);
  host::ModemOptions& options = link.modem.options();
  options.bootBanner = std::string(random_.Chance(70) ? host::kStartUpLines : host::kSysStartLines);
  options.escAnswersOk = random_.Chance(70);
  if (!options.escAnswersOk) add("Esc answered with nothing", false);
  // A module whose stored profile starts it in text mode: every restart
  // (also the one between messages below) leaves it there until AT+CMGF=0.
  options.startsInTextMode = random_.Chance(15);
  if (options.startsInTextMode) add("restarts in text mode", false);
  // A module that takes the LF of "AT+CMGS=<n>\r\n" as the PDU's first
  // character refuses the PDU of a sender that ends its lines so.
  options.lfIntoPdu = random_.Chance(5);
  if (options.lfIntoPdu) add("the LF after AT+CMGS taken into the PDU", true);
  // A modem power-cycled while idle: its start-up lines come while no command waits.
  if (random_.Chance(4)) {
    link.modem.Restart();
    link.Tick(panel, 1 + random_.Below(20));
    add("start-up lines between messages", false);
  }
  std::uint32_t delay = link.answerDelay;  // the longest an answer may take
  // An Esc's OK that comes late holds back the answer of the command behind it.
  options.escOkTicks = 0;
  if (options.escAnswersOk && random_.Chance(10)) {
    options.escOkTicks = 1 + random_.Below(timeoutTicks);
    delay += options.escOkTicks;
    add("Esc answered OK late", false);
  }
  options.submitTicks = 0;
  if (random_.Chance(20)) {
    options.submitTicks = random_.Below(601);
    delay += options.submitTicks;
    add("slow +CMGS", false);
  }
  if (random_.Chance(20)) {
    for (std::uint32_t n = 1 + random_.Below(3); n > 0; --n) {
      link.EmitAt(panel.Ticks() + 1 + random_.Below(3 * timeoutTicks),
                  std::string(random_.Pick(kUnsolicited)));
    }
    add("unsolicited lines at any tick", false);
  }

  if (random_.Chance(static_cast<std::uint32_t>(o_.faultPercent))) {
    int count = random_.Chance(25) ? 2 : 1;
    for (int i = 0; i < count; ++i) {
      host::ModemFault f;
      f.kind = static_cast<host::ModemFaultKind>(random_.Below(host::kModemFaultKinds));
      f.command = random_.Pick(kFaultTargets);
      f.nth = static_cast<int>(random_.Below(3));  // 0: every match
      f.persistent = random_.Chance(10);
      bool harmful = true;
      switch (f.kind) {
        case host::ModemFaultKind::Late:
          // Up to twice the reply time-out: a prompt as late as that leaves
          // the modem waiting for PDU text for ever.
          f.ticks = 1 + random_.Below(2 * timeoutTicks);
          delay += f.ticks;
          harmful = false;
          if (f.ticks + kTimeOutMargin >= timeoutTicks && f.command.rfind("AT+CMGS", 0) == 0) {
            add("a prompt later than the time-out", true);
          }
          break;
        case host::ModemFaultKind::Unsolicited:
          f.answer = std::string(random_.Pick(kUnsolicited));
          f.where = static_cast<host::UnsolicitedAt>(random_.Below(3));
          if (f.where == host::UnsolicitedAt::AfterResult) f.ticks = random_.Below(20);
          if (f.where == host::UnsolicitedAt::InsteadOfAnswer) {
            f.ticks = 1 + random_.Below(2 * timeoutTicks);
            delay += f.ticks;
          }
          harmful = false;
          break;
        case host::ModemFaultKind::Split:
          f.ticks = 1 + random_.Below(timeoutTicks / 2);
          delay += 2 * f.ticks;  // the echo, the information line, the result
          harmful = false;
          break;
        case host::ModemFaultKind::LateResult:
          // Up to twice the reply time-out: a +CMGS that comes after the
          // sender gave up, and the answers of the commands behind it.
          f.ticks = 1 + random_.Below(2 * timeoutTicks);
          delay += f.ticks;
          harmful = false;
          break;
        case host::ModemFaultKind::CallState:
          // A host may take NO CARRIER (BUSY ...) for the input's result.
          f.ticks = random_.Below(timeoutTicks / 4);
          if (random_.Chance(50)) f.answer = std::string(random_.Pick(kCallLines));
          delay += 2 * f.ticks;
          break;
        case host::ModemFaultKind::Glitch: break;  // a reader of the text stops at the NUL
        default: break;
      }
      link.modem.faults.push_back(f);
      add(host::ModemFaultName(f.kind), harmful);
    }
  }
  // A prompt that comes after the sender gave up: the modem waits for PDU
  // text for ever and takes the next commands as such, until an Esc.
  if (random_.Chance(4)) {
    link.modem.faults.push_back(host::ModemFault::Late(
        "AT+CMGS", timeoutTicks + random_.Below(timeoutTicks), static_cast<int>(random_.Below(2))));
    add("a prompt later than the time-out", true);
  }
  if (random_.Chance(5)) {
    restartAt_ = 1 + static_cast<int>(random_.Below(40));
    add("restart between calls", true);
  }
  if (delay + ticksPerCall_ + kTimeOutMargin >= timeoutTicks)
    add("an answer later than the time-out", true);
  return plan;
}

bool Soak::Delivered(const host::EmulatedModem& modem, const std::vector<std::string>& numbers,
                     const std::u16string& text, std::string* why) {
  const host::SmsInbox& inbox = modem.inbox();
  std::string want = host::Utf16ToUtf8(text);
  for (const std::string& n : numbers) {
    std::vector<host::ReceivedSms> got = inbox.For("+7" + n);
    if (got.size() != 1) {
      *why = "+7" + n + " received " + std::to_string(got.size()) + " messages";
      return false;
    }
    if (got[0].text != want) {
      *why = "+7" + n + " received \"" + host::VisibleText(got[0].text) + "\", not \"" +
             host::VisibleText(want) + "\"";
      return false;
    }
  }
  std::size_t complete = inbox.All().size();
  if (complete != numbers.size()) {
    *why = std::to_string(complete) + " messages for " + std::to_string(numbers.size()) +
           " recipients";
    return false;
  }
  if (inbox.Duplicates() != 0) {
    *why = std::to_string(inbox.Duplicates()) + " parts received twice";
    return false;
  }
  return true;
}

// Reply time-outs in units of 10 ticks: the recommended 60 s and a little
// either side of it.
const std::vector<std::uint16_t> kReplyTimeouts = {30, 60, 60, 90};

void Soak::NewServerSettings() {
  settings_.scheduleEnabled = 1;
  settings_.sendMode = static_cast<int>(random_.Below(2));
  settings_.sendInterval = 0;
  settings_.replyTimeout = random_.Pick(kReplyTimeouts);
  settings_.numbers.clear();
  int recipients = 1 + static_cast<int>(random_.Below(3));
  for (int i = 0; i < recipients; ++i)
    settings_.numbers.push_back(Digits(random_, random_.Chance(80) ? 10 : 9));
  settings_.title = random_.Pick(kTitles);
  settings_.events.clear();
  int events = 1 + static_cast<int>(random_.Below(16));
  for (int i = 0; i < events; ++i) {
    settings_.events.push_back({random_.Chance(85), random_.Pick(kEvents)});
  }
}

// The message the server composers make of the settings and the mask; none
// when no event is listed and the composer is the error-word one.
bool ServerText(const host::ServerSettings& s, std::uint16_t mask, bool allClear,
                std::u16string* text) {
  text->clear();
  std::u16string title = First20(s.title);
  if (!title.empty()) *text += u"[" + title + u"]\n";
  int listed = 0;
  for (std::size_t i = 0; i < s.events.size() && i < 16; ++i) {
    if (!s.events[i].enabled || ((mask >> i) & 1u) == 0) continue;
    ++listed;
    std::u16string event = First20(s.events[i].text);
    if (!event.empty()) *text += Ascii16(std::to_string(listed) + ". ") + event + u"\n";
  }
  if (listed != 0) return true;
  if (!allClear) return false;
  *text += u"\u041E\u041A.";
  return true;
}

const char* CodeName(std::uint16_t code) {
  switch (code) {
    case TransmitComplete: return "TransmitComplete";
    case ErrBadState: return "ErrBadState";
    case ErrModemError: return "ErrModemError";
    case ErrReplyTimeout: return "ErrReplyTimeout";
    case ErrEmptyScript: return "ErrEmptyScript";
    case ErrNoEvents: return "ErrNoEvents";
    case ErrInputRead: return "ErrInputRead";
    case ErrOutOfMemory: return "ErrOutOfMemory: an empty message";
    default: return "undocumented";
  }
}

Outcome Soak::Undelivered(long message, Generation g, const MessagePlan& plan,
                          const std::string& end, const host::ModemLink& link) {
  ++tally_[g].violations;
  std::string kinds;
  for (const std::string& k : plan.kinds) kinds += (kinds.empty() ? "" : ", ") + k;
  Violation(message, std::string("a healthy modem") +
                         (afterFault_[g == Chain ? 1 : 0] ? " right after a fault" : "") +
                         " did not get the message (" + kinds + "): " + end + "\n" +
                         link.TraceText());
  return Outcome::Violation;
}

Outcome Soak::ServerMessage(long message, Generation g, const MessagePlan& plan) {
  host::ServerPipeline& pipeline = g == ServerFlags ? *flags_ : *word_;
  SoakTally& t = tally_[g];
  auto mask = static_cast<std::uint16_t>(random_.Chance(15) ? 0 : random_.Below(0x10000));
  serverLink_.modem.ClearRecords();
  // Every line of the script ends within the reply time-out (ten ticks a
  // unit) plus the modem's own delay, so a transmitter still at work after
  // that many calls for the longest script (four set-up lines and two lines
  // for each of 327 PDUs) would never stop.
  const int bound = (4 + 2 * 327) * (10 * settings_.replyTimeout + 10);
  host::PipelineRun run = pipeline.Run(serverPanel_, serverLink_, mask, /*forceSend=*/false, bound);
  const std::uint16_t lastResult = lastServerResult_;
  lastServerResult_ = run.result;
  if (!run.sendRaised) {
    ++t.notRaised;
    // The code of the last send, when it failed, may stay in LW 6007 until
    // the next send is raised; any other code is the scheduler's own.
    if (run.result != 0 && !(run.result == lastResult && lastResult != TransmitComplete)) {
      ++t.violations;
      Violation(message, "the scheduler answered " + std::to_string(run.result));
      return Outcome::Violation;
    }
    return Outcome::NoSend;
  }
  ++t.sends;
  std::u16string text;
  bool hasText = ServerText(settings_, mask, g == ServerFlags, &text);
  const bool mustGo = plan.healthy && hasText && !text.empty();
  mustGo_ = mustGo;
  std::string why;
  if (run.transmitterCalls >= bound &&
      serverPanel_.GetPair(DeviceLW, reg::kServerState) != StateIdle) {
    ++t.violations;
    Violation(message, "still sending after " + std::to_string(bound) + " transmitter calls\n" +
                           serverLink_.TraceText());
    serverPanel_.SetPair(DeviceLW, reg::kServerState, StateIdle);
    return Outcome::Violation;
  }
  if (run.result == TransmitComplete) {
    if (!hasText) {
      ++t.violations;
      Violation(message, "a message without a listed event was sent");
      return Outcome::Violation;
    }
    if (!Delivered(serverLink_.modem, settings_.numbers, text, &why)) {
      ++t.violations;
      Violation(message, "reported sent (1) but " + why + "\n" + serverLink_.TraceText());
      return Outcome::Violation;
    }
    ++t.delivered;
    ++t.outcomes["delivered to every recipient exactly once"];
    return Outcome::Delivered;
  }
  ++t.failed;
  std::string name =
      std::to_string(run.result) + " " + CodeName(run.result) + " (" + run.stoppedAt + ")";
  ++t.outcomes[name];
  if (std::string(CodeName(run.result)) == "undocumented") {
    ++t.violations;
    Violation(message, "ended with " + name + "\n" + serverLink_.TraceText());
    return Outcome::Violation;
  }
  if (run.result == ErrNoEvents && hasText) {
    ++t.violations;
    Violation(message, "240 though an event was listed");
    return Outcome::Violation;
  }
  if (run.result == ErrOutOfMemory && !text.empty()) {
    ++t.violations;
    Violation(message, "237 for a message of " + std::to_string(text.size()) + " characters");
    return Outcome::Violation;
  }
  if (mustGo) return Undelivered(message, g, plan, name, serverLink_);
  return Outcome::Failed;
}

void Soak::NewRecipe() {
  host::Panel& p = chainPanel_;
  std::u16string title = First20(random_.Pick(kTitles));
  p.PutUnits(DeviceRW, reg::kAlarmTitle, title, reg::kChainTextWords);
  for (int e = 0; e < reg::kChainEntries; ++e) {
    std::u16string text = First20(random_.Pick(kEvents));
    p.PutUnits(DeviceRW, reg::kAlarmText + reg::kChainTextWords * e, text, reg::kChainTextWords);
  }
  chainNumbers_.clear();
  int recipients = 1 + static_cast<int>(random_.Below(5));
  p.Word(DeviceRW, reg::kPhoneCount) = static_cast<std::uint16_t>(recipients);
  for (int i = 0; i < recipients; ++i) {
    chainNumbers_.push_back(Digits(random_, 10));
    p.PutText(DeviceRW, reg::kPhoneNumber + reg::kPhoneNumberWords * i, chainNumbers_.back(),
              reg::kPhoneNumberWords);
  }
  encoder_->Call(p);
}

// The alarm list the chain's composer makes of the recipe registers.
std::u16string ChainText(host::Panel& p) {
  auto text20 = [&p](int address) {
    std::u16string t;
    for (int i = 0; i < reg::kChainTextWords && p.Word(DeviceRW, address + i) != 0; ++i) {
      t.push_back(static_cast<char16_t>(p.Word(DeviceRW, address + i)));
    }
    return t;
  };
  std::u16string text = text20(reg::kAlarmTitle) + u"\n";
  std::uint16_t listed = p.Word(DeviceRW, reg::kAlarmMaskA) & p.Word(DeviceRW, reg::kAlarmMaskB);
  int k = 0;
  for (int i = 0; i < reg::kChainEntries; ++i) {
    if (((listed >> i) & 1u) == 0) continue;
    text += Ascii16(std::to_string(++k) + ". ") +
            text20(reg::kAlarmText + reg::kChainTextWords * i) + u"\n";
  }
  return text;
}

Outcome Soak::ChainMessage(long message, const MessagePlan& plan) {
  SoakTally& t = tally_[Chain];
  host::Panel& p = chainPanel_;
  p.Word(DeviceRW, reg::kAlarmMaskA) = static_cast<std::uint16_t>(random_.Below(0x10000));
  p.Word(DeviceRW, reg::kAlarmMaskB) =
      static_cast<std::uint16_t>(random_.Chance(50) ? 0xFFFF : random_.Below(0x10000));
  std::u16string text = ChainText(p);
  mustGo_ = plan.healthy;
  chainLink_.modem.ClearRecords();
  for (int i = 0; i < reg::kStatusTextWords; ++i) p.Word(DeviceRW, reg::kStatusText + i) = 0;
  ++t.sends;
  auto reset = [this] {
    chain_->values = host::ChainValues{};
    chain_->values.replyTimeout = chainTimeout_;
  };
  if (!chain_->StartMessage()) {
    ++t.violations;
    Violation(message, "the chain did not rest before the message");
    reset();
    return Outcome::Violation;
  }
  chain_->values.replyTimeout = chainTimeout_;
  int steps = 0;
  while (chain_->Step() >= 0 && ++steps < 200000) {
  }
  std::string status = p.GetText(DeviceRW, reg::kStatusText, reg::kStatusTextWords);
  std::string why;
  if (!chain_->AtRest() || !chain_->violations.empty()) {
    ++t.violations;
    Violation(message, chain_->AtRest() ? "binding violated: " + chain_->violations.front()
                                        : "the chain did not come to rest in " +
                                              std::to_string(steps) + " steps");
    chain_->violations.clear();
    reset();
    return Outcome::Violation;
  }
  if (status == "SMS has been send successfully.") {
    if (!Delivered(chainLink_.modem, chainNumbers_, text, &why)) {
      ++t.violations;
      Violation(message, "reported sent but " + why + "\n" + chainLink_.TraceText());
      return Outcome::Violation;
    }
    ++t.delivered;
    ++t.outcomes["delivered to every recipient exactly once"];
    return Outcome::Delivered;
  }
  if (status.rfind("ERROR: ", 0) == 0) {
    ++t.failed;
    ++t.outcomes[status];
    if (o_.verbose) {
      Say("message " + std::to_string(message) + ": " + status + "\n" + chainLink_.TraceText());
    }
    if (plan.healthy) return Undelivered(message, Chain, plan, status, chainLink_);
    return Outcome::Failed;
  }
  ++t.violations;
  Violation(message, "ended without a status text: \"" + status + "\"");
  return Outcome::Violation;
}

SoakReport Soak::Run() {
  SoakReport report;
  long long& settled = report.settledHeap;
  long long& peak = report.peakHeap;
  long long& last = report.lastHeap;
  report.warmUp = std::max<long>(20, o_.messages / 10);
  bool settingsStored = false;
  for (long m = 1; m <= o_.messages; ++m) {
    if (observer_.progress) observer_.progress(m - 1, o_.messages);
    auto g = static_cast<Generation>(m % 3);
    const int side = g == Chain ? 1 : 0;  // the server pipelines share one modem
    host::ModemLink& link = g == Chain ? chainLink_ : serverLink_;
    host::Panel& panel = g == Chain ? chainPanel_ : serverPanel_;
    std::uint32_t timeoutTicks = 0;
    if (g == Chain) {
      if (chainNumbers_.empty() || random_.Chance(8)) {
        NewRecipe();
        chainTimeout_ = random_.Pick(kReplyTimeouts);
      }
      timeoutTicks = 10u * chainTimeout_;
    } else {
      if (!settingsStored || random_.Chance(8)) {
        NewServerSettings();
        host::ServerPipeline& pipeline = g == ServerFlags ? *flags_ : *word_;
        std::uint16_t stored = pipeline.StoreSettings(serverPanel_, settings_);
        if (stored != 0) Violation(m, "the settings store answered " + std::to_string(stored));
        settingsStored = true;
      }
      timeoutTicks = 10u * static_cast<std::uint32_t>(settings_.replyTimeout);
    }
    const MessagePlan plan = Prepare(link, panel, timeoutTicks);
    const bool afterFault = afterFault_[side];
    mustGo_ = false;
    const Outcome outcome = g == Chain ? ChainMessage(m, plan) : ServerMessage(m, g, plan);
    if (mustGo_ && afterFault) {
      ++tally_[g].healthyAfterFault;
      if (outcome == Outcome::Delivered) ++tally_[g].healthyAfterFaultDelivered;
    }
    if (!plan.healthy) afterFault_[side] = true;
    if (outcome == Outcome::Delivered) afterFault_[side] = false;
    std::vector<std::string> kinds = plan.kinds;
    if (plan.healthy) kinds.push_back("healthy modem");
    for (const std::string& kind : kinds) {
      SoakKindTally& k = kinds_[kind];
      ++k.messages;
      k.sends += outcome != Outcome::NoSend;
      k.delivered += outcome == Outcome::Delivered;
      k.failed += outcome == Outcome::Failed;
      k.violations += outcome == Outcome::Violation;
    }
    // What the host keeps of a message (access logs, traces, what the modem
    // received) goes with it, so that what stays is what the plug-ins and
    // the host hold for good.
    for (host::ModemLink* l : {&serverLink_, &chainLink_}) {
      l->modem.ClearRecords();
      l->ClearTrace();
    }
    std::vector<host::RegisterAccessRecord>().swap(serverPanel_.log);
    std::vector<host::RegisterAccessRecord>().swap(chainPanel_.log);
    last = HeapInUse();
    peak = std::max(peak, last);
    if (m == report.warmUp) settled = last;
    if (o_.verbose && m % 1000 == 0) {
      Say("... " + std::to_string(m) + " messages, heap " + std::to_string(last) + " bytes\n");
    }
  }
  for (int g = 0; g < 3; ++g) report.generations[g] = tally_[g];
  report.kinds = kinds_;
  return report;
}

}  // namespace

int SoakReport::Violations() const {
  int violations = 0;
  for (const SoakTally& t : generations) violations += t.violations;
  return violations;
}

bool SoakReport::HeapFlat() const {
  // A few kilobytes of slack for the allocator's own bookkeeping.
  return lastHeap < 0 || settledHeap < 0 || lastHeap - settledHeap <= 64 * 1024;
}

bool RunSoak(const SoakOptions& options, const SoakObserver& observer, SoakReport* report,
             std::string* error) {
  Soak soak(options, observer);
  if (!soak.Load(error)) return false;
  *report = soak.Run();
  return true;
}

}  // namespace panelsim
