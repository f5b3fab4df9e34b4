// The station's promise to the people on its list, checked over every short
// history. A history is a sequence of steps; each step changes the active
// events, lets the modem meet the send that follows with one outcome from a
// table (delivered, refused, silent, late, restarted, ...) and may cut the
// power. The server generation runs it in virtual time as a panel project
// wires it, in both wirings and both send modes, against the emulated modem:
//
//  1. nothing is reported sent (the transmitter's 1) that the modem did not
//     take, whole, in PDU mode, for every number on the list;
//  2. send mode 1: once the faults stop, within one send interval and one
//     send, the last message each phone holds describes the active events
//     (the all-clear when none is active, in the wiring that has one);
//  3. send mode 0: once the faults stop, a message describing the active
//     events reaches every phone every interval while one is active;
//  4. no phone ever gets a message describing events that were never active.
//
// The bound (Bounds() below), per wiring; a step is an event set (0, 1 or 3),
// an outcome (8 rows) and a power cut (none, in the send, after it):
//  - every history of one step, both send modes: 72;
//  - send mode 1, every history of two steps: 5184;
//  - send mode 0, two steps over 5 outcomes and no cut or one after the
//    send: 900;
//  - send mode 1, three steps over delivered, refused PDU and silent modem,
//    no cut: 729.
// That is 6957 histories per wiring; those a step leaves the same run as
// another (a step that raised no send met no modem) are counted, not run:
// about 2700 are run per wiring in send mode 1, 550 in mode 0. The emulated
// targets run the histories of one step only.
//
// A second part holds the chain generation to the same rule per message:
// success is reported only with every part delivered to every phone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "chain_support.h"
#include "host/chain.h"
#include "host/layout.h"
#include "host/modem_link.h"
#include "host/server_pipeline.h"
#include "host/text.h"
#include "host/workdir.h"
#include "macro/codes.h"
#include "support.h"

