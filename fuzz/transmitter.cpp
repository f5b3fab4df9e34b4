#include "transmitter.h"

#include "macro/codes.h"
#include "reply_judge.h"

namespace fuzz {
namespace {

constexpr std::size_t kLineBytes = 200;
constexpr char kScript[] = "SMSMessage.at";
constexpr char kProfile[] = "SMSServerProfile.bin";
constexpr char kSettings[] = "SMSProfile_1.bin";

// Block words by their LW address.
constexpr int kFlags = reg::kServerFlags, kState = reg::kServerState, kError = reg::kServerError,
              kSentTick = reg::kServerSentTick, kCheckTick = reg::kServerCheckTick,
              kLineIndex = reg::kServerLineIndex, kLineCount = reg::kServerLineCount;

std::uint16_t& Word(TransmitterWorld& w, int lw) {
  return w.block[static_cast<std::size_t>(lw - 6000)];
}

void SetPair(TransmitterWorld& w, int lw, std::uint32_t v) {
  Word(w, lw) = static_cast<std::uint16_t>(v);
  Word(w, lw + 1) = static_cast<std::uint16_t>(v >> 16);
}

std::optional<std::string> File(const Harness& h, const char* name) {
  std::string bytes;
  if (!h.ReadFile(name, &bytes)) return std::nullopt;
  return bytes;
}

// Record `index` of the script: 200 bytes from 2 + 200 index, zeros past the
// end of the file.
std::string Line(const std::string& script, std::uint16_t index) {
  std::size_t at = 2 + kLineBytes * index;
  std::string line = at < script.size() ? script.substr(at, kLineBytes) : std::string();
  line.resize(kLineBytes, '\0');
  return line;
}

std::uint16_t LowWord(const std::string& bytes) {
  auto byte = [&bytes](std::size_t i) {
    return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u;
  };
  return static_cast<std::uint16_t>(byte(0) | byte(1) << 8);
}

// Bytes in hex for a message, trailing NULs counted rather than shown.
std::string Hex(const std::string& bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  std::size_t end = bytes.find_last_not_of('\0');
  end = end == std::string::npos ? 0 : end + 1;
  std::string out;
  for (std::size_t i = 0; i < end; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  if (end < bytes.size()) out += " and " + std::to_string(bytes.size() - end) + " NULs";
  return out;
}

}  // namespace

TransmitterWorld Observe(Harness& h) {
  TransmitterWorld w;
  for (int i = 0; i < 14; ++i)
    w.block[static_cast<std::size_t>(i)] = h.Word(DeviceLW, reg::kServerBlock + i);
  w.command = h.Bytes(DeviceLW, 0, 100);
  w.reply = h.Bytes(DeviceLW, 100, 100);
  w.request = h.Bit(DeviceLB, 0);
  w.script = File(h, kScript);
  w.profile = File(h, kProfile);
  w.ticks = h.Pair(DeviceLW, reg::kTickCounter);
  w.settings = File(h, kSettings);
  return w;
}

TransmitterWorld TransmitterCall(TransmitterWorld w, bool alt) {
  const std::uint32_t now = w.ticks;
  const std::uint32_t state = BlockPair(w.block, kState);
  const bool scriptThere = w.script.has_value();
  std::uint16_t code = 0;  // 0: the machine goes on
  // Notes the check and stops with 230 once the time-out (word 3 of the send
  // settings, in units of 10 ticks) has run out since the line went out.
  auto checkTime = [&] {
    SetPair(w, kCheckTick, now);
    if (!w.settings) {
      code = ErrSendSettingsRead;
      return;
    }
    std::uint16_t replyTimeout =
        LowWord(w.settings->size() > 6 ? w.settings->substr(6) : std::string());
    std::uint32_t deadline =
        BlockPair(w.block, kSentTick) + static_cast<std::uint32_t>(replyTimeout) * 10u;
    if (now >= deadline) code = ErrReplyTimeout;
  };
  switch (state) {
    case StateScriptReady:
      // An unreadable script leaves no line count of an earlier one.
      Word(w, kLineCount) = scriptThere ? LowWord(*w.script) : 0;
      if (!scriptThere) {
        code = ErrFileMissing;
      } else if (Word(w, kLineCount) == 0) {
        code = ErrEmptyScript;
      } else {
        // The Esc goes out alone first and the machine lets it settle.
        Word(w, kLineIndex) = 0;
        w.command = "\x1B" + std::string(kLineBytes - 1, '\0');
        w.request = 1;
        SetPair(w, kSentTick, now);
        SetPair(w, kState, StateSendLine);
      }
      break;
    case StateSendLine: {
      std::uint16_t index = Word(w, kLineIndex);
      if (index >= Word(w, kLineCount)) {
        code = TransmitComplete;
        break;
      }
      // 20 ticks for the Esc's answer before the first line (a counter that
      // went back ends the wait).
      const std::uint32_t escSent = BlockPair(w.block, kSentTick);
      if (index == 0 && now >= escSent && now - escSent < 20) break;
      w.reply.assign(kLineBytes, '\0');
      if (!scriptThere) {
        code = ErrFileMissing;
        break;
      }
      std::string line = Line(*w.script, index);
      // A line that ends in CR LF goes out without the LF.
      const std::size_t n = line.find('\0') == std::string::npos ? line.size() : line.find('\0');
      if (n >= 2 && line[n - 2] == '\r' && line[n - 1] == '\n') line[n - 1] = '\0';
      w.command = line;
      w.request = 1;
      SetPair(w, kSentTick, now);
      SetPair(w, kState, StateAwaitReply);
      break;
    }
    case StateAwaitReply:
      if (w.reply[0] != 0) {
        SetPair(w, kState, StateCheckReply);
      } else {
        checkTime();
      }
      break;
    case StateCheckReply: {
      if (!scriptThere) {
        code = ErrFileMissing;
        break;
      }
      switch (Judge(w.reply, AwaitsOf(Line(*w.script, Word(w, kLineIndex))))) {
        case Verdict::Accepted:
          SetPair(w, kState, StateSendLine);
          ++Word(w, kLineIndex);
          break;
        case Verdict::Rejected: code = ErrModemError; break;
        case Verdict::Pending: checkTime(); break;
      }
      break;
    }
    default: code = ErrBadState; break;
  }
  Word(w, kError) = code;
  if (code == 0) return w;
  // The stop.
  SetPair(w, kState, StateIdle);
  std::uint32_t flags = BlockPair(w.block, kFlags) & ~std::uint32_t{ScriptReady};
  if (alt) {
    flags |= SchedulerArmed;
    // A message that did not go out (a stop other than 1 in the middle of a
    // transmission or with a script in place) is raised again: the
    // scheduler's record gets a check tick unlike its send tick.
    bool lost = code != TransmitComplete &&
                ((state >= StateSendLine && state <= StateCheckReply) || scriptThere);
    w.script.reset();
    if (lost && w.profile) {
      std::string record = w.profile->substr(0, 10);
      record.resize(10, '\0');
      auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(record[at + i]);
        return v;
      };
      const std::uint32_t sendTick = u32(2);
      if (u32(6) == sendTick) {
        for (int i = 0; i < 4; ++i)
          record[6 + i] = static_cast<char>((~sendTick >> (8 * i)) & 0xFF);
        w.profile = record;
      }
    }
  }
  SetPair(w, kFlags, flags);
  return w;
}

void ExpectWorld(const std::string& plugin, const TransmitterWorld& want,
                 const TransmitterWorld& got, const std::string& context) {
  // The code, the state and the line first: they say the most.
  for (std::size_t i : {7, 5, 6, 12, 13, 0, 1, 2, 3, 4, 8, 9, 10, 11}) {
    Expect(got.block[i] == want.block[i], plugin,
           "LW " + std::to_string(6000 + i) + " is " + std::to_string(got.block[i]) + ", not " +
               std::to_string(want.block[i]) + context);
  }
  Expect(got.command == want.command, plugin,
         "LW 0..99 holds " + Hex(got.command) + ", not " + Hex(want.command) + context);
  Expect(got.reply == want.reply, plugin, "LW 100..199 holds " + Hex(got.reply) + context);
  Expect(got.request == want.request, plugin, "LB 0 is " + std::to_string(got.request) + context);
  auto file = [](const std::optional<std::string>& f) {
    return f ? Hex(*f) : std::string("missing");
  };
  Expect(got.script == want.script, plugin, "SMSMessage.at is " + file(got.script) + context);
  Expect(got.profile == want.profile, plugin,
         "SMSServerProfile.bin is " + file(got.profile) + ", not " + file(want.profile) + context);
}

TransmitterWorld CheckedTransmitterCall(Harness& h, const std::string& plugin,
                                        const std::string& context) {
  TransmitterWorld before = Observe(h);
  TransmitterWorld want = TransmitterCall(before, plugin == "srv_transmit_alt");
  h.Call(plugin);
  TransmitterWorld got = Observe(h);
  std::string where =
      " (state " + std::to_string(BlockPair(before.block, kState)) + " on entry" + context + ")";
  ExpectWorld(plugin, want, got, where);
  return got;
}

}  // namespace fuzz