namespace {

namespace reg = host::reg;
using host::ModemFault;
using host::ServerChain;

// Virtual time, 100 ms a tick. One send interval (a minute), a reply
// time-out of six seconds; the late answers come after it, long before the
// next send may go.
constexpr std::uint32_t kInterval = 600;
constexpr int kReplyTimeoutUnits = 6;  // 60 ticks
constexpr std::uint32_t kLate = 90;
// The panel project looks at the scheduler every five seconds while no send
// runs.
constexpr std::uint32_t kPollTicks = 50;
// A healthy send of the longest message to both phones takes less.
constexpr std::uint32_t kOneSend = 150;
// The panel has run for ten intervals when a history begins; a restart
// brings its counter back to 0.
constexpr std::uint32_t kStartTick = 10 * kInterval;
constexpr std::uint32_t kRestartTick = 0;

const char* const kNumbers[] = {"9161234567", "9261234567"};
const char* const kPhones[] = {"+79161234567", "+79261234567"};

// Event texts of twenty units each: the message for events 0 and 1 takes two
// parts (the encoder puts 39 units in a part), the others one. Only one text
// takes two parts: the concatenation reference comes from the wall clock,
// which stands still in virtual time, so two different long messages would
// share it.
const char kTitle[] = "Котельная 2";
const char kEventA[] = "Давление котла выше!";
const char kEventB[] = "Погасло пламя котла!";

struct EventSet {
  std::uint16_t mask;
  const char* text;  // what a phone shows for it
  int parts;
};
const EventSet kEventSets[] = {
    {0, "[Котельная 2]\nОК.", 1},
    {1, "[Котельная 2]\n1. Давление котла выше!\n", 1},
    {3, "[Котельная 2]\n1. Давление котла выше!\n2. Погасло пламя котла!\n", 2},
};

const EventSet& SetOf(std::uint16_t mask) {
  for (const EventSet& e : kEventSets) {
    if (e.mask == mask) return e;
  }
  return kEventSets[0];
}

// A text on one line, quoted.
std::string Shown(const std::string& text) {
  std::string out = "\"";
  for (char c : text) out += c == '\n' ? std::string("\\n") : std::string(1, c);
  return out + "\"";
}

// What the modem does with the send that follows a step's change. A fault
// hits the send's first matching input (or the one `nth` names), and is
// taken away when that send ends; late answers still arrive after it.
struct Outcome {
  const char* name;
  std::optional<ModemFault> fault;
  bool quietEsc = false;      // the modem answers nothing to an Esc that cancels a PDU, from now on
  std::uint16_t result;       // what a single send to both phones ends with
  std::uint32_t atLeast = 0;  // ticks that send lasts at least (a time-out is waited for)
};

ModemFault Refusal(std::string command, int nth, std::string answer) {
  ModemFault f = ModemFault::Error(std::move(command), nth);
  f.answer = std::move(answer);
  return f;
}

const std::string kPdu(host::kPduFaultPrefix);
const std::uint32_t kTimeout = 10 * kReplyTimeoutUnits;

// clang-format off
const Outcome kOutcomes[] = {
    {"delivered",                          std::nullopt,                                      false, TransmitComplete},
    {"+CMS ERROR to the second PDU",       Refusal(kPdu, 2, "\r\n+CMS ERROR: 500\r\n"),       false, ErrModemError},
    {"ERROR to AT+CMGS",                   ModemFault::Error("AT+CMGS", 1),                   false, ErrModemError},
    {"silent modem",                       ModemFault::Silent(""),                            false, ErrReplyTimeout, kTimeout},
    {"late prompt, next Esc answered OK",  ModemFault::Late("AT+CMGS", kTimeout + kLate, 1),  false, ErrReplyTimeout, kTimeout},
    {"late prompt, next Esc unanswered",   ModemFault::Late("AT+CMGS", kTimeout + kLate, 1),  true,  ErrReplyTimeout, kTimeout},
    {"+CMGS after the time-out",           ModemFault::Late(kPdu, kTimeout + kLate, 2),       false, ErrReplyTimeout, kTimeout},
    {"modem restarts on the first PDU",    ModemFault::Restart(kPdu, 1),                      false, ErrReplyTimeout, kTimeout},
    // A restart into text mode, an Esc answered OK late, call-state lines: rows
    // here once the modem has them.
};
// clang-format on
constexpr int kOutcomeCount = static_cast<int>(std::size(kOutcomes));

// A power cut: none, right after the modem took the send's first PDU (or
// when the send ends, if it took none), or after the send. The panel comes
// back with every register zero, its counter at 0, and the files as they
// were: the scheduler's memory is written whole and synced (the power-cut
// tests show it whole, old or new, at every cut), and the hand-over files
// are written again before they are read. Panel and modem share the supply.
enum class Cut : std::uint8_t { None, InSend, AfterSend };
const char* CutName(Cut c) {
  switch (c) {
    case Cut::None: return "";
    case Cut::InSend: return ", power cut in the send";
    case Cut::AfterSend: return ", power cut after the send";
  }
  return "";
}

struct Step {
  std::uint16_t mask;
  int outcome;
  Cut cut;
};

std::string Describe(const Step& step) {
  return "events " + std::to_string(step.mask) + ", " + kOutcomes[step.outcome].name +
         CutName(step.cut);
}

std::string Describe(const std::vector<Step>& steps) {
  std::string out;
  for (std::size_t i = 0; i < steps.size(); ++i)
    out += "  step " + std::to_string(i + 1) + ": " + Describe(steps[i]) + "\n";
  return out;
}

struct Wiring {
  const char* name;
  ServerChain chain;
  const char* transmitter;
  // srv_compose_events makes no message when no event is listed: this
  // wiring has no all-clear.
  bool allClear;
  // srv_transmit_alt has the scheduler raise a failed send again; with
  // srv_transmit the panel project does it: after a stop other than 1 it
  // runs the composer again one interval later (a note in its registers,
  // lost with the power).
  bool projectRetries;
};

const Wiring kFlagChained{"flag_chained", ServerChain::FlagChained, "srv_transmit_alt", true,
                          false};
const Wiring kErrorWord{"error_word_only", ServerChain::ErrorWordOnly, "srv_transmit", false, true};

host::ServerSettings Settings(int mode) {
  host::ServerSettings s;
  s.sendMode = mode;
  s.sendInterval = 1;
  s.replyTimeout = kReplyTimeoutUnits;
  s.numbers.assign(std::begin(kNumbers), std::end(kNumbers));
  s.title = kTitle;
  s.events = {{true, kEventA}, {true, kEventB}};
  return s;
}

// Every register zero, as after the panel's start.
void ClearPanel(host::Panel& panel) {
  panel.Fill(0, 0);
  panel.transmitFlag = 0;
  std::fill(panel.record.begin(), panel.record.end(), 0);
  panel.log.clear();
}

// One history from a fresh station: a new working folder and modem, the
// panel (one for all histories) cleared.
class Station {
 public:
  Station(host::ServerPipeline& pipeline, host::Panel& panel, const Wiring& wiring, int mode)
      : pipeline_(pipeline), wiring_(wiring), mode_(mode), panel_(panel) {
    ClearPanel(panel_);
    panel_.SetTicks(kStartTick);
    if (pipeline_.StoreSettings(panel_, Settings(mode)) != 0 || pipeline_.LoadSettings(panel_) != 0)
      Broken("the settings could not be stored");
    pipeline_.onCall = [this](const std::string& name, host::Panel& panel) {
      if (cutArmed_ && name == wiring_.transmitter && link_.modem.sent().size() > cutAfter_) {
        // The power fails here: the transmitter never sees the answer. The
        // state written ends the host's loop; the restart clears it.
        panel.SetPair(DeviceLW, reg::kServerState, StateIdle);
        cutArmed_ = false;
      }
    };
  }
  ~Station() { pipeline_.onCall = nullptr; }

  // What a step did that decides whether its outcome and cut mattered.
  struct Played {
    bool sent;     // a send was raised in the step
    bool cutSend;  // the power failed in the middle of it
  };

  // The step's change, then polls until a send raised after it has ended,
  // or an interval has passed without one; then the step's power cut.
  Played Play(const Step& step) {
    mask_ = step.mask;
    active_.insert(step.mask);
    const Outcome& o = kOutcomes[step.outcome];
    link_.modem.faults.clear();
    if (o.fault) link_.modem.faults.push_back(*o.fault);
    cutArmed_ = step.cut == Cut::InSend;
    cutAfter_ = link_.modem.sent().size();
    Played played{false, false};
    const std::uint32_t until = panel_.Ticks() + kInterval + kPollTicks;
    while (panel_.Ticks() < until && !played.sent) played.sent = Poll().sendRaised;
    played.cutSend = step.cut == Cut::InSend && !cutArmed_;
    cutArmed_ = false;
    link_.modem.faults.clear();
    // The modem shows its manner with the Esc of a later send.
    if (o.quietEsc && played.sent) link_.modem.options().escAnswersOk = false;
    if (step.cut != Cut::None) Restart();
    return played;
  }

  // No more faults: what the phones hold after one interval and one send
  // (mode 1), or what they got every interval over two (mode 0).
  void Settle() {
    link_.modem.faults.clear();
    const std::uint32_t from = panel_.Ticks();
    const std::uint32_t bound = kInterval + kOneSend + kPollTicks;
    const std::uint32_t until = from + (mode_ == 0 ? bound + kPollTicks : 0) + bound;
    std::map<std::string, std::vector<std::uint32_t>> got;  // phone: ticks of each message
    settleLog_ = &got;
    while (panel_.Ticks() < until) Poll();
    settleLog_ = nullptr;

    const EventSet& now = SetOf(mask_);
    std::map<std::string, std::size_t> late;  // phone: its line in broken_
    for (const char* phone : kPhones) {
      const std::vector<host::ReceivedSms> held = link_.modem.inbox().For(phone);
      const std::string last = held.empty() ? "nothing" : Shown(held.back().text);
      if (mode_ == 1) {
        if (mask_ == 0 && (held.empty() || !wiring_.allClear)) continue;
        if (held.empty() || held.back().text != now.text) {
          late[phone] = Broken(std::string(phone) + " holds " + last + " an interval and a " +
                               "send after the faults stopped, not " + Shown(now.text));
        }
        continue;
      }
      if (mask_ == 0) continue;
      std::uint32_t previous = from;
      for (std::uint32_t at : got[phone]) {
        if (at - previous > bound) break;
        previous = at;
      }
      if (until - previous > bound || held.empty() || held.back().text != now.text) {
        std::string ticks;
        for (std::uint32_t at : got[phone]) ticks += " " + std::to_string(at);
        Broken(std::string(phone) + " went without " + Shown(now.text) + " for more than an " +
               "interval and a send: the faults stopped at tick " + std::to_string(from) +
               ", messages came at ticks" + (ticks.empty() ? " none" : ticks) + " (watched " +
               "until " + std::to_string(until) + "), the last " + last);
      }
    }

    // How long mode 1 broke the promise: when the next message describing
    // the events came, if one did.
    std::map<std::string, std::size_t> count;
    for (const auto& [phone, line] : late) count[phone] = link_.modem.inbox().For(phone).size();
    const std::uint32_t more = panel_.Ticks() + 4 * kInterval;
    while (!late.empty() && panel_.Ticks() < more) {
      Poll();
      for (auto it = late.begin(); it != late.end();) {
        const std::vector<host::ReceivedSms> held = link_.modem.inbox().For(it->first);
        if (held.size() > count[it->first] && held.back().text == now.text) {
          broken_[it->second] += "; it came at tick " + std::to_string(panel_.Ticks());
          it = late.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (const auto& [phone, line] : late) broken_[line] += "; none came in four more intervals";
  }

  const std::vector<std::string>& broken() const { return broken_; }

  // Every phone's messages in order, and the story of the sends.
  std::string Report() const {
    std::string out;
    for (const char* phone : kPhones) {
      out += std::string("  ") + phone + " holds:";
      const std::vector<host::ReceivedSms> held = link_.modem.inbox().For(phone);
      if (held.empty()) out += " nothing";
      for (const host::ReceivedSms& sms : held) out += " " + Shown(sms.text);
      out += "\n";
    }
    return out + story_;
  }
  std::string Trace() const { return link_.TraceText(); }

 private:
  // One look of the panel project: the scheduler, or in the error-word
  // wiring its own retry once due, and the pipeline to the transmitter's
  // stop when a send is raised.
  host::PipelineRun Poll() {
    const bool retry = retryAt_ && panel_.Ticks() >= *retryAt_;
    const std::size_t sentBefore = link_.modem.sent().size();
    const std::size_t heldBefore = link_.modem.inbox().All().size();
    const std::uint32_t start = panel_.Ticks();
    host::PipelineRun run = pipeline_.Run(panel_, link_, mask_, retry);
    panel_.log.clear();
    if (!run.sendRaised) {
      link_.Tick(panel_, kPollTicks - 1);
      return run;
    }
    story_ += "  " + std::to_string(start) + ".." + std::to_string(panel_.Ticks()) + ": " +
              (retry ? "the project's retry" : "send raised") + ", events " +
              std::to_string(mask_) + ", " + run.stoppedAt + " ended with " +
              std::to_string(run.result) + "\n";
    CheckSent(sentBefore, run);
    CheckReceived(heldBefore);
    if (wiring_.projectRetries) {
      retryAt_.reset();
      if (run.stoppedAt == wiring_.transmitter && run.result != TransmitComplete)
        retryAt_ = panel_.Ticks() + kInterval;
    }
    return run;
  }

  // Promise 1: every PDU went to a number on the list; a send reported done
  // gave every phone every part of the message for the events it was
  // composed for. The modem files in sent() only what it took in PDU mode.
  void CheckSent(std::size_t from, const host::PipelineRun& run) {
    const std::vector<host::SentSms>& sent = link_.modem.sent();
    for (std::size_t i = from; i < sent.size(); ++i) {
      const std::string& to = sent[i].pdu.destination.number;
      if (std::find(std::begin(kPhones), std::end(kPhones), to) == std::end(kPhones))
        Broken("a PDU went to " + to + ", a number not on the list");
    }
    if (run.result != TransmitComplete) return;
    const EventSet& set = SetOf(mask_);
    for (const char* phone : kPhones) {
      std::map<int, std::string> parts;  // by sequence number
      int total = 1;
      for (std::size_t i = from; i < sent.size(); ++i) {
        const host::SmsSubmit& pdu = sent[i].pdu;
        if (pdu.destination.number != phone) continue;
        const int sequence = pdu.concat ? pdu.concat->sequence : 1;
        total = pdu.concat ? pdu.concat->total : 1;
        parts[sequence] = pdu.text;
      }
      std::string text;
      for (const auto& [sequence, part] : parts) text += part;
      if (static_cast<int>(parts.size()) != total || text != set.text) {
        Broken(std::string("reported sent, but ") + phone + " was given " +
               std::to_string(parts.size()) + " of " + std::to_string(total) + " parts, " +
               Shown(text) + ", for events " + std::to_string(mask_));
      }
    }
  }

  // Promise 4: every message completed on a phone describes events that
  // have been active.
  void CheckReceived(std::size_t from) {
    const std::vector<host::ReceivedSms>& all = link_.modem.inbox().All();
    for (std::size_t i = from; i < all.size(); ++i) {
      bool known = false;
      for (std::uint16_t mask : active_) {
        if (all[i].text == SetOf(mask).text) known = true;
      }
      if (!known) {
        Broken(all[i].number + " got " + Shown(all[i].text) + ", which describes no events " +
               "that were active");
      }
      if (settleLog_ != nullptr) (*settleLog_)[all[i].number].push_back(panel_.Ticks());
    }
  }

  // Every register zero, the counter back, the modem started again; the
  // project shows the stored settings, as at every start.
  void Restart() {
    ClearPanel(panel_);
    panel_.SetTicks(kRestartTick);
    link_.modem.Restart();
    retryAt_.reset();
    story_ += "  power cut; the panel starts again at tick " + std::to_string(kRestartTick) + "\n";
    if (pipeline_.LoadSettings(panel_) != 0) Broken("the settings could not be loaded");
  }

  // Notes a broken promise; returns its line.
  std::size_t Broken(std::string what) {
    broken_.push_back(std::move(what));
    return broken_.size() - 1;
  }

  host::ServerPipeline& pipeline_;
  const Wiring& wiring_;
  int mode_;
  host::Panel& panel_;
  host::WorkDir work_;
  host::ModemLink link_;
  std::uint16_t mask_ = 0;
  std::set<std::uint16_t> active_{0};
  std::optional<std::uint32_t> retryAt_;
  bool cutArmed_ = false;
  std::size_t cutAfter_ = 0;
  std::map<std::string, std::vector<std::uint32_t>>* settleLog_ = nullptr;
  std::vector<std::string> broken_;
  std::string story_;
};

// ---------------------------------------------------------------------------
// The outcomes themselves: each row does to one send what it says, so that
// the histories below meet what their names promise.

class Outcomes : public ::testing::TestWithParam<const Wiring*> {
 protected:
  void SetUp() override {
    pipeline = std::make_unique<host::ServerPipeline>(MACRO_PLUGIN_DIR, GetParam()->chain);
    std::string error;
    ASSERT_TRUE(pipeline->Load(&error)) << error;
  }
  std::unique_ptr<host::ServerPipeline> pipeline;
};

TEST_P(Outcomes, EachRowEndsTheSendAsItSays) {
  for (int i = 0; i < kOutcomeCount; ++i) {
    const Outcome& o = kOutcomes[i];
    host::WorkDir work;
    host::Panel panel;
    host::ModemLink link;
    panel.SetTicks(kStartTick);
    ASSERT_EQ(pipeline->StoreSettings(panel, Settings(1)), 0);
    if (o.fault) link.modem.faults.push_back(*o.fault);
    const std::uint32_t start = panel.Ticks();
    const host::PipelineRun run = pipeline->Run(panel, link, 1);
    EXPECT_EQ(run.result, o.result) << o.name << "\n" << link.TraceText();
    EXPECT_GE(panel.Ticks() - start, o.atLeast) << o.name;
    EXPECT_LT(panel.Ticks() - start, o.atLeast + kOneSend) << o.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Wirings, Outcomes, ::testing::Values(&kFlagChained, &kErrorWord),
                         [](const auto& info) { return std::string(info.param->name); });

// The longest message fits in kOneSend and arrives in the parts the texts
// were chosen for; the wiring without an all-clear sends nothing for none.
TEST_P(Outcomes, TheEventSetsMakeTheTextsOfTheTable) {
  host::WorkDir work;
  host::Panel panel;
  host::ModemLink link;
  panel.SetTicks(kStartTick);
  ASSERT_EQ(pipeline->StoreSettings(panel, Settings(0)), 0);
  for (const EventSet& set : kEventSets) {
    const std::size_t before = link.modem.inbox().All().size();
    const std::uint32_t start = panel.Ticks();
    const host::PipelineRun run = pipeline->Run(panel, link, set.mask, true);
    if (set.mask == 0 && !GetParam()->allClear) {
      EXPECT_EQ(run.result, ErrNoEvents);
      EXPECT_EQ(link.modem.inbox().All().size(), before);
      continue;
    }
    ASSERT_EQ(run.result, TransmitComplete);
    EXPECT_LT(panel.Ticks() - start, kOneSend);
    const std::vector<host::ReceivedSms>& all = link.modem.inbox().All();
    ASSERT_EQ(all.size(), before + std::size(kPhones));
    for (std::size_t i = before; i < all.size(); ++i) {
      EXPECT_EQ(all[i].text, set.text);
      EXPECT_EQ(all[i].parts, set.parts);
    }
  }
}

// ---------------------------------------------------------------------------
// Every history up to the bound.

struct Bound {
  int length;
  std::vector<int> modes;
  std::vector<std::uint16_t> masks;
  std::vector<int> outcomes;  // rows of kOutcomes; the first is "delivered"
  std::vector<Cut> cuts;
  bool onEmulatedTargets;
};

std::vector<int> AllOutcomes() {
  std::vector<int> all;
  for (int i = 0; i < kOutcomeCount; ++i) all.push_back(i);
  return all;
}

const std::vector<Bound>& Bounds() {
  static const std::vector<Bound> bounds = {
      {1, {0, 1}, {0, 1, 3}, AllOutcomes(), {Cut::None, Cut::InSend, Cut::AfterSend}, true},
      {2, {1}, {0, 1, 3}, AllOutcomes(), {Cut::None, Cut::InSend, Cut::AfterSend}, false},
      {2, {0}, {0, 1, 3}, {0, 1, 3, 4, 6}, {Cut::None, Cut::AfterSend}, false},
      {3, {1}, {0, 1, 3}, {0, 1, 3}, {Cut::None}, false},
  };
  return bounds;
}

bool EmulatedTarget() { return std::string(MACRO_TARGET_NAME) != "native"; }

struct PromiseCase {
  const Wiring* wiring;
  int mode;
};

void PrintTo(const PromiseCase& c, std::ostream* os) {
  *os << c.wiring->name << ", send mode " << c.mode;
}

class StationPromise : public ::testing::TestWithParam<PromiseCase> {
 protected:
  void SetUp() override {
    pipeline = std::make_unique<host::ServerPipeline>(MACRO_PLUGIN_DIR, GetParam().wiring->chain);
    std::string error;
    ASSERT_TRUE(pipeline->Load(&error)) << error;
  }
  std::unique_ptr<host::ServerPipeline> pipeline;
  host::Panel panel;
};

// Whether a step made its history the same run as another of the bound: a
// step that raised no send met no modem, so its outcome did not matter, nor
// whether its cut came in the send or after it; a cut in a send that never
// got a PDU through came after the send.
bool SameAsAnother(const Step& step, const Station::Played& played) {
  if (!played.sent) return step.outcome != 0 || step.cut == Cut::InSend;
  return step.cut == Cut::InSend && !played.cutSend;
}

TEST_P(StationPromise, HoldsOverEveryHistoryUpToTheBound) {
  constexpr int kShown = 4;    // broken histories shown in full
  constexpr int kListed = 40;  // and then one line each; the rest are counted
  int histories = 0, same = 0, failed = 0;
  std::string listed;
  for (const Bound& bound : Bounds()) {
    if (EmulatedTarget() && !bound.onEmulatedTargets) continue;
    if (std::count(bound.modes.begin(), bound.modes.end(), GetParam().mode) == 0) continue;
    // The runs SameAsAnother skips are in the bound.
    ASSERT_EQ(bound.outcomes.front(), 0);
    ASSERT_TRUE(std::count(bound.cuts.begin(), bound.cuts.end(), Cut::InSend) == 0 ||
                std::count(bound.cuts.begin(), bound.cuts.end(), Cut::AfterSend) == 1);
    std::vector<Step> alphabet;
    for (std::uint16_t mask : bound.masks) {
      for (int outcome : bound.outcomes) {
        for (Cut cut : bound.cuts) alphabet.push_back({mask, outcome, cut});
      }
    }
    std::vector<std::size_t> digits(static_cast<std::size_t>(bound.length), 0);
    for (bool more = true; more;) {
      std::vector<Step> steps;
      for (std::size_t d : digits) steps.push_back(alphabet[d]);
      Station station(*pipeline, panel, *GetParam().wiring, GetParam().mode);
      std::size_t played = 0;
      bool another = false;
      while (played < steps.size() && !another) {
        another = SameAsAnother(steps[played], station.Play(steps[played]));
        ++played;
      }
      if (another) {
        // So is every history that begins with these steps: skip them all.
        std::size_t skipped = 1;
        for (std::size_t i = played; i < digits.size(); ++i) {
          skipped *= alphabet.size();
          digits[i] = alphabet.size() - 1;
        }
        histories += static_cast<int>(skipped);
        same += static_cast<int>(skipped);
      } else {
        station.Settle();
        ++histories;
        if (!station.broken().empty()) {
          std::string what;
          for (const std::string& b : station.broken()) what += "  - " + b + "\n";
          if (++failed <= kShown) {
            ADD_FAILURE() << "the promise broke after\n"
                          << Describe(steps) << what << station.Report()
                          << (failed == 1 ? station.Trace() : "");
          } else if (failed <= kShown + kListed) {
            std::string line;
            for (const Step& step : steps) line += (line.empty() ? "  " : "; ") + Describe(step);
            listed += line + "\n" + what;
          }
        }
      }
      // The next history: the digits counted up, the last fastest.
      more = false;
      for (std::size_t i = digits.size(); i-- > 0;) {
        if (++digits[i] < alphabet.size()) {
          more = true;
          break;
        }
        digits[i] = 0;
      }
    }
  }
  if (!listed.empty()) ADD_FAILURE() << "the promise broke after these histories too:\n" << listed;
  EXPECT_EQ(failed, 0) << failed << " of " << histories - same
                       << " histories run broke the promise";
  std::printf("%d histories: %d run, %d the same run as one of them; %d broke the promise\n",
              histories, histories - same, same, failed);
}

INSTANTIATE_TEST_SUITE_P(WiringsAndModes, StationPromise,
                         ::testing::Values(PromiseCase{&kFlagChained, 1},
                                           PromiseCase{&kErrorWord, 1},
                                           PromiseCase{&kFlagChained, 0},
                                           PromiseCase{&kErrorWord, 0}),
                         [](const auto& info) {
  return std::string(info.param.wiring->name) + "_mode" + std::to_string(info.param.mode);
});

// ---------------------------------------------------------------------------
// Histories the search found breaking the promise while the scheduler
// forgot a restart once its new counter passed the old send tick, and raised
// nothing after a restart with no event active; kept by name, each shown in
// full if it breaks again. A step of events 0 that raises nothing and ends
// with a power cut is a restart while idle: the panel's counter starts again
// at 0.

struct Found {
  const char* name;
  const Wiring* wiring;
  int mode;
  std::vector<Step> steps;
};

void PrintTo(const Found& f, std::ostream* os) { *os << f.name; }

const Found kFound[] = {
    // The all-clear reaches the first phone, the power fails: after the
    // restart nothing is raised for events 0, so the second phone keeps the
    // alarm.
    {"AllClearCutOffByThePower", &kFlagChained, 1, {{1, 0, Cut::None}, {0, 0, Cut::InSend}}},
    // The alarm raised one interval after a start (the first moment the
    // interval lets it) is cut off by the power: once the new counter has
    // reached the tick of that send the scheduler no longer sees the
    // restart, and the alarm is never sent again.
    {"AlarmCutOffByThePowerSoonAfterAStart",
     &kFlagChained,
     1,
     {{0, 0, Cut::AfterSend}, {1, 0, Cut::InSend}}},
    {"AlarmCutOffByThePowerSoonAfterAStartErrorWord",
     &kErrorWord,
     1,
     {{0, 0, Cut::AfterSend}, {1, 0, Cut::InSend}}},
    // The same blind spot delays the next send: after the second start it
    // waits for the old send's tick plus an interval, two intervals.
    {"SendAfterARestartSoonAfterAStartWaitsTwoIntervals",
     &kFlagChained,
     0,
     {{0, 0, Cut::AfterSend}, {1, 0, Cut::AfterSend}}},
};

class FoundHistory : public ::testing::TestWithParam<Found> {};

TEST_P(FoundHistory, KeepsThePromise) {
  const Found& found = GetParam();
  auto pipeline = std::make_unique<host::ServerPipeline>(MACRO_PLUGIN_DIR, found.wiring->chain);
  std::string error;
  ASSERT_TRUE(pipeline->Load(&error)) << error;
  host::Panel panel;
  Station station(*pipeline, panel, *found.wiring, found.mode);
  for (const Step& step : found.steps) station.Play(step);
  station.Settle();
  std::string what;
  for (const std::string& b : station.broken()) what += "  - " + b + "\n";
  EXPECT_TRUE(station.broken().empty())
      << found.wiring->name << ", send mode " << found.mode << ":\n"
      << Describe(found.steps) << what << station.Report();
}

INSTANTIATE_TEST_SUITE_P(Found, FoundHistory, ::testing::ValuesIn(kFound),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The chain generation, message by message: every sequence of two messages
// met by any outcome of the table each, the first short or long, the second
// long, then a short one on a healthy modem (128 sequences). A message shows success only when every phone was given
// every part of it; every message ends with the chain at rest; and the
// message after the faults reaches every phone.

const char kChainSuccess[] = "SMS has been send successfully.";
const char* const kChainNumbers[] = {"9123456789", "9876543210"};
const char* const kChainPhones[] = {"+79123456789", "+79876543210"};

struct ChainText {
  const char* name;
  std::uint16_t alarms;  // RW 90; RW 91 lists every alarm
  const char* text;
  int parts;
};
const ChainText kChainTexts[] = {
    {"short", 0x0001, "Котельная 3\n1. Давление котла выше!\n", 1},
    {"long", 0x000F,
     "Котельная 3\n1. Давление котла выше!\n2. Погасло пламя котла!\n3. Насос 2 остановился\n"
     "4. Вода в приямке!!!!\n",
     2},
};
const char* const kChainAlarms[] = {kEventA, kEventB, "Насос 2 остановился", "Вода в приямке!!!!"};

class ChainPromise : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing_support::PanelTarget()) GTEST_SKIP() << "the sequencer is a PC build only";
    std::string error;
    ASSERT_TRUE(chain.AttachChain(MACRO_PLUGIN_DIR, &error)) << error;
    encoder = testing_support::LoadOrFail(testing_support::PluginPath("link_encode_number"));
    ASSERT_TRUE(encoder);
    chain.onCall = [this](int) {
      link->AfterCall(panel);
      link->Tick(panel);
    };
  }

  // A fresh panel and modem: the recipe, the numbers encoded.
  void Start() {
    ClearPanel(panel);
    panel.SetTicks(kStartTick);
    chain.values = host::ChainValues{};
    chain.values.replyTimeout = kReplyTimeoutUnits;
    chain.violations.clear();
    link = std::make_unique<host::ModemLink>();
    panel.Word(DeviceRW, reg::kAlarmMaskB) = 0xFFFF;
    panel.PutUnits(DeviceRW, reg::kAlarmTitle, u"Котельная 3", reg::kChainTextWords);
    for (std::size_t i = 0; i < std::size(kChainAlarms); ++i) {
      panel.PutUnits(DeviceRW, reg::kAlarmText + reg::kChainTextWords * static_cast<int>(i),
                     host::Utf8ToUcs2(kChainAlarms[i]), reg::kChainTextWords);
    }
    panel.Word(DeviceRW, reg::kPhoneCount) = static_cast<std::uint16_t>(std::size(kChainNumbers));
    for (std::size_t i = 0; i < std::size(kChainNumbers); ++i) {
      panel.PutText(DeviceRW, reg::kPhoneNumber + reg::kPhoneNumberWords * static_cast<int>(i),
                    kChainNumbers[i], reg::kPhoneNumberWords);
    }
    encoder->Call(panel);
  }

  // One message from bit 7 until nothing is selected; what broke, if anything.
  std::vector<std::string> Message(const ChainText& text, const Outcome* outcome) {
    std::vector<std::string> broken;
    link->modem.faults.clear();
    if (outcome != nullptr && outcome->fault) link->modem.faults.push_back(*outcome->fault);
    if (outcome != nullptr && outcome->quietEsc) link->modem.options().escAnswersOk = false;
    panel.Word(DeviceRW, reg::kAlarmMaskA) = text.alarms;
    const std::size_t from = link->modem.sent().size();
    if (!chain.StartMessage()) broken.push_back("the chain did not rest before the message");
    for (int calls = 0; chain.Step() >= 0 && calls < 20000; ++calls) {
    }
    link->modem.faults.clear();
    if (!chain.AtRest()) broken.push_back("the chain did not come back to rest");
    for (const std::string& v : chain.violations) broken.push_back("record word: " + v);
    chain.violations.clear();
    const std::string status = testing_support::StatusText(panel);
    const std::vector<host::SentSms>& sent = link->modem.sent();
    for (const char* phone : kChainPhones) {
      std::map<int, std::string> parts;
      for (std::size_t i = from; i < sent.size(); ++i) {
        const host::SmsSubmit& pdu = sent[i].pdu;
        if (pdu.destination.number == phone)
          parts[pdu.concat ? pdu.concat->sequence : 1] = pdu.text;
      }
      std::string got;
      for (const auto& [sequence, part] : parts) got += part;
      const bool whole = static_cast<int>(parts.size()) == text.parts && got == text.text;
      if (status == kChainSuccess && !whole) {
        broken.push_back(std::string("success shown, but ") + phone + " was given " +
                         std::to_string(parts.size()) + " of " + std::to_string(text.parts) +
                         " parts, " + Shown(got));
      }
      if (outcome == nullptr && !whole) {
        broken.push_back(std::string("on a healthy modem ") + phone + " was given " +
                         std::to_string(parts.size()) + " of " + std::to_string(text.parts) +
                         " parts; the status says \"" + status + "\"");
      }
    }
    for (std::size_t i = from; i < sent.size(); ++i) {
      const std::string& to = sent[i].pdu.destination.number;
      if (std::find(std::begin(kChainPhones), std::end(kChainPhones), to) == std::end(kChainPhones))
        broken.push_back("a PDU went to " + to + ", a number not on the list");
    }
    return broken;
  }

  host::Panel panel;
  host::ChainDispatcher chain{panel};
  std::unique_ptr<host::Plugin> encoder;
  std::unique_ptr<host::ModemLink> link;
};

// The texts arrive in the parts they were chosen for, and every outcome but
// "delivered" makes a message fail.
TEST_F(ChainPromise, TheTextsAndOutcomesAreWhatTheySay) {
  Start();
  for (const ChainText& text : kChainTexts) {
    const std::vector<std::string> broken = Message(text, nullptr);
    EXPECT_TRUE(broken.empty()) << text.name << ": " << broken.front();
    EXPECT_EQ(testing_support::StatusText(panel), kChainSuccess);
  }
  for (const Outcome& outcome : kOutcomes) {
    Start();
    EXPECT_TRUE(Message(kChainTexts[1], &outcome).empty()) << outcome.name;
    EXPECT_EQ(testing_support::StatusText(panel) == kChainSuccess,
              outcome.result == TransmitComplete)
        << outcome.name << ": " << testing_support::StatusText(panel);
  }
}

TEST_F(ChainPromise, EveryMessageShowsSuccessOnlyWhenDelivered) {
  int histories = 0, failed = 0;
  for (const ChainText& first : kChainTexts) {
    for (const Outcome& firstOutcome : kOutcomes) {
      {
        const ChainText& second = kChainTexts[1];
        for (const Outcome& secondOutcome : kOutcomes) {
          Start();
          ++histories;
          std::vector<std::string> broken;
          const struct {
            const ChainText& text;
            const Outcome* outcome;
          } messages[] = {{first, &firstOutcome}, {second, &secondOutcome}, {first, nullptr}};
          std::string story;
          for (const auto& m : messages) {
            story += std::string("  ") + m.text.name + " message, " +
                     (m.outcome != nullptr ? m.outcome->name : "healthy modem");
            for (std::string& b : Message(m.text, m.outcome)) broken.push_back(std::move(b));
            story += ": \"" + testing_support::StatusText(panel) + "\"\n";
          }
          if (broken.empty()) continue;
          std::string what;
          for (const std::string& b : broken) what += "  - " + b + "\n";
          if (++failed <= 4) {
            ADD_FAILURE() << "the chain broke its promise after\n"
                          << story << what << (failed == 1 ? link->TraceText() : "");
          }
        }
      }
    }
  }
  EXPECT_EQ(failed, 0) << failed << " of " << histories << " sequences of messages";
  std::printf("%d sequences of messages, %d broke the promise\n", histories, failed);
}

}  // namespace
